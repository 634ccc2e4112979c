#include "WindowTexts.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace kalmoro {

std::string applicationTitle(std::string_view executableFileName)
{
    const std::string_view name = executableFileName.substr(0, executableFileName.find('.'));

    // Polish letters in a file name lower-case too, so the conversion goes through wide
    // characters of a fixed UTF-8 locale rather than bytes.
    static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const locale_t previous = uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
    std::string title;
    std::mbstate_t in{};
    std::mbstate_t out{};
    bool first = true;
    for (std::size_t i = 0; i < name.size();) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, name.data() + i, name.size() - i, &in);
        if (n == 0 || n > name.size() - i) {  // NUL, or not UTF-8: keep the byte as it is
            title += name[i++];
            in = {};
            first = false;
            continue;
        }
        if (!first) wc = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc)));
        char buf[MB_LEN_MAX];
        const std::size_t m = std::wcrtomb(buf, wc, &out);
        if (m == static_cast<std::size_t>(-1))
            title.append(name.data() + i, n);
        else
            title.append(buf, m);
        i += n;
        first = false;
    }
    uselocale(previous);
    return title;
}

std::string errorBoxText(std::string text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace kalmoro
