// The home-isolation note's date: 14 days after the check, as the Polish calendar has it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "MovableClock.h"
#include "Utf8.h"
#include "pk_Kalmoro.h"

namespace kalmoro::sim::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

std::string isolatedPatientsDocument()
{
    auto record = std::make_unique<TWynikSprawdzenia>();
    auto buffer = std::make_unique<char[]>(KALMORO_CONFIRMATION_MAX);
    std::uint16_t length = 0;
    Kalmoro_Sprawdz("02082642235", record.get(), buffer.get(), &length);
    return std::string(buffer.get(), length);
}

TEST(Simulator, IsolationNoteIsDatedFourteenPolishDaysAfterTheCheck)
{
    const struct {
        const char* name;
        system_clock::time_point when;  // UTC
        const char* until;
    } cases[] = {
        {"winter morning", sys_days{December / 15 / 2026} + 9h, "29-12-2026"},
        // 23:30 UTC is already the next day in Poland, in winter (+1) and in summer (+2).
        {"winter, after Polish midnight", sys_days{December / 15 / 2026} + 23h + 30min, "30-12-2026"},
        {"summer, after Polish midnight", sys_days{June / 30 / 2026} + 22h + 30min, "15-07-2026"},
        // Across the spring change of clocks (29 March): calendar days, not hours; and the
        // end of a year.
        {"into summer time", sys_days{March / 20 / 2026} + 23h + 30min, "04-04-2026"},
        {"into summer time, late evening", sys_days{March / 20 / 2026} + 22h + 30min, "03-04-2026"},
        {"into the next year", sys_days{December / 25 / 2026} + 12h, "08-01-2027"},
    };
    for (const auto& c : cases) {
        setClock(c.when);
        Kalmoro_Create();
        char blad[KALMORO_TEXT_FIELD];
        ASSERT_NE(Kalmoro_Login("TEST", "qwerty!@#", "123456789", 1, 0, blad), 0) << c.name;
        const std::string document = isolatedPatientsDocument();
        Kalmoro_Destroy();

        const std::string note = utf16le(std::string("<ns2:informacja kod=\"IZOLACJA DOMOWA\" poziom=\"O\" "
                                                     "wartosc=\"Pacjent podlega izolacji domowej do dnia ") +
                                         c.until + "\"/>");
        EXPECT_NE(document.find(note), std::string::npos) << c.name;
        EXPECT_LT(document.find(utf16le("kod=\"UKR\"")), document.find(note)) << c.name << ": UKR first";
    }
}

}  // namespace
}  // namespace kalmoro::sim::test
