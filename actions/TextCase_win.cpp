#include "TextCase.h"

#include <windows.h>

namespace kalmoro {

char32_t lowerCase(char32_t code)
{
    // The invariant locale gives every user the same case rules, Polish letters included.
    wchar_t in[2];
    int units = 1;
    if (code > 0xFFFF) {
        in[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        units = 2;
    } else {
        in[0] = static_cast<wchar_t>(code);
    }
    wchar_t out[2];
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, in, units, out, units) != units)
        return code;
    if (units == 1) return out[0];
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(out[1]) - 0xDC00);
}

}  // namespace kalmoro
