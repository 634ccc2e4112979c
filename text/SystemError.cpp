#include "SystemError.h"

namespace kalmoro {

std::string withoutTrailingStops(std::string reason)
{
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t' ||
                               reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == '.'))
        reason.pop_back();
    return reason;
}

ActionError fileError(std::string_view what, const std::string& path, unsigned long code)
{
    return ActionError(std::string(what) + " \"" + path + "\". " + systemReason(code));
}

}  // namespace kalmoro
