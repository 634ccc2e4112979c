// ANSI text on Linux: CP1250 through iconv.
#include "AnsiText.h"
#include "Wipe.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <stdexcept>
#include <string.h>

#include "Utf8.h"

namespace kalmoro {
namespace {

constexpr char kAnsi[] = "CP1250";

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("No conversion from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// iconv's transliteration follows LC_CTYPE; a fixed UTF-8 locale makes the result the
// same for every user.
class FixedCtype {
public:
    FixedCtype() : previous_(uselocale(locale())) {}
    ~FixedCtype() { uselocale(previous_); }
    FixedCtype(const FixedCtype&) = delete;
    FixedCtype& operator=(const FixedCtype&) = delete;

private:
    static locale_t locale()
    {
        static const locale_t utf8 = [] {
            locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
            return l ? l : LC_GLOBAL_LOCALE;
        }();
        return utf8;
    }
    locale_t previous_;
};

// The code points of the five bytes CP1250 leaves undefined; Windows maps each to the
// other, and iconv knows neither.
bool undefinedInCp1250(char32_t code)
{
    return code == 0x81 || code == 0x83 || code == 0x88 || code == 0x90 || code == 0x98;
}

// One character through iconv; true when it gave exactly one byte. Transliteration may
// give several ("½" gives " 1/2") or none (a zero-width space), and neither is taken.
bool convertOne(iconv_t cd, std::string_view character, char& byte)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = const_cast<char*>(character.data());
    std::size_t inLeft = character.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const bool one = r != static_cast<std::size_t>(-1) && inLeft == 0 && outPtr == out + 1;
    if (one) byte = out[0];
    explicit_bzero(out, sizeof out);
    return one;
}

// Grows the output without leaving a copy of a secret in freed memory.
void grow(std::string& out, std::size_t used)
{
    std::string bigger(out.size() * 2 + 16, '\0');
    std::memcpy(bigger.data(), out.data(), used);
    wipe(out);
    out.swap(bigger);
}

}  // namespace

std::string toAnsi(std::string_view utf8)
{
    Iconv exact(kAnsi, "UTF-8");
    Iconv closest((std::string(kAnsi) + "//TRANSLIT").c_str(), "UTF-8");
    FixedCtype fixed;

    std::string ansi;
    ansi.reserve(utf8.size());  // never outgrown, so no copy of a password is left behind
    while (!utf8.empty()) {
        const Utf8Char c = firstUtf8Char(utf8);
        if (c.length == 0) {  // one odd byte never loses the rest of the text
            ansi += '?';
            utf8.remove_prefix(1);
            continue;
        }
        const std::string_view character = utf8.substr(0, c.length);
        utf8.remove_prefix(c.length);
        char byte = '?';
        if (c.code < 0x80 || undefinedInCp1250(c.code))
            byte = static_cast<char>(c.code);
        else if (!convertOne(exact.get(), character, byte))
            convertOne(closest.get(), character, byte);
        ansi += byte;
    }
    return ansi;
}

std::string fromAnsi(std::string_view ansi)
{
    Iconv iconvCd("UTF-8", kAnsi);
    const iconv_t cd = iconvCd.get();
    std::string out(ansi.size() * 3 + 16, '\0');
    char* inPtr = const_cast<char*>(ansi.data());
    std::size_t inLeft = ansi.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        used = static_cast<std::size_t>(outPtr - out.data());
        if (r != static_cast<std::size_t>(-1)) continue;
        if (err == E2BIG || out.size() - used < 8) {
            grow(out, used);
            continue;
        }
        // Only 0x81, 0x83, 0x88, 0x90 and 0x98 get here; each becomes U+0081 and so on.
        const auto byte = static_cast<unsigned char>(*inPtr);
        out[used++] = static_cast<char>(0xC0 | (byte >> 6));
        out[used++] = static_cast<char>(0x80 | (byte & 0x3F));
        ++inPtr;
        --inLeft;
    }
    out.resize(used);
    return out;
}

unsigned ansiCodePage() { return 1250; }

}  // namespace kalmoro
