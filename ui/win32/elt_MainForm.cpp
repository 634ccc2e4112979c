#include "elt_MainForm.h"

#include <commctrl.h>
#include <imm.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "MessageBoxes.h"
#include "OddzialRules.h"
#include "SystemError.h"
#include "WideText_win.h"
#include "WindowTexts.h"

namespace oddzial = kalmoro::oddzial;

namespace {

constexpr wchar_t kWindowClass[] = L"TMainForm";

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// A failed call with the system's reason in UTF-8, as every text of the window is;
// std::system_error would give it in the ANSI code page.
[[noreturn]] void failed(const std::string& call, DWORD error)
{
    throw std::runtime_error(call + ": " + kalmoro::systemReason(error));
}

void registerWindowClass(WNDPROC windowProc)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        failed("RegisterClassExW", GetLastError());
}

int systemDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

HFONT pointFont(const wchar_t* face, int points, int dpi, int weight, BYTE charset, BYTE pitch)
{
    return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, face);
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
    registerWindowClass(&TMainForm::windowProc);

    regular_ = pointFont(L"Tahoma", 8, dpi_, FW_NORMAL, DEFAULT_CHARSET, DEFAULT_PITCH);
    bold_ = pointFont(L"Tahoma", 8, dpi_, FW_BOLD, DEFAULT_CHARSET, DEFAULT_PITCH);
    // The name lines of a check line up only in a fixed-pitch font; asking for one keeps
    // it so where Courier New is missing.
    courier_ = pointFont(L"Courier New", 8, dpi_, FW_NORMAL, EASTEUROPE_CHARSET,
                         FIXED_PITCH | FF_MODERN);

    // The client area is the designed one; the frame comes around it.
    RECT frame{0, 0, scaled(476), scaled(479)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    CreateWindowExW(0, kWindowClass, L"MainForm", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner_,
                    nullptr, instance(), this);
    if (window_ == nullptr) {
        // A control that could not be made fails WM_CREATE, and CreateWindowExW then
        // reports no error of its own: the control's is the one that says why.
        const DWORD error = GetLastError();
        for (HFONT font : {regular_, bold_, courier_}) DeleteObject(font);
        if (creationError_) std::rethrow_exception(creationError_);
        failed("CreateWindowExW", error);
    }
    focus_ = control(cbLekarz);
    libraryStarted_ = true;
    run(&kalmoro::TesterActions::FormCreate);
}

TMainForm::~TMainForm()
{
    if (window_ != nullptr) DestroyWindow(window_);
    for (HFONT font : {regular_, bold_, courier_}) DeleteObject(font);
}

int TMainForm::scaled(int pixelsAt96) const
{
    return MulDiv(pixelsAt96, dpi_, USER_DEFAULT_SCREEN_DPI);
}

