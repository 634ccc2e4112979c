// The handlers behind the main window's events. Each does its whole job and returns;
// the library alone knows whether anyone is logged in.
#pragma once

#include <stdexcept>
#include <string>

#include "FormPort.h"

namespace kalmoro {

// Raised when the confirmation cannot be saved; the window shows it in its error box.
class ActionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TesterActions {
public:
    // confirmationDir: where "Potwierdzenie_eWUS.xml" is saved (the program's own folder).
    TesterActions(FormPort& form, std::string confirmationDir);

    void FormCreate();
    void FormDestroy();
    void BitBtn1Click();  // "Zaloguj"
    void BitBtn2Click();  // "Sprawdź"
    void BitBtn3Click();  // "Wyloguj"

private:
    FormPort& form_;
    std::string confirmationDir_;
};

}  // namespace kalmoro
