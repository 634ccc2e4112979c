// What the Windows tests take for granted in the build's Wine session: the Polish ANSI
// code page, file names with Polish letters, a display on which windows can be created,
// and the window's font.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WineSession, AnsiCodePageIsPolish)
{
    EXPECT_EQ(GetACP(), 1250u);
    char ansi[4] = {};
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u0105\u017C", 2, ansi, 2, nullptr, nullptr), 2);
    EXPECT_EQ(std::string(ansi), "\xB9\xBF");
}

// Wine stores the name as a Unix file name, which needs the session's own UTF-8 locale.
TEST(WineSession, FoldersWithPolishLettersCanBeMade)
{
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 " +
                                std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << "error " << GetLastError();
    EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

TEST(WineSession, WindowsCanBeCreatedAndRead)
{
    HWND w = CreateWindowExW(0, L"BUTTON", L"Za\u017C\u00F3\u0142\u0107", WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, 200, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(w, nullptr) << "error " << GetLastError();
    wchar_t text[16] = {};
    EXPECT_EQ(GetWindowTextW(w, text, 16), 6);
    EXPECT_EQ(std::wstring(text), L"Za\u017C\u00F3\u0142\u0107");
    DestroyWindow(w);
}

TEST(WineSession, TahomaIsInstalled)
{
    for (int weight : {FW_NORMAL, FW_BOLD}) {
        HDC dc = GetDC(nullptr);
        HFONT font = CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, L"Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(nullptr, dc);
        EXPECT_EQ(std::wstring(face), L"Tahoma") << "weight " << weight;
        EXPECT_EQ(metrics.tmWeight, weight);
    }
}

}  // namespace
