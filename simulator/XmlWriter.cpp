#include "XmlWriter.h"

#include <cstdint>
#include <cstdio>

#include "Utf8.h"

namespace sim {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `i` and moves past it; a byte that starts no well-formed
// sequence gives U+FFFD and one step.
char32_t nextCharacter(std::string_view s, std::size_t& i)
{
    const kalmoro::Utf8Char c = kalmoro::firstUtf8Char(s.substr(i));
    if (c.length == 0) {
        ++i;
        return kReplacement;
    }
    i += c.length;
    return c.code;
}

void appendUnit(std::string& out, std::uint16_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

std::string escapeXml(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = nextCharacter(utf8, i);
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
            kalmoro::appendUtf8(out, kReplacement);
        } else {
            kalmoro::appendUtf8(out, c);
        }
    }
    return out;
}

std::string utf16le(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = nextCharacter(utf8, i);
        if (c < 0x10000) {
            appendUnit(out, static_cast<std::uint16_t>(c));
        } else {
            appendUnit(out, static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            appendUnit(out, static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

XmlWriter::XmlWriter(std::string_view encoding)
{
    out_ = "<?xml version=\"1.0\" encoding=\"";
    out_ += escapeXml(encoding);
    out_ += "\"?>";
}

void XmlWriter::start(std::string_view name, Attributes attributes)
{
    out_ += '<';
    out_ += name;
    for (const auto& [attribute, value] : attributes) {
        out_ += ' ';
        out_ += attribute;
        out_ += "=\"";
        out_ += escapeXml(value);
        out_ += '"';
    }
}

void XmlWriter::open(std::string_view name, Attributes attributes)
{
    start(name, attributes);
    out_ += '>';
    open_.emplace_back(name);
}

void XmlWriter::close()
{
    if (open_.empty()) return;
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
    open_.pop_back();
}

void XmlWriter::element(std::string_view name, std::string_view text, Attributes attributes)
{
    start(name, attributes);
    out_ += '>';
    out_ += escapeXml(text);
    out_ += "</";
    out_ += name;
    out_ += '>';
}

void XmlWriter::empty(std::string_view name, Attributes attributes)
{
    start(name, attributes);
    out_ += "/>";
}

}  // namespace sim
