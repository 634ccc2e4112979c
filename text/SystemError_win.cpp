#include "SystemError.h"

#include <windows.h>

#include "WideText_win.h"

namespace kalmoro {

std::string systemReason(unsigned long code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) return "Unknown error " + std::to_string(code);
    std::string reason = narrow(std::wstring_view(text, n));
    LocalFree(text);
    return withoutTrailingStops(std::move(reason));
}

}  // namespace kalmoro
