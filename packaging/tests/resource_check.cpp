// Reads a shipped program's or DLL's resources the way Windows does (Explorer's Properties,
// the loader), and checks its Polish version resource and, for the window's program, its
// manifest. Loading as data works for 32- and 64-bit files alike.
//   resource_check FILE --version 1.0.0.0 --type app|dll --description TEXT --product TEXT
//                  [--manifest]
// prints one line per check; exit status 0 when all pass, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WideText_win.h"

namespace {

// Raised only in check and read once at the end of wmain, so a failed check does not end the run
// but still decides the exit status.
int failures = 0;

void check(bool passed, const char* what)
{
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what);
    if (!passed) ++failures;
}

// A text that differs is shown with what was wanted.
void checkText(const std::wstring& found, const std::wstring& wanted, const char* what)
{
    check(found == wanted, what);
    if (found != wanted) std::printf("  is \"%s\", not \"%s\"\n", kalmoro::narrow(found).c_str(), kalmoro::narrow(wanted).c_str());
}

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
    // Each number gets 16 bits of a DWORD; 65536 would spill into its neighbour when shifted and
    // joined.
    for (unsigned part : n)
        if (part > 0xFFFF) return std::nullopt;
    return Version{text, (n[0] << 16) | n[1], (n[2] << 16) | n[3]};
}

struct Expected {
    std::wstring file;
    Version version;
    // VFT_UNKNOWN doubles as "no usable --type given", which parseArguments refuses after its
    // loop.
    DWORD fileType = VFT_UNKNOWN;
    std::wstring description;
    std::wstring product;
    bool manifest = false;
};

// Takes argv[1] as the file and the rest as options in any order; when one is repeated, the last
// value counts. An empty result means a usage error, for which wmain prints the usage.
std::optional<Expected> parseArguments(int argc, wchar_t** argv)
{
    if (argc < 2) return std::nullopt;
    Expected e;
    e.file = argv[1];
    bool hasVersion = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring_view option = argv[i];
        if (option == L"--manifest") {
            e.manifest = true;
            continue;
        }
        // From here on an option needs a value, so one standing last is refused before argv is
        // read past its arguments.
        if (i + 1 == argc) return std::nullopt;
        const wchar_t* value = argv[++i];
        if (option == L"--version") {
            const auto version = parseVersion(value);
            if (!version) return std::nullopt;
            e.version = *version;
            hasVersion = true;
        } else if (option == L"--type") {
            e.fileType = std::wstring_view(value) == L"app" ? VFT_APP
                         : std::wstring_view(value) == L"dll" ? VFT_DLL
                                                              : VFT_UNKNOWN;
        } else if (option == L"--description") {
            e.description = value;
        } else if (option == L"--product") {
            e.product = value;
        } else {
            return std::nullopt;
        }
    }
    // Run after the loop because the options may come in any order; --manifest is the only one
    // that may be left out.
    if (!hasVersion || e.fileType == VFT_UNKNOWN || e.description.empty() || e.product.empty())
        return std::nullopt;
    return e;
}

