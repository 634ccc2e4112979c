#include "fake_kalmoro.h"

#include <algorithm>
#include <cstring>

namespace fake {
namespace {

struct State {
    std::vector<Call> calls;
    LoginAnswer login;
    CheckAnswer check;
};

State& state()
{
    static State s;
    return s;
}

std::optional<std::string> received(const char* text)
{
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

bool allZero(const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

void copyField(char (&field)[KALMORO_TEXT_FIELD], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

}  // namespace

void reset() { state() = State{}; }
const std::vector<Call>& calls() { return state().calls; }

std::vector<Fn> functionsCalled()
{
    std::vector<Fn> fns;
    for (const Call& c : state().calls) fns.push_back(c.fn);
    return fns;
}

void answerLogin(LoginAnswer answer) { state().login = std::move(answer); }
void answerCheck(CheckAnswer answer) { state().check = std::move(answer); }

TWynikSprawdzenia record(std::uint8_t status, const std::string& imie,
                         const std::string& nazwisko)
{
    TWynikSprawdzenia r{};
    r.Status = status;
    copyField(r.Imie, imie);
    copyField(r.Nazwisko, nazwisko);
    return r;
}

}  // namespace fake

using fake::Call;
using fake::Fn;
using fake::state;

extern "C" {

void Kalmoro_Create() { state().calls.push_back({Fn::Create, {}}); }
void Kalmoro_Destroy() { state().calls.push_back({Fn::Destroy, {}}); }
void Kalmoro_Logout() { state().calls.push_back({Fn::Logout, {}}); }

KalmoroBool Kalmoro_Login(const char* Login, const char* Haslo, const char* Identyfikator,
                          std::int32_t Oddzial, KalmoroBool Lekarz, char* Blad)
{
    Call c{Fn::Login, {fake::received(Login), fake::received(Haslo),
                       fake::received(Identyfikator)}};
    c.oddzial = Oddzial;
    c.lekarz = Lekarz;
    state().calls.push_back(std::move(c));

    const std::string& blad = state().login.blad;
    std::memcpy(Blad, blad.data(), std::min(blad.size(), KALMORO_TEXT_FIELD));
    if (blad.size() < KALMORO_TEXT_FIELD) Blad[blad.size()] = '\0';
    return state().login.result;
}

void Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik, char* Potwierdzenie,
                     std::uint16_t* Dlugosc)
{
    Call c{Fn::Sprawdz, {fake::received(Pesel)}};
    c.outputsZeroed = fake::allZero(Wynik, sizeof *Wynik) &&
                      fake::allZero(Potwierdzenie, KALMORO_CONFIRMATION_MAX) && *Dlugosc == 0;
    state().calls.push_back(std::move(c));

    const fake::CheckAnswer& a = state().check;
    *Wynik = a.record;
    std::memcpy(Potwierdzenie, a.confirmation.data(),
                std::min(a.confirmation.size(), KALMORO_CONFIRMATION_MAX));
    *Dlugosc = a.length;
}
}
