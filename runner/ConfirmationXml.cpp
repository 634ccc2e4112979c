/*
 * Checks that the bytes start with FF FE and are even in number, then passes them, mark included,
 * to parseConfirmation for the XML.
 */
#include "ConfirmationXml.h"

namespace kalmoro::scenarios {

std::optional<ConfirmationContent> readConfirmation(std::string_view bytes, std::string& fault)
{
    if (!bytes.starts_with("\xFF\xFE")) {
        fault = "does not start with FF FE";
        return std::nullopt;
    }
    if (bytes.size() % 2 != 0) {
        fault = "odd number of UTF-16 bytes";
        return std::nullopt;
    }
    return parseConfirmation(bytes, fault);
}

}  // namespace kalmoro::scenarios
