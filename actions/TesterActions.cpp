#include "TesterActions.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "AnsiText.h"
#include "Wipe.h"
#include "CheckAnswer.h"
#include "ConfirmationFile.h"
#include "SystemError.h"
#include "Utf8Path.h"

namespace kalmoro {
namespace {

// Wipes a password copy on every way out of its scope.
class Wiped {
public:
    explicit Wiped(std::string& secret) : secret_(secret) {}
    ~Wiped() { wipe(secret_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

private:
    std::string& secret_;
};

}  // namespace

// The form is kept by reference here and in library_, so it must outlive this object.
TesterActions::TesterActions(FormPort& form, std::string confirmationDir,
                             std::string confirmationFileName)
    : form_(form),
      library_(form),
      confirmationDir_(std::move(confirmationDir)),
      confirmationFileName_(std::move(confirmationFileName))
{
}

void TesterActions::FormCreate() { library_.create(); }

void TesterActions::FormDestroy() { library_.destroy(); }

void TesterActions::BitBtn1Click()
{
    const std::string login = toAnsi(form_.fieldText(Field::eLogin));
    char blad[KALMORO_TEXT_FIELD] = {};
    KalmoroBool zalogowany = 0;
    {
        // This block ends before a message box opens, so neither password copy waits in memory for
        // the user to close it. Each guard is declared after its string and so is destroyed first,
        // while the string still exists.
        std::string typed = form_.fieldText(Field::eHaslo);
        Wiped wipeTyped(typed);
        std::string haslo = toAnsi(typed);
        Wiped wipeHaslo(haslo);
        const std::string identyfikator = toAnsi(form_.fieldText(Field::eSW));
        const KalmoroBool lekarz = form_.lekarzChecked() ? 1 : 0;
        const std::int32_t oddzial = form_.oddzialNumber();
        zalogowany = library_.login(login.c_str(), haslo.c_str(), identyfikator.c_str(), oddzial,
                                   lekarz, blad);
    }
    if (zalogowany != 0)
        form_.showMessage("Zalogowany.");
    else
        form_.showMessage("Wystąpił błąd: " + fromAnsiField(blad, sizeof blad));
}

void TesterActions::BitBtn2Click()
{
    const std::string pesel = toAnsi(form_.fieldText(Field::ePesel));
    // Cleared before the call, so an earlier patient's answer is not on show during this check.
    form_.clearMemo();

    TWynikSprawdzenia wynik{};
    wynik.Status = kStatusUnset;
    char potwierdzenie[KALMORO_CONFIRMATION_MAX] = {};
    std::uint16_t dlugosc = 0;
    library_.sprawdz(pesel.c_str(), &wynik, potwierdzenie, &dlugosc);

    const CheckAnswer answer = readCheckAnswer(wynik, potwierdzenie, dlugosc);
    // The lines go in before the save, so the answer stays visible even if saving throws.
    for (const std::string& line : answer.memoLines) form_.addMemoLine(line);
    if (answer.confirmation.empty()) return;

    // Without its own folder the program would save wherever it was started from.
    if (confirmationDir_.empty()) throw fileError(kCannotCreateFile, confirmationFileName_, ENOENT);
    const std::string path = pathInFolder(confirmationDir_, confirmationFileName_);
    saveConfirmation(path, answer.confirmation);
    form_.showMessage("Potwierdzenie zaostało zapisane w pliku \"" + path + "\".");
}

void TesterActions::BitBtn3Click() { library_.logout(); }

}  // namespace kalmoro
