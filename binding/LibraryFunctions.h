// The library's five functions by name, for whoever calls, times or reports them, and
// what a caller leaves in a record's Status before a check.
#pragma once

#include <cstdint>

namespace kalmoro {

enum class LibraryCall { Create, Destroy, Login, Logout, Sprawdz };

// The library's name of the function, as "Kalmoro_Sprawdz".
constexpr const char* functionName(LibraryCall call)
{
    switch (call) {
    case LibraryCall::Create: return "Kalmoro_Create";
    case LibraryCall::Destroy: return "Kalmoro_Destroy";
    case LibraryCall::Login: return "Kalmoro_Login";
    case LibraryCall::Logout: return "Kalmoro_Logout";
    case LibraryCall::Sprawdz: return "Kalmoro_Sprawdz";
    }
    return "?";
}

// What the record's Status holds before the check: a code that adds no line, so a
// library that never sets it does not have the memo answer in its name.
inline constexpr std::uint8_t kStatusUnset = 0xFF;

}  // namespace kalmoro
