// A Kalmoro library file opened at run time rather than bound at link time, so that the
// runner starts without one and says what is missing, and a test picks which build it calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

// The library's file name beside the program.
const char* libraryFileName();

// The library judged when none is named: the one the tester's window would load. On Linux
// the first readable libKalmoro.so of this runner's width and machine in a folder of
// LD_LIBRARY_PATH, else the one beside the program; on Windows the one beside the program.
std::string defaultLibrary(const std::string& programFolder);

class LoadedKalmoro {
public:
    // path: UTF-8 on Windows, the system's bytes on Linux.
    explicit LoadedKalmoro(const std::string& path);
    ~LoadedKalmoro();
    LoadedKalmoro(const LoadedKalmoro&) = delete;
    LoadedKalmoro& operator=(const LoadedKalmoro&) = delete;

    // Empty when the file opened and has all five functions; otherwise why not.
    const std::string& fault() const { return fault_; }

    decltype(&Kalmoro_Create) create = nullptr;
    decltype(&Kalmoro_Destroy) destroy = nullptr;
    decltype(&Kalmoro_Login) login = nullptr;
    decltype(&Kalmoro_Logout) logout = nullptr;
    decltype(&Kalmoro_Sprawdz) sprawdz = nullptr;

private:
    void* module_ = nullptr;
    std::string fault_;
};

// What the file itself shows to be wrong, in plain words, before anything loads it: it is
// empty, no library at all, or one built for the other width or another machine. Reads
// only the file's first bytes; nullopt when they show nothing wrong (or cannot be read).
std::optional<std::string> libraryFileFault(const std::string& path);

// What each system does for it (LoadedKalmoro_unix.cpp, LoadedKalmoro_win.cpp).
// openLibrary: nullptr with why not, in plain words, in `fault` when the file does not open.
void* openLibrary(const std::string& path, std::string& fault);
void* librarySymbol(void* module, const char* name);
void closeLibrary(void* module);
// The names the library exports that look like one of the five decorated (_Kalmoro_Login@24)
// or mangled, with the reason such names come about; empty when none do.
std::string decoratedExports(void* module);
// The first bytes libraryFileFault reads, judged by the system's own format (ELF or PE).
std::optional<std::string> headerFault(std::string_view fileStart);

// Up to `limit` bytes from the start of the file; nullopt when it cannot be read (a folder
// neither). The worker reads the headers itself rather than through the runner's files.
std::optional<std::string> fileStart(const std::string& path, std::size_t limit);

// Mentioned in the messages: this runner's width.
inline constexpr int kRunnerBits = sizeof(void*) * 8;

}  // namespace kalmoro::scenarios
