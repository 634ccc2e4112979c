#pragma once

#include <cstdint>

namespace kalmoro::scenarios {

// What the library's process holds, measured from outside it after a call.
struct Usage {
    std::uint64_t privateBytes = 0;
    std::uint32_t descriptors = 0;  // open descriptors, or handles on Windows
    std::uint32_t threads = 0;
    std::uint32_t gdiObjects = 0;   // Windows only
    std::uint32_t userObjects = 0;  // Windows only
};

}  // namespace kalmoro::scenarios
