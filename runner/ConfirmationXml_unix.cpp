/*
 * Reads a confirmation with expat and returns its status texts, PESEL and notes, or a text saying
 * why it was refused. parseConfirmation feeds the bytes in chunks, and expat calls the handlers,
 * which share one Reading through the user data pointer. onStart pushes a Place for each element
 * and onEnd pops it, so onText knows from the top of that stack which field the text belongs to.
 * The verdict is drawn up only after parsing has ended.
 */
#include <expat.h>

#include <memory>
#include <new>
#include <vector>

#include "ConfirmationXml.h"

namespace kalmoro::scenarios {
namespace {

static_assert(sizeof(XML_Char) == 1, "expat is built to hand over UTF-8");

// Splits expat's "uri<sep>local<sep>prefix" names. No XML 1.0 document can hold U+0001, even
// as a reference, so it never occurs inside a namespace name.
constexpr char kSeparator = '\x01';

// The views point into the string expat passed to the handler, so they must not be kept after it
// returns.
struct Name {
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
};

// With | for the separator, "u|a|p" gives uri u, local a and prefix p, "u|a" leaves the prefix
// empty, and a bare "a" is a local name in no namespace.
Name split(std::string_view name)
{
    Name n;
    const auto first = name.find(kSeparator);
    if (first == std::string_view::npos) {
        n.local = name;
        return n;
    }
    n.uri = name.substr(0, first);
    n.local = name.substr(first + 1);
    const auto second = n.local.find(kSeparator);
    if (second != std::string_view::npos) {
        n.prefix = n.local.substr(second + 1);
        n.local = n.local.substr(0, second);
    }
    return n;
}

// Where an element stands in the document, as far as the confirmation's reader cares.
enum class Place { Root, StatusCwu, Pesel, Patient, StatusUbezp, Notes, Note, Elsewhere };

// A name counts only under its listed parent: numer_pesel inside pacjent is Elsewhere. No step
// starts from Elsewhere, so everything below an unknown element stays there too.
Place placeOf(Place parent, std::string_view local)
{
    struct Step {
        Place parent;
        std::string_view local;
        Place place;
    };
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

struct Reading {
    XML_Parser parser = nullptr;
    ConfirmationContent content;
    // One entry per element now open, the innermost last.
    std::vector<Place> open;
    bool rootSeen = false;
    // Kept aside instead of stopping the parser, so a document that is also malformed further on
    // is reported as malformed.
    std::string rootFault;
    // Set by the start tag, so an empty element counts as present.
    bool haveStatus = false;
    bool havePesel = false;
    std::string refusal;  // why the reading was stopped before expat's own verdict
};

// Expat counts lines from 1 but columns from 0, hence the + 1.
std::string where(XML_Parser parser)
{
    return " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + " column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

void stop(Reading& r, std::string why)
{
    // The first reason stays, should another handler still stop the reading afterwards.
    if (r.refusal.empty()) r.refusal = std::move(why);
    XML_StopParser(r.parser, XML_FALSE);
}

// No exception may unwind through expat's C frames.
template <typename F>
void guarded(void* data, F&& f)
{
    Reading& r = *static_cast<Reading*>(data);
    try {
        f(r);
    } catch (const std::bad_alloc&) {
        stop(r, "out of memory while reading the document");
    }
}

// Expat passes names and values alternately, ended by a null pointer. An attribute in a namespace
// arrives under its joined name and so does not match a bare one.
const char* attribute(const XML_Char** attributes, std::string_view name)
{
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

void XMLCALL onStart(void* data, const XML_Char* qualified, const XML_Char** attributes)
{
    guarded(data, [&](Reading& r) {
        const Name name = split(qualified);
        const bool inNs = name.uri == kStatusCwuNamespace;
        Place place = Place::Elsewhere;
        if (!r.rootSeen) {
            r.rootSeen = true;
            if (name.local == "status_cwu_odp" && inNs) {
                place = Place::Root;
            } else {
                const std::string shown = name.prefix.empty()
                                              ? std::string(name.local)
                                              : std::string(name.prefix) + ":" + std::string(name.local);
                r.rootFault = "root is " + shown + " in namespace \"" + std::string(name.uri) +
                              "\", not status_cwu_odp in the status_cwu v5 namespace";
            }
        } else if (inNs && !r.open.empty()) {
            place = placeOf(r.open.back(), name.local);
        }
        // Pushed for ignored elements as well, because onEnd pops once for each end tag.
        r.open.push_back(place);
        if (place == Place::StatusCwu) r.haveStatus = true;
        if (place == Place::Pesel) r.havePesel = true;
        const char* value = nullptr;
        // Of the ozn_rec values only "DN" becomes a note, while every kod of an informacja does;
        // both land in one list in document order.
        if (place == Place::StatusUbezp && (value = attribute(attributes, "ozn_rec")) &&
            std::string_view(value) == "DN")
            r.content.notes.emplace_back("DN");
        if (place == Place::Note && (value = attribute(attributes, "kod")))
            r.content.notes.emplace_back(value);
    });
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    guarded(data, [](Reading& r) { r.open.pop_back(); });
}

void XMLCALL onText(void* data, const XML_Char* text, int length)
{
    guarded(data, [&](Reading& r) {
        if (r.open.empty()) return;
        std::string* field = nullptr;
        switch (r.open.back()) {
        case Place::StatusCwu: field = &r.content.statusCwu; break;
        case Place::Pesel: field = &r.content.pesel; break;
        case Place::StatusUbezp: field = &r.content.statusUbezp; break;
        default: return;
        }
        // Expat may deliver one text in several pieces, so each is appended; assigning would keep
        // just the last.
        field->append(text, static_cast<std::size_t>(length));
    });
}

// The Windows reader prohibits document type declarations; one declared here could also
// define entities that reader would never know.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    guarded(data, [](Reading& r) {
        stop(r, "not well-formed XML: document type declaration, which is not allowed," +
                    where(r.parser));
    });
}

}  // namespace

std::optional<ConfirmationContent> parseConfirmation(std::string_view bytes, std::string& fault)
{
    // The bytes keep their FF FE: expat reads the encoding from it.
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kSeparator), &XML_ParserFree);
    if (!parser) {
        fault = "the XML reader cannot be started";
        return std::nullopt;
    }
    Reading r;
    r.parser = parser.get();
    XML_SetUserData(parser.get(), &r);
    // Without this expat leaves out the prefix, which the root's fault text shows.
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);

    // XML_Parse takes an int length; a chunk boundary may fall anywhere, even inside a character.
    constexpr std::size_t kChunk = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    // The body runs at least once, so empty input still gets a final call and expat's own error.
    // 2.5 MiB takes three calls, and only the last, of 0.5 MiB, is marked final.
    do {
        const std::string_view chunk = bytes.substr(0, kChunk);
        bytes.remove_prefix(chunk.size());
        status = XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), bytes.empty());
    } while (status == XML_STATUS_OK && !bytes.empty());

    // Looked at before the status, because a stopped parser also returns an error, and expat's
    // text for it would only say that parsing was aborted.
    if (!r.refusal.empty()) {
        fault = r.refusal;
        return std::nullopt;
    }
    if (status != XML_STATUS_OK) {
        fault = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                where(parser.get());
        return std::nullopt;
    }
    if (!r.rootFault.empty()) {
        fault = r.rootFault;
        return std::nullopt;
    }
    // When both are missing, status_cwu is the one named.
    if (!r.haveStatus || !r.havePesel) {
        fault = r.haveStatus ? "no numer_pesel" : "no status_cwu";
        return std::nullopt;
    }
    return std::move(r.content);
}

}  // namespace kalmoro::scenarios
