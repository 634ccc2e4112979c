/*
 * POSIX version: setenv's final 1 overwrites an existing TZ before tzset rereads it.
 */
#include <cstdlib>
#include <ctime>

#include "LocalZone.h"

namespace kalmoro::sim::test {

void LocalZone::set(const char* tz)
{
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace kalmoro::sim::test
