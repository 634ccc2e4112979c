#include <pugixml.hpp>

#include "ConfirmationXml.h"

namespace kalmoro::scenarios {
namespace {

std::string_view localName(std::string_view qualified)
{
    const auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The namespace an element's prefix is bound to, looking up through its ancestors.
std::string namespaceOf(pugi::xml_node node)
{
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node n = node; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
    return {};
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local)
{
    for (pugi::xml_node n : parent.children())
        if (n.type() == pugi::node_element && localName(n.name()) == local &&
            namespaceOf(n) == kStatusCwuNamespace)
            return n;
    return {};
}

}  // namespace

std::optional<ConfirmationContent> parseConfirmation(std::string_view bytes, std::string& fault)
{
    bytes.remove_prefix(2);  // pugixml is told the encoding
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration,
                        pugi::encoding_utf16_le);
    if (!parsed) {
        fault = std::string("not well-formed XML: ") + parsed.description() + " at byte " +
                std::to_string(2 + 2 * parsed.offset);
        return std::nullopt;
    }
    const pugi::xml_node root = doc.document_element();
    if (localName(root.name()) != "status_cwu_odp" || namespaceOf(root) != kStatusCwuNamespace) {
        fault = "root is " + std::string(root.name()) + " in namespace \"" + namespaceOf(root) +
                "\", not status_cwu_odp in the status_cwu v5 namespace";
        return std::nullopt;
    }
    const pugi::xml_node status = child(root, "status_cwu");
    const pugi::xml_node pesel = child(root, "numer_pesel");
    if (!status || !pesel) {
        fault = status ? "no numer_pesel" : "no status_cwu";
        return std::nullopt;
    }
    ConfirmationContent content;
    content.statusCwu = status.text().get();
    content.pesel = pesel.text().get();
    const pugi::xml_node patient = child(root, "pacjent");
    if (std::string_view(child(patient, "status_ubezp").attribute("ozn_rec").value()) == "DN")
        content.notes.emplace_back("DN");
    for (pugi::xml_node n : child(patient, "informacje_dodatkowe").children())
        if (localName(n.name()) == "informacja") content.notes.emplace_back(n.attribute("kod").value());
    return content;
}

}  // namespace kalmoro::scenarios
