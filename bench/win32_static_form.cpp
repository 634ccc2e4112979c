// The floor for bench/win32_startup_bench.sh: the Windows window's controls, fonts and
// sizes, with no logic and no library behind them.
#include <windows.h>

#include <commctrl.h>

namespace {

HFONT font(int weight, const wchar_t* face, BYTE charset)
{
    return CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

HWND put(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
         int h, HFONT f, DWORD ex = 0)
{
    HWND c = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    return c;
}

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
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"StaticForm";
    RegisterClassExW(&wc);
    RECT r{0, 0, 476, 479};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND w = CreateWindowExW(0, L"StaticForm", L"MainForm", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                             instance, nullptr);
    HFONT regular = font(FW_NORMAL, L"Tahoma", DEFAULT_CHARSET);
    HFONT bold = font(FW_BOLD, L"Tahoma", DEFAULT_CHARSET);
    HFONT courier = font(FW_NORMAL, L"Courier New", EASTEUROPE_CHARSET);
    const DWORD tab = WS_TABSTOP;
    put(w, WC_STATICW, L"Przykład wykorzystania biblioteki Kalmoro.", 0, 8, 8, 222, 13, regular);
    HWND g1 = put(w, WC_BUTTONW, L"LOGOWANIE", BS_GROUPBOX, 16, 40, 449, 145, bold);
    put(g1, WC_BUTTONW, L"Lekarz", BS_AUTOCHECKBOX | tab, 16, 64, 97, 21, regular);
    put(g1, WC_STATICW, L"Identyfikator:", SS_CENTERIMAGE, 16, 88, 105, 21, regular);
    put(g1, WC_EDITW, L"", ES_AUTOHSCROLL | tab, 128, 88, 185, 21, regular, WS_EX_CLIENTEDGE);
    put(g1, WC_STATICW, L"Hasło:", SS_CENTERIMAGE, 16, 40, 105, 21, regular);
    put(g1, WC_EDITW, L"", ES_AUTOHSCROLL | ES_PASSWORD | tab, 128, 40, 185, 21, regular,
        WS_EX_CLIENTEDGE);
    put(g1, WC_STATICW, L"Login:", SS_CENTERIMAGE, 16, 16, 105, 21, regular);
    put(g1, WC_EDITW, L"", ES_AUTOHSCROLL | tab, 128, 16, 185, 21, regular, WS_EX_CLIENTEDGE);
    put(g1, WC_BUTTONW, L"Zaloguj", BS_PUSHBUTTON | tab, 328, 16, 113, 121, regular);
    put(g1, WC_STATICW, L"Oddział NFZ:", SS_CENTERIMAGE, 16, 112, 105, 21, regular);
    HWND spin = put(g1, WC_EDITW, L"1", ES_AUTOHSCROLL | tab, 128, 112, 185, 22, regular,
                    WS_EX_CLIENTEDGE);
    HWND arrows = put(g1, UPDOWN_CLASSW, nullptr, UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, 0, regular);
    SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spin), 0);
    SendMessageW(arrows, UDM_SETRANGE32, 1, 16);
    HWND g2 = put(w, WC_BUTTONW, L"SPRAWDZANIE UPRAWNIEŃ", BS_GROUPBOX, 16, 192, 449, 145, bold);
    put(g2, WC_STATICW, L"PESEL:", SS_CENTERIMAGE, 16, 16, 105, 21, regular);
    put(g2, WC_EDITW, L"", ES_AUTOHSCROLL | tab, 128, 16, 185, 21, regular, WS_EX_CLIENTEDGE);
    put(g2, WC_BUTTONW, L"Sprawdź", BS_PUSHBUTTON | tab, 328, 16, 113, 121, regular);
    put(g2, WC_EDITW, L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | tab, 16, 40, 297, 97,
        courier, WS_EX_CLIENTEDGE);
    put(w, WC_BUTTONW, L"Wyloguj", BS_PUSHBUTTON | tab, 344, 352, 113, 121, regular);

    ShowWindow(w, show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(w, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
