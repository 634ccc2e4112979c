#include "Service.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "Cases.h"
#include "PolishTime.h"

namespace kalmoro::sim {
namespace {

// Public test data of the simulated service, not anybody's credentials.
constexpr std::string_view kPassword = "qwerty!@#";
constexpr std::string_view kExpiredSuffix = "_EXP";

struct Account {
    std::string_view login;
    int branch;
    std::optional<bool> doctor;                  // absent: the branch asks no type of user
    std::optional<std::string_view> identifier;  // absent: any identifier is accepted
    // The swiad block of its answers: id_swiad and id_operatora (id_ow is the branch).
    std::string_view idSwiad;
    std::string_view idOperatora;
};

// The test environment answers TEST at 01 with TEST3 and 3; the other three pairs are the
// simulator's own, of the same form.
constexpr std::array kAccounts{
    Account{"TEST", 1, false, "123456789", "TEST3", "3"},
    Account{"TEST", 9, true, "lekarz09", "TEST9", "7"},
    Account{"TEST1", 15, std::nullopt, std::nullopt, "TEST15", "5"},
    Account{"LEKARZ1", 15, std::nullopt, std::nullopt, "TEST15", "6"},
};

// Time depends on the length of what was typed, never on how much of it is right.
bool passwordMatches(const char* given)
{
    volatile unsigned char difference = 0;
    std::size_t i = 0;
    for (; given[i] != '\0'; ++i) {
        const auto expected = static_cast<unsigned char>(kPassword[i % kPassword.size()]);
        difference = difference | (static_cast<unsigned char>(given[i]) ^ expected);
    }
    difference = difference | static_cast<unsigned char>(i != kPassword.size());
    return difference == 0;
}

const Account* findAccount(std::string_view login, std::string_view identifier, int branch,
                           bool doctor)
{
    for (const Account& a : kAccounts) {
        if (a.login == login && a.branch == branch && a.doctor.value_or(doctor) == doctor &&
            (!a.identifier || *a.identifier == identifier))
            return &a;
    }
    return nullptr;
}

// The pattern over and over, cut after the given number of characters.
std::string repeatedTo(std::string_view pattern, std::size_t characters)
{
    const auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(pattern[i]) & 0xC0) == 0x80;
    };
    std::string out;
    std::size_t i = 0;
    for (std::size_t count = 0; count < characters; ++count) {
        do {
            out += pattern[i];
            i = (i + 1) % pattern.size();
        } while (continuation(i));
    }
    return out;
}

constexpr std::string_view kFullBufferText =
    "Dokument symulatora wypełniony do pełnej pojemności bufora potwierdzenia: 5120 bajtów.";

// A patient in the register, with the document that says so.
Answer registered(std::uint8_t status, std::string_view imie, std::string_view nazwisko)
{
    Answer a;
    a.status = status;
    a.imie = imie;
    a.nazwisko = nazwisko;
    Confirmation c;
    c.statusCwu = 1;
    c.patient = PatientPart{status == 1, false, a.imie, a.nazwisko, {}};
    a.confirmation = std::move(c);
    return a;
}

Answer withoutPatient(std::uint8_t status, std::optional<int> statusCwu)
{
    Answer a;
    a.status = status;
    if (statusCwu) {
        a.confirmation = Confirmation{};
        a.confirmation->statusCwu = *statusCwu;
    }
    return a;
}

// Eleven digits whose check digit fits the weights 1,3,7,9,1,3,7,9,1,3.
bool peselValid(std::string_view pesel)
{
    static constexpr std::array<int, 10> kWeights{1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    if (pesel.size() != 11) return false;
    int sum = 0;
    for (std::size_t i = 0; i < pesel.size(); ++i) {
        if (pesel[i] < '0' || pesel[i] > '9') return false;
        if (i < kWeights.size()) sum += kWeights[i] * (pesel[i] - '0');
    }
    return (10 - sum % 10) % 10 == pesel[10] - '0';
}

// "DD-MM-YYYY": the Polish calendar day of `when`, `days` days on (calendar days, so a
// change of clocks in between moves nothing).
std::string polishDayAfter(std::chrono::system_clock::time_point when, int days)
{
    using namespace std::chrono;
    const sys_days today = floor<std::chrono::days>(when + minutes(polishOffsetMinutes(when)));
    const year_month_day until{today + std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(until.day()),
                  static_cast<unsigned>(until.month()), static_cast<int>(until.year()));
    return text;
}

Answer fromCase(const Case& c, std::chrono::system_clock::time_point when)
{
    if (c.imie.empty()) return withoutPatient(c.status, c.statusCwu);
    const auto name = [&](std::string_view pattern) {
        return c.namesLength == 0 ? std::string(pattern) : repeatedTo(pattern, c.namesLength);
    };
    Answer a = registered(c.status, name(c.imie), name(c.nazwisko));
    if (!c.statusCwu) {
        a.confirmation.reset();
        return a;
    }
    PatientPart& patient = *a.confirmation->patient;
    switch (c.note) {
    case Note::None: break;
    case Note::Dn: patient.markedDn = true; break;
    case Note::Ukr: patient.informacje.push_back({"UKR", "I", std::string(kUkrText)}); break;
    case Note::UkrIsolated:
        patient.informacje.push_back({"UKR", "I", std::string(kUkrText)});
        patient.informacje.push_back({"IZOLACJA DOMOWA", "O",
                                      std::string(kIsolationText) + polishDayAfter(when, kIsolationDays)});
        break;
    case Note::FullBuffer:
        patient.informacje.push_back({"SYM", "I", std::string(kFullBufferText)});
        a.confirmation->fillBuffer = true;
        break;
    }
    if (c.misbehaves) {
        a.namesUnterminated = true;
        a.claimedLength = 65535;
    }
    return a;
}

}  // namespace

LoginResult logIn(std::string_view login, const char* password, std::string_view identifier,
                  std::int32_t branch, bool doctor)
{
    if (branch < 1 || branch > 16) return {LoginOutcome::BadBranch, {}};

    // Compared before anything else is known, so that the time taken does not tell
    // whether the login exists.
    const bool passwordOk = passwordMatches(password);
    const bool expired = login.size() > kExpiredSuffix.size() && login.ends_with(kExpiredSuffix);
    const std::string_view base = expired ? login.substr(0, login.size() - kExpiredSuffix.size()) : login;
    const Account* account = findAccount(base, identifier, branch, doctor);
    if (account == nullptr || !passwordOk) return {LoginOutcome::Unknown, {}};
    if (expired) return {LoginOutcome::PasswordExpired, {}};

    Session s;
    s.provider.idSwiad = std::string(account->idSwiad);
    s.provider.idOw = (branch < 10 ? "0" : "") + std::to_string(branch);
    s.provider.idOperatora = std::string(account->idOperatora);
    return {LoginOutcome::LoggedIn, std::move(s)};
}

std::string_view loginFailureText(LoginOutcome outcome)
{
    switch (outcome) {
    case LoginOutcome::BadBranch:
        return "Nieprawidłowy numer oddziału NFZ.";
    case LoginOutcome::PasswordExpired:
        return "Hasło operatora wygasło. Wymagana jest zmiana hasła.";
    default:
        return "Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe.";
    }
}

Answer answerFor(std::string_view pesel, std::chrono::system_clock::time_point when)
{
    if (const Case* c = findCase(pesel)) return fromCase(*c, when);
    if (!peselValid(pesel)) return withoutPatient(3, std::nullopt);
    // 01010153201's answer, for every other valid number.
    return withoutPatient(0, 0);
}

}  // namespace kalmoro::sim
