// The program's own definitions of the library's five functions: each passes its call on
// to the library loaded when the run started.
#include <memory>

#include "LoadedKalmoro.h"
#include "LoadedLibrary.h"

namespace kalmoro::scenarios {
namespace {

std::unique_ptr<LoadedKalmoro> bound;

}  // namespace

std::optional<std::string> loadLibrary(const std::string& path)
{
    auto library = std::make_unique<LoadedKalmoro>(path);
    if (!library->fault().empty()) return library->fault();
    bound = std::move(library);
    return std::nullopt;
}

}  // namespace kalmoro::scenarios

using kalmoro::scenarios::bound;

extern "C" {

void KALMORO_CALL Kalmoro_Create() { bound->create(); }

void KALMORO_CALL Kalmoro_Destroy() { bound->destroy(); }

KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                                       std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    return bound->login(Login, Haslo, Identyfikator, Oddzial, Lekarz, Blad);
}

void KALMORO_CALL Kalmoro_Logout() { bound->logout(); }

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                                  std::uint16_t* Dlugosc)
{
    bound->sprawdz(Pesel, Wynik, Potwierdzenie, Dlugosc);
}
}
