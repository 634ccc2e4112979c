#include "Printable.h"

#include <cstdio>

#include "Utf8.h"

namespace kalmoro {

std::string printable(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // The limit counts output bytes and is checked only between characters, so the result can
        // run over it. With limit 3, "ab", a line feed and "cd" give ab\n and then the ellipsis.
        if (out.size() >= limit) {
            out += "…";
            break;
        }
        const Utf8Char c = firstUtf8Char(text.substr(at));
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        char escaped[16] = {};
        // Only this one byte is skipped, so decoding resumes at the very next one.
        if (c.length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
            ++at;
            continue;
        }
        const char32_t code = c.code;
        // The backslash is doubled below so that a typed \n stays distinct from a real line feed.
        if (code == '\n') out += "\\n";
        else if (code == '\r') out += "\\r";
        else if (code == '\t') out += "\\t";
        else if (code == '\\') out += "\\\\";
        else if (code < 0x20 || code == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(code));
            out += escaped;
        } else if ((code >= 0x80 && code < 0xA0) || code == 0x2028 || code == 0x2029 ||
                   (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) {
            // C1 controls, line separators and direction overrides: each can rearrange a terminal's line.
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(code));
            out += escaped;
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

std::string lineSafe(std::string_view text)
{
    // printable() without its cut, a backslash at a time: every other character it escapes is
    // one that could end the line, move the cursor or reorder what follows.
    std::string out;
    for (;;) {
        const auto slash = text.find('\\');
        out += printable(text.substr(0, slash), std::string::npos);
        if (slash == std::string_view::npos) return out;
        out += '\\';
        text.remove_prefix(slash + 1);
    }
}

}  // namespace kalmoro
