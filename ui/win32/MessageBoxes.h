// The window's modal boxes, behind a seam that tests can watch and answer.
#pragma once

#include <windows.h>

#include <string>

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Each returns when the user has closed the box.
    virtual void message(HWND owner, const std::wstring& text) = 0;  // OK button, no icon
    virtual void error(HWND owner, const std::wstring& text) = 0;    // OK button, error icon
};

// The system's message boxes, captioned with the program's title.
class ModalMessageBoxes final : public MessageBoxes {
public:
    void message(HWND owner, const std::wstring& text) override;
    void error(HWND owner, const std::wstring& text) override;
};
