// Reads what the program's windows show, from outside, for the end-to-end test. Wine's
// controls are no X windows and its message box cannot copy its text, so X tools see
// none of this. Run in the same Wine prefix as the program.
//   win_probe wait CAPTION [SECONDS]  wait for a visible top-level window of that caption
//   win_probe gone CAPTION [SECONDS]  wait until there is none
//   win_probe controls CAPTION        one line per control inside that window:
//                                     id, class, screen left/top/right/bottom, text
//   win_probe ids                     one line per control of the program's window:
//                                     NAME=ID, for a shell to take as its variables
// Output is UTF-8, one field per tab. Exit status 1 when the window is not (or still) there.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include "ControlIds.h"

namespace {

std::string utf8(const std::wstring& text)
{
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// GetWindowTextW gives another process's controls' captions only, never an edit's
// contents; WM_GETTEXT is carried across processes and gives what the control shows.
std::wstring textOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return L"<no answer>";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return text;
}

std::wstring captionOf(HWND window)
{
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    return caption;
}

struct Search {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    // A window of no size (the program's taskbar stand-in) is nothing a user sees.
    RECT r{};
    GetWindowRect(window, &r);
    const bool seen = IsWindowVisible(window) && r.right > r.left && r.bottom > r.top;
    if (seen && captionOf(window) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND findTopLevel(const std::wstring& caption)
{
    Search search{caption};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK collect(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

void printControls(HWND top)
{
    std::vector<HWND> controls;
    EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&controls));
    for (HWND control : controls) {
        wchar_t className[128] = {};
        GetClassNameW(control, className, 128);
        RECT r{};
        GetWindowRect(control, &r);
        std::wstring text = textOf(control);
        for (wchar_t& c : text)
            if (c == L'\t') c = L' ';
        std::string line = std::to_string(GetDlgCtrlID(control)) + '\t' + utf8(className) + '\t' +
                           std::to_string(r.left) + '\t' + std::to_string(r.top) + '\t' +
                           std::to_string(r.right) + '\t' + std::to_string(r.bottom) + '\t';
        // Line breaks inside a text are shown as \n so that one control stays one line.
        for (char c : utf8(text)) {
            if (c == '\r') continue;
            if (c == '\n')
                line += "\\n";
            else
                line += c;
        }
        std::printf("%s\n", line.c_str());
    }
}

// The ids the program gives its controls, by the names of the window's table.
void printIds()
{
    for (const kalmoro::layout::ControlRow& row : kalmoro::layout::kControls)
        std::printf("%.*s=%d\n", static_cast<int>(row.name.size()), row.name.data(),
                    kalmoro::win32::idOf(row.control));
    std::printf("seOddzialArrows=%d\n", kalmoro::win32::kOddzialArrowsId);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 2 && std::wstring(argv[1]) == L"ids") {
        printIds();
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: win_probe wait|gone|controls CAPTION [SECONDS] | win_probe ids\n");
        return 2;
    }
    const std::wstring command = argv[1];
    const std::wstring caption = argv[2];
    const int seconds = argc > 3 ? _wtoi(argv[3]) : 20;
    if (command == L"wait" || command == L"gone") {
        const bool wantIt = command == L"wait";
        for (int i = 0; i < seconds * 20; ++i) {
            if ((findTopLevel(caption) != nullptr) == wantIt) return 0;
            Sleep(50);
        }
        return 1;
    }
    if (command == L"controls") {
        HWND top = findTopLevel(caption);
        if (top == nullptr) return 1;
        printControls(top);
        return 0;
    }
    std::fprintf(stderr, "unknown command %ls\n", argv[1]);
    return 2;
}