// The key names the string table by language and code page in hex: 0415 is Polish and 04E2 is
// 1250, the same pair checkVersion expects in Translation. A missing string comes back empty,
// which checkText then reports as a difference.
std::wstring versionString(const std::vector<char>& info, const wchar_t* name)
{
    std::wstring key = std::wstring(L"\\StringFileInfo\\041504E2\\") + name;
    void* value = nullptr;
    UINT length = 0;
    // For these strings the length counts characters with the closing NUL, hence the length - 1
    // below; a length of 0 has to leave here, or that subtraction would wrap around.
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// Cuts after the last separator of either kind, so "out\bin/a.dll" gives "a.dll"; a path without
// one is returned whole.
std::wstring fileName(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Looks the resource up in the loaded module to learn its language, then reads its contents by
// path through the version functions.
void checkVersion(HMODULE module, const Expected& e)
{
    check(FindResourceExW(module, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1),
                          MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT)) != nullptr,
          "the version resource is Polish (0x0415)");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(e.file.c_str(), &ignored);
    std::vector<char> info(size);
    // Everything below reads from info, so without it the function reports one failure and leaves.
    if (size == 0 || !GetFileVersionInfoW(e.file.c_str(), 0, size, info.data())) {
        check(false, "the version resource can be read");
        return;
    }
    // VerQueryValueW hands back pointers into info, so fixed and translation are good only while
    // that vector lives unchanged.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const bool hasFixed = VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                          length >= sizeof *fixed && fixed->dwSignature == VS_FFI_SIGNATURE;
    // hasFixed comes first in each of these conditions so that a missing block fails the check
    // instead of dereferencing a null pointer.
    check(hasFixed && fixed->dwFileVersionMS == e.version.high && fixed->dwFileVersionLS == e.version.low,
          "the file version's numbers");
    check(hasFixed && fixed->dwProductVersionMS == e.version.high && fixed->dwProductVersionLS == e.version.low,
          "the product version's numbers");
    check(hasFixed && fixed->dwFileType == e.fileType, e.fileType == VFT_DLL ? "a DLL's" : "a program's");
    // A date there would be the build's clock, and two builds would differ by it.
    check(hasFixed && fixed->dwFileDateMS == 0 && fixed->dwFileDateLS == 0, "no date in the version");
    WORD* translation = nullptr;
    // Here the length is in bytes: one language and code page pair is two WORDs, so 4. Only the
    // first pair is looked at.
    const bool hasTranslation =
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) && length >= 4;
    check(hasTranslation && translation[0] == 0x0415 && translation[1] == 1250,
          "the version texts are Polish, in code page 1250");
    checkText(versionString(info, L"FileVersion"), e.version.text, "the FileVersion text");
    checkText(versionString(info, L"ProductVersion"), e.version.text, "the ProductVersion text");
    checkText(versionString(info, L"FileDescription"), e.description, "the FileDescription");
    checkText(versionString(info, L"ProductName"), e.product, "the ProductName");
    const std::wstring name = fileName(e.file);
    checkText(versionString(info, L"OriginalFilename"), name, "the OriginalFilename is the file's name");
    // Only the last extension goes: "a.b.dll" gives "a.b". Without a dot find_last_of returns npos
    // and substr keeps the whole name.
    checkText(versionString(info, L"InternalName"), name.substr(0, name.find_last_of(L'.')),
              "the InternalName is the file's name without its extension");
}

// A setting of the manifest's windowsSettings as the loader reads it: a setting in a
// namespace or an element the system does not know is silently not there.
std::wstring manifestSetting(HANDLE context, const wchar_t* space, const wchar_t* name)
{
    wchar_t value[256] = {};
    SIZE_T written = 0;
    // A value too long for the buffer makes the query fail too, and so reads as an absent setting.
    if (!QueryActCtxSettingsW(0, context, space, name, value, std::size(value), &written)) return {};
    return value;
}

void checkManifest(HMODULE module, const Expected& e)
{
    // Windows takes a program's own process manifest from resource id 1, so a manifest under
    // another id is not accepted here.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    check(found != nullptr, "a manifest for the process");
    if (found == nullptr) return;
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Resource data carries no closing NUL, so the length has to come from SizeofResource. The
    // view points into the module and must not outlive it.
    const std::string_view manifest(bytes, SizeofResource(module, found));
    const auto has = [&](std::string_view text) { return manifest.find(text) != std::string_view::npos; };
    // A plain text search: the attributes must stand in this order, one space apart and in double
    // quotes.
    check(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
          "common controls version 6");
    check(has("level=\"asInvoker\""), "asInvoker");

    // Windows itself parses the manifest here, from the file's path; the flag is what makes it
    // look at lpResourceName.
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = e.file.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    check(context != INVALID_HANDLE_VALUE, "the manifest makes an activation context");
    // CreateActCtxW signals failure with INVALID_HANDLE_VALUE, not null, and there is then nothing
    // to query or release.
    if (context == INVALID_HANDLE_VALUE) return;
    checkText(manifestSetting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, system", "aware of each monitor's dpi, else the system's");
    checkText(manifestSetting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
              L"true", "aware of the system's dpi where Windows knows no more");
    ReleaseActCtx(context);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::optional<Expected> expected = parseArguments(argc, argv);
    if (!expected) {
        std::fprintf(stderr, "usage: resource_check FILE --version N.N.N.N --type app|dll "
                             "--description TEXT --product TEXT [--manifest]\n");
        return 2;
    }
    std::printf("%s: version %s\n", kalmoro::narrow(expected->file).c_str(), kalmoro::narrow(expected->version.text).c_str());
    // As a data file the module is only mapped: its DllMain does not run and its imports are not
    // loaded.
    HMODULE module = LoadLibraryExW(expected->file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %ls (%lu)\n", expected->file.c_str(), GetLastError());
        return 1;
    }
    // Both checks use the module's resources, so they come before FreeLibrary.
    checkVersion(module, *expected);
    if (expected->manifest) checkManifest(module, *expected);
    FreeLibrary(module);
    return failures == 0 ? 0 : 1;
}
