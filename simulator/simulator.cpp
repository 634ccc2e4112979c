// The stand-in library: the five functions over a simulated eWUŚ service.
// Nothing thrown inside may reach the C caller.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Ansi.h"
#include "Clock.h"
#include "Confirmation.h"
#include "PolishTime.h"
#include "Service.h"
#include "pk_Kalmoro.h"

namespace sim = kalmoro::sim;

namespace {

// The service forgets a session after about 14 minutes without a call.
constexpr std::chrono::minutes kSessionLife{14};

struct Library {
    bool created = false;
    std::optional<sim::Session> session;
    std::chrono::system_clock::time_point lastCall{};
};

// Copies text into a fixed field of `size` bytes: at most size - 1 bytes and a NUL.
void writeField(char* field, std::size_t size, std::string_view text)
{
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

Library& library()
{
    static Library l;
    return l;
}

void writeError(char* blad, std::string_view utf8)
{
    if (blad != nullptr) writeField(blad, KALMORO_TEXT_FIELD, sim::toAnsi(utf8));
}

void writeName(char (&field)[KALMORO_TEXT_FIELD], const std::string& cp1250, bool unterminated)
{
    if (unterminated)
        std::memcpy(field, cp1250.data(), std::min(cp1250.size(), sizeof field));
    else
        writeField(field, sizeof field, cp1250);
}

void answerError(TWynikSprawdzenia* wynik, std::uint16_t* dlugosc)
{
    wynik->Status = KALMORO_BLAD;
    wynik->Imie[0] = '\0';
    wynik->Nazwisko[0] = '\0';
    *dlugosc = 0;
}

void check(const char* pesel, TWynikSprawdzenia* wynik, char* potwierdzenie,
           std::uint16_t* dlugosc)
{
    Library& lib = library();
    if (!lib.created || !lib.session) return answerError(wynik, dlugosc);
    const auto when = sim::now();
    // A clock set back gives a negative gap: no time passed.
    if (when - lib.lastCall > kSessionLife) {
        lib.session.reset();
        return answerError(wynik, dlugosc);
    }
    lib.lastCall = when;
    if (pesel == nullptr) return answerError(wynik, dlugosc);

    const std::string_view number(pesel);
    const sim::Answer answer = sim::answerFor(number, when);

    // Everything is prepared before the first byte goes out, so a failure leaves
    // nothing half written.
    std::optional<std::string> document;
    if (answer.confirmation && potwierdzenie != nullptr) {
        sim::Confirmation c = *answer.confirmation;
        c.pesel = std::string(number);
        c.provider = lib.session->provider;
        document = sim::buildConfirmation(c, sim::polishStamp(when), sim::nextOperationId());
    }
    const std::string imie = sim::toAnsi(answer.imie);
    const std::string nazwisko = sim::toAnsi(answer.nazwisko);

    wynik->Status = answer.status;
    writeName(wynik->Imie, imie, answer.namesUnterminated);
    writeName(wynik->Nazwisko, nazwisko, answer.namesUnterminated);
    std::uint16_t length = 0;
    if (document) {
        std::memcpy(potwierdzenie, document->data(), document->size());
        length = static_cast<std::uint16_t>(document->size());
        if (answer.claimedLength) {
            // A caller that stops at the buffer's end still gets a well-formed document:
            // UTF-16 blanks after the root element.
            for (std::size_t i = document->size(); i + 1 < KALMORO_CONFIRMATION_MAX; i += 2) {
                potwierdzenie[i] = ' ';
                potwierdzenie[i + 1] = '\0';
            }
        }
    }
    *dlugosc = answer.claimedLength.value_or(length);
}

}  // namespace

extern "C" {

void KALMORO_CALL Kalmoro_Create()
{
    library() = Library{true, std::nullopt, {}};
}

void KALMORO_CALL Kalmoro_Destroy()
{
    library() = Library{};
}

KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo,
                                                      const char* Identyfikator,
                                                      std::int32_t Oddzial, KalmoroBool Lekarz,
                                                      char* Blad)
{
    try {
        Library& lib = library();
        if (!lib.created) {
            writeError(Blad, "Biblioteka nie została zainicjowana.");
            return 0;
        }
        // A failed attempt leaves nobody logged in rather than the one before.
        lib.session.reset();
        if (Login == nullptr || Haslo == nullptr || Identyfikator == nullptr) {
            writeError(Blad, sim::loginFailureText(sim::LoginOutcome::Unknown));
            return 0;
        }
        sim::LoginResult result = sim::logIn(Login, Haslo, Identyfikator, Oddzial, Lekarz != 0);
        if (result.outcome != sim::LoginOutcome::LoggedIn) {
            writeError(Blad, sim::loginFailureText(result.outcome));
            return 0;
        }
        lib.session = std::move(result.session);
        lib.lastCall = sim::now();
        return 1;
    } catch (...) {
        library().session.reset();
        // CP1250 as it stands: converting could fail again.
        if (Blad != nullptr) writeField(Blad, KALMORO_TEXT_FIELD, "Wewn\xEAtrzny b\xB3\xB9" "d symulatora.");
        return 0;
    }
}

void KALMORO_CALL Kalmoro_Logout()
{
    library().session.reset();
}

void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik,
                                                 char* Potwierdzenie, std::uint16_t* Dlugosc)
{
    if (Wynik == nullptr || Dlugosc == nullptr) return;
    try {
        check(Pesel, Wynik, Potwierdzenie, Dlugosc);
    } catch (...) {
        answerError(Wynik, Dlugosc);
    }
}

}  // extern "C"
