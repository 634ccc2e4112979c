// What a host relies on and a library must leave as it found it: the worker notes it once
// the library has loaded, compares it after every call, and puts it back where it can, so
// that each change is remarked on the call that made it.
#pragma once

#include <string>
#include <vector>

namespace kalmoro::scenarios {

class HostState {
public:
    HostState();  // as it stands now
    ~HostState();
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    // What differs now from what was noted, one short text each ("the current folder, from
    // /srv to /"), put back where it can be.
    std::vector<std::string> changes();

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace kalmoro::scenarios
