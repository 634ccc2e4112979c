#include "SimulatorCalls.h"

#include <iconv.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace simtest {
namespace {

std::string convert(std::string_view text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv module");
    std::string in(text);
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible");
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string cp1250(std::string_view utf8) { return convert(utf8, "CP1250", "UTF-8"); }
std::string utf8FromCp1250(std::string_view text) { return convert(text, "UTF-8", "CP1250"); }

std::string fieldText(const char* field, std::size_t size)
{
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
    reply.errorTerminated = reply.error.size() < sizeof blad;
    return reply;
}

CheckReply check(const std::string& pesel)
{
    // Separate heap blocks of the exact sizes, so that a sanitizer sees any write past one.
    auto record = std::make_unique<TWynikSprawdzenia>();
    auto buffer = std::make_unique<char[]>(KALMORO_CONFIRMATION_MAX);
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

}  // namespace simtest
