#include "elt_MainForm.h"

#include <commctrl.h>

#include <exception>
#include <string>
#include <utility>

#include "ControlIds.h"
#include "ControlText.h"
#include "MainFormWiring.h"
#include "MessageBoxes.h"
#include "WideText_win.h"
#include "WindowTexts.h"

namespace layout = kalmoro::layout;
using kalmoro::win32::idOf;

namespace {

constexpr std::size_t fontIndex(layout::Font font) { return static_cast<std::size_t>(font); }

// Each kind of control of the table as the system's class and styles, in the kinds' order.
struct SystemKind {
    const wchar_t* windowClass;
    DWORD style;
    DWORD exStyle;
};
constexpr SystemKind kSystemKinds[] = {
    {WC_STATICW, SS_LEFT | SS_NOPREFIX, 0},          // label
    // Group boxes keep the controls inside them; WS_EX_CONTROLPARENT lets the keyboard in.
    {WC_BUTTONW, BS_GROUPBOX, WS_EX_CONTROLPARENT},  // groupBox
    {WC_BUTTONW, BS_AUTOCHECKBOX, 0},                // checkBox
    {WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},    // edit
    {WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},    // spin: its arrows come beside it
    {WC_BUTTONW, BS_PUSHBUTTON, 0},                  // button
    // Without ES_AUTOHSCROLL long lines wrap; without WS_VSCROLL/WS_HSCROLL no scroll bars.
    {WC_EDITW, ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, WS_EX_CLIENTEDGE},  // memo
};
static_assert(std::size(kSystemKinds) == static_cast<std::size_t>(layout::Kind::memo) + 1);

constexpr wchar_t kWindowClass[] = L"TMainForm";

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

int systemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The window's own dpi and a frame for it came with Windows 10 1607, so they are looked up
// rather than imported: an older Windows has one dpi, the system's, for every window.
struct PerMonitorDpi {
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;

    PerMonitorDpi()
    {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        dpiForWindow = reinterpret_cast<decltype(dpiForWindow)>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
        adjustWindowRectExForDpi = reinterpret_cast<decltype(adjustWindowRectExForDpi)>(
            reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    }
};

const PerMonitorDpi& perMonitorDpi()
{
    static const PerMonitorDpi functions;
    return functions;
}

int dpiOf(HWND window, int otherwise)
{
    const UINT dpi = perMonitorDpi().dpiForWindow ? perMonitorDpi().dpiForWindow(window) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : otherwise;
}

// The window's outer size for the designed client area at `dpi`.
SIZE frameFor(int dpi)
{
    RECT frame{0, 0, MulDiv(layout::kWindow.clientWidth, dpi, USER_DEFAULT_SCREEN_DPI),
               MulDiv(layout::kWindow.clientHeight, dpi, USER_DEFAULT_SCREEN_DPI)};
    if (perMonitorDpi().adjustWindowRectExForDpi)
        perMonitorDpi().adjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    else
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// A fixed-pitch face keeps the pitch asked for where the face itself is missing.
HFONT fontOf(const layout::FontFace& face, int dpi)
{
    return CreateFontW(-MulDiv(face.points, dpi, 72), 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL,
                       FALSE, FALSE, FALSE,
                       face.centralEuropean ? EASTEUROPE_CHARSET : DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       face.fixedPitch ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH,
                       kalmoro::widen(face.face).c_str());
}


}  // namespace

TMainForm::TMainForm(std::string confirmationDir, MessageBoxes& boxes, HWND owner)
    : boxes_(boxes), actions_(*this, std::move(confirmationDir)), owner_(owner),
      dpi_(systemDpi())
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    registerClass(kWindowClass, wc);

    makeFonts();

