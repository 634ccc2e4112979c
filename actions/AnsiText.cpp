/*
 * Measures the text in a fixed field, then leaves decoding to fromAnsi.
 */
#include "AnsiText.h"

#include <cstring>

namespace kalmoro {

std::string fromAnsiField(const char* field, std::size_t fieldSize)
{
    // The search stops at fieldSize, since a full field has no NUL.
    const void* nul = std::memchr(field, '\0', fieldSize);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : fieldSize;
    return fromAnsi(std::string_view(field, length));
}

}  // namespace kalmoro
