/*
 * Turns a call's enumerator into the library's name for that function, falling back to "?" for a
 * value outside the enumeration.
 */
#include "LibraryCalls.h"

namespace kalmoro {

const char* functionName(LibraryCall call)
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

}  // namespace kalmoro
