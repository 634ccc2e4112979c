#include <windows.h>

#include <climits>

#include "Ansi.h"

namespace kalmoro::sim {

// Through UTF-16, the way an ANSI program's texts reach the code page: the system's best fit,
// then its default character.
std::string toAnsi(std::string_view utf8)
{
    if (utf8.empty() || utf8.size() > INT_MAX / 2) return {};
    const int inLength = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    if (wideLength <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, wide.data(), wideLength);

    const int outLength =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0) return {};
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

}  // namespace kalmoro::sim
