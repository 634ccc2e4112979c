/*
 * Appends XML to one string from left to right, with text and attribute values escaped and element
 * and attribute names written as given, and keeps a stack of open element names so that close()
 * can end the innermost.
 */
#include "XmlWriter.h"

#include "XmlText.h"

namespace kalmoro::sim {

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
    // With nothing open the text stays as it is, so a surplus close() adds no stray end tag.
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
