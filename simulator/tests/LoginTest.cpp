/*
 * Logs in with right, wrong, expired and out-of-range parameters and compares the answers with a
 * table. A success is proved by what follows it: a check must find the patient insured, and its
 * confirmation must name the expected provider. A refusal must carry the right text and leave no
 * session. The other tests chain logins and logouts, where the latest call decides which session
 * is in force, if any.
 */
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

#include "SimulatorCalls.h"

namespace kalmoro::sim::test {
namespace {

// The last three are all failed logins and differ only in the error text that expectedError gives
// for them.
enum class Outcome { LoggedIn, Expired, BadBranch, Refused };

// The swiad block of the session's documents: id_swiad, id_ow, id_operatora.
struct Provider {
    std::string idSwiad, idOw, idOperatora;
};

// One login attempt and its expected answer. Refused rows leave provider empty, since the test
// reads it only after a success.
struct LoginCase {
    const char* name;
    std::string user;
    std::string password;
    std::string identifier;
    std::int32_t branch;
    bool doctor;
    Outcome outcome;
    Provider provider{};  // when logged in
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

// Who asked, as the session's confirmations say.
::testing::AssertionResult answersAs(const Provider& p)
{
    // The block is sought as one piece, so a changed order, an extra element or white space
    // between the tags counts as a mismatch.
    const std::string block = "<ns2:swiad><ns2:id_swiad>" + p.idSwiad + "</ns2:id_swiad><ns2:id_ow>" +
                              p.idOw + "</ns2:id_ow><ns2:id_operatora>" + p.idOperatora +
                              "</ns2:id_operatora></ns2:swiad>";
    // Makes a check of its own, so it needs a live session; without one it fails like a wrong
    // provider.
    if (documentHas(check("79060804378"), block)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no " << block;
}

std::string expectedError(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Expired:
        return cp1250("Hasło operatora wygasło. Wymagana jest zmiana hasła.");
    case Outcome::BadBranch:
        return cp1250("Nieprawidłowy numer oddziału NFZ.");
    // Stands for Refused. LoggedIn would land here too, but the test returns before asking for its
    // text.
    default:
        return cp1250("Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe.");
    }
}

// SimulatorTest is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class LoginTable : public SimulatorTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTable, AnswersAsTheAccountTableSays)
{
    const LoginCase& c = GetParam();
    const LoginReply reply = login(c.user, c.password, c.identifier, c.branch, c.doctor);
    if (c.outcome == Outcome::LoggedIn) {
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(check("79060804378").record.Status, KALMORO_UBEZPIECZONY);
        EXPECT_TRUE(answersAs(c.provider));
        return;
    }
    EXPECT_FALSE(reply.ok);
    // login() fills the error field with 'X' beforehand, so a text without its terminating NUL
    // shows up here.
    EXPECT_TRUE(reply.errorTerminated);
    EXPECT_EQ(reply.error, expectedError(c.outcome));
    EXPECT_EQ(check("79060804378").record.Status, KALMORO_BLAD) << "no session after a refusal";
}

// Login and password match exactly, including case, length and trailing blanks. TEST also needs
// the identifier, branch and doctor flag to agree, while TEST1 and LEKARZ1 take any identifier and
// either flag, but only branch 15. An _EXP login is reported as expired only when everything else
// is right; otherwise it is refused like an unknown one. The branch is judged first: 16 is in
// range, so TEST1 there is merely refused, while 0, 17 and both INT32 limits give the branch error
// even for the unknown login NIKT.
const LoginCase kLoginCases[] = {
    {"ProviderWithIdentifier", "TEST", kPassword, "123456789", 1, false, Outcome::LoggedIn,
     {"TEST3", "01", "3"}},
    {"DoctorWithIdentifier", "TEST", kPassword, "lekarz09", 9, true, Outcome::LoggedIn,
     {"TEST9", "09", "7"}},
    {"Test1AnyIdentifier", "TEST1", kPassword, "cokolwiek", 15, false, Outcome::LoggedIn,
     {"TEST15", "15", "5"}},
    {"Test1EmptyIdentifier", "TEST1", kPassword, "", 15, false, Outcome::LoggedIn,
     {"TEST15", "15", "5"}},
    {"Test1Ticked", "TEST1", kPassword, "", 15, true, Outcome::LoggedIn, {"TEST15", "15", "5"}},
    {"Lekarz1AnyIdentifier", "LEKARZ1", kPassword, "\xFF\x01", 15, true, Outcome::LoggedIn,
     {"TEST15", "15", "6"}},
    {"Lekarz1Unticked", "LEKARZ1", kPassword, "", 15, false, Outcome::LoggedIn,
     {"TEST15", "15", "6"}},

    {"WrongLastPasswordCharacter", "TEST", "qwerty!@$", "123456789", 1, false, Outcome::Refused},
    {"PasswordPrefix", "TEST", "qwerty!@", "123456789", 1, false, Outcome::Refused},
    {"PasswordWithExtraCharacter", "TEST", "qwerty!@##", "123456789", 1, false, Outcome::Refused},
    {"PasswordTwice", "TEST", "qwerty!@#qwerty!@#", "123456789", 1, false, Outcome::Refused},
    {"EmptyPassword", "TEST", "", "123456789", 1, false, Outcome::Refused},
    {"PasswordOtherCase", "TEST", "QWERTY!@#", "123456789", 1, false, Outcome::Refused},
    {"LoginOtherCase", "test", kPassword, "123456789", 1, false, Outcome::Refused},
    {"LoginWithTrailingBlank", "TEST ", kPassword, "123456789", 1, false, Outcome::Refused},
    {"UnknownLogin", "ADMIN", kPassword, "123456789", 1, false, Outcome::Refused},
    {"EmptyEverything", "", "", "", 1, false, Outcome::Refused},
    {"IdentifierOtherCase", "TEST", kPassword, "LEKARZ09", 9, true, Outcome::Refused},
    {"IdentifierMissing", "TEST", kPassword, "", 1, false, Outcome::Refused},
    {"IdentifierOfTheOtherBranch", "TEST", kPassword, "lekarz09", 1, false, Outcome::Refused},
    {"ProviderTickedAsDoctor", "TEST", kPassword, "123456789", 1, true, Outcome::Refused},
    {"DoctorUnticked", "TEST", kPassword, "lekarz09", 9, false, Outcome::Refused},
    {"Lekarz1ElsewhereThan15", "LEKARZ1", kPassword, "", 9, true, Outcome::Refused},
    {"OtherBranchInRange", "TEST1", kPassword, "", 16, false, Outcome::Refused},
    {"BytesThatAreNoText", "\x81\x83\x98\xFF", "\xFF\xFE\x80", "\x9D\xC0", 5, false,
     Outcome::Refused},
    {"SuffixAlone", "_EXP", kPassword, "", 15, false, Outcome::Refused},
    {"ExpiredAccountWrongPassword", "TEST1_EXP", "qwerty", "", 15, false, Outcome::Refused},
    {"ExpiredAccountWrongBranch", "TEST1_EXP", kPassword, "", 14, false, Outcome::Refused},

    {"ExpiredProvider", "TEST_EXP", kPassword, "123456789", 1, false, Outcome::Expired},
    {"ExpiredDoctor", "TEST_EXP", kPassword, "lekarz09", 9, true, Outcome::Expired},
    {"ExpiredTest1", "TEST1_EXP", kPassword, "", 15, false, Outcome::Expired},
    {"ExpiredLekarz1", "LEKARZ1_EXP", kPassword, "x", 15, true, Outcome::Expired},
    {"ExpiredTest1Ticked", "TEST1_EXP", kPassword, "", 15, true, Outcome::Expired},
    {"ExpiredLekarz1Unticked", "LEKARZ1_EXP", kPassword, "", 15, false, Outcome::Expired},

    {"BranchZero", "TEST", kPassword, "123456789", 0, false, Outcome::BadBranch},
    {"BranchSeventeen", "TEST1", kPassword, "", 17, false, Outcome::BadBranch},
    {"BranchNegative", "TEST", kPassword, "123456789", -1, false, Outcome::BadBranch},
    {"BranchLowest", "NIKT", "", "", INT32_MIN, false, Outcome::BadBranch},
    {"BranchHighest", "NIKT", "", "", INT32_MAX, true, Outcome::BadBranch},
};

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Simulator, LoginTable, ::testing::ValuesIn(kLoginCases),
                         [](const auto& info) { return std::string(info.param.name); });

using SimulatorLogin = SimulatorTest;

TEST_F(SimulatorLogin, ErrorTextsAreCp1250Bytes)
{
    const LoginReply reply = login("TEST_EXP", kPassword, "123456789", 1, false);
    // Spelled out in bytes, so that the text does not depend on the cp1250() helper the table
    // uses; B3 is ł in that code page. The last literal is split because the a after \xB3 would be
    // read as another hex digit.
    EXPECT_EQ(reply.error, "Has\xB3o operatora wygas\xB3o. Wymagana jest zmiana has\xB3" "a.");
}

TEST_F(SimulatorLogin, SecondLoginReplacesTheSession)
{
    ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    // No logout comes first: a login on top of a live session takes its place, and later
    // confirmations name the new provider.
    ASSERT_TRUE(login("LEKARZ1", kPassword, "nieistotny", 15, true).ok);
    EXPECT_TRUE(answersAs({"TEST15", "15", "6"}));
    ASSERT_TRUE(login("TEST", kPassword, "lekarz09", 9, true).ok);
    EXPECT_TRUE(answersAs({"TEST9", "09", "7"}));
}

TEST_F(SimulatorLogin, FailedLoginEndsThePreviousSession)
{
    ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    // Only the password is wrong, yet the session opened just before must not survive the attempt.
    ASSERT_FALSE(login("TEST", "zle", "123456789", 1, false).ok);
    const CheckReply reply = check("79060804378");
    EXPECT_EQ(reply.record.Status, KALMORO_BLAD);
    EXPECT_EQ(reply.length, 0);
}

TEST_F(SimulatorLogin, LogoutEndsTheSession)
{
    ASSERT_TRUE(login("TEST1", kPassword, "", 15, false).ok);
    Kalmoro_Logout();
    EXPECT_EQ(check("79060804378").record.Status, KALMORO_BLAD);
    // A logout with no session must do nothing that hinders the next login.
    Kalmoro_Logout();
    ASSERT_TRUE(login("TEST1", kPassword, "", 15, false).ok);
    EXPECT_EQ(check("79060804378").record.Status, KALMORO_UBEZPIECZONY);
}

}  // namespace
}  // namespace kalmoro::sim::test
