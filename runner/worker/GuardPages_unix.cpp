/*
 * Gets page runs from the POSIX memory calls for guarded buffers. reservePages first tries to map
 * one in-memory file twice, untouchable at start and writable at view, else it takes a single
 * anonymous mapping without a view. protectPages changes access inside a run, and releasePages
 * needs the byte count it was reserved with.
 */
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "GuardPages.h"

namespace kalmoro::scenarios {

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

namespace {

char* mapped(void* p) { return p == MAP_FAILED ? nullptr : static_cast<char*>(p); }

// Both views of one memory file; nothing where it cannot be had.
Pages viewedPages([[maybe_unused]] std::size_t bytes)
{
    Pages pages;
#ifdef SYS_memfd_create
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "guarded pages", MFD_CLOEXEC));
    if (fd < 0) return pages;
    // A new memory file has length 0, and touching a mapping beyond its end raises SIGBUS, so it
    // is sized first.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        // Protection belongs to each mapping, while MAP_SHARED keeps the bytes common to both.
        pages.start = mapped(::mmap(nullptr, bytes, PROT_NONE, MAP_SHARED, fd, 0));
        pages.view = mapped(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        // Callers get both views or neither; a null start sends reservePages to its fallback.
        if (!pages.start || !pages.view) {
            if (pages.start) ::munmap(pages.start, bytes);
            if (pages.view) ::munmap(pages.view, bytes);
            pages = {};
        }
    }
    ::close(fd);
#endif
    return pages;
}

}  // namespace

Pages reservePages(std::size_t bytes)
{
    const Pages pages = viewedPages(bytes);
    if (pages.start) return pages;
    return {mapped(::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)), nullptr};
}

void protectPages(void* start, std::size_t bytes, PageAccess access)
{
    const int protection = access == PageAccess::ReadWrite ? PROT_READ | PROT_WRITE
                           : access == PageAccess::Read    ? PROT_READ
                                                           : PROT_NONE;
    ::mprotect(start, bytes, protection);
}

void releasePages(const Pages& pages, std::size_t bytes)
{
    if (pages.view) ::munmap(pages.view, bytes);
    if (pages.start) ::munmap(pages.start, bytes);
}

}  // namespace kalmoro::scenarios
