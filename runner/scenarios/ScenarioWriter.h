// The scenario language written, beside its reader: what the runner writes in it (the
// probe's minimal files, a check as a row names it) reads back as exactly what it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ScenarioFile.h"

namespace kalmoro::scenarios {

// The text parseScenarios reads back as `file`'s accounts with the same steps, after
// `heading` as comment lines. An account of checks alone is written without the login and
// logout the language adds to it, and with its login's message as its login-result; any
// other account's login-result is left out, each of its logins writing its own message.
// Throws std::invalid_argument at what the language cannot hold: a line break, a NUL or
// bytes that are not UTF-8, blanks around a setting, an expectation that reads back as
// another, a login whose settings are not the account's with its own over them, a step of
// --soak's later passes.
std::string writeScenarios(const ScenarioFile& file, std::string_view heading = {});

// Sets each account's and step's line to the one writeScenarios(file, heading) writes it on
// (an added login and logout: their account's). Throws as writeScenarios does.
void numberLines(ScenarioFile& file, std::string_view heading = {});

// The lines of an account after its settings: its login-result, for an account of checks
// alone, and each step as written.
std::string writeSteps(const Account& account);

// A comment line for each line of `text`. Throws std::invalid_argument at a NUL or bytes
// that are not UTF-8.
std::string commentLines(std::string_view text);

// Whether a check's text or a login's value must be written in double quotes: it is empty,
// or holds a blank, a quote, a backslash or a bar.
bool needsQuotes(std::string_view text);
// The text as it stands between the quotes: with \" and \\.
std::string escapedText(std::string_view text);

// What a step expects of a text the window showed, as a line holds it: the text exactly,
// or else its longest prefix that holds no bar or control character, with '*'.
enum class ShownPart { Message, Status, Names };
Expected expectedAsShown(std::string_view shown, ShownPart part);
// The note codes exactly, or any when a line cannot hold them plainly.
std::optional<std::vector<std::string>> notesAsShown(const std::vector<std::string>& notes);

}  // namespace kalmoro::scenarios
