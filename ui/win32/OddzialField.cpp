#include "OddzialField.h"

#include <imm.h>

#include <string>
#include <string_view>

#include "BaseWindow.h"
#include "ControlText.h"
#include "OddzialRules.h"

namespace oddzial = kalmoro::oddzial;

namespace {

// The rules take UTF-16, which a wide text already is here.
std::u16string utf16(std::wstring_view text) { return {text.begin(), text.end()}; }

std::u16string textOf(HWND field) { return utf16(windowText(field)); }

void setNumber(HWND field, std::int32_t number)
{
    SetWindowTextW(field, std::to_wstring(number).c_str());
}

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

// No UDS_SETBUDDYINT: the arrows would rewrite the text from their own number. The
// field's text stays the truth, and each step is made from it (onDeltaPos).
void OddzialField::attach(HWND field, int arrowsId)
{
    field_ = field;
    SetWindowSubclass(field_, &OddzialField::fieldProc, 0, 0);
    arrows_ = CreateWindowExW(0, UPDOWN_CLASSW, L"",
                              WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 0,
                              GetParent(field_), reinterpret_cast<HMENU>(static_cast<INT_PTR>(arrowsId)),
                              GetModuleHandleW(nullptr), nullptr);
    if (arrows_ == nullptr) failedCall("CreateWindowExW(msctls_updown32)", GetLastError());
    SendMessageW(arrows_, UDM_SETRANGE32, oddzial::minimum, oddzial::maximum);
    SendMessageW(arrows_, UDM_SETPOS32, 0, oddzial::minimum);
}

// Naming the buddy again has the arrows align themselves to its place as it is now, in
// their own width for the dpi.
void OddzialField::fitArrows(int right)
{
    HWND parent = GetParent(field_);
    SendMessageW(arrows_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field_), 0);
    // The arrows take their width out of the field and overlap its border; moved to the
    // field's right edge, field and arrows fill the designed width together.
    RECT edit{};
    RECT spin{};
    GetWindowRect(field_, &edit);
    GetWindowRect(arrows_, &spin);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&edit), 2);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&spin), 2);
    const int shift = right - spin.right;
    SetWindowPos(field_, nullptr, 0, 0, edit.right - edit.left + shift, edit.bottom - edit.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(arrows_, nullptr, spin.left + shift, spin.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::int32_t OddzialField::number() const { return oddzial::number(textOf(field_)); }

void OddzialField::applyRange()
{
    if (const auto pulled = oddzial::afterFocusLost(textOf(field_))) setNumber(field_, *pulled);
}

LRESULT OddzialField::onDeltaPos(const NMUPDOWN& step)
{
    setNumber(field_, oddzial::stepped(textOf(field_), step.iDelta));
    SendMessageW(field_, EM_SETSEL, 0, -1);
    return 1;
}

// The typing filter. Pasting (WM_PASTE, Ctrl+V) is not typing and is let through as it
// comes.
LRESULT CALLBACK OddzialField::fieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR)
{
    if (message == WM_NCDESTROY) RemoveWindowSubclass(field, &OddzialField::fieldProc, 0);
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
    default:
        break;
    }
    return DefSubclassProc(field, message, wParam, lParam);
}
