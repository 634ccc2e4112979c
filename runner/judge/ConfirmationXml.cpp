/*
 * Turns the bytes of a saved confirmation into its content, or into one message saying why they
 * cannot be taken. Two byte-level checks come first, then the system's parser runs and reports
 * each element and piece of text to a ConfirmationReading. That object keeps one place per open
 * element on a stack and collects what the known places hold. Its start, end and text must be
 * called in document order, and result only after the parser has finished.
 */
#include "ConfirmationXml.h"

#include "ConfirmationXmlReading.h"

namespace kalmoro::scenarios {

std::optional<ConfirmationContent> readConfirmation(std::string_view bytes, std::string& fault)
{
    // An empty or one-byte file fails here too. The bytes FF FE 41 pass this check and fail the
    // next, since three is odd.
    if (!bytes.starts_with("\xFF\xFE")) {
        fault = "does not start with FF FE";
        return std::nullopt;
    }
    if (bytes.size() % 2 != 0) {
        fault = "odd number of UTF-16 bytes";
        return std::nullopt;
    }
    return parseConfirmation(bytes, fault);
}

ConfirmationReading::Place ConfirmationReading::placeOf(Place parent, std::string_view local)
{
    struct Step {
        Place parent;
        std::string_view local;
        Place place;
    };
    // No row has Elsewhere as parent, so whatever lies below an unknown element is unknown too. A
    // status_ubezp directly under the root is also Elsewhere, because only the pair with pacjent
    // is listed.
    static constexpr Step steps[] = {
        {Place::Root, "status_cwu", Place::StatusCwu},
        {Place::Root, "numer_pesel", Place::Pesel},
        {Place::Root, "pacjent", Place::Patient},
        {Place::Patient, "status_ubezp", Place::StatusUbezp},
        {Place::Patient, "informacje_dodatkowe", Place::Notes},
        {Place::Notes, "informacja", Place::Note},
    };
    for (const Step& s : steps)
        if (s.parent == parent && s.local == local) return s.place;
    return Place::Elsewhere;
}

void ConfirmationReading::refuse(std::string why)
{
    // The first reason stands, so a later refusal cannot hide the one that stopped the reading.
    if (refusal_.empty()) refusal_ = std::move(why);
}

void ConfirmationReading::start(std::string_view local, std::string_view uri, std::string_view prefix,
                                const Attribute& attribute)
{
    // Wine's XmlLite lets a second element outside the root pass; a recipient's parser would not.
    if (rootClosed_) refuse(std::string(kNotWellFormed) + "a second root element");
    const bool inNs = uri == kStatusCwuNamespace;
    Place place = Place::Elsewhere;
    if (!rootSeen_) {
        rootSeen_ = true;
        if (local == "status_cwu_odp" && inNs) {
            place = Place::Root;
        } else {
            const std::string shown =
                prefix.empty() ? std::string(local) : std::string(prefix) + ":" + std::string(local);
            // Kept apart from refusal_ so that parsing goes on: a document that also proves
            // malformed further down is reported as malformed.
            rootFault_ = "root is " + shown + " in namespace \"" + std::string(uri) +
                         "\", not status_cwu_odp in the status_cwu v5 namespace";
        }
    } else if (inNs && !open_.empty()) {
        place = placeOf(open_.back(), local);
    }
    // Unknown elements are pushed as well, because end() pops one place for each closing tag
    // whatever its name.
    open_.push_back(place);
    if (place == Place::StatusCwu) haveStatus_ = true;
    if (place == Place::Pesel) havePesel_ = true;
    if (place == Place::StatusUbezp && attribute("ozn_rec") == "DN") content_.notes.emplace_back("DN");
    if (place == Place::Note)
        if (auto kod = attribute("kod")) content_.notes.push_back(std::move(*kod));
}

void ConfirmationReading::end()
{
    if (open_.empty()) return;
    open_.pop_back();
    if (open_.empty()) rootClosed_ = true;
}

void ConfirmationReading::text(std::string_view utf8)
{
    if (open_.empty()) {
        // Blanks between the declaration, the root and the end are allowed; nothing else is.
        if (utf8.find_first_not_of(" \t\r\n") != std::string_view::npos)
            refuse(std::string(kNotWellFormed) + "text outside the root element");
        return;
    }
    std::string* field = nullptr;
    switch (open_.back()) {
    case Place::StatusCwu: field = &content_.statusCwu; break;
    case Place::Pesel: field = &content_.pesel; break;
    case Place::StatusUbezp: field = &content_.statusUbezp; break;
    default: return;
    }
    // Appended, not assigned, since a parser may deliver one text in pieces: "850" and then "101"
    // must give "850101".
    field->append(utf8);
}

std::optional<ConfirmationContent> ConfirmationReading::result(std::string& fault)
{
    // Faults of the document as a whole come before those of its content. The have flags tell a
    // missing element from an empty one, so an empty numer_pesel passes here. The content is moved
    // out, so a second call would not find it again.
    if (!refusal_.empty()) fault = refusal_;
    else if (!rootSeen_) fault = std::string(kNotWellFormed) + "no root element";
    else if (!open_.empty()) fault = std::string(kNotWellFormed) + "the root element is not closed";
    else if (!rootFault_.empty()) fault = rootFault_;
    else if (!haveStatus_) fault = "no status_cwu";
    else if (!havePesel_) fault = "no numer_pesel";
    else return std::move(content_);
    return std::nullopt;
}

}  // namespace kalmoro::scenarios
