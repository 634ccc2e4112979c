// The tester's one window, built of the system's own controls: two groups of fields,
// three buttons and the result memo.
#pragma once

#include <windows.h>

#include <array>
#include <exception>
#include <string>

#include "BaseWindow.h"
#include "FormPort.h"
#include "MainFormLayout.h"
#include "OddzialField.h"
#include "TesterActions.h"

class MessageBoxes;

class TMainForm final : public kalmoro::FormPort, public BaseWindow<TMainForm> {
public:
    // The window is created hidden, with all its controls, and FormCreate has run when
    // this returns. confirmationDir: where the check saves "Potwierdzenie_eWUS.xml".
    // owner: the window that stands for the program on the taskbar, if any; minimising
    // minimises it.
    TMainForm(std::string confirmationDir, MessageBoxes& boxes, HWND owner = nullptr);
    // Destroys the window if the user has not closed it; FormDestroy runs either way,
    // and never a logout.
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // A control by its id (ControlIds.h), whichever group box holds it; null for an id of
    // none.
    HWND control(int id) const;
    // A control by its row in the window's table.
    HWND controlOf(kalmoro::layout::Control control) const;

    std::string fieldText(kalmoro::Field field) const override;
    bool lekarzChecked() const override;
    std::int32_t oddzialNumber() const override;
    void clearMemo() override;
    void addMemoLine(const std::string& line) override;
    void showMessage(const std::string& text) override;
    void showBusy(bool busy) override;

private:
    friend class BaseWindow<TMainForm>;
    static LRESULT CALLBACK groupBoxProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    static LRESULT CALLBACK memoProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onCreate();
    LRESULT onCommand(int id, int code);
    LRESULT onNotify(const NMHDR& header);
    LRESULT onCtlColorStatic(WPARAM wParam, LPARAM lParam);
    LRESULT onActivate(WPARAM wParam, LPARAM lParam);
    LRESULT onSetFocus();
    LRESULT onSysCommand(WPARAM wParam, LPARAM lParam);
    LRESULT onDpiChanged(int dpi, const RECT& suggested);
    LRESULT onDestroy();

    HWND make(const kalmoro::layout::ControlRow& row, HWND parent);
    void arrange(const kalmoro::layout::ControlRow& row);
    void layOut(int dpi);
    void makeFonts();
    int scaled(int pixelsAt96) const;
    void pressButton(int id);
    void press(void (kalmoro::TesterActions::*action)());
    void run(void (kalmoro::TesterActions::*action)());
    void showError(const std::string& text);
    void showUncaught(const std::exception_ptr& error) noexcept;

    MessageBoxes& boxes_;
    kalmoro::TesterActions actions_;
    HWND owner_ = nullptr;
    int dpi_ = USER_DEFAULT_SCREEN_DPI;  // what the controls and fonts are laid out for
    std::array<HFONT, kalmoro::layout::kFonts.size()> fonts_{};  // for dpi_
    std::array<HWND, kalmoro::layout::kControlCount> controls_{};
    OddzialField oddzial_;
    HWND focus_ = nullptr;  // the control that had the focus when the window lost it
    HCURSOR cursorBeforeBusy_ = nullptr;
    bool libraryStarted_ = false;          // FormCreate has run, so FormDestroy must
    std::exception_ptr creationError_;     // why WM_CREATE failed, if it did
};
