#include "LoadedLibrary.h"

#include "LoadedLibrary_functions.h"
#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

LibraryFunctions bound;

}  // namespace kalmoro::scenarios

using kalmoro::scenarios::bound;

extern "C" {

void KALMORO_CALL Kalmoro_Create() { bound.create(); }

void KALMORO_CALL Kalmoro_Destroy() { bound.destroy(); }

KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                                       std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    return bound.login(Login, Haslo, Identyfikator, Oddzial, Lekarz, Blad);
}

void KALMORO_CALL Kalmoro_Logout() { bound.logout(); }

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                                  std::uint16_t* Dlugosc)
{
    bound.sprawdz(Pesel, Wynik, Potwierdzenie, Dlugosc);
}
}
