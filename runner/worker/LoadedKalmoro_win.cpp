/*
 * Judges and loads the library on Windows and words each failure as the rest of a sentence about
 * it. headerFault works on raw file bytes, read through Bytes and layoutOf, so a file can be
 * judged without being loaded. openLibrary tries the system's loader first; only when that reports
 * a missing module or procedure does missingDependency read import tables from the files and load
 * the dependencies one by one. decoratedExports reads the image already mapped in memory, so it
 * needs a module that closeLibrary has not yet released.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "FileHandle_win.h"
#include "LoadedKalmoro.h"
#include "SystemError.h"
#include "Utf8Path.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_ARM64;
#endif

// A file's bytes read as the PE format lays them out: little-endian, nothing past the end.
struct Bytes {
    std::string_view data;
    std::optional<std::uint32_t> get(std::size_t at, std::size_t size) const
    {
        // Subtracting instead of adding keeps a huge offset read from the file from wrapping
        // round. With 100 bytes, `at` 98 and `size` 4, the test is 4 > 2 and the answer nullopt.
        if (at > data.size() || size > data.size() - at) return std::nullopt;
        std::uint32_t value = 0;
        // Goes from the last byte down, so the first one ends up lowest: the bytes 64 86 give
        // 0x86, then 0x8664.
        for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(data[at + i]);
        return value;
    }
    std::optional<std::uint32_t> u16(std::size_t at) const { return get(at, 2); }
    std::optional<std::uint32_t> u32(std::size_t at) const { return get(at, 4); }
    // A NUL-ended name at `at`, at most 256 bytes.
    std::optional<std::string> name(std::size_t at) const
    {
        if (at >= data.size()) return std::nullopt;
        // The NUL must lie within these 256 bytes, so the longest name returned has 255
        // characters; a longer one gives nullopt, not a shortened name.
        const std::string_view rest = data.substr(at, 256);
        const auto end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(0, end));
    }
};

// Where a PE image's headers stand in its file.
struct Layout {
    WORD machine = 0;
    WORD characteristics = 0;
    std::size_t directories = 0;  // the optional header's data directories
    std::uint32_t directoryCount = 0;
    // Offset in the file of the section table, whose entries fileOffset reads at 40 bytes each.
    std::size_t sections = 0;
    WORD sectionCount = 0;
};

// nullopt with what is wrong in `fault` when the bytes are no PE image.
std::optional<Layout> layoutOf(Bytes b, std::string& fault)
{
    fault = "is not a DLL";
    if (!b.data.starts_with("MZ")) return std::nullopt;
    const auto at = b.u32(0x3C);
    // The u32 check has to come before substr, which throws when its position is past the end of
    // the data.
    if (!at || !b.u32(*at) || b.data.substr(*at, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
    const std::size_t coff = *at + 4;
    // The COFF header takes 20 bytes, so the magic at 20 is already the first field of the
    // optional header that follows it.
    const auto machine = b.u16(coff), sections = b.u16(coff + 2), optionalSize = b.u16(coff + 16),
               characteristics = b.u16(coff + 18), magic = b.u16(coff + 20);
    if (!machine || !sections || !optionalSize || !characteristics || !magic) {
        fault = "is not a DLL (its header is cut short)";
        return std::nullopt;
    }
    Layout l;
    l.machine = static_cast<WORD>(*machine);
    l.characteristics = static_cast<WORD>(*characteristics);
    const std::size_t optional = coff + 20;
    const bool plus = *magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
    // The 64-bit optional header has 16 more bytes ahead of its directories. In both forms the
    // directory count is the four bytes just before them; when it is cut off it reads as 0, and
    // importsOf then finds no imports.
    l.directories = optional + (plus ? 112 : 96);
    l.directoryCount = b.u32(optional + (plus ? 108 : 92)).value_or(0);
    // The section table begins where the optional header ends by its own stated size, so the
    // number of directories does not matter here.
    l.sections = optional + *optionalSize;
    l.sectionCount = static_cast<WORD>(*sections);
    fault.clear();
    return l;
}

// A relative virtual address's place in the file, through the section that holds it.
std::optional<std::size_t> fileOffset(Bytes b, const Layout& l, std::uint32_t rva)
{
    for (WORD i = 0; i < l.sectionCount; ++i) {
        const std::size_t s = l.sections + 40u * i;
        const auto size = b.u32(s + 8), address = b.u32(s + 12), raw = b.u32(s + 16), pointer = b.u32(s + 20);
        // A section entry that is cut short ends the search, since the entries after it lie even
        // further past the end.
        if (!size || !address || !raw || !pointer) return std::nullopt;
        const std::uint32_t extent = std::max(*size, *raw);
        // With a section at address 0x1000 whose data starts at 0x400 in the file, rva 0x1234
        // gives 0x400 + 0x234 = 0x634. The first comparison must stay first: the unsigned
        // subtraction would wrap for an rva below the section.
        if (rva >= *address && rva - *address < extent) return std::size_t{*pointer} + (rva - *address);
    }
    return std::nullopt;
}

std::string machineName(WORD machine)
{
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "32-bit x86";
    case IMAGE_FILE_MACHINE_AMD64: return "64-bit x86-64";
    case IMAGE_FILE_MACHINE_ARM64: return "ARM64";
    case IMAGE_FILE_MACHINE_ARMNT: return "32-bit ARM";
    case IMAGE_FILE_MACHINE_IA64: return "Itanium";
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "machine 0x%04X", machine);
    return text;
}

// Every machine but these two counts as 64-bit, unknown ones too; headerFault shows the number
// only for the x86 pair.
int bitsOf(WORD machine) { return machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_ARMNT ? 32 : 64; }

// The DLLs an image imports at load time, each with the functions it takes from it by name.
struct Import {
    std::string dll;
    std::vector<std::string> functions;
};

// Reads the file and not a loaded image, because it is wanted for files that did not load. Data
// that is cut short ends the list at that point, and what was gathered before it is still
// returned.
std::vector<Import> importsOf(Bytes b)
{
    std::string fault;
    const auto l = layoutOf(b, fault);
    if (!l || l->directoryCount <= IMAGE_DIRECTORY_ENTRY_IMPORT) return {};
    // A directory entry is 8 bytes, its address first and its size after; the size is not needed,
    // as the table ends itself.
    const auto rva = b.u32(l->directories + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT);
    const auto table = rva ? fileOffset(b, *l, *rva) : std::nullopt;
    if (!table) return {};
    const bool plus = l->machine == IMAGE_FILE_MACHINE_AMD64 || l->machine == IMAGE_FILE_MACHINE_ARM64;
    std::vector<Import> imports;
    // 20 bytes a DLL, up to one of zeros; no image needs thousands.
    for (std::size_t d = *table; imports.size() < 4096; d += 20) {
        // In a 20-byte descriptor the name table's address is at 0, the DLL's name at 12 and the
        // address table at 16.
        const auto names = b.u32(d), nameRva = b.u32(d + 12), addresses = b.u32(d + 16);
        if (!names || !nameRva || *nameRva == 0) break;
        const auto nameAt = fileOffset(b, *l, *nameRva);
        const auto dll = nameAt ? b.name(*nameAt) : std::nullopt;
        if (!dll) break;
        Import import{*dll, {}};
        // Some linkers leave the name table out and write 0. In the file the address table then
        // holds the same entries, as the loader overwrites them only in memory.
        const auto thunks = fileOffset(b, *l, *names != 0 ? *names : addresses.value_or(0));
        const std::size_t width = plus ? 8 : 4;
        // Without a table the walk starts at the end of the data, so the first read fails and the
        // DLL is listed with no functions.
        for (std::size_t t = thunks.value_or(b.data.size()); import.functions.size() < 65536; t += width) {
            const auto low = b.u32(t), high = plus ? b.u32(t + 4) : std::optional<std::uint32_t>(0);
            if (!low || !high || (*low == 0 && *high == 0)) break;
            // The top bit of an entry, bit 63 or 31, marks an import by number: 0x80000010 asks
            // for ordinal 16. It has no name to look up, so it is left out.
            const bool byOrdinal = plus ? (*high & 0x80000000u) != 0 : (*low & 0x80000000u) != 0;
            if (byOrdinal) continue;
            // The entry points to a 2-byte hint with the name right behind it, hence the + 2
            // below.
            const auto hint = fileOffset(b, *l, *low);
            if (const auto function = hint ? b.name(*hint + 2) : std::nullopt) import.functions.push_back(*function);
        }
        imports.push_back(std::move(import));
    }
    return imports;
}

// Only `text` is lowered, so `start` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view start)
{
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != start[i]) return false;
    return true;
}

// Where the loader would find `dll` for a library in `folder`: beside it first, then on
// the system's search path; empty when nowhere.
std::wstring locate(const std::wstring& folder, const std::string& dll)
{
    const std::wstring name = kalmoro::widen(dll);
    // Nothing is put between the two, so `folder` must end in a separator or be empty, as
    // openLibrary hands it over.
    const std::wstring beside = folder + name;
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
    wchar_t found[32768];
    const DWORD n = SearchPathW(nullptr, name.c_str(), nullptr, 32768, found, nullptr);
    // SearchPathW returns 0 when nothing is found and the size it needs when the buffer is too
    // small; both give an empty string.
    return n > 0 && n < 32768 ? std::wstring(found, n) : std::wstring();
}

// Which of the DLLs `file` needs keeps it from loading, and why, as the rest of a sentence
// ("needs x.dll, which ..."); nullopt when each of them loads.
std::optional<std::string> missingDependency(const std::wstring& file, const std::wstring& folder, int depth,
                                             std::set<std::wstring>& seen)
{
    // Two DLLs that import each other would recurse for ever without `seen`; `depth` bounds long
    // chains at nine levels. nullopt here means only that there is nothing to add, so the caller
    // falls back on its own reason.
    if (depth > 8 || !seen.insert(file).second) return std::nullopt;
    const auto read = fileStart(kalmoro::narrow(file), 64u << 20);
    if (!read) return std::nullopt;
    const std::string& bytes = *read;
    for (const Import& import : importsOf(Bytes{bytes})) {
        // The loader resolves API sets from its own schema, not from files.
        if (startsWithNoCase(import.dll, "api-ms-") || startsWithNoCase(import.dll, "ext-ms-")) continue;
        const std::wstring where = locate(folder, import.dll);
        if (where.empty())
            return "needs " + import.dll + ", which is neither beside it nor on the system's search path";
        const std::string shown = import.dll + " (" + kalmoro::narrow(where) + ")";
        // Keeps the system from showing a message box and waiting for a click. The error is read
        // before the old mode is put back, as a later call may change it.
        const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        const HMODULE module = LoadLibraryExW(where.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        const DWORD error = GetLastError();
        SetErrorMode(previous);
        if (module == nullptr) {
            // These two errors can stem from a DLL further down, so the search goes on there and
            // the sentence nests: "needs a.dll (...), which needs b.dll, which is neither ...".
            // `folder` stays that of the first library throughout.
            if (error == ERROR_MOD_NOT_FOUND || error == ERROR_PROC_NOT_FOUND)
                if (auto deeper = missingDependency(where, folder, depth + 1, seen))
                    return "needs " + shown + ", which " + *deeper;
            // The header is tried before the system's text because it can say more, for instance
            // that the file is for another machine.
            const std::string start = fileStart(kalmoro::narrow(where), 64 * 1024).value_or(std::string());
            if (auto header = start.empty() ? std::optional<std::string>("is empty") : headerFault(start))
                return "needs " + shown + ", which " + *header;
            return "needs " + shown + ", which cannot be loaded: " + kalmoro::systemReason(error);
        }
        std::optional<std::string> lacking;
        // A DLL that loads may still be one without a function the importer wants. Imports by
        // ordinal were not listed, so they are not checked here.
        for (const std::string& function : import.functions)
            if (GetProcAddress(module, function.c_str()) == nullptr) {
                lacking = "needs the function " + function + " of " + shown + ", which has no such function";
                break;
            }
        // Must follow the last GetProcAddress on this module; `lacking` is text of its own and
        // outlives it.
        FreeLibrary(module);
        if (lacking) return lacking;
    }
    return std::nullopt;
}

std::string replaced(std::string text, std::string_view from, const std::string& to)
{
    // Goes on behind the inserted text, so a `to` that itself contains `from` is not replaced
    // again. `from` must not be empty: it would match everywhere and the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::optional<std::string> fileStart(const std::string& path, std::size_t limit)
{
    // Sharing all three kinds of access lets the file be read while another process has it open
    // for writing or is deleting it.
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        DWORD n = 0;
        // Never asks for more than is left: a limit of 100000 is read as 65536 and then 34464
        // bytes. A result shorter than the limit is therefore the whole file.
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - bytes.size()));
        if (!ReadFile(file.get(), buffer, want, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

const char* libraryFileName() { return "Kalmoro.dll"; }

std::string defaultLibrary(const std::string& programFolder)
{
    return kalmoro::pathInFolder(programFolder, libraryFileName());
}

std::optional<std::string> headerFault(std::string_view start)
{
    const Bytes b{start};
    std::string fault;
    const auto l = layoutOf(b, fault);
    if (!l) return fault;
    // The machine is judged before the DLL flag, so a program built for another machine is
    // reported for its machine. Only the x86 pair gets the advice to use the runner of the other
    // width.
    if (l->machine != kOwnMachine) {
        const bool x86 = l->machine == IMAGE_FILE_MACHINE_I386 || l->machine == IMAGE_FILE_MACHINE_AMD64;
        const int bits = bitsOf(l->machine);
        if (x86 && bits != kRunnerBits)
            return "is a " + std::to_string(bits) + "-bit DLL; this runner is " + std::to_string(kRunnerBits) +
                   "-bit: use the " + std::to_string(bits) + "-bit Kalmoro_Scenarios";
        return "is a DLL for " + machineName(l->machine) + "; this runner is for " + machineName(kOwnMachine);
    }
    if (!(l->characteristics & IMAGE_FILE_DLL)) return "is a program, not a DLL";
    return std::nullopt;
}

void* openLibrary(const std::string& path, std::string& fault)
{
    // The full path (backslashes only) for the altered search: what the library needs in
    // turn is looked for in its own folder first, as for a program's own DLL.
    std::wstring wide = kalmoro::widen(path);
    wchar_t full[32768];
    wchar_t* name = nullptr;
    // On success `length` excludes the NUL; a buffer too small gives the size needed instead,
    // hence the upper bound. `name` points at the file part inside `full`, so the text before it
    // is the folder with its closing backslash, and it is null when the path ends in one.
    const DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, &name);
    if (length > 0 && length < 32768) wide = full;
    const std::wstring folder = length > 0 && length < 32768 && name ? std::wstring(full, name) : std::wstring();
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    if (module != nullptr) return module;

    // ERROR_MOD_NOT_FOUND is given both for a missing library and for a missing dependency; only
    // with the file in place is it worth searching the imports.
    const bool there = GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (there && (error == ERROR_MOD_NOT_FOUND || error == ERROR_PROC_NOT_FOUND)) {
        std::set<std::wstring> seen;
        if (auto missing = missingDependency(wide, folder, 0, seen)) {
            fault = "it " + *missing;
            return nullptr;
        }
    }
    if (error == ERROR_DLL_INIT_FAILED) {
        fault = "its DllMain failed as it was loaded (" + kalmoro::systemReason(error) + ")";
        return nullptr;
    }
    // Some of the system's texts hold an insert for the file's name ("... %1").
    fault = replaced(kalmoro::systemReason(error), "%1", path);
    return nullptr;
}

void* librarySymbol(void* module, const char* name)
{
    // The name must match exactly, so an export decorated as _name@8 is not found under `name`,
    // and the result is null.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// Addresses from librarySymbol must not be used after this.
void closeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::string decoratedExports(void* module)
{
    // The loaded image's own export table; every address is checked against its size, the
    // library being what is judged.
    const auto* base = static_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;
    const auto inside = [&](DWORD rva, DWORD size) { return rva < imageSize && size <= imageSize - rva; };
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return {};
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0 || !inside(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY))) return {};
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // The cap also keeps count * 4 below from overflowing a DWORD: it is at most 400000.
    const DWORD count = std::min<DWORD>(exports->NumberOfNames, 100000);
    if (!inside(exports->AddressOfNames, count * 4)) return {};
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::string shown;
    int listed = 0;
    bool stdcall = false;
    bool cplusplus = false;
    for (DWORD i = 0; i < count; ++i) {
        if (!inside(names[i], 1)) continue;
        const auto* text = reinterpret_cast<const char*>(base + names[i]);
        // strnlen stops at the image's end or after 200 characters, so a name without a NUL is not
        // read beyond the image.
        const std::string name(text, strnlen(text, std::min<DWORD>(imageSize - names[i], 200)));
        if (name.find("Kalmoro_") == std::string::npos) continue;
        // The C++ test comes first because Microsoft's C++ names contain '@' too:
        // ?Kalmoro_X@@YAXXZ must not count as __stdcall.
        if (name.starts_with("?") || name.starts_with("_Z")) cplusplus = true;
        else if (name.find('@') != std::string::npos) stdcall = true;
        // All matches are counted but five shown: seven give five names and then the ellipsis.
        if (++listed <= 5) shown += (shown.empty() ? "" : ", ") + name;
    }
    if (listed == 0) return {};
    if (listed > 5) shown += ", …";
    // One __stdcall name is enough for that explanation, even when C++ names were found as well.
    const char* why = stdcall    ? "names decorated by __stdcall, as a build without a .def file or --kill-at leaves them"
                      : cplusplus ? "C++ names, as a build without extern \"C\" leaves them"
                                  : "names other than the five";
    return "it exports " + shown + " instead: " + why;
}

}  // namespace kalmoro::scenarios
