/*
 * Spells bytes as hex, high half first.
 */
#include "FileDigest.h"

namespace kalmoro::scenarios {

std::string lowercaseHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A negative char would index outside the table; 0xAF gives "af".
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

}  // namespace kalmoro::scenarios
