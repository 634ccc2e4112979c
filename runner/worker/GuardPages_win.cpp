#include <windows.h>

#include "GuardPages.h"

namespace kalmoro::scenarios {

std::size_t pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// PAGE_NOACCESS, not PAGE_GUARD: a guard page faults only once.
void* reservePages(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS); }

void protectPages(void* start, std::size_t bytes, PageAccess access)
{
    const DWORD protection = access == PageAccess::ReadWrite ? PAGE_READWRITE
                             : access == PageAccess::Read    ? PAGE_READONLY
                                                             : PAGE_NOACCESS;
    DWORD old = 0;
    VirtualProtect(start, bytes, protection, &old);
}

void releasePages(void* start, std::size_t) { VirtualFree(start, 0, MEM_RELEASE); }

// A second view would need the pages to be a file mapping from the start; refilling by
// VirtualProtect is what the Windows worker does.
void* readOnlyWithWritableView(void*, std::size_t) { return nullptr; }

void releaseView(void*, std::size_t) {}

}  // namespace kalmoro::scenarios
