/* Preloaded into 32-bit Wine processes that run under qemu-user (scripts/wine-run.sh).
 *
 * qemu 7.2 drops MAP_FIXED_NOREPLACE and treats the address as a hint that it seldom
 * honours above 2 GB, so every one of Wine's attempts to reserve an exact range "fails"
 * and Wine splits the range down to 64 KB pieces: about 130,000 mmap calls and 1.5 minutes
 * for each process to start. Here such a call gets the kernel's meaning back: it fails
 * with EEXIST when the range overlaps a mapping of the guest (as qemu's /proc/self/maps
 * shows them), and otherwise maps exactly there.
 *
 * Built freestanding (no 32-bit C library headers needed on the build machine): the few
 * libc functions it calls are resolved in the process it is loaded into. */

typedef unsigned int size_t;
typedef long off_t;
typedef long long off64_t;

extern long syscall(long number, ...);
extern int *__errno_location(void);

#define SYS_read 3
#define SYS_open 5
#define SYS_close 6
#define SYS_munmap 91
#define SYS_mmap2 192
#define O_RDONLY 0
#define O_CLOEXEC 02000000
#define MAP_FIXED 0x10
#define MAP_FIXED_NOREPLACE 0x100000
#define EEXIST 17
#define EINVAL 22
#define PAGE 4096u
#define MAP_FAILED ((void *)-1)

static unsigned long hex(const char **p)
{
    unsigned long v = 0;
    for (;; ++*p) {
        char c = **p;
        if (c >= '0' && c <= '9') v = v * 16 + (unsigned long)(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (unsigned long)(c - 'a' + 10);
        else return v;
    }
}

/* 1: [lo, hi) overlaps a mapping; 0: it is free; -1: the map could not be read. */
static int overlaps(unsigned long lo, unsigned long hi)
{
    static char buf[8192];
    long fd = syscall(SYS_open, "/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = 0, line_start = 1;
    size_t kept = 0;
    for (;;) {
        long n = syscall(SYS_read, fd, buf + kept, sizeof buf - 1 - kept);
        if (n < 0) { result = -1; break; }
        size_t end = kept + (size_t)n;
        buf[end] = 0;
        /* Lines are parsed whole; a partial last line waits for the next read. */
        size_t pos = 0;
        for (;;) {
            size_t nl = pos;
            while (nl < end && buf[nl] != '\n') ++nl;
            if (nl == end && n > 0) break;
            if (line_start && nl > pos) {
                const char *p = buf + pos;
                unsigned long start = hex(&p);
                if (*p == '-') {
                    ++p;
                    unsigned long stop = hex(&p);
                    if (start < hi && lo < stop) { result = 1; goto done; }
                }
            }
            if (nl == end) break;
            pos = nl + 1;
        }
        if (n == 0) break;
        kept = end - pos;
        if (kept == sizeof buf - 1) { result = -1; break; }
        for (size_t i = 0; i < kept; ++i) buf[i] = buf[pos + i];
    }
done:
    syscall(SYS_close, fd);
    return result;
}

static void *map(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{
    if (off & (PAGE - 1)) { *__errno_location() = EINVAL; return MAP_FAILED; }
    long r = syscall(SYS_mmap2, addr, len, prot, flags, fd, (long)(off / PAGE));
    return r == -1 ? MAP_FAILED : (void *)r;
}

static void *map_noreplace(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{
    unsigned long lo = (unsigned long)addr;
    unsigned long hi = lo + ((len + PAGE - 1) & ~(PAGE - 1));
    flags &= ~MAP_FIXED_NOREPLACE;
    int used = (lo & (PAGE - 1)) || hi <= lo ? -1 : overlaps(lo, hi);
    if (used == 1) { *__errno_location() = EEXIST; return MAP_FAILED; }
    if (used == 0) return map(addr, len, prot, flags | MAP_FIXED, fd, off);
    /* No map to read: a hint, and anything else than the very address is refused. */
    void *p = map(addr, len, prot, flags, fd, off);
    if (p != MAP_FAILED && p != addr) {
        syscall(SYS_munmap, p, len);
        *__errno_location() = EEXIST;
        return MAP_FAILED;
    }
    return p;
}

__attribute__((visibility("default"))) void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t off)
{
    if ((flags & MAP_FIXED_NOREPLACE) && !(flags & MAP_FIXED))
        return map_noreplace(addr, len, prot, flags, fd, off);
    return map(addr, len, prot, flags, fd, off);
}

__attribute__((visibility("default"))) void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off)
{
    return mmap64(addr, len, prot, flags, fd, (off64_t)(unsigned long)off);
}
