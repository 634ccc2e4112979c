#include <cstdlib>
#include <ctime>

#include "LocalZone.h"

namespace simtest {

void LocalZone::set(const char* tz)
{
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace simtest
