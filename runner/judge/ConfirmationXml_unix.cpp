/*
 * Runs expat over the confirmation and passes its callbacks on to a ConfirmationReading. The
 * callbacks find their state through expat's user data, a Reading that also holds the parser so
 * that they can stop it. A stop leaves its reason in the reading, which is why the end of
 * parseConfirmation looks there before asking expat for an error. Parser and state live for one
 * call only.
 */
#include <expat.h>

#include <memory>
#include <new>

#include "ConfirmationXml.h"
#include "ConfirmationXmlReading.h"

namespace kalmoro::scenarios {
namespace {

static_assert(sizeof(XML_Char) == 1, "expat is built to hand over UTF-8");

// Splits expat's "uri<sep>local<sep>prefix" names. No XML 1.0 document can hold U+0001, even
// as a reference, so it never occurs inside a namespace name.
constexpr char kSeparator = '\x01';

struct Name {
    std::string_view uri;
    std::string_view local;
    std::string_view prefix;
};

// With | for the separator, "u|pacjent|p" gives uri "u", local "pacjent" and prefix "p". A name
// without a second separator has no prefix, and one without any is all local. The views point into
// expat's own string, so they hold only during the callback.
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

struct Reading {
    XML_Parser parser = nullptr;
    ConfirmationReading reading;
};

std::string where(XML_Parser parser)
{
    // Expat counts lines from 1 but columns from 0, hence the added one.
    return " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + " column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

void stop(Reading& r, std::string why)
{
    r.reading.refuse(std::move(why));
    // XML_FALSE makes the stop final, not a pause, so XML_Parse returns an error status. Expat may
    // still make a callback or two after this, which cannot replace the reason already kept.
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
    // ConfirmationReading knows no parser, so a refusal it raised by itself, such as a second
    // root, is turned into a stop here.
    if (!r.reading.refusal().empty()) XML_StopParser(r.parser, XML_FALSE);
}

void XMLCALL onStart(void* data, const XML_Char* qualified, const XML_Char** attributes)
{
    guarded(data, [&](Reading& r) {
        const Name name = split(qualified);
        r.reading.start(name.local, name.uri, name.prefix,
                        [&](std::string_view wanted) -> std::optional<std::string> {
                            // The array alternates names and values and ends with a null name. An
                            // attribute in a namespace carries the separator in its name, so it
                            // cannot equal the plain name wanted.
                            for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
                                if (wanted == a[0]) return std::string(a[1]);
                            return std::nullopt;
                        });
    });
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    guarded(data, [](Reading& r) { r.reading.end(); });
}

void XMLCALL onText(void* data, const XML_Char* text, int length)
{
    // Expat's text has no terminating NUL; the length alone bounds it.
    guarded(data, [&](Reading& r) { r.reading.text(std::string_view(text, static_cast<std::size_t>(length))); });
}

// The Windows reader prohibits document type declarations; one declared here could also
// define entities that reader would never know.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    guarded(data, [](Reading& r) {
        stop(r, std::string(kNotWellFormed) + "document type declaration, which is not allowed," + where(r.parser));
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
    // Without this expat leaves the prefix out of its names, and split would never find one for
    // the wrong root's message.
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);

    // XML_Parse takes an int length; a chunk boundary may fall anywhere, even inside a character.
    constexpr std::size_t kChunk = 1 << 20;
    XML_Status status = XML_STATUS_OK;
    // The loop body runs at least once, so even an empty input gets the final call that makes
    // expat check for completeness. For 2.5 MiB the calls take 1, 1 and 0.5 MiB, and only the last
    // is marked final, as bytes is shortened before it is tested.
    do {
        const std::string_view chunk = bytes.substr(0, kChunk);
        bytes.remove_prefix(chunk.size());
        status = XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), bytes.empty());
    } while (status == XML_STATUS_OK && !bytes.empty());

    // A refusal also ends in an error status, but its own message says more than expat's
    // "aborted", so it is left to result().
    if (status != XML_STATUS_OK && r.reading.refusal().empty()) {
        fault = kNotWellFormed + std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + where(parser.get());
        return std::nullopt;
    }
    return r.reading.result(fault);
}

}  // namespace kalmoro::scenarios
