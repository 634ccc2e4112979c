// Reads an executable's resources the way Windows does, and checks that it carries the
// program's manifest and its Polish version resource of VERSION (four numbers). Loading as
// data works for 32- and 64-bit files alike, so one x86_64 build checks both.
//   resource_check FILE.exe VERSION    prints one line per check; exit status 0 when all pass
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Counts over the whole run; wmain turns it into the exit status.
int failures = 0;

// Records a failure without stopping, so one run reports as many problems as it can.
void check(bool passed, const char* what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed) ++failures;
}

// Reads one text from the string table for language 0x0415 and code page 0x04E2, which is 1250.
// The length counts characters with the terminator, hence the minus one. The value points into
// info, so it is copied out. A missing text gives an empty string, which never equals a parsed
// version.
std::wstring versionString(const std::vector<char>& info, const wchar_t* name)
{
    std::wstring key = std::wstring(L"\\StringFileInfo\\041504E2\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// The same version in the two forms a resource holds it: as text and as packed numbers.
struct Version {
    std::wstring text;
    DWORD high = 0;  // the first two numbers, as VS_FIXEDFILEINFO holds them
    DWORD low = 0;
};

std::optional<Version> parseVersion(const wchar_t* text)
{
    unsigned n[4] = {};
    wchar_t rest = 0;
    if (std::swscanf(text, L"%u.%u.%u.%u%lc", &n[0], &n[1], &n[2], &n[3], &rest) != 4) return std::nullopt;
    for (unsigned part : n)
        if (part > 0xFFFF) return std::nullopt;
    return Version{text, (n[0] << 16) | n[1], (n[2] << 16) | n[3]};
}

void checkVersion(const wchar_t* file, HMODULE module, const Version& version)
{
    check(FindResourceExW(module, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1),
                          MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)) != nullptr,
          "the version resource is Polish (0x0415)");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    std::vector<char> info(size);
    // Without the block there is nothing to query, so one failed check stands for the rest and the
    // function returns.
    if (size == 0 || !GetFileVersionInfoW(file, 0, size, info.data())) {
        check(false, "the version resource can be read");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointer leads into info and is valid only while that lives. The checks below test
    // hasFixed first, so a missing or short record is never read.
    const bool hasFixed = VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                          length >= sizeof *fixed;
    check(hasFixed && fixed->dwFileVersionMS == version.high && fixed->dwFileVersionLS == version.low,
          "the file version's numbers");
    check(hasFixed && fixed->dwProductVersionMS == version.high && fixed->dwProductVersionLS == version.low,
          "the product version's numbers");
    WORD* translation = nullptr;
    // The value is a list of pairs of 16-bit words, language then code page, so one pair needs 4
    // bytes. Only the first pair's language is compared.
    const bool hasTranslation =
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) && length >= 4;
    check(hasTranslation && translation[0] == 0x0415, "the version texts are Polish");
    check(versionString(info, L"FileVersion") == version.text, "the FileVersion text");
    check(versionString(info, L"ProductVersion") == version.text, "the ProductVersion text");
}

void checkManifest(HMODULE module)
{
    // Number 1 is the manifest Windows uses when it creates a process from an executable.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    check(found != nullptr, "a manifest for the process");
    if (found == nullptr) return;
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource has no terminator, so its length comes from SizeofResource. The view points
    // into the loaded module, which must stay loaded while it is searched.
    const std::string_view manifest(bytes, SizeofResource(module, found));
    // A plain text search, not XML parsing: the manifest must have the same spacing, quotes and
    // attribute order as the texts below.
    const auto has = [&](std::string_view text) { return manifest.find(text) != std::string_view::npos; };
    check(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
          "common controls version 6");
    check(has("level=\"asInvoker\""), "asInvoker");
    check(has(">true</dpiAware>"), "aware of the system's dpi");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // A wrong argument count and a malformed version both leave this empty and end in status 2,
    // apart from the 1 of a file that cannot be loaded or fails a check.
    const std::optional<Version> version = argc == 3 ? parseVersion(argv[2]) : std::nullopt;
    if (!version) {
        std::fprintf(stderr, "usage: resource_check FILE.exe VERSION (four numbers, as 1.0.0.0)\n");
        return 2;
    }
    std::printf("version %ls\n", version->text.c_str());
    HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    checkVersion(argv[1], module, *version);
    checkManifest(module);
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
