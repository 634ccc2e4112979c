// The scenario language's own rules, shared by its reader and its writer, so that the
// writer holds a value exactly where the reader reads it back as that value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScenarioFile.h"

namespace kalmoro::scenarios::language {

inline constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view s);

// Well-formed UTF-8 without overlong forms or surrogates.
bool validUtf8(std::string_view s);

// An account's name: 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'.
bool validName(std::string_view s);

// "login" alone, "login | MESSAGE" or "login KEY=VALUE ...": a step; "login NAME": the setting.
bool isLoginStep(std::string_view value);

// A part of a line as the reader makes it an expectation. Each throws ScenarioError at `line`.
// "-": nothing shown; "any"; a text ending in '*': any text that starts so; else exactly.
Expected expectedText(std::string_view part, int line, std::string_view what);
// As expectedText, with "yes" for some names and "no" for none.
Expected expectedNames(std::string_view part, int line);
// Codes separated by commas, "-" for none or "any".
std::optional<std::vector<std::string>> expectedNotes(std::string_view part, int line);

}  // namespace kalmoro::scenarios::language
