// Placeholder stand-in: nobody is ever logged in.
#include <cstring>

#include "pk_Kalmoro.h"

#define KALMORO_EXPORT __attribute__((visibility("default")))

extern "C" {
KALMORO_EXPORT void Kalmoro_Create() {}
KALMORO_EXPORT void Kalmoro_Destroy() {}
KALMORO_EXPORT KalmoroBool Kalmoro_Login(const char*, const char*, const char*, std::int32_t,
                                         KalmoroBool, char* Blad)
{
    std::strcpy(Blad, "Brak identyfikacji operatora.");
    return 0;
}
KALMORO_EXPORT void Kalmoro_Logout() {}
KALMORO_EXPORT void Kalmoro_Sprawdz(const char*, TWynikSprawdzenia* Wynik, char*,
                                    std::uint16_t* Dlugosc)
{
    Wynik->Status = KALMORO_BLAD;
    *Dlugosc = 0;
}
}
