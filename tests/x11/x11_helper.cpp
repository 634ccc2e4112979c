// What the tests and benchmarks ask of an X server that xdotool does not do:
//   x11_helper close WINDOW          ask a window to close, as its frame's close button does
//   x11_helper launch PROGRAM [ARG]  start a program, wait until its first top-level window
//                                    is mapped, close it, and print
//                                    "<ms until mapped> <peak RSS in KiB> <exit status>"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void sendClose(Display* dpy, Window window)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &ev);
    XFlush(dpy);
}

// Waits for a MapNotify of a child of the root window; 0 when none comes in time.
Window waitForMap(Display* dpy, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const int fd = ConnectionNumber(dpy);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !ev.xmap.override_redirect) return ev.xmap.window;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval tv{0, 100000};
        select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
    return 0;
}

int launch(Display* dpy, char** argv)
{
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execv(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    const Window window = waitForMap(dpy, 60);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (window == 0) {
        std::fprintf(stderr, "no window was mapped\n");
        kill(child, SIGKILL);
    } else {
        sendClose(dpy, window);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("%.1f %ld %d\n", ms, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return window == 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "close") != 0 && std::strcmp(argv[1], "launch") != 0)) {
        std::fprintf(stderr, "usage: x11_helper close WINDOW | launch PROGRAM [ARG...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    int rc = 0;
    if (std::strcmp(argv[1], "close") == 0)
        sendClose(dpy, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    else
        rc = launch(dpy, argv + 2);
    XCloseDisplay(dpy);
    return rc;
}
