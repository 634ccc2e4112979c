/*
 * Windows version: an empty value makes _putenv_s remove TZ.
 */
#include <cstdlib>
#include <ctime>

#include "LocalZone.h"

namespace kalmoro::sim::test {

void LocalZone::set(const char* tz)
{
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
}

}  // namespace kalmoro::sim::test
