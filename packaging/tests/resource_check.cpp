// Reads an executable's resources the way Windows does, and checks that it carries the
// program's manifest and its Polish version resource 1.0.0.0. Loading as data works for
// 32- and 64-bit files alike, so one x86_64 build checks both.
//   resource_check FILE.exe    prints one line per check; exit status 0 when all pass
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

int failures = 0;

void check(bool passed, const char* what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed) ++failures;
}

std::wstring versionString(const std::vector<char>& info, const wchar_t* name)
{
    std::wstring key = std::wstring(L"\\StringFileInfo\\041504E2\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

void checkVersion(const wchar_t* file, HMODULE module)
{
    check(FindResourceExW(module, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1),
                          MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)) != nullptr,
          "the version resource is Polish (0x0415)");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<char> info(size);
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, info.data())) {
        check(false, "the version resource can be read");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed = VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                          length >= sizeof *fixed;
    check(hasFixed && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0,
          "file version 1.0.0.0");
    check(hasFixed && fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0,
          "product version 1.0.0.0");
    WORD* translation = nullptr;
    const bool hasTranslation =
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) && length >= 4;
    check(hasTranslation && translation[0] == 0x0415, "the version texts are Polish");
    check(versionString(info, L"FileVersion") == L"1.0.0.0", "FileVersion text 1.0.0.0");
    check(versionString(info, L"ProductVersion") == L"1.0.0.0", "ProductVersion text 1.0.0.0");
}

void checkManifest(HMODULE module)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    check(found != nullptr, "a manifest for the process");
    if (found == nullptr) return;
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string_view manifest(bytes, SizeofResource(module, found));
    const auto has = [&](std::string_view text) { return manifest.find(text) != std::string_view::npos; };
    check(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
          "common controls version 6");
    check(has("level=\"asInvoker\""), "asInvoker");
    check(has(">true</dpiAware>"), "aware of the system's dpi");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_check FILE.exe\n");
        return 2;
    }
    HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    checkVersion(argv[1], module);
    checkManifest(module);
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
