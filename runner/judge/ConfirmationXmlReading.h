// What the confirmation's reader makes of the elements and text each system's parser hands
// it (expat on Linux, XmlLite on Windows): which element paths mean what, and every message
// but the parser's own, written once for both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConfirmationXml.h"

namespace kalmoro::scenarios {

class ConfirmationReading {
public:
    // The value of an attribute in no namespace, by its name; nullopt when the element has none.
    using Attribute = std::function<std::optional<std::string>(std::string_view name)>;

    // An element opens: its local name, its namespace, and its prefix as written (for a
    // wrong root's message). Names and values are UTF-8.
    void start(std::string_view local, std::string_view uri, std::string_view prefix, const Attribute& attribute);
    void end();
    void text(std::string_view utf8);

    // Set once the document is known to be one no conforming reader takes, though the
    // parser let it pass; the parser may stop then.
    const std::string& refusal() const { return refusal_; }
    void refuse(std::string why);

    // The verdict once the parser has read to the end without a fault of its own.
    std::optional<ConfirmationContent> result(std::string& fault);

private:
    enum class Place { Root, StatusCwu, Pesel, Patient, StatusUbezp, Notes, Note, Elsewhere };
    static Place placeOf(Place parent, std::string_view local);

    ConfirmationContent content_;
    std::vector<Place> open_;
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    bool haveStatus_ = false;
    bool havePesel_ = false;
    std::string rootFault_;
    std::string refusal_;
};

// The start of every message about a document the parser itself refused.
inline constexpr char kNotWellFormed[] = "not well-formed XML: ";

}  // namespace kalmoro::scenarios
