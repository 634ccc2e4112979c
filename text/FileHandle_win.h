// A file handle owned by one object: closed when it goes out of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace kalmoro {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Takes `h` (INVALID_HANDLE_VALUE or a handle) in place of the one held, which it closes.
    void reset(HANDLE h)
    {
        close();
        h_ = h;
    }
    // Hands the handle over to the caller, who closes it.
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    // The error of closing, or 0.
    DWORD close()
    {
        DWORD error = 0;
        if (valid() && !CloseHandle(h_)) error = GetLastError();
        h_ = INVALID_HANDLE_VALUE;
        return error;
    }

private:
    HANDLE h_;
};

}  // namespace kalmoro
