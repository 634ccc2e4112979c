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

void* reservePages(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

void* readOnlyWithWritableView(void* start, std::size_t bytes)
{
#ifdef SYS_memfd_create
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "guarded argument", MFD_CLOEXEC));
    if (fd < 0) return nullptr;
    void* view = nullptr;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            view = nullptr;
        } else if (::mmap(start, bytes, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
            // MAP_FIXED failing leaves the range as it was.
            ::munmap(view, bytes);
            view = nullptr;
        }
    }
    ::close(fd);
    return view;
#else
    (void)start;
    (void)bytes;
    return nullptr;
#endif
}

void releaseView(void* view, std::size_t bytes) { ::munmap(view, bytes); }

}  // namespace kalmoro::scenarios
