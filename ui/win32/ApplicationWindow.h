// The program's taskbar button: a window of no size that owns the main window, so that
// the button and Alt+Tab show the application title while the main window keeps its
// own caption.
#pragma once

#include <windows.h>

#include <string>

class ApplicationWindow {
public:
    explicit ApplicationWindow(const std::wstring& title);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    HWND handle() const { return window_; }
    // The window that the button's activation and closing go to.
    void setMainWindow(HWND main) { main_ = main; }

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND main_ = nullptr;
};
