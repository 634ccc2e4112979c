/*
 * Turns a check's status into memo lines; only the insured and uninsured codes go on to add the
 * patient's names and a confirmation.
 */
#include "CheckAnswer.h"

#include <algorithm>

#include "AnsiText.h"

namespace kalmoro {

CheckAnswer readCheckAnswer(const TWynikSprawdzenia& wynik,
                            const char (&potwierdzenie)[KALMORO_CONFIRMATION_MAX],
                            std::uint16_t dlugosc)
{
    CheckAnswer answer;
    switch (wynik.Status) {
    case KALMORO_BRAK_W_CWU: answer.memoLines.emplace_back("Brak pacjenta w CWU."); break;
    case KALMORO_UBEZPIECZONY: answer.memoLines.emplace_back("Pacjent ubezpieczony."); break;
    case KALMORO_NIEUBEZPIECZONY:
        answer.memoLines.emplace_back("Pacjent NIE ubezpieczony.");
        break;
    case KALMORO_BLAD: answer.memoLines.emplace_back("Jakiś błąd."); break;
    default: break;  // a code the tester does not know adds nothing
    }
    // After any other status the name fields stay unread and confirmation stays empty, so there is
    // nothing to save.
    if (wynik.Status != KALMORO_UBEZPIECZONY && wynik.Status != KALMORO_NIEUBEZPIECZONY)
        return answer;

    answer.memoLines.push_back(std::string(kImiePrefix) + fromAnsiField(wynik.Imie, sizeof wynik.Imie));
    answer.memoLines.push_back(std::string(kNazwiskoPrefix) +
                               fromAnsiField(wynik.Nazwisko, sizeof wynik.Nazwisko));
    // A view into the caller's buffer, not a copy, so potwierdzenie must outlive the answer. A
    // dlugosc of 6000 gives 5120 bytes, 0 an empty view.
    answer.confirmation = std::string_view(
        potwierdzenie, std::min<std::size_t>(dlugosc, KALMORO_CONFIRMATION_MAX));
    return answer;
}

}  // namespace kalmoro
