// The floor for bench/win32_startup_bench.sh: the Windows window's controls, fonts and
// sizes from the window's table, with no logic and no library behind them.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <string>
#include <string_view>

#include "MainFormLayout.h"

namespace layout = kalmoro::layout;

namespace {

// UTF-16 never needs more units than UTF-8 needs bytes, so a buffer of utf8.size() units is
// enough, and the returned count then trims it. A two-byte letter such as U+0142 gives one unit
// from a buffer of two. Empty input converts nothing and gives an empty string.
std::wstring wide(std::string_view utf8)
{
    std::wstring text(utf8.size(), L'\0');
    text.resize(static_cast<std::size_t>(MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), static_cast<int>(text.size()))));
    return text;
}

// The negative height asks for characters 11 pixels high, not for a cell of that height with its
// leading; it is the same for every face. The handle must live as long as the controls that use
// it, because WM_SETFONT does not copy the font.
HFONT font(const layout::FontFace& face)
{
    return CreateFontW(-11, 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       face.centralEuropean ? EASTEUROPE_CHARSET : DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                       wide(face.face).c_str());
}

// Creates a visible child window and gives it its font, since a new control starts with the system
// font. The FALSE asks for no repaint, which is not needed while the main window is still hidden.
HWND put(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
         int h, HFONT f, DWORD ex = 0)
{
    HWND c = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    return c;
}

// Closing the window reaches DefWindowProcW, which destroys it; the quit message posted here is
// then what ends the loop in wWinMain.
LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    // The up-down class of the spin arrows must be registered before the first of them is created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour is passed as its index plus one, so that index 0 is not taken for a null
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"StaticForm";
    RegisterClassExW(&wc);
    // The table gives the client area, while CreateWindowExW takes the outer size. The left and
    // top edges become negative: with borders of 8 pixels, 0 to 600 becomes -8 to 608, hence right
    // minus left, 616.
    RECT r{0, 0, layout::kWindow.clientWidth, layout::kWindow.clientHeight};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND w = CreateWindowExW(0, L"StaticForm", wide(layout::kWindow.caption).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                             instance, nullptr);
    // One handle per face, shared by the controls. The row's font value is the index, so kFonts
    // must keep the order of that enumeration.
    std::array<HFONT, layout::kFonts.size()> fonts{};
    for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = font(layout::kFonts[i]);
    std::array<HWND, layout::kControlCount> made{};
    for (layout::Control c : layout::creationOrder()) {
        const layout::ControlRow& row = layout::row(c);
        // Parents must come earlier in the creation order: a WS_CHILD window cannot be created
        // with a null parent.
        HWND parent = row.parent ? made[layout::indexOf(*row.parent)] : w;
        HFONT f = fonts[static_cast<std::size_t>(row.font)];
        const std::wstring text = wide(row.text);
        const layout::Place& at = row.place;
        // tabOrder only decides whether a control is a tab stop. IsDialogMessageW walks siblings
        // in their z-order, which here is the order they were created in.
        const DWORD tab = row.tabOrder && row.kind != layout::Kind::groupBox ? WS_TABSTOP : 0;
        // A reference into the array, so each case below stores the handle where later children
        // look for their parent.
        HWND& control = made[layout::indexOf(c)];
        switch (row.kind) {
        case layout::Kind::label:
            // The designed label sizes itself; the floor takes its size at 96 dpi as given.
            control = at.fitsText() ? put(parent, WC_STATICW, text.c_str(), 0, at.left, at.top, 222, 13, f)
                                   : put(parent, WC_STATICW, text.c_str(), SS_CENTERIMAGE, at.left,
                                         at.top, at.width, at.height, f);
            break;
        case layout::Kind::groupBox:
            control = put(parent, WC_BUTTONW, text.c_str(), BS_GROUPBOX, at.left, at.top, at.width,
                         at.height, f);
            break;
        case layout::Kind::checkBox:
            control = put(parent, WC_BUTTONW, text.c_str(), BS_AUTOCHECKBOX | tab, at.left, at.top,
                         at.width, at.height, f);
            break;
        case layout::Kind::button:
            control = put(parent, WC_BUTTONW, text.c_str(), BS_PUSHBUTTON | tab, at.left, at.top,
                         at.width, at.height, f);
            break;
        case layout::Kind::edit:
        case layout::Kind::spin:
            control = put(parent, WC_EDITW, text.c_str(), ES_AUTOHSCROLL | (row.masked ? ES_PASSWORD : 0) | tab,
                         at.left, at.top, at.width, at.height, f, WS_EX_CLIENTEDGE);
            if (row.kind == layout::Kind::spin) {
                // Created with no size: when it gets its buddy, UDS_ALIGNRIGHT places it at the
                // edit's right edge and narrows the edit to make room. The edit must therefore
                // exist first.
                HWND arrows = put(parent, UPDOWN_CLASSW, nullptr, UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0,
                                  0, 0, 0, f);
                SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(control), 0);
                SendMessageW(arrows, UDM_SETRANGE32, 1, 16);
            }
            break;
        case layout::Kind::memo:
            control = put(parent, WC_EDITW, text.c_str(), ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | tab,
                         at.left, at.top, at.width, at.height, f, WS_EX_CLIENTEDGE);
            break;
        }
    }

    ShowWindow(w, show);
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error, so the comparison with 0 ends the loop
    // for both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Handles Tab and the other dialog keys. A message it has processed must not be translated
        // or dispatched again.
        if (IsDialogMessageW(w, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
