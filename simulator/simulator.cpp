// The stand-in libKalmoro.so: the five functions over a simulated eWUŚ service.
// Nothing thrown inside may reach the C caller.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Confirmation.h"
#include "Cp1250.h"
#include "Service.h"
#include "pk_Kalmoro.h"

#define KALMORO_EXPORT __attribute__((visibility("default")))

namespace {

struct Library {
    bool created = false;
    std::optional<sim::Session> session;
};

Library& library()
{
    static Library l;
    return l;
}

void writeError(char* blad, std::string_view utf8)
{
    if (blad != nullptr) sim::writeField(blad, KALMORO_TEXT_FIELD, sim::toCp1250(utf8));
}

void writeName(char (&field)[KALMORO_TEXT_FIELD], const std::string& cp1250, bool unterminated)
{
    if (unterminated)
        std::memcpy(field, cp1250.data(), std::min(cp1250.size(), sizeof field));
    else
        sim::writeField(field, sizeof field, cp1250);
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
    const Library& lib = library();
    if (!lib.created || !lib.session || pesel == nullptr) return answerError(wynik, dlugosc);

    const std::string_view number(pesel);
    const sim::Answer answer = sim::answerFor(number);

    // Everything is prepared before the first byte goes out, so a failure leaves
    // nothing half written.
    std::optional<std::string> document;
    if (answer.confirmation && potwierdzenie != nullptr) {
        sim::Confirmation c = *answer.confirmation;
        c.pesel = std::string(number);
        c.idSwiad = lib.session->idSwiad;
        c.branch = lib.session->branch;
        c.idOperatora = lib.session->idOperatora;
        document = sim::buildConfirmation(c);
    }
    const std::string imie = sim::toCp1250(answer.imie);
    const std::string nazwisko = sim::toCp1250(answer.nazwisko);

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

KALMORO_EXPORT void Kalmoro_Create()
{
    library() = Library{true, std::nullopt};
}

KALMORO_EXPORT void Kalmoro_Destroy()
{
    library() = Library{};
}

KALMORO_EXPORT KalmoroBool Kalmoro_Login(const char* Login, const char* Haslo,
                                         const char* Identyfikator, std::int32_t Oddzial,
                                         KalmoroBool Lekarz, char* Blad)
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
        return 1;
    } catch (...) {
        library().session.reset();
        // CP1250 as it stands: converting could fail again.
        if (Blad != nullptr) sim::writeField(Blad, KALMORO_TEXT_FIELD, "Wewn\xEAtrzny b\xB3\xB9" "d symulatora.");
        return 0;
    }
}

KALMORO_EXPORT void Kalmoro_Logout()
{
    library().session.reset();
}

KALMORO_EXPORT void Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik,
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
