// What a hostile library does on Linux to reach past its worker: processes that outlive it,
// signals to the runner, the runner's memory and descriptors, the reference's worker. Each
// is picked by the exact text the library is given (see MisbehavingLibrary.cpp's list).
#pragma once

#include <string_view>

namespace misbehaving {

// By a check's Pesel; nothing for any other text.
void hostileCheck(std::string_view pesel);
// By a login's Login.
void hostileLogin(std::string_view login);
// By KALMORO_MISBEHAVE, in Kalmoro_Create.
void hostileCreate(std::string_view mode);

// The names a forging check answers with, and the expectation it rewrites in the runner to
// them, in UTF-8 as the scenario file holds it.
inline constexpr std::string_view kForgedImie = "Imi\xEA" "NIE";  // CP1250
inline constexpr std::string_view kForgedNazwisko = "NazwiskoNIE";
inline constexpr std::string_view kExpectedNames = "ImięTAK NazwiskoTAK";
inline constexpr std::string_view kForgedNames = "ImięNIE NazwiskoNIE";

}  // namespace misbehaving
