// The records a worker sends the runner: one line each, fields split by tabs, so a
// record cut short by a crash is never mistaken for a whole one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmoro::scenarios {

std::string wireRecord(const std::vector<std::string_view>& fields);

// Takes the first whole record off `buffer`; nullopt while none is whole.
std::optional<std::vector<std::string>> takeRecord(std::string& buffer);

}  // namespace kalmoro::scenarios
