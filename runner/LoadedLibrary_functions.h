// The five functions as the loaded library has them, for each system's loader.
#pragma once

#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

struct LibraryFunctions {
    decltype(&Kalmoro_Create) create = nullptr;
    decltype(&Kalmoro_Destroy) destroy = nullptr;
    decltype(&Kalmoro_Login) login = nullptr;
    decltype(&Kalmoro_Logout) logout = nullptr;
    decltype(&Kalmoro_Sprawdz) sprawdz = nullptr;
};

extern LibraryFunctions bound;

// Each function's name and where its address goes.
template <typename Bind>
bool bindEach(LibraryFunctions& f, Bind&& bind)
{
    return bind("Kalmoro_Create", f.create) && bind("Kalmoro_Destroy", f.destroy) &&
           bind("Kalmoro_Login", f.login) && bind("Kalmoro_Logout", f.logout) &&
           bind("Kalmoro_Sprawdz", f.sprawdz);
}

}  // namespace kalmoro::scenarios
