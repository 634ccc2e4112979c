// The handlers behind the main window's events. Each does its whole job and returns;
// the library alone knows whether anyone is logged in.
#pragma once

#include <string>

#include "ActionError.h"
#include "ConfirmationFile.h"
#include "FormPort.h"
#include "LibraryCalls.h"

namespace kalmoro {

class TesterActions {
public:
    // confirmationDir: where "Potwierdzenie_eWUS.xml" is saved (the program's own folder);
    // empty when it is unknown, and then nothing is saved. A program that keeps every
    // confirmation names each file itself.
    TesterActions(FormPort& form, std::string confirmationDir,
                  std::string confirmationFileName = kConfirmationFileName);

    void FormCreate();
    void FormDestroy();
    void BitBtn1Click();  // "Zaloguj"
    void BitBtn2Click();  // "Sprawdź"; throws ActionError when the confirmation cannot be saved
    void BitBtn3Click();  // "Wyloguj"

    // Tells `watcher` around each call into the library from now on; nullptr: nobody.
    void watchLibrary(LibraryWatcher* watcher) { library_.watch(watcher); }

private:
    FormPort& form_;
    LibraryCalls library_;
    std::string confirmationDir_;
    std::string confirmationFileName_;
};

}  // namespace kalmoro
