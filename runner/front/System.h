// What the runner asks of the system, in UTF-8.
#pragma once

#include <optional>
#include <string>

namespace kalmoro::scenarios {

bool stderrIsTerminal();
std::optional<std::string> environmentVariable(const std::string& name);

}  // namespace kalmoro::scenarios
