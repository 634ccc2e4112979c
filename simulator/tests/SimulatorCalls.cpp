/*
 * Wraps the library's C calls so that tests deal in C++ values. login and check fill the output
 * memory with a marker, make the call and copy the results into a reply. fieldText and documentHas
 * then take text from fixed fields and UTF-16 documents.
 */
#include "SimulatorCalls.h"

#include <cstring>
#include <memory>

namespace kalmoro::sim::test {

std::string fieldText(const char* field, std::size_t size)
{
    // The search is bounded by the field: without a NUL the whole field is returned, and nothing
    // beyond it is read.
    const void* nul = std::memchr(field, '\0', size);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : size);
}

LoginReply login(const std::string& user, const std::string& password,
                 const std::string& identifier, std::int32_t branch, bool doctor)
{
    char blad[KALMORO_TEXT_FIELD];
    std::memset(blad, 'X', sizeof blad);
    LoginReply reply;
    reply.ok = Kalmoro_Login(user.c_str(), password.c_str(), identifier.c_str(), branch,
                             doctor ? 1 : 0, blad) != 0;
    reply.error = fieldText(blad, sizeof blad);
    // A text as long as the field means that no NUL was found.
    reply.errorTerminated = reply.error.size() < sizeof blad;
    return reply;
}

CheckReply check(const std::string& pesel)
{
    // Separate heap blocks of the exact sizes, so that a sanitizer sees any write past one.
    auto record = std::make_unique<TWynikSprawdzenia>();
    auto buffer = std::make_unique<char[]>(KALMORO_CONFIRMATION_MAX);
    // Starts away from zero, so a length of 0 in a reply was written by the library.
    auto length = std::make_unique<std::uint16_t>(0xAAAA);
    std::memset(record.get(), 0xAA, sizeof *record);
    std::memset(buffer.get(), 0xAA, KALMORO_CONFIRMATION_MAX);
    Kalmoro_Sprawdz(pesel.c_str(), record.get(), buffer.get(), length.get());

    CheckReply reply;
    std::memcpy(&reply.record, record.get(), sizeof reply.record);
    std::memcpy(reply.buffer, buffer.get(), sizeof reply.buffer);
    reply.length = *length;
    return reply;
}

bool documentHas(const CheckReply& reply, std::string_view utf8)
{
    const std::string document = reply.document();
    // The search below resumes one byte after an odd match, since a proper match may overlap it.
    const std::string wanted = utf16le(utf8);
    // Only at even offsets: a match across two UTF-16 units is no match.
    for (std::size_t at = document.find(wanted); at != std::string::npos;
         at = document.find(wanted, at + 1))
        if (at % 2 == 0) return true;
    return false;
}

}  // namespace kalmoro::sim::test
