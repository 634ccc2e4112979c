// Letter case by the system's rules, the same for every user.
#pragma once

namespace kalmoro {

// The lower-case form of a character, or the character itself when it has none.
char32_t lowerCase(char32_t code);

}  // namespace kalmoro
