// The entitlement library's five functions and the record one of them fills.
// The library keeps its own single state between Kalmoro_Create and Kalmoro_Destroy.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KALMORO_CALL __stdcall
#else
#define KALMORO_CALL
#endif

// The library's one-byte boolean; nonzero means true.
using KalmoroBool = std::uint8_t;

// Status codes of a check.
enum : std::uint8_t {
    KALMORO_BRAK_W_CWU = 0,       // no such patient in the central register
    KALMORO_UBEZPIECZONY = 1,     // insured
    KALMORO_NIEUBEZPIECZONY = 2,  // not insured
    KALMORO_BLAD = 3,             // an error occurred
};

inline constexpr std::size_t KALMORO_TEXT_FIELD = 256;        // Imie, Nazwisko, login error
inline constexpr std::size_t KALMORO_CONFIRMATION_MAX = 5120;  // confirmation buffer

#pragma pack(push, 1)
struct TWynikSprawdzenia {
    std::uint8_t Status;
    char Imie[KALMORO_TEXT_FIELD];
    char Nazwisko[KALMORO_TEXT_FIELD];
};
#pragma pack(pop)

static_assert(sizeof(TWynikSprawdzenia) == 513);
static_assert(offsetof(TWynikSprawdzenia, Status) == 0);
static_assert(offsetof(TWynikSprawdzenia, Imie) == 1);
static_assert(offsetof(TWynikSprawdzenia, Nazwisko) == 257);
static_assert(sizeof(KalmoroBool) == 1);

// Texts are NUL-terminated CP1250 (standing in for the Windows ANSI code page).
extern "C" {
void KALMORO_CALL Kalmoro_Create();
void KALMORO_CALL Kalmoro_Destroy();
// Blad: a 256-byte buffer, filled with the reason when the result is false.
KalmoroBool KALMORO_CALL Kalmoro_Login(const char* Login, const char* Haslo,
                                       const char* Identyfikator, std::int32_t Oddzial,
                                       KalmoroBool Lekarz, char* Blad);
void KALMORO_CALL Kalmoro_Logout();
// Potwierdzenie: a 5120-byte buffer; Dlugosc: how many of its bytes hold the confirmation.
void KALMORO_CALL Kalmoro_Sprawdz(const char* Pesel, TWynikSprawdzenia* Wynik,
                                  char* Potwierdzenie, std::uint16_t* Dlugosc);
}
