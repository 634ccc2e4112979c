/* Built into the same preloaded library as noreplace.c (scripts/wine-run.sh), so loaded
 * into 32-bit Wine processes that run under qemu-user only.
 *
 * qemu 7.2 hands a 32-bit program its SIGSEGV with the trap number of the signal context
 * at -1 (it has reset its exception number by the time it builds the frame). Wine tells a
 * page fault from other faults by that number, so under qemu every access violation of a
 * 32-bit program became an "illegal instruction" (c000001d): a crash was reported as the
 * wrong exception, and Wine's own handling of page faults (guard pages, write watches,
 * its checks of pointers) never saw one. Here the SIGSEGV handler that Wine installs gets
 * the number back: 14 (page fault) for a fault at an address, which qemu marks with
 * SEGV_MAPERR or SEGV_ACCERR, 13 (general protection) for one it marks SI_KERNEL. The
 * error code qemu passes (read or write) is kept.
 *
 * Freestanding, as noreplace.c: dlsym is resolved in the process's C library. */

#define SIGSEGV 11
#define SA_SIGINFO 4
#define RTLD_NEXT ((void *)-1)
#define SI_KERNEL 0x80
#define TRAP_PAGE_FAULT 14
#define TRAP_PROTECTION 13

extern void *dlsym(void *handle, const char *name);

typedef void (*action_fn)(int, void *, void *);

/* glibc's struct sigaction on i386 */
struct action {
    action_fn handler;
    unsigned int mask[32];
    int flags;
    void (*restorer)(void);
};

/* i386 ucontext_t: uc_flags, uc_link, uc_stack (12 bytes), then mcontext_t's gregs, of
 * which REG_TRAPNO is the 12th; siginfo_t: si_signo, si_errno, si_code. */
#define GREGS_OFFSET 20
#define REG_TRAPNO 12
#define SI_CODE 2

static action_fn installed;

static void with_trapno(int sig, void *info, void *context)
{
    int *gregs = (int *)((char *)context + GREGS_OFFSET);
    if (gregs[REG_TRAPNO] == -1)
        gregs[REG_TRAPNO] = ((int *)info)[SI_CODE] == SI_KERNEL ? TRAP_PROTECTION : TRAP_PAGE_FAULT;
    installed(sig, info, context);
}

__attribute__((visibility("default"))) int sigaction(int sig, const struct action *act,
                                                     struct action *old)
{
    static int (*next)(int, const struct action *, struct action *);
    if (!next) next = (int (*)(int, const struct action *, struct action *))dlsym(RTLD_NEXT, "sigaction");
    if (sig != SIGSEGV) return next(sig, act, old);

    const action_fn before = installed;
    struct action wrapped;
    if (act && (act->flags & SA_SIGINFO) && act->handler) {
        wrapped = *act;
        wrapped.handler = with_trapno;
        installed = act->handler;
        act = &wrapped;
    }
    const int result = next(sig, act, old);
    if (result != 0) installed = before;
    /* The caller sees its own handler, never this one. */
    if (result == 0 && old && old->handler == with_trapno) old->handler = before;
    return result;
}
