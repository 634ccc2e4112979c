// Crashes on purpose: a write through a null pointer, which nothing handles. Run only by
// crash_test.sh, which checks that the build's Wine session ends it at once with its
// exception shown; it is no test of its own.
#include <cstdio>

int main()
{
    std::puts("writing through a null pointer");
    std::fflush(stdout);
    // Both volatile: the compiler must neither know the pointer (it would put a trap
    // instruction, another exception, in place of the write) nor drop the write.
    volatile int* volatile target = nullptr;
    *target = 42;
    std::puts("still running after the write");
    return 0;
}
