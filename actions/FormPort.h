// What the tester actions need of the main window, and nothing more. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace kalmoro {

enum class Field { eLogin, eHaslo, eSW, ePesel };

class FormPort {
public:
    virtual ~FormPort() = default;

    virtual std::string fieldText(Field field) const = 0;
    virtual bool lekarzChecked() const = 0;       // cbLekarz
    virtual std::int32_t oddzialNumber() const = 0;  // seOddzial, as the field reads its text
    virtual void clearMemo() = 0;                 // mUpr
    virtual void addMemoLine(const std::string& line) = 0;
    // Modal; returns when the user has closed it.
    virtual void showMessage(const std::string& text) = 0;
    // The system's busy cursor on or off. A library call can take seconds across the
    // network, and the window cannot answer meanwhile.
    virtual void showBusy(bool busy) = 0;
};

}  // namespace kalmoro
