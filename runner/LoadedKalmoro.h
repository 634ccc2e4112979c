// A Kalmoro library file opened at run time rather than bound at link time, so that the
// runner starts without one and says what is missing, and a test picks which build it calls.
#pragma once

#include <string>

#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

// The library's file name beside the program.
const char* libraryFileName();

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

// What each system does for it (LoadedKalmoro_unix.cpp, LoadedKalmoro_win.cpp).
// openLibrary: nullptr with the system's reason in `fault` when the file does not open.
void* openLibrary(const std::string& path, std::string& fault);
void* librarySymbol(void* module, const char* name);
void closeLibrary(void* module);

}  // namespace kalmoro::scenarios
