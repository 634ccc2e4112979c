/*
 * Converts test text between UTF-8, CP1250 and UTF-16LE with the system's iconv. The three named
 * functions only choose the encodings; convert does the work in one call and throws rather than
 * return part of a text.
 */
#include <iconv.h>

#include <stdexcept>

#include "TestText.h"

namespace kalmoro::sim::test {
namespace {

std::string convert(std::string_view text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv module");
    std::string in(text);
    // Four bytes per input byte cover the widest growth here: the CP1250 euro sign, one byte,
    // becomes three in UTF-8.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible");
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string cp1250(std::string_view utf8) { return convert(utf8, "CP1250", "UTF-8"); }
std::string utf8FromCp1250(std::string_view text) { return convert(text, "UTF-8", "CP1250"); }
std::string utf16le(std::string_view utf8) { return convert(utf8, "UTF-16LE", "UTF-8"); }

}  // namespace kalmoro::sim::test
