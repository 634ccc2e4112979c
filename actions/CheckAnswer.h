// What a check's answer puts in the memo and whether it brings a confirmation to save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LibraryFunctions.h"
#include "pk_Kalmoro.h"

namespace kalmoro {

// The memo's name lines start with these, both ten characters wide so that in the memo's
// fixed-pitch font the names start in one column.
inline constexpr std::string_view kImiePrefix = "Imię:     ";
inline constexpr std::string_view kNazwiskoPrefix = "Nazwisko: ";

struct CheckAnswer {
    std::vector<std::string> memoLines;
    // The confirmation to save; empty when there is none to save.
    std::string_view confirmation;
};

// Reads only within the record and the 5120-byte buffer, whatever the library claims:
// a longer length counts as 5120.
CheckAnswer readCheckAnswer(const TWynikSprawdzenia& wynik,
                            const char (&potwierdzenie)[KALMORO_CONFIRMATION_MAX],
                            std::uint16_t dlugosc);

}  // namespace kalmoro
