/*
 * Reads stderr's state and, through wide strings, the environment from the C runtime.
 */
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "System.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {

// _isatty promises only a nonzero value for a character device, not 1.
bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::optional<std::string> environmentVariable(const std::string& name)
{
    const wchar_t* value = _wgetenv(kalmoro::widen(name).c_str());
    if (value == nullptr) return std::nullopt;
    return kalmoro::narrow(value);
}

}  // namespace kalmoro::scenarios
