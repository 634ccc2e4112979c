// The five functions as the tester calls them, with what they filled read back within bounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "TestText.h"
#include "pk_Kalmoro.h"

namespace kalmoro::sim::test {

// Each test gets a freshly created library and leaves it destroyed.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { Kalmoro_Create(); }
    void TearDown() override { Kalmoro_Destroy(); }
};

// The bytes of a field up to its NUL, or all of them when it has none.
std::string fieldText(const char* field, std::size_t size);

struct LoginReply {
    bool ok = false;
    std::string error;  // CP1250, up to the NUL
    bool errorTerminated = false;
};

LoginReply login(const std::string& user, const std::string& password,
                 const std::string& identifier, std::int32_t branch, bool doctor);

inline constexpr char kPassword[] = "qwerty!@#";

struct CheckReply {
    TWynikSprawdzenia record;
    char buffer[KALMORO_CONFIRMATION_MAX];
    std::uint16_t length;

    std::string imie() const { return utf8FromCp1250(fieldText(record.Imie, sizeof record.Imie)); }
    std::string nazwisko() const
    {
        return utf8FromCp1250(fieldText(record.Nazwisko, sizeof record.Nazwisko));
    }
    // Never past the buffer, whatever length the library claims.
    std::string document() const
    {
        return std::string(buffer, length < sizeof buffer ? length : sizeof buffer);
    }
};

// Record, buffer and length arrive filled with garbage, as from an uncleared local.
CheckReply check(const std::string& pesel);

// Whether the confirmation holds this UTF-8 text, as UTF-16LE. The document's shape is fixed,
// so a whole element stands for its value; the parsing tests check the shape itself.
bool documentHas(const CheckReply& reply, std::string_view utf8);

}  // namespace kalmoro::sim::test
