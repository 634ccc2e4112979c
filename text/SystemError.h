// The system's own words for why a file operation failed.
#pragma once

#include <string>
#include <string_view>

#include "ActionError.h"

namespace kalmoro {

// The system's description of an error code (errno on Linux, GetLastError() on
// Windows), as UTF-8, without its trailing blanks, line breaks and full stops.
std::string systemReason(unsigned long code);

// A reason without the trailing blanks, line breaks and full stops the system may end
// it with.
std::string withoutTrailingStops(std::string reason);

// "<what> "<path>". <the system's reason>", as in "Cannot create file "...". ...".
ActionError fileError(std::string_view what, const std::string& path, unsigned long code);

}  // namespace kalmoro
