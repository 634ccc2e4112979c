#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "FileHandle_unix.h"
#include "LoadedKalmoro.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kOwnMachine = EM_X86_64;
#elif defined(__i386__)
constexpr std::uint16_t kOwnMachine = EM_386;
#elif defined(__aarch64__)
constexpr std::uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr std::uint16_t kOwnMachine = EM_ARM;
#else
constexpr std::uint16_t kOwnMachine = EM_NONE;  // the loader alone judges the machine
#endif

std::string machineName(std::uint16_t machine)
{
    switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "i386";
    case EM_AARCH64: return "ARM64 (aarch64)";
    case EM_ARM: return "32-bit ARM";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "s390";
    default: return "machine " + std::to_string(machine);
    }
}

// An ELF header as far as the runner judges it.
struct ElfHeader {
    int bits = 0;
    bool little = true;
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    // What the loader passes over when it searches its path.
    bool otherMachine() const
    {
        return kOwnMachine != EM_NONE &&
               (machine != kOwnMachine || bits != kRunnerBits ||
                little != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__));
    }
};

// nullopt with what is wrong in `fault` when the bytes are no ELF header.
std::optional<ElfHeader> elfHeader(std::string_view start, std::string& fault)
{
    fault = "is not an ELF shared library";
    if (!start.starts_with(ELFMAG)) return std::nullopt;
    if (start.size() < sizeof(Elf32_Ehdr)) {
        fault += " (its header is cut short)";
        return std::nullopt;
    }
    ElfHeader h;
    const unsigned char elfClass = static_cast<unsigned char>(start[EI_CLASS]);
    h.bits = elfClass == ELFCLASS32 ? 32 : elfClass == ELFCLASS64 ? 64 : 0;
    if (h.bits == 0) {
        fault += " (class " + std::to_string(elfClass) + ")";
        return std::nullopt;
    }
    // e_type and e_machine stand at the same place in both classes, in the file's byte order.
    h.little = start[EI_DATA] == ELFDATA2LSB;
    const auto half = [&](std::size_t at) {
        const auto b0 = static_cast<unsigned char>(start[at]);
        const auto b1 = static_cast<unsigned char>(start[at + 1]);
        return static_cast<std::uint16_t>(h.little ? b0 | b1 << 8 : b1 | b0 << 8);
    };
    h.type = half(offsetof(Elf32_Ehdr, e_type));
    h.machine = half(offsetof(Elf32_Ehdr, e_machine));
    fault.clear();
    return h;
}

}  // namespace

std::optional<std::string> fileStart(const std::string& path, std::size_t limit)
{
    // O_NONBLOCK: a named pipe with no writer opens at once and reads as empty.
    const kalmoro::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

const char* libraryFileName() { return "libKalmoro.so"; }

std::string defaultLibrary(const std::string& programFolder)
{
    // The window's run path is $ORIGIN as a RUNPATH, which the loader reads after
    // LD_LIBRARY_PATH. An empty entry there is the current folder; a library of another
    // width or machine is passed over, as the loader passes it over.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    std::string_view rest = path ? path : "";
    for (bool more = !rest.empty(); more;) {
        const auto end = rest.find_first_of(":;");
        const std::string folder(rest.substr(0, end));
        more = end != std::string_view::npos;
        if (more) rest.remove_prefix(end + 1);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + libraryFileName();
        if (::access(candidate.c_str(), R_OK) != 0) continue;
        const auto start = fileStart(candidate, 64);
        if (!start) continue;
        std::string fault;
        const auto header = elfHeader(*start, fault);
        if (header && header->otherMachine()) continue;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(kalmoro::utf8Path(candidate), ec);
        return ec ? candidate : kalmoro::utf8Text(absolute);
    }
    return kalmoro::pathInFolder(programFolder, libraryFileName());
}

std::optional<std::string> headerFault(std::string_view start)
{
    std::string fault;
    const auto h = elfHeader(start, fault);
    if (!h) return fault;
    if (h->otherMachine()) {
        const bool x86 = (h->machine == EM_X86_64 || h->machine == EM_386) &&
                         (kOwnMachine == EM_X86_64 || kOwnMachine == EM_386);
        if (x86 && h->bits != kRunnerBits)
            return "is a " + std::to_string(h->bits) + "-bit library; this runner is " + std::to_string(kRunnerBits) +
                   "-bit and loads " + std::to_string(kRunnerBits) + "-bit libraries only";
        return "is a library for " + machineName(h->machine) + " (" + std::to_string(h->bits) +
               "-bit); this runner is for " + machineName(kOwnMachine) + " (" + std::to_string(kRunnerBits) + "-bit)";
    }
    if (h->type == ET_EXEC) return "is a program, not a shared library";
    if (h->type != ET_DYN) return "is an ELF file but not a shared library (type " + std::to_string(h->type) + ")";
    return std::nullopt;
}

void* openLibrary(const std::string& path, std::string& fault)
{
    // A name without a slash would be looked for on the library path, not where it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Every symbol bound now, as the programs bind theirs (-z now).
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror names a dependency that cannot be found, and the one that needs it.
        const char* reason = dlerror();
        fault = reason ? reason : "unknown reason";
    }
    return module;
}

void* librarySymbol(void* module, const char* name) { return dlsym(module, name); }

void closeLibrary(void* module) { dlclose(module); }

// C++ names mangled for want of extern "C" are looked for only where they cost nothing to
// find: dlsym knows no list of a library's names.
std::string decoratedExports(void*) { return {}; }

}  // namespace kalmoro::scenarios
