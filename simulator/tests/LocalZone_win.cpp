#include <cstdlib>
#include <ctime>

#include "LocalZone.h"

namespace simtest {

void LocalZone::set(const char* tz)
{
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
}

}  // namespace simtest
