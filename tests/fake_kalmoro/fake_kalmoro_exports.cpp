// The five functions of the scripted library: each records what it received and answers
// what the test scripted.
#include <algorithm>
#include <cstring>

#include "fake_kalmoro.h"
#include "fake_kalmoro_state.h"

using fake::Call;
using fake::Fn;
using fake::detail::called;
using fake::detail::received;
using fake::detail::state;

extern "C" {

void Kalmoro_Create() { called({Fn::Create, {}}); }
void Kalmoro_Destroy() { called({Fn::Destroy, {}}); }
void Kalmoro_Logout() { called({Fn::Logout, {}}); }

KalmoroBool Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                          std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    // The texts are copied here, so the log stays valid after the caller frees or overwrites its
    // strings.
    Call c{Fn::Login, {received(Login), received(Haslo), received(Identyfikator)}};
    c.oddzial = Oddzial;
    c.lekarz = Lekarz;
    called(std::move(c));

    // Read only after called() has returned, so an answer that the hook scripts during this very
    // call is the one given.
    const std::string& blad = state().login.blad;
    std::memcpy(Blad, blad.data(), std::min(blad.size(), KALMORO_TEXT_FIELD));
    // A text of exactly KALMORO_TEXT_FIELD bytes or more fills the buffer and gets no NUL, which
    // lets a test try a caller with an unterminated message.
    if (blad.size() < KALMORO_TEXT_FIELD) Blad[blad.size()] = '\0';
    return state().login.result;
}

void Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                     std::uint16_t* Dlugosc)
{
    called({Fn::Sprawdz, {received(Pesel)}});

    const fake::CheckAnswer& a = state().check;
    *Wynik = a.record;
    // Bytes past the copied text keep what the caller had there, and the length reported next does
    // not depend on how much was copied.
    std::memcpy(Potwierdzenie, a.confirmation.data(),
                std::min(a.confirmation.size(), KALMORO_CONFIRMATION_MAX));
    *Dlugosc = a.length;
}
}
