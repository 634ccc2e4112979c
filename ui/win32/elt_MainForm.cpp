#include "elt_MainForm.h"

#include <commctrl.h>
#include <imm.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "MessageBoxes.h"
#include "OddzialRules.h"
#include "WideText_win.h"
#include "WindowTexts.h"

namespace layout = kalmoro::layout;
namespace oddzial = kalmoro::oddzial;

namespace {

// Ids follow the window's table from 100, the branch field's arrows taking the one just
// after the field; automation scripts may know the controls by these numbers.
constexpr int idOf(layout::Control control)
{
    const int index = static_cast<int>(layout::indexOf(control));
    return TMainForm::Label1 + index + (control > layout::Control::seOddzial ? 1 : 0);
}
static_assert(idOf(layout::Control::Label1) == TMainForm::Label1);
static_assert(idOf(layout::Control::seOddzial) + 1 == TMainForm::seOddzialArrows);
static_assert(idOf(layout::Control::BitBtn1) == TMainForm::BitBtn1);
static_assert(idOf(layout::Control::BitBtn3) == TMainForm::BitBtn3);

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

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The branch field's rules take UTF-16, which a wide text already is here.
std::u16string utf16(std::wstring_view text) { return {text.begin(), text.end()}; }

std::u16string branchText(HWND field) { return utf16(windowText(field)); }

// The user's decimal separator, read afresh for each key: the user may change it while
// the program runs.
struct DecimalSeparator {
    wchar_t text[8] = L".";
    DecimalSeparator()
    {
        if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) == 0)
            lstrcpyW(text, L".");
    }
};

// The string an input method has just committed in the window's input context.
std::wstring compositionResult(HWND window)
{
    std::wstring text;
    HIMC context = ImmGetContext(window);
    if (context == nullptr) return text;
    const LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    if (bytes > 0) {
        text.resize(static_cast<std::size_t>(bytes) / sizeof(wchar_t));
        const LONG got = ImmGetCompositionStringW(context, GCS_RESULTSTR, text.data(),
                                                  static_cast<DWORD>(bytes));
        text.resize(got > 0 ? static_cast<std::size_t>(got) / sizeof(wchar_t) : 0);
    }
    ImmReleaseContext(window, context);
    return text;
}

