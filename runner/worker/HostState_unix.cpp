/*
 * Notes the process state a host depends on, namely the current folder, the three standard
 * descriptors, the dispositions of the listed signals and the C locale, and later compares it with
 * what stands. The constructor takes the snapshot, and changes() works through it in the same
 * order, describing each difference and then restoring the noted value. The snapshot itself is not
 * updated, so later calls compare with the same starting point.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "HostState.h"
#include "WorkerSignals_unix.h"

namespace kalmoro::scenarios {
namespace {

struct Standard {
    bool open = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int flags = 0;
    // Filled in by the HostState constructor, not by standard(), so a reading taken just for
    // comparison owns no descriptor.
    int copy = -1;  // to put it back
};

Standard standard(int fd)
{
    Standard s;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return s;
    s.open = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.flags = ::fcntl(fd, F_GETFL);
    return s;
}

}  // namespace

struct HostState::Impl {
    std::string folder;
    Standard fds[3];
    struct sigaction dispositions[std::size(kWorkerSignals)] {};
    std::string locale;
};

HostState::HostState() : impl_(new Impl)
{
    std::error_code ec;
    impl_->folder = std::filesystem::current_path(ec).string();
    for (int fd = 0; fd < 3; ++fd) {
        impl_->fds[fd] = standard(fd);
        // The copy takes the lowest free number from 10 up, so it cannot land on 0, 1 or 2 even
        // when one of them is closed, and close-on-exec keeps it from programs started later.
        if (impl_->fds[fd].open) impl_->fds[fd].copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    }
    for (std::size_t i = 0; i < std::size(kWorkerSignals); ++i)
        ::sigaction(kWorkerSignals[i].number, nullptr, &impl_->dispositions[i]);
    impl_->locale = std::setlocale(LC_ALL, nullptr);
}

HostState::~HostState()
{
    for (const Standard& s : impl_->fds)
        if (s.copy >= 0) ::close(s.copy);
    delete impl_;
}

std::vector<std::string> HostState::changes()
{
    std::vector<std::string> out;
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    if (folder != impl_->folder) {
        out.push_back("the current folder, from " + impl_->folder + " to " + folder);
        [[maybe_unused]] const int r = ::chdir(impl_->folder.c_str());
    }
    for (int fd = 0; fd < 3; ++fd) {
        const Standard& was = impl_->fds[fd];
        const Standard now = standard(fd);
        // Device and inode identify the file behind the descriptor. One closed both times compares
        // equal, as both readings keep their defaults.
        if (now.open == was.open && now.dev == was.dev && now.ino == was.ino && now.flags == was.flags) continue;
        static const char* const names[] = {"standard input", "standard output", "standard error"};
        out.push_back(std::string("the ") + names[fd] + (now.open ? "" : ", closed"));
        // The copy shares its status flags with the original descriptor, so dup2 alone would keep
        // an O_NONBLOCK set meanwhile; the flags are therefore set again. A descriptor closed at
        // the start has no copy and is only reported.
        if (was.copy >= 0) {
            ::dup2(was.copy, fd);
            ::fcntl(fd, F_SETFL, was.flags);
        }
    }
    for (std::size_t i = 0; i < std::size(kWorkerSignals); ++i) {
        const WorkerSignal& s = kWorkerSignals[i];
        struct sigaction now {};
        ::sigaction(s.number, nullptr, &now);
        const struct sigaction& was = impl_->dispositions[i];
        // The C library adds its own restorer flag to whatever it installs.
        constexpr int restorer = 0x04000000;
        // With the bit set on both sides, noted flags of 0 and present flags of 0x04000000 count
        // as equal.
        if (now.sa_handler == was.sa_handler && (now.sa_flags | restorer) == (was.sa_flags | restorer))
            continue;
        out.push_back(std::string("the disposition of ") + s.name);
        ::sigaction(s.number, &was, nullptr);
    }
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    if (locale != impl_->locale) {
        out.push_back("the C locale, from " + impl_->locale + " to " + locale);
        std::setlocale(LC_ALL, impl_->locale.c_str());
    }
    return out;
}

}  // namespace kalmoro::scenarios