    // The client area is the designed one; the frame comes around it.
    const SIZE frame = frameFor(dpi_);
    CreateWindowExW(0, kWindowClass, kalmoro::widen(layout::kWindow.caption).c_str(),
                    WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, frame.cx, frame.cy, owner_,
                    nullptr, instance(), this);
    if (window_ == nullptr) {
        // A control that could not be made fails WM_CREATE, and CreateWindowExW then
        // reports no error of its own: the control's is the one that says why.
        const DWORD error = GetLastError();
        for (HFONT font : fonts_) DeleteObject(font);
        if (creationError_) std::rethrow_exception(creationError_);
        failedCall("CreateWindowExW", error);
    }
    // Made on a monitor of another dpi than the system's, the window has that monitor's
    // from the start, and no WM_DPICHANGED tells it.
    if (const int dpi = dpiOf(window_, dpi_); dpi != dpi_) {
        layOut(dpi);
        const SIZE framed = frameFor(dpi);
        SetWindowPos(window_, nullptr, 0, 0, framed.cx, framed.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    focus_ = controlOf(layout::tabChain().front());
    libraryStarted_ = true;
    run(&kalmoro::TesterActions::FormCreate);
}

TMainForm::~TMainForm()
{
    if (window_ != nullptr) DestroyWindow(window_);
    for (HFONT font : fonts_) DeleteObject(font);
}

int TMainForm::scaled(int pixelsAt96) const
{
    return MulDiv(pixelsAt96, dpi_, USER_DEFAULT_SCREEN_DPI);
}

void TMainForm::makeFonts()
{
    for (std::size_t i = 0; i < layout::kFonts.size(); ++i) fonts_[i] = fontOf(layout::kFonts[i], dpi_);
}

// Creation order is tab order within each parent, and a label comes just before the field
// it names.
LRESULT TMainForm::onCreate()
{
    for (layout::Control c : layout::creationOrder()) {
        const layout::ControlRow& row = layout::row(c);
        controls_[layout::indexOf(c)] = make(row, row.parent ? controlOf(*row.parent) : window_);
        arrange(row);
    }
    return 0;
}

// The control with its class, styles and text; its place and font come from arrange.
HWND TMainForm::make(const layout::ControlRow& row, HWND parent)
{
    const SystemKind& kind = kSystemKinds[static_cast<std::size_t>(row.kind)];
    DWORD style = WS_CHILD | WS_VISIBLE | kind.style;
    if (row.tabOrder && row.kind != layout::Kind::groupBox) style |= WS_TABSTOP;
    // A label of a fixed size holds its one line centred vertically.
    if (row.kind == layout::Kind::label && !row.place.fitsText()) style |= SS_CENTERIMAGE;
    if (row.masked) style |= ES_PASSWORD;
    HWND control = CreateWindowExW(kind.exStyle, kind.windowClass, kalmoro::widen(row.text).c_str(),
                                   style, 0, 0, 0, 0, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(idOf(row.control))),
                                   instance(), nullptr);
    if (control == nullptr)
        failedCall("CreateWindowExW(" + kalmoro::narrow(kind.windowClass) + ")", GetLastError());

    switch (row.kind) {
    case layout::Kind::groupBox:
        SetWindowSubclass(control, &TMainForm::groupBoxProc, 0, 0);
        break;
    case layout::Kind::spin:
        oddzial_.attach(control, kalmoro::win32::kOddzialArrowsId);
        break;
    case layout::Kind::memo:
        SetWindowSubclass(control, &TMainForm::memoProc, 0, 0);
        break;
    default:
        break;
    }
    return control;
}

// The control's place and font at dpi_, from its row.
void TMainForm::arrange(const layout::ControlRow& row)
{
    HWND control = controlOf(row.control);
    HFONT font = fonts_[fontIndex(row.font)];
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SIZE size{scaled(row.place.width), scaled(row.place.height)};
    if (row.place.fitsText()) {
        // Sized to its one line in its own font, as a self-sizing label is.
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, font);
        RECT fit{};
        const std::wstring text = windowText(control);
        DrawTextW(dc, text.c_str(), -1, &fit, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        size = {fit.right, fit.bottom};
    }
    SetWindowPos(control, nullptr, scaled(row.place.left), scaled(row.place.top), size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (row.kind == layout::Kind::spin) oddzial_.fitArrows(scaled(row.place.left + row.place.width));
}

// Every control placed and lettered for `dpi`; the fonts of the dpi before are freed once
// no control uses them.
void TMainForm::layOut(int dpi)
{
    const auto before = fonts_;
    dpi_ = dpi;
    makeFonts();
    for (layout::Control c : layout::creationOrder()) arrange(layout::row(c));
    for (HFONT font : before) DeleteObject(font);
}

HWND TMainForm::controlOf(layout::Control control) const { return controls_[layout::indexOf(control)]; }

HWND TMainForm::control(int id) const
{
    if (id == kalmoro::win32::kOddzialArrowsId) return oddzial_.arrows();
    const auto control = kalmoro::win32::controlWithId(id);
    return control ? controlOf(*control) : nullptr;
}

// Nothing unwinds into the system: an error that a handler's own catch did not take is
// still reported, and the window goes on.
LRESULT TMainForm::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return handleMessage(message, wParam, lParam);
    } catch (...) {
        if (message == WM_CREATE) {
            creationError_ = std::current_exception();
            return -1;
        }
        showUncaught(std::current_exception());
    }
    return 0;
}

// Only a standard exception has a text to show.
void TMainForm::showUncaught(const std::exception_ptr& error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        try {
            showError(e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

LRESULT TMainForm::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return onCreate();
    case WM_COMMAND: return onCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: return onNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC: return onCtlColorStatic(wParam, lParam);
    case WM_ACTIVATE: return onActivate(wParam, lParam);
    case WM_SETFOCUS: return onSetFocus();
    case WM_SYSCOMMAND: return onSysCommand(wParam, lParam);
    case WM_DPICHANGED: return onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    case WM_DESTROY: return onDestroy();
    default: return DefWindowProcW(window_, message, wParam, lParam);
    }
}

// Enter comes as IDOK: no button is the default, so it presses only a button that has the
// focus. Escape (IDCANCEL) does nothing.
LRESULT TMainForm::onCommand(int id, int code)
{
    if (id == IDOK)
        pressButton(GetDlgCtrlID(GetFocus()));
    else if (code == BN_CLICKED)
        pressButton(id);
    else if (id == idOf(layout::Control::seOddzial) && code == EN_KILLFOCUS)
        oddzial_.applyRange();
    return 0;
}

LRESULT TMainForm::onNotify(const NMHDR& header)
{
    if (header.idFrom == kalmoro::win32::kOddzialArrowsId && header.code == UDN_DELTAPOS)
        return oddzial_.onDeltaPos(reinterpret_cast<const NMUPDOWN&>(header));
    return 0;
}

// A read-only edit asks for a label's colours; the memo keeps an edit's white.
LRESULT TMainForm::onCtlColorStatic(WPARAM wParam, LPARAM lParam)
{
    if (reinterpret_cast<HWND>(lParam) != controlOf(layout::Control::mUpr))
        return DefWindowProcW(window_, WM_CTLCOLORSTATIC, wParam, lParam);
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

// The focus goes back to the control that had it, not to the window itself.
LRESULT TMainForm::onActivate(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
    } else if (focus_ != nullptr && IsWindow(focus_)) {
        SetFocus(focus_);
        return 0;
    }
    return DefWindowProcW(window_, WM_ACTIVATE, wParam, lParam);
}

LRESULT TMainForm::onSetFocus()
{
    if (focus_ != nullptr && IsWindow(focus_)) SetFocus(focus_);
    return 0;
}

// An owned window has no taskbar button to come back from: the owner that has one is
// minimised instead, and shows this window again when it is restored.
LRESULT TMainForm::onSysCommand(WPARAM wParam, LPARAM lParam)
{
    if ((wParam & 0xFFF0) != SC_MINIMIZE || owner_ == nullptr)
        return DefWindowProcW(window_, WM_SYSCOMMAND, wParam, lParam);
    ShowWindow(owner_, SW_MINIMIZE);
    ShowWindow(window_, SW_HIDE);
    return 0;
}

// Moved to a monitor of another dpi (or the user changed its scale): laid out for it, in
// the place the system suggests, which keeps the window under the mouse while it is dragged.
LRESULT TMainForm::onDpiChanged(int dpi, const RECT& suggested)
{
    layOut(dpi);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// A window that failed to be created is destroyed before the library was started: there
// is nothing to end and no program loop to leave.
LRESULT TMainForm::onDestroy()
{
    if (libraryStarted_) {
        run(&kalmoro::TesterActions::FormDestroy);
        PostQuitMessage(0);
    }
    return 0;
}

void TMainForm::pressButton(int id)
{
    for (const layout::ButtonRow& button : layout::kButtons)
        if (idOf(button.button) == id) press(button.action);
}

// A button pressed with the mouse or the keyboard has taken the focus, so the branch
// field has applied its range; one pressed without (an accessibility action sends
// BN_CLICKED alone) has not, and the login must still read a number from 1 to 16.
void TMainForm::press(void (kalmoro::TesterActions::*action)())
{
    oddzial_.applyRange();
    run(action);
}

// Controls inside a group box report to it; the box hands their news to the window.
LRESULT CALLBACK TMainForm::groupBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(box), message, wParam, lParam);
    case WM_PRINTCLIENT:
    case WM_ERASEBKGND: {
        // A themed child has the box paint its background into the child's own device
        // context; the box's bold font must not stay selected there for the child's text.
        HDC dc = reinterpret_cast<HDC>(wParam);
        const int saved = SaveDC(dc);
        const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
        RestoreDC(dc, saved);
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, &TMainForm::groupBoxProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// A multi-line edit asks for every key; the memo leaves Tab, Enter and Escape to the
// window, so the keyboard can leave it.
LRESULT CALLBACK TMainForm::memoProc(HWND memo, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR)
{
    if (message == WM_GETDLGCODE) return DefSubclassProc(memo, message, wParam, lParam) & ~DLGC_WANTALLKEYS;
    if (message == WM_NCDESTROY) RemoveWindowSubclass(memo, &TMainForm::memoProc, 0);
    return DefSubclassProc(memo, message, wParam, lParam);
}

// The one place where an action's error is caught: it ends that action, is shown in the
// error box, and the window goes on.
void TMainForm::run(void (kalmoro::TesterActions::*action)())
{
    try {
        (actions_.*action)();
    } catch (const std::exception& e) {
        showError(e.what());
    }
}

void TMainForm::showError(const std::string& text)
{
    boxes_.error(window_, kalmoro::widen(kalmoro::errorBoxText(text)));
}

// Field texts leave as UTF-8; the wide copy made on the way is wiped, since one is the
// password.
std::string TMainForm::fieldText(kalmoro::Field field) const
{
    std::wstring wide = windowText(controlOf(layout::editOf(field)));
    std::string text = kalmoro::narrow(wide);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return text;
}

bool TMainForm::lekarzChecked() const
{
    return SendMessageW(controlOf(layout::Control::cbLekarz), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::int32_t TMainForm::oddzialNumber() const
{
    return oddzial_.number();
}

void TMainForm::clearMemo() { SetWindowTextW(controlOf(layout::Control::mUpr), L""); }

// Each line ends in a line break, as a memo's lines do.
void TMainForm::addMemoLine(const std::string& line)
{
    HWND memo = controlOf(layout::Control::mUpr);
    const int end = GetWindowTextLengthW(memo);
    SendMessageW(memo, EM_SETSEL, end, end);
    const std::wstring text = kalmoro::widen(line) + L"\r\n";
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TMainForm::showMessage(const std::string& text)
{
    boxes_.message(window_, kalmoro::widen(text));
}

// The thread handles no message until the library returns, so no WM_SETCURSOR puts the
// class cursor back meanwhile; the cursor from before is put back after, and the next move
// of the mouse brings the class cursor as usual.
void TMainForm::showBusy(bool busy)
{
    if (busy)
        cursorBeforeBusy_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    else
        SetCursor(cursorBeforeBusy_);
}
