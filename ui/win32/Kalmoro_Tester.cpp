// The program: one window over the tester actions, its keyboard run by the dialog manager.
#include <windows.h>

#include <exception>

#include "ApplicationTitle.h"
#include "ApplicationWindow.h"
#include "MessageBoxes.h"
#include "ProgramFile.h"
#include "WideText_win.h"
#include "elt_MainForm.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    try {
        ModalMessageBoxes boxes;
        ApplicationWindow application(applicationTitle());
        // The confirmation is saved beside the program, wherever it was started from.
        TMainForm form(kalmoro::programFile().folder, boxes,
                       application.handle());
        application.setMainWindow(form.handle());
        ShowWindow(application.handle(), SW_SHOWNOACTIVATE);
        if (showCommand == SW_MINIMIZE || showCommand == SW_SHOWMINIMIZED ||
            showCommand == SW_SHOWMINNOACTIVE) {
            ShowWindow(form.handle(), SW_SHOWNORMAL);
            ShowWindow(application.handle(), SW_MINIMIZE);
        } else {
            ShowWindow(form.handle(), showCommand);
        }
        UpdateWindow(form.handle());

        MSG msg;
        BOOL got;
        while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            // Tab, Shift+Tab, Enter and Escape go to the dialog manager; the window is
            // never a dialog, so it only ever sees them as WM_COMMAND.
            if (form.handle() != nullptr && IsDialogMessageW(form.handle(), &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return got == -1 ? 1 : static_cast<int>(msg.wParam);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, kalmoro::widen(e.what()).c_str(), applicationTitle().c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
}
