// The program's taskbar button: a window of no size that owns the main window, so that
// the button and Alt+Tab show the application title while the main window keeps its
// own caption.
#pragma once

#include <windows.h>

#include <string>

#include "BaseWindow.h"

class ApplicationWindow final : public BaseWindow<ApplicationWindow> {
public:
    explicit ApplicationWindow(const std::wstring& title);
    ~ApplicationWindow();

    // The window that the button's activation and closing go to.
    void setMainWindow(HWND main) { main_ = main; }

private:
    friend class BaseWindow<ApplicationWindow>;
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND main_ = nullptr;
};
