// The stand-in's answers by PESEL, one row per number, in the order the README lists them.
// The README, the zips' README.txt and the tests read their lists from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kalmoro::sim {

// UkrIsolated: the UKR note, then the service's home-isolation note (IZOLACJA DOMOWA).
enum class Note { None, Dn, Ukr, UkrIsolated, FullBuffer };

struct Case {
    std::string_view pesel;
    std::uint8_t status;
    std::string_view imie = {};  // UTF-8; empty: the answer has no patient
    std::string_view nazwisko = {};
    // The confirmation's status_cwu; absent: no confirmation comes.
    std::optional<int> statusCwu = std::nullopt;
    Note note = Note::None;
    // True for the NFZ test environment's published numbers; false for the stand-in's own.
    bool service = true;
    // Names the stand-in made up for a published number (no answer of it is public).
    bool ownNames = false;
    // Names repeated to this many characters; 0: as written.
    std::size_t namesLength = 0;
    // Names with no NUL and a document length of 65535: a library that misbehaves.
    bool misbehaves = false;
    std::string_view readme = {};   // the README's description
    std::string_view package = {};  // the zips' README.txt description, Polish / English
};

// The service's own wording of the home-isolation note, before its date (DD-MM-YYYY, the
// day 14 days after the check, in Polish time).
inline constexpr std::string_view kIsolationText = "Pacjent podlega izolacji domowej do dnia ";
inline constexpr int kIsolationDays = 14;

// The service's own wording of the UKR note, without a full stop.
inline constexpr std::string_view kUkrText =
    "Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 marca "
    "2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium tego "
    "państwa";

// The made-up numbers' month 99 exists in no real PESEL.
inline constexpr std::array kCases{
    Case{.pesel = "79060804378", .status = 1, .imie = "ImięTAK", .nazwisko = "NazwiskoTAK",
         .statusCwu = 1, .readme = "1 insured", .package = "ubezpieczony / insured"},
    Case{.pesel = "19323197971", .status = 1, .imie = "ImięTAK", .nazwisko = "NazwiskoTAK",
         .statusCwu = 1, .note = Note::Dn, .readme = "1 insured",
         .package = "ubezpieczony, DN / insured, marked DN"},
    Case{.pesel = "03070665355", .status = 1, .imie = "ImięUKR", .nazwisko = "NazwiskoUKR",
         .statusCwu = 1, .note = Note::Ukr, .readme = "1 insured",
         .package = "ubezpieczony, UKR / insured under the 2022 act, code UKR"},
    Case{.pesel = "20220178293", .status = 1, .imie = "ImięUKR", .nazwisko = "NazwiskoUKR",
         .statusCwu = 1, .note = Note::Ukr, .ownNames = true, .readme = "1 insured (a child)",
         .package = "ubezpieczone dziecko, UKR / a child insured under the 2022 act, code UKR"},
    Case{.pesel = "00262656829", .status = 1, .imie = "ImięUKR", .nazwisko = "NazwiskoUKR",
         .statusCwu = 1, .note = Note::Ukr, .ownNames = true, .readme = "1 insured (an adult)",
         .package = "ubezpieczony dorosły, UKR / an adult insured under the 2022 act, code UKR"},
    Case{.pesel = "02082642235", .status = 1, .imie = "ImięUKR", .nazwisko = "NazwiskoUKR",
         .statusCwu = 1, .note = Note::UkrIsolated, .readme = "1 insured",
         .package = "ubezpieczony, UKR, izolacja domowa / insured under the 2022 act, code UKR, home isolation"},
    Case{.pesel = "55021562501", .status = 2, .imie = "ImięNIE", .nazwisko = "NazwiskoNIE",
         .statusCwu = 1, .readme = "2 not insured", .package = "nieubezpieczony / not insured"},
    Case{.pesel = "01010153201", .status = 0, .statusCwu = 0, .readme = "0 not in the register",
         .package = "brak w CWU / not in the register"},
    Case{.pesel = "00060958187", .status = 0, .statusCwu = -1, .readme = "0 (PESEL cancelled)",
         .package = "PESEL anulowany / PESEL cancelled"},
    Case{.pesel = "50323199945", .status = 3, .statusCwu = std::nullopt,
         .readme = "3 error: daily query limit exceeded",
         .package = "błąd: limit zapytań / error: daily query limit"},
    Case{.pesel = "50323199952", .status = 3, .statusCwu = std::nullopt,
         .readme = "3 error: administrative block",
         .package = "błąd: blokada / error: administrative block"},
    Case{.pesel = "50323199983", .status = 3, .statusCwu = std::nullopt,
         .readme = "3 error: temporarily locked after too many checks",
         .package = "błąd: czasowa blokada / error: temporarily locked after too many checks"},
    Case{.pesel = "99999900001", .status = 1, .imie = "ZażółćGęśląJaźń",
         .nazwisko = "ŁękaŚwierczŹdźbłoĆmaŻółtaĄĘŃÓ", .statusCwu = 1, .service = false,
         .namesLength = 255,
         .readme = "insured, first name and surname of 255 characters with Polish letters",
         .package = "ubezpieczony, długie nazwisko / insured, 255-character names"},
    Case{.pesel = "99999900002", .status = 1, .imie = "ImięTAK", .nazwisko = "NazwiskoTAK",
         .statusCwu = 1, .note = Note::FullBuffer, .service = false,
         .readme = "insured, with a confirmation of exactly 5120 bytes",
         .package = "ubezpieczony, potwierdzenie 5120 B / insured, 5120-byte confirmation"},
    Case{.pesel = "99999900003", .status = 2, .imie = "ImięNIE", .nazwisko = "NazwiskoNIE",
         .statusCwu = std::nullopt, .service = false, .readme = "not insured, with no confirmation",
         .package = "nieubezpieczony, bez potwierdzenia / not insured, no confirmation"},
    Case{.pesel = "99999900004", .status = 4, .statusCwu = 0, .service = false,
         .readme = "status 4, a code the tester does not know, with a confirmation",
         .package = "status 4 / status 4, with a confirmation"},
    Case{.pesel = "99999900005", .status = 3, .statusCwu = 0, .service = false,
         .readme = "error, yet with a confirmation length above 0",
         .package = "błąd z potwierdzeniem / error, yet with a confirmation length"},
    Case{.pesel = "99999900009", .status = 1, .imie = "ImięBezKońca",
         .nazwisko = "NazwiskoBezKońca", .statusCwu = 1, .service = false, .namesLength = 256,
         .misbehaves = true,
         .readme = "misbehaves: insured, names with no terminating NUL, confirmation length 65535",
         .package = "błędna odpowiedź biblioteki / a misbehaving answer"},
};

constexpr const Case* findCase(std::string_view pesel)
{
    for (const Case& c : kCases)
        if (c.pesel == pesel) return &c;
    return nullptr;
}

}  // namespace kalmoro::sim
