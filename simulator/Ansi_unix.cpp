#include "Ansi.h"

#include <iconv.h>

#include <cerrno>

namespace kalmoro::sim {
namespace {

// Stands in when glibc lacks the CP1250 module: keeps ASCII and marks every other
// character, so a text keeps its length in characters.
std::string asciiOnly(std::string_view utf8)
{
    std::string out;
    for (unsigned char c : utf8) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            out += '?';
    }
    return out;
}

}  // namespace

std::string toAnsi(std::string_view utf8)
{
    iconv_t cd = iconv_open("CP1250", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return asciiOnly(utf8);

    std::string in(utf8);
    std::string out(in.size(), '\0');  // CP1250 never needs more bytes than UTF-8
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A character CP1250 cannot hold: skip it whole and mark its place.
        std::size_t skip = 1;
        while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) ++skip;
        inPtr += skip;
        inLeft -= skip;
        if (outLeft == 0) break;
        *outPtr++ = '?';
        --outLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace kalmoro::sim
