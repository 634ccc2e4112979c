/*
 * Turns a reply's bytes into a pugixml tree. A length of zero or beyond the buffer is refused
 * before the parser reads anything, and a failure carries that length or the parser's message and
 * offset.
 */
#include "Document.h"

namespace kalmoro::sim::test {

::testing::AssertionResult parseDocument(const CheckReply& reply, pugi::xml_document& doc)
{
    if (reply.length == 0 || reply.length > sizeof reply.buffer)
        return ::testing::AssertionFailure() << "length " << reply.length;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(reply.buffer, reply.length, pugi::parse_default | pugi::parse_declaration,
                        pugi::encoding_utf16_le);
    if (!parsed) return ::testing::AssertionFailure() << parsed.description() << " at " << parsed.offset;
    return ::testing::AssertionSuccess();
}

}  // namespace kalmoro::sim::test
