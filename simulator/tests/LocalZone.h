// Sets the process's local time zone for a test and puts the previous one back.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kalmoro::sim::test {

class LocalZone {
public:
    // A POSIX zone string, which both C runtimes understand: "XYZ-14" is UTC+14.
    explicit LocalZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        set(tz);
    }
    ~LocalZone() { set(previous_ ? previous_->c_str() : nullptr); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Sets TZ (or removes it, given null) and has the C runtime read it again.
    static void set(const char* tz);

    std::optional<std::string> previous_;
};

}  // namespace kalmoro::sim::test
