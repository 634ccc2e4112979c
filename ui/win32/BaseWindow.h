// The one window procedure behind every window class of the program: it finds the object
// that created the window and hands it the message. Derived (which befriends this class)
// registers its class through registerClass, passes `this` as CreateWindowExW's last
// argument, and answers in onMessage(message, wParam, lParam).
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "SystemError.h"

// A failed system call, with the system's reason in UTF-8 as every text of the program
// is; std::system_error would give it in the ANSI code page.
[[noreturn]] inline void failedCall(const std::string& call, DWORD error)
{
    throw std::runtime_error(call + ": " + kalmoro::systemReason(error));
}

template <class Derived>
class BaseWindow {
public:
    HWND handle() const { return window_; }

protected:
    BaseWindow() = default;
    ~BaseWindow() = default;
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;

    // Registers the class `name` with this procedure; `wc` may give the rest (cursor,
    // background). A class already registered is taken as it is.
    static void registerClass(const wchar_t* name, WNDCLASSEXW wc = {})
    {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &BaseWindow::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = name;
        if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            failedCall("RegisterClassExW", GetLastError());
    }

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<Derived*>(
                reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            static_cast<BaseWindow*>(self)->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<Derived*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_NCDESTROY) {
            // The system's own clean-up still needs the handle that the object lets go of.
            static_cast<BaseWindow*>(self)->window_ = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return self->onMessage(message, wParam, lParam);
    }

    HWND window_ = nullptr;  // from WM_NCCREATE to WM_NCDESTROY
};