HWND TMainForm::place(HWND parent, ControlId id, const wchar_t* windowClass, const wchar_t* text,
                      DWORD style, int left, int top, int width, int height, HFONT font)
{
    const bool edit = std::wstring_view(windowClass) == WC_EDITW;
    HWND control = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, windowClass, text,
                                   WS_CHILD | WS_VISIBLE | style, scaled(left),
                                   scaled(top), scaled(width), scaled(height), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(),
                                   nullptr);
    if (control == nullptr)
        failed("CreateWindowExW(" + kalmoro::narrow(windowClass) + ")", GetLastError());
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// Creation order is tab order within each parent; each label comes just before the
// field it names, which is how assistive technology pairs them.
void TMainForm::createControls()
{
    constexpr DWORD label = SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;  // one line, centred vertically
    constexpr DWORD field = ES_AUTOHSCROLL | WS_TABSTOP;
    constexpr DWORD button = BS_PUSHBUTTON | WS_TABSTOP;

    HWND title = place(window_, Label1, WC_STATICW, L"Przykład wykorzystania biblioteki Kalmoro.",
                       SS_LEFT | SS_NOPREFIX, 8, 8, 0, 0, regular_);
    {
        // Sized to its one line in its own font, as a self-sizing label is.
        HDC dc = GetDC(title);
        HGDIOBJ old = SelectObject(dc, regular_);
        RECT fit{};
        const std::wstring text = windowText(title);
        DrawTextW(dc, text.c_str(), -1, &fit, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(title, dc);
        SetWindowPos(title, nullptr, 0, 0, fit.right, fit.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Group boxes keep the controls inside them; WS_EX_CONTROLPARENT lets the keyboard in.
    const auto group = [&](ControlId id, const wchar_t* caption, int top) {
        HWND box = place(window_, id, WC_BUTTONW, caption, BS_GROUPBOX, 16, top, 449, 145, bold_);
        SetWindowLongPtrW(box, GWL_EXSTYLE, GetWindowLongPtrW(box, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        SetWindowSubclass(box, &TMainForm::groupBoxProc, 0, 0);
        return box;
    };

    HWND logowanie = group(GroupBox1, L"LOGOWANIE", 40);
    place(logowanie, cbLekarz, WC_BUTTONW, L"Lekarz", BS_AUTOCHECKBOX | WS_TABSTOP, 16, 64, 97, 21,
          regular_);
    place(logowanie, lSW, WC_STATICW, L"Identyfikator:", label, 16, 88, 105, 21, regular_);
    place(logowanie, eSW, WC_EDITW, L"", field, 128, 88, 185, 21, regular_);
    place(logowanie, Label3, WC_STATICW, L"Hasło:", label, 16, 40, 105, 21, regular_);
    place(logowanie, eHaslo, WC_EDITW, L"", field | ES_PASSWORD, 128, 40, 185, 21, regular_);
    place(logowanie, Label2, WC_STATICW, L"Login:", label, 16, 16, 105, 21, regular_);
    place(logowanie, eLogin, WC_EDITW, L"", field, 128, 16, 185, 21, regular_);
    place(logowanie, BitBtn1, WC_BUTTONW, L"Zaloguj", button, 328, 16, 113, 121, regular_);
    place(logowanie, Label4, WC_STATICW, L"Oddział NFZ:", label, 16, 112, 105, 21, regular_);
    HWND branch = place(logowanie, seOddzial, WC_EDITW, L"1", field, 128, 112, 185, 22, regular_);
    SetWindowSubclass(branch, &TMainForm::oddzialProc, 0, reinterpret_cast<DWORD_PTR>(this));
    // No UDS_SETBUDDYINT: the arrows would rewrite the text from their own number. The
    // field's text stays the truth, and each step is made from it (onNotify).
    HWND arrows = place(logowanie, seOddzialArrows, UPDOWN_CLASSW, nullptr,
                        UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 0, regular_);
    SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(branch), 0);
    {
        // The arrows take their width out of the field and overlap its border; moved to
        // the field's right edge, field and arrows fill the designed width together.
        RECT edit{};
        RECT spin{};
        GetWindowRect(branch, &edit);
        GetWindowRect(arrows, &spin);
        MapWindowPoints(nullptr, logowanie, reinterpret_cast<POINT*>(&edit), 2);
        MapWindowPoints(nullptr, logowanie, reinterpret_cast<POINT*>(&spin), 2);
        const int shift = scaled(128 + 185) - spin.right;
        SetWindowPos(branch, nullptr, 0, 0, edit.right - edit.left + shift, edit.bottom - edit.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(arrows, nullptr, spin.left + shift, spin.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(arrows, UDM_SETRANGE32, oddzial::minimum, oddzial::maximum);
    SendMessageW(arrows, UDM_SETPOS32, 0, oddzial::minimum);

    HWND sprawdzanie = group(GroupBox2, L"SPRAWDZANIE UPRAWNIEŃ", 192);
    place(sprawdzanie, Label5, WC_STATICW, L"PESEL:", label, 16, 16, 105, 21, regular_);
    place(sprawdzanie, ePesel, WC_EDITW, L"", field, 128, 16, 185, 21, regular_);
    place(sprawdzanie, BitBtn2, WC_BUTTONW, L"Sprawdź", button, 328, 16, 113, 121, regular_);
    // Without ES_AUTOHSCROLL long lines wrap; without WS_VSCROLL/WS_HSCROLL no scroll bars.
    HWND memo = place(sprawdzanie, mUpr, WC_EDITW, L"",
                      ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_TABSTOP, 16, 40, 297, 97,
                      courier_);
    SetWindowSubclass(memo, &TMainForm::memoProc, 0, 0);

    place(window_, BitBtn3, WC_BUTTONW, L"Wyloguj", button, 344, 352, 113, 121, regular_);
}

HWND TMainForm::control(ControlId id) const
{
    if (window_ == nullptr) return nullptr;
    if (HWND top = GetDlgItem(window_, id)) return top;
    for (ControlId box : {GroupBox1, GroupBox2})
        if (HWND inside = GetDlgItem(GetDlgItem(window_, box), id)) return inside;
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
        if (reinterpret_cast<HWND>(lParam) == control(mUpr)) {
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
    HWND field = control(seOddzial);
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
        HWND field = control(seOddzial);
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
    ControlId id = eLogin;
    switch (field) {
    case kalmoro::Field::eLogin: id = eLogin; break;
    case kalmoro::Field::eHaslo: id = eHaslo; break;
    case kalmoro::Field::eSW: id = eSW; break;
    case kalmoro::Field::ePesel: id = ePesel; break;
    }
    std::wstring wide = windowText(control(id));
    std::string text = kalmoro::narrow(wide);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return text;
}

bool TMainForm::lekarzChecked() const
{
    return SendMessageW(control(cbLekarz), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::int32_t TMainForm::oddzialNumber() const
{
    return oddzial::number(branchText(control(seOddzial)));
}

void TMainForm::clearMemo() { SetWindowTextW(control(mUpr), L""); }

// Each line ends in a line break, as a memo's lines do.
void TMainForm::addMemoLine(const std::string& line)
{
    HWND memo = control(mUpr);
    const int end = GetWindowTextLengthW(memo);
    SendMessageW(memo, EM_SETSEL, end, end);
    const std::wstring text = kalmoro::widen(line) + L"\r\n";
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TMainForm::showMessage(const std::string& text)
{
    boxes_.message(window_, kalmoro::widen(text));
}
