// Texts the window shows around the actions' own.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

// The program's title from its executable's file name: up to the first dot, every
// letter after the first in lower case ("Kalmoro_Tester" gives "Kalmoro_tester").
std::string applicationTitle(std::string_view executableFileName);

// The error box's text: a full stop is added when the last character comes after '.'.
std::string errorBoxText(std::string text);

}  // namespace kalmoro
