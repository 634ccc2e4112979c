// The stand-in's answers by PESEL, one row per number, in the order the README lists them.
// The README, the zips' README.txt and the tests read their lists from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum class Note { None, Dn, Ukr, FullBuffer };

struct Case {
    std::string_view pesel;
    std::uint8_t status;
    std::string_view imie;  // UTF-8; empty: the answer has no patient
    std::string_view nazwisko;
    // The confirmation's status_cwu; absent: no confirmation comes.
    std::optional<int> statusCwu;
    Note note = Note::None;
    // True for the NFZ test environment's published numbers; false for the stand-in's own.
    bool service = true;
    // Names the stand-in made up for a published number (no answer of it is public).
    bool ownNames = false;
    // Names repeated to this many characters; 0: as written.
    std::size_t namesLength = 0;
    // Names with no NUL and a document length of 65535: a library that misbehaves.
    bool misbehaves = false;
    std::string_view readme;   // the README's description
    std::string_view package;  // the zips' README.txt description, Polish / English
};

// The service's own wording of the UKR note, without a full stop.
inline constexpr std::string_view kUkrText =
    "Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 marca "
    "2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium tego "
    "państwa";

// The made-up numbers' month 99 exists in no real PESEL.
inline constexpr std::array kCases{
    Case{"79060804378", 1, "ImięTAK", "NazwiskoTAK", 1, Note::None, true, false, 0, false,
         "1 insured", "ubezpieczony / insured"},
    Case{"19323197971", 1, "ImięTAK", "NazwiskoTAK", 1, Note::Dn, true, false, 0, false,
         "1 insured", "ubezpieczony, DN / insured, marked DN"},
    Case{"03070665355", 1, "ImięUKR", "NazwiskoUKR", 1, Note::Ukr, true, false, 0, false,
         "1 insured", "ubezpieczony, UKR / insured under the 2022 act, code UKR"},
    Case{"20220178293", 1, "ImięUKR", "NazwiskoUKR", 1, Note::Ukr, true, true, 0, false,
         "1 insured (a child)", "ubezpieczone dziecko, UKR / a child insured under the 2022 act, code UKR"},
    Case{"00262656829", 1, "ImięUKR", "NazwiskoUKR", 1, Note::Ukr, true, true, 0, false,
         "1 insured (an adult)", "ubezpieczony dorosły, UKR / an adult insured under the 2022 act, code UKR"},
    Case{"55021562501", 2, "ImięNIE", "NazwiskoNIE", 1, Note::None, true, false, 0, false,
         "2 not insured", "nieubezpieczony / not insured"},
    Case{"01010153201", 0, "", "", 0, Note::None, true, false, 0, false,
         "0 not in the register", "brak w CWU / not in the register"},
    Case{"00060958187", 0, "", "", -1, Note::None, true, false, 0, false,
         "0 (PESEL cancelled)", "PESEL anulowany / PESEL cancelled"},
    Case{"50323199945", 3, "", "", std::nullopt, Note::None, true, false, 0, false,
         "3 error: daily query limit exceeded", "błąd: limit zapytań / error: daily query limit"},
    Case{"50323199952", 3, "", "", std::nullopt, Note::None, true, false, 0, false,
         "3 error: administrative block", "błąd: blokada / error: administrative block"},
    Case{"50323199983", 3, "", "", std::nullopt, Note::None, true, false, 0, false,
         "3 error: temporarily locked after too many checks",
         "błąd: czasowa blokada / error: temporarily locked after too many checks"},
    Case{"99999900001", 1, "ZażółćGęśląJaźń", "ŁękaŚwierczŹdźbłoĆmaŻółtaĄĘŃÓ", 1, Note::None,
         false, false, 255, false,
         "insured, first name and surname of 255 characters with Polish letters",
         "ubezpieczony, długie nazwisko / insured, 255-character names"},
    Case{"99999900002", 1, "ImięTAK", "NazwiskoTAK", 1, Note::FullBuffer, false, false, 0, false,
         "insured, with a confirmation of exactly 5120 bytes",
         "ubezpieczony, potwierdzenie 5120 B / insured, 5120-byte confirmation"},
    Case{"99999900003", 2, "ImięNIE", "NazwiskoNIE", std::nullopt, Note::None, false, false, 0,
         false, "not insured, with no confirmation",
         "nieubezpieczony, bez potwierdzenia / not insured, no confirmation"},
    Case{"99999900004", 4, "", "", 0, Note::None, false, false, 0, false,
         "status 4, a code the tester does not know, with a confirmation",
         "status 4 / status 4, with a confirmation"},
    Case{"99999900005", 3, "", "", 0, Note::None, false, false, 0, false,
         "error, yet with a confirmation length above 0",
         "błąd z potwierdzeniem / error, yet with a confirmation length"},
    Case{"99999900009", 1, "ImięBezKońca", "NazwiskoBezKońca", 1, Note::None, false, false, 256,
         true, "misbehaves: insured, names with no terminating NUL, confirmation length 65535",
         "błędna odpowiedź biblioteki / a misbehaving answer"},
};

constexpr const Case* findCase(std::string_view pesel)
{
    for (const Case& c : kCases)
        if (c.pesel == pesel) return &c;
    return nullptr;
}

}  // namespace sim
