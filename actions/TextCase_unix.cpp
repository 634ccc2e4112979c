#include "TextCase.h"

#include <locale.h>
#include <wctype.h>

namespace kalmoro {

char32_t lowerCase(char32_t code)
{
    // glibc's wchar_t is UTF-32; a fixed UTF-8 locale gives every user the same case
    // rules, Polish letters included.
    static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return code;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), utf8));
}

}  // namespace kalmoro
