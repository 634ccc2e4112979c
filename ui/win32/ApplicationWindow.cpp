#include "ApplicationWindow.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";

}  // namespace

ApplicationWindow::ApplicationWindow(const std::wstring& title)
{
    registerClass(kApplicationClass);
    // No size, in the middle of the screen: only its taskbar button is ever seen.
    CreateWindowExW(0, kApplicationClass, title.c_str(),
                    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                    GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                    nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) failedCall("CreateWindowExW", GetLastError());
}

ApplicationWindow::~ApplicationWindow()
{
    if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT ApplicationWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        // Activating the button activates what the user works in: the main window, or
        // the box it has open.
        if (LOWORD(wParam) != WA_INACTIVE && main_ != nullptr && IsWindowVisible(main_)) {
            SetActiveWindow(GetLastActivePopup(main_));
            return 0;
        }
        break;
    case WM_SIZE:
        // Back from the taskbar: the main window hidden on minimising comes back too.
        if (wParam == SIZE_RESTORED && main_ != nullptr && !IsWindowVisible(main_)) {
            ShowWindow(main_, SW_SHOW);
            SetActiveWindow(GetLastActivePopup(main_));
        }
        return 0;
    case WM_CLOSE:
        // Closing from the taskbar closes the main window, unless a box holds it.
        if (main_ != nullptr && IsWindowEnabled(main_)) PostMessageW(main_, WM_CLOSE, 0, 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
