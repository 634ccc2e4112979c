// For judge_test.sh: one passing case, then a death by SIGSEGV as the process ends, after
// the report is written, as Wine's 32-bit loader now and then dies. With
// KALMORO_EXIT_CRASH=always every run dies so; with KALMORO_EXIT_CRASH=FILE only a run that
// finds no FILE (and makes it).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void dieUnlessMarked() {
    const char* how = std::getenv("KALMORO_EXIT_CRASH");
    if (how == nullptr) return;
    if (std::string(how) != "always") {
        if (std::FILE* mark = std::fopen(how, "r")) {
            std::fclose(mark);
            return;
        }
        if (std::FILE* mark = std::fopen(how, "w")) std::fclose(mark);
    }
    std::fflush(nullptr);
    std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's handler
    std::raise(SIGSEGV);
}

TEST(Exiting, PassesThenDies) { ASSERT_EQ(std::atexit(dieUnlessMarked), 0); }

}  // namespace
