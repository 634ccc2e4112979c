/*
 * Gets page runs from the Windows memory calls for guarded buffers. reservePages first maps one
 * section twice, closing start to access and leaving view writable, else it commits plain pages
 * without a view. Whether view is set later tells releasePages how the run was made.
 */
#include <windows.h>

#include <cstdint>

#include "GuardPages.h"

namespace kalmoro::scenarios {

std::size_t pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

namespace {

// Both views of one section of the paging file; nothing where it cannot be had. The
// section's handle goes at once: its views keep it.
Pages viewedPages(std::size_t bytes)
{
    const auto size = static_cast<std::uint64_t>(bytes);
    // The size is passed as two 32-bit halves: 0x100003000 bytes become 1 and 0x3000.
    const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (section == nullptr) return {};
    // Both views are mapped writable, since VirtualProtect cannot grant a view more access than it
    // was mapped with, and start must later be able to turn ReadWrite.
    Pages pages{static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, bytes)),
                static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, bytes))};
    CloseHandle(section);
    DWORD old = 0;
    if (!pages.start || !pages.view || !VirtualProtect(pages.start, bytes, PAGE_NOACCESS, &old)) {
        if (pages.start) UnmapViewOfFile(pages.start);
        if (pages.view) UnmapViewOfFile(pages.view);
        return {};
    }
    return pages;
}

}  // namespace

// PAGE_NOACCESS, not PAGE_GUARD: a guard page faults only once.
Pages reservePages(std::size_t bytes)
{
    const Pages pages = viewedPages(bytes);
    if (pages.start) return pages;
    return {static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS)), nullptr};
}

void protectPages(void* start, std::size_t bytes, PageAccess access)
{
    const DWORD protection = access == PageAccess::ReadWrite ? PAGE_READWRITE
                             : access == PageAccess::Read    ? PAGE_READONLY
                                                             : PAGE_NOACCESS;
    // VirtualProtect fails without a place to store the old protection.
    DWORD old = 0;
    VirtualProtect(start, bytes, protection, &old);
}

void releasePages(const Pages& pages, std::size_t)
{
    if (pages.view) {
        UnmapViewOfFile(pages.view);
        UnmapViewOfFile(pages.start);
    } else if (pages.start) {
        // MEM_RELEASE frees the whole reservation and requires a size of 0.
        VirtualFree(pages.start, 0, MEM_RELEASE);
    }
}

}  // namespace kalmoro::scenarios