bool isKeyDown(LPARAM dialogMessage, WPARAM key)
{
    const auto* msg = reinterpret_cast<const MSG*>(dialogMessage);
    return msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == key;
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

    for (std::size_t i = 0; i < layout::kFonts.size(); ++i) fonts_[i] = fontOf(layout::kFonts[i], dpi_);

    // The client area is the designed one; the frame comes around it.
    RECT frame{0, 0, scaled(layout::kWindow.clientWidth), scaled(layout::kWindow.clientHeight)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    CreateWindowExW(0, kWindowClass, kalmoro::widen(layout::kWindow.caption).c_str(),
                    WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner_,
                    nullptr, instance(), this);
    if (window_ == nullptr) {
        // A control that could not be made fails WM_CREATE, and CreateWindowExW then
        // reports no error of its own: the control's is the one that says why.
        const DWORD error = GetLastError();
        for (HFONT font : fonts_) DeleteObject(font);
        if (creationError_) std::rethrow_exception(creationError_);
        failedCall("CreateWindowExW", error);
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

HWND TMainForm::place(HWND parent, int id, const wchar_t* windowClass, const std::wstring& text,
                      DWORD style, DWORD exStyle, const layout::Place& at, layout::Font font)
{
    HWND control = CreateWindowExW(exStyle, windowClass, text.c_str(),
                                   WS_CHILD | WS_VISIBLE | style, scaled(at.left),
                                   scaled(at.top), scaled(at.width), scaled(at.height), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(),
                                   nullptr);
    if (control == nullptr)
        failedCall("CreateWindowExW(" + kalmoro::narrow(windowClass) + ")", GetLastError());
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[fontIndex(font)]), FALSE);
    return control;
}

// Creation order is tab order within each parent, and a label comes just before the field
// it names.
void TMainForm::createControls()
{
    for (layout::Control c : layout::creationOrder()) {
        const layout::ControlRow& row = layout::row(c);
        controls_[layout::indexOf(c)] = make(row, row.parent ? controlOf(*row.parent) : window_);
    }
}

HWND TMainForm::make(const layout::ControlRow& row, HWND parent)
{
    const SystemKind& kind = kSystemKinds[static_cast<std::size_t>(row.kind)];
    DWORD style = kind.style;
    if (row.tabOrder && row.kind != layout::Kind::groupBox) style |= WS_TABSTOP;
    // A label of a fixed size holds its one line centred vertically.
    if (row.kind == layout::Kind::label && !row.place.fitsText()) style |= SS_CENTERIMAGE;
    if (row.masked) style |= ES_PASSWORD;
    HWND control = place(parent, idOf(row.control), kind.windowClass, kalmoro::widen(row.text),
                         style, kind.exStyle, row.place, row.font);

    switch (row.kind) {
    case layout::Kind::label:
        if (row.place.fitsText()) {
            // Sized to its one line in its own font, as a self-sizing label is.
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, fonts_[fontIndex(row.font)]);
            RECT fit{};
            const std::wstring text = windowText(control);
            DrawTextW(dc, text.c_str(), -1, &fit, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            SetWindowPos(control, nullptr, 0, 0, fit.right, fit.bottom,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case layout::Kind::groupBox:
        SetWindowSubclass(control, &TMainForm::groupBoxProc, 0, 0);
        break;
    case layout::Kind::spin:
        SetWindowSubclass(control, &TMainForm::oddzialProc, 0, 0);
        addArrows(control, row.place);
        break;
    case layout::Kind::memo:
        SetWindowSubclass(control, &TMainForm::memoProc, 0, 0);
        break;
    default:
        break;
    }
    return control;
}

// No UDS_SETBUDDYINT: the arrows would rewrite the text from their own number. The
// field's text stays the truth, and each step is made from it (onNotify).
void TMainForm::addArrows(HWND field, const layout::Place& designed)
{
    HWND parent = GetParent(field);
    arrows_ = place(parent, seOddzialArrows, UPDOWN_CLASSW, L"", UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                    0, {0, 0, 0, 0}, layout::kWindow.font);
    SendMessageW(arrows_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
    // The arrows take their width out of the field and overlap its border; moved to the
    // field's right edge, field and arrows fill the designed width together.
    RECT edit{};
    RECT spin{};
    GetWindowRect(field, &edit);
    GetWindowRect(arrows_, &spin);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&edit), 2);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&spin), 2);
    const int shift = scaled(designed.left + designed.width) - spin.right;
    SetWindowPos(field, nullptr, 0, 0, edit.right - edit.left + shift, edit.bottom - edit.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(arrows_, nullptr, spin.left + shift, spin.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(arrows_, UDM_SETRANGE32, oddzial::minimum, oddzial::maximum);
    SendMessageW(arrows_, UDM_SETPOS32, 0, oddzial::minimum);
}

HWND TMainForm::controlOf(layout::Control control) const { return controls_[layout::indexOf(control)]; }

HWND TMainForm::control(ControlId id) const
{
    if (id == seOddzialArrows) return arrows_;
    for (const layout::ControlRow& row : layout::kControls)
        if (idOf(row.control) == id) return controlOf(row.control);
    return nullptr;
}

// Nothing unwinds into the system: an error that a handler's own catch did not take is
// still reported, and the window goes on.
LRESULT TMainForm::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return handleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        if (message == WM_CREATE) {
            creationError_ = std::current_exception();
            return -1;
        }
        try {
            showError(e.what());
        } catch (...) {
        }
    } catch (...) {
        if (message == WM_CREATE) {
            creationError_ = std::current_exception();
            return -1;
        }
    }
    return 0;
}

