// Pages as each system hands them out, for the worker's guarded buffers.
#pragma once

#include <cstddef>

namespace kalmoro::scenarios {

enum class PageAccess { None, Read, ReadWrite };

std::size_t pageSize();

// Pages as the library is given them, none of them to be touched at first, and a second
// view of the same memory that the worker reads and writes whatever the first one's
// protection: through it an argument is refilled without changing its page's protection
// (which flushes the address cache the library's next call then misses), and what the
// library wrote to a guard page it had unprotected and protected again is read back.
// `view` is nullptr where the system gives none: the pages are then plain ones.
struct Pages {
    char* start = nullptr;  // nullptr when none can be had
    char* view = nullptr;
};
Pages reservePages(std::size_t bytes);
void protectPages(void* start, std::size_t bytes, PageAccess access);
void releasePages(const Pages& pages, std::size_t bytes);

}  // namespace kalmoro::scenarios
