/*
 * Builds the bytes both platforms' saves write, byte-order mark first.
 */
#include "ConfirmationFile.h"

namespace kalmoro {

std::string confirmationFileBytes(std::string_view confirmation)
{
    std::string bytes("\xFF\xFE", 2);
    bytes += confirmation;
    return bytes;
}

}  // namespace kalmoro
