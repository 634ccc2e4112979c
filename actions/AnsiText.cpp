#include "AnsiText.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <stdexcept>
#include <string.h>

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

// Grows the output without leaving a copy of a secret in freed memory.
void grow(std::string& out, std::size_t used)
{
    std::string bigger(out.size() * 2 + 16, '\0');
    std::memcpy(bigger.data(), out.data(), used);
    wipe(out);
    out.swap(bigger);
}

// Runs iconv over the whole input; onBadByte decides what an unconvertible byte becomes.
template <typename OnBadByte>
std::string convert(iconv_t cd, std::string_view in, std::size_t expected, OnBadByte onBadByte)
{
    std::string out(expected + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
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
        // EILSEQ or EINVAL: one odd byte never loses the rest of the text.
        const std::string replacement = onBadByte(static_cast<unsigned char>(*inPtr));
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        ++inPtr;
        --inLeft;
    }
    out.resize(used);
    return out;
}

}  // namespace

std::string toAnsi(std::string_view utf8)
{
    Iconv cd((std::string(kAnsi) + "//TRANSLIT").c_str(), "UTF-8");
    FixedCtype fixed;
    return convert(cd.get(), utf8, utf8.size(), [](unsigned char) { return std::string("?"); });
}

std::string fromAnsi(std::string_view ansi)
{
    Iconv cd("UTF-8", kAnsi);
    return convert(cd.get(), ansi, ansi.size() * 3, [](unsigned char byte) {
        // Only 0x81, 0x83, 0x88, 0x90 and 0x98 get here; each becomes U+0081 and so on.
        if (byte < 0x80) return std::string(1, static_cast<char>(byte));
        return std::string{static_cast<char>(0xC0 | (byte >> 6)),
                           static_cast<char>(0x80 | (byte & 0x3F))};
    });
}

std::string fromAnsiField(const char* field, std::size_t fieldSize)
{
    return fromAnsi(std::string_view(field, strnlen(field, fieldSize)));
}

void wipe(std::string& secret) noexcept
{
    explicit_bzero(secret.data(), secret.size());
}

}  // namespace kalmoro