LRESULT TMainForm::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        createControls();
        return 0;
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NOTIFY:
        return onNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_CTLCOLORSTATIC:
        // A read-only edit asks for a label's colours; the memo keeps an edit's white.
        if (reinterpret_cast<HWND>(lParam) == controlOf(layout::Control::mUpr)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, not to the window itself.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus)) focus_ = focus;
        } else if (focus_ != nullptr && IsWindow(focus_)) {
            SetFocus(focus_);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (focus_ != nullptr && IsWindow(focus_)) SetFocus(focus_);
        return 0;
    case WM_SYSCOMMAND:
        // An owned window has no taskbar button to come back from: the owner that has
        // one is minimised instead, and shows this window again when it is restored.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && owner_ != nullptr) {
            ShowWindow(owner_, SW_MINIMIZE);
            ShowWindow(window_, SW_HIDE);
            return 0;
        }
        break;
    case WM_DESTROY:
        // A window that failed to be created is destroyed before the library was
        // started: there is nothing to end and no program loop to leave.
        if (libraryStarted_) {
            run(&kalmoro::TesterActions::FormDestroy);
            PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void TMainForm::onCommand(int id, int code)
{
    switch (id) {
    case BitBtn1:
        if (code == BN_CLICKED) press(&kalmoro::TesterActions::BitBtn1Click);
        break;
    case BitBtn2:
        if (code == BN_CLICKED) press(&kalmoro::TesterActions::BitBtn2Click);
        break;
    case BitBtn3:
        if (code == BN_CLICKED) press(&kalmoro::TesterActions::BitBtn3Click);
        break;
    case IDOK: {
        // Enter: no button is the default, so it presses only a button that has the focus.
        const int focused = GetDlgCtrlID(GetFocus());
        if (focused == BitBtn1 || focused == BitBtn2 || focused == BitBtn3)
            onCommand(focused, BN_CLICKED);
        break;
    }
    case seOddzial:
        if (code == EN_KILLFOCUS) applyOddzialRange();
        break;
    default:  // IDCANCEL (Escape) among them: nothing
        break;
    }
}

void TMainForm::applyOddzialRange()
{
    HWND field = controlOf(layout::Control::seOddzial);
    if (const auto pulled = oddzial::afterFocusLost(branchText(field)))
        SetWindowTextW(field, std::to_wstring(*pulled).c_str());
}

// A button pressed with the mouse or the keyboard has taken the focus, so the branch
// field has applied its range; one pressed without (an accessibility action sends
// BN_CLICKED alone) has not, and the login must still read a number from 1 to 16.
void TMainForm::press(void (kalmoro::TesterActions::*action)())
{
    applyOddzialRange();
    run(action);
}

LRESULT TMainForm::onNotify(const NMHDR& header)
{
    if (header.idFrom == seOddzialArrows && header.code == UDN_DELTAPOS) {
        const auto& step = reinterpret_cast<const NMUPDOWN&>(header);
        HWND field = controlOf(layout::Control::seOddzial);
        const std::int32_t stepped = oddzial::stepped(branchText(field), step.iDelta);
        SetWindowTextW(field, std::to_wstring(stepped).c_str());
        SendMessageW(field, EM_SETSEL, 0, -1);
        return 1;  // the arrows' own number stays as it was
    }
    return 0;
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

// The branch field's typing filter. Pasting (WM_PASTE, Ctrl+V) is not typing and is let
// through as it comes.
LRESULT CALLBACK TMainForm::oddzialProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR, DWORD_PTR)
{
    switch (message) {
    case WM_GETDLGCODE:
        // Enter reaches the field, to be dropped with a beep, instead of the window.
        if (isKeyDown(lParam, VK_RETURN))
            return DefSubclassProc(field, message, wParam, lParam) | DLGC_WANTMESSAGE;
        break;
    case WM_CHAR:
    case WM_IME_CHAR:  // what an input method composed: typing all the same
        if (!oddzial::accepts(static_cast<char16_t>(wParam), utf16(DecimalSeparator().text))) {
            MessageBeep(MB_OK);
            return 0;
        }
        break;
    case WM_IME_COMPOSITION:
        // The edit inserts a committed string itself, past WM_CHAR; it is taken here
        // and typed character by character instead, so the same rule applies.
        if ((lParam & GCS_RESULTSTR) != 0) {
            const std::wstring committed = compositionResult(field);
            for (wchar_t typed : committed) SendMessageW(field, WM_CHAR, typed, 1);
            constexpr LPARAM result =
                GCS_RESULTSTR | GCS_RESULTCLAUSE | GCS_RESULTREADSTR | GCS_RESULTREADCLAUSE;
            lParam &= ~result;
            if (lParam == 0) return 0;
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(field, &TMainForm::oddzialProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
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
    layout::Control control = layout::Control::eLogin;
    switch (field) {
    case kalmoro::Field::eLogin: control = layout::Control::eLogin; break;
    case kalmoro::Field::eHaslo: control = layout::Control::eHaslo; break;
    case kalmoro::Field::eSW: control = layout::Control::eSW; break;
    case kalmoro::Field::ePesel: control = layout::Control::ePesel; break;
    }
    std::wstring wide = windowText(controlOf(control));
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
    return oddzial::number(branchText(controlOf(layout::Control::seOddzial)));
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
