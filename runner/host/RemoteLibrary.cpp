#include "RemoteLibrary.h"

#include "WorkerSession.h"

namespace kalmoro::scenarios {
namespace {

WorkerSession* current = nullptr;

}  // namespace

void useSession(WorkerSession* session) { current = session; }

}  // namespace kalmoro::scenarios

using kalmoro::scenarios::current;

// A call that does not come back leaves by an exception (CallLost), through the actions'
// own code, which is C++ like this: nothing of the library's is on this process's stack.
extern "C" {

void KALMORO_CALL Kalmoro_Create() { current->create(); }

void KALMORO_CALL Kalmoro_Destroy() { current->destroy(); }

KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                                       std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    return current->login(Login, Haslo, Identyfikator, Oddzial, Lekarz, Blad);
}

void KALMORO_CALL Kalmoro_Logout() { current->logout(); }

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                                  std::uint16_t* Dlugosc)
{
    current->sprawdz(Pesel, Wynik, Potwierdzenie, Dlugosc);
}
}
