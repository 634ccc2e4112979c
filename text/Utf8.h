// UTF-8 text one character at a time, for the conversions that work that way. The
// standard library's codecvt for it is deprecated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalmoro {

struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;  // 0: the text does not start with a well-formed character
};

// The character at the start of a non-empty text. Overlong forms, surrogates and code
// points beyond U+10FFFF are not well-formed.
Utf8Char firstUtf8Char(std::string_view text);

// The character at `at`, moving `at` past it; a byte that starts no well-formed character
// gives U+FFFD and one step, so one odd byte never loses the rest of the text.
char32_t takeUtf8Char(std::string_view text, std::size_t& at);

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void appendUtf8(std::string& text, char32_t code);

// UTF-8 as UTF-16LE, without a byte-order mark; bytes that are no UTF-8 become U+FFFD.
std::string utf16le(std::string_view utf8);

}  // namespace kalmoro
