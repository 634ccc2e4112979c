#include "XmlWriter.h"

#include <cstdint>

#include "Utf8.h"
#include "XmlText.h"

namespace kalmoro::sim {
namespace {

void appendUnit(std::string& out, std::uint16_t unit)
{
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

std::string utf16le(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = takeUtf8Char(utf8, i);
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

}  // namespace kalmoro::sim
