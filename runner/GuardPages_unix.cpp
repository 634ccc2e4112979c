/*
 * Maps private anonymous pages for guarded buffers: reservePages takes address space that faults
 * when touched, protectPages changes the access of a range, and releasePages unmaps it.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "GuardPages.h"

namespace kalmoro::scenarios {

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

void* reservePages(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is turned into nullptr here.
    return p == MAP_FAILED ? nullptr : p;
}

void protectPages(void* start, std::size_t bytes, PageAccess access)
{
    const int protection = access == PageAccess::ReadWrite ? PROT_READ | PROT_WRITE
                           : access == PageAccess::Read    ? PROT_READ
                                                           : PROT_NONE;
    ::mprotect(start, bytes, protection);
}

void releasePages(void* start, std::size_t bytes) { ::munmap(start, bytes); }

}  // namespace kalmoro::scenarios
