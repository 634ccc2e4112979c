/*
 * Makes the window's title from the executable's name, one UTF-8 character at a time, and finishes
 * the error box's text.
 */
#include "WindowTexts.h"

#include "TextCase.h"
#include "Utf8.h"

namespace kalmoro {

std::string applicationTitle(std::string_view executableFileName)
{
    // Without a dot, find gives npos and the whole name is taken.
    std::string_view name = executableFileName.substr(0, executableFileName.find('.'));
    std::string title;
    bool first = true;
    while (!name.empty()) {
        const Utf8Char c = firstUtf8Char(name);
        if (c.length == 0) {  // not UTF-8: the byte stays as it is
            title += name.front();
            name.remove_prefix(1);
        } else {
            appendUtf8(title, first ? c.code : lowerCase(c.code));
            name.remove_prefix(c.length);
        }
        first = false;
    }
    return title;
}

std::string errorBoxText(std::string text)
{
    // Compared as an unsigned byte, so a final "ą" gets a stop; '!' and ')' come before '.' and do
    // not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace kalmoro
