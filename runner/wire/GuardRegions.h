// The worker's guarded buffers and arguments by name, as a crash report and an answer name
// them to the runner.
#pragma once

#include <cstdint>

namespace kalmoro::scenarios {

enum class Region : std::uint8_t {
    None,
    Record,        // the 513-byte TWynikSprawdzenia
    Confirmation,  // the 5120-byte buffer
    Length,        // Dlugosc, 2 bytes
    Error,         // Blad, 256 bytes
    Login,
    Haslo,
    Identyfikator,
    Pesel,
};
inline constexpr int kRegions = 9;
inline constexpr bool isArgument(Region r) { return r >= Region::Login; }

// The buffers in the order an answer's `writtenBefore` lists them.
inline constexpr Region kBuffers[4] = {Region::Record, Region::Confirmation, Region::Length, Region::Error};

// Where a faulting address lies against a region.
enum class Place : std::uint8_t { Before, Inside, After };

struct GuardHit {
    Region region = Region::None;
    Place place = Place::Inside;
    std::uint32_t distance = 0;  // bytes before the start, or past the end
};

// What a call wrote to a region where no fault stopped it, read back after the call: in a
// guard page the library had unprotected (and perhaps protected again), or into an
// argument's read-only page.
struct GuardWrites {
    std::uint32_t before = 0;  // the furthest byte written before the start, counted from it
    bool into = false;         // an argument's bytes changed
    std::uint32_t past = 0;    // the furthest byte written past the end, counted from it
    bool any() const { return before > 0 || into || past > 0; }
};

}  // namespace kalmoro::scenarios
