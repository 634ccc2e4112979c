#include "XmlText.h"

#include <cstdio>

#include "Utf8.h"

namespace kalmoro {

std::string escapeXml(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = takeUtf8Char(utf8, i);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        default: break;
        }
        // Tab, line feed and carriage return as references, so that a parser's newline and
        // attribute normalisation gives them back unchanged. The other C0 controls and
        // U+FFFE/U+FFFF are not XML 1.0 characters at all, not even as references.
        // DEL and the C1 controls are allowed but invisible: written as references.
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x7F && c <= 0x9F)) {
            char ref[16] = {};
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
            out += ref;
        } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace kalmoro
