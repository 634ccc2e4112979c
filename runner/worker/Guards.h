// The worker's buffers and arguments as a broken library meets them: each one ends exactly
// at a page that may not be touched, each text argument sits in a read-only page, and the
// bytes before each buffer on its page carry a pattern that is checked after the call. A
// write past a buffer, into an argument or a read past an argument's NUL then faults at
// once, at an address that names it, instead of corrupting the caller somewhere else; a
// write the library hid from the fault, by unprotecting the page for it, is read back
// after the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "GuardRegions.h"
#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

// One at a time: the crash handler reads where its pages lie.
class Guards {
public:
    Guards();  // throws std::bad_alloc when the pages cannot be had
    ~Guards();
    Guards(const Guards&) = delete;
    Guards& operator=(const Guards&) = delete;

    // Before a call: the buffers as the window's locals start (zeroed, the record's Status
    // unset), the patterns before them renewed.
    void prepare();
    // An argument's bytes and its NUL, ending at the end of its read-only page.
    const char* text(Region region, std::string_view value);

    TWynikSprawdzenia* wynik();
    char* potwierdzenie();
    std::uint16_t* dlugosc();
    char* blad();

    // After a call: how many bytes before the start of the buffer were written (0: none).
    std::uint32_t writtenBefore(Region region) const;
    // After a call: what it wrote to the region's guard pages (which it must have
    // unprotected to do so, and may have protected again) or into an argument, read back
    // through a second view of their memory (nothing where the system gives none); the
    // pages are then put back as they were.
    GuardWrites unguarded(Region region);
};

// Which region `address` falls in, of the guards in use; async-signal-safe, for the
// worker's crash handler.
GuardHit guardAt(const void* address);

}  // namespace kalmoro::scenarios
