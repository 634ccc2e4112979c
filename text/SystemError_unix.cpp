#include "SystemError.h"

#include <system_error>

namespace kalmoro {

std::string systemReason(unsigned long code)
{
    return withoutTrailingStops(std::system_category().message(static_cast<int>(code)));
}

}  // namespace kalmoro
