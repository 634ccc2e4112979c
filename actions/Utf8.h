// Splitting UTF-8 text into characters, for the conversions that go one character at
// a time. The standard library has no such decoder that is not deprecated.
#pragma once

#include <cstddef>
#include <string_view>

namespace kalmoro {

struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0;  // 0: the text does not start with a well-formed character
};

// The character at the start of a non-empty text. Overlong forms, surrogates and code
// points beyond U+10FFFF are not well-formed.
Utf8Char firstUtf8Char(std::string_view text);

}  // namespace kalmoro
