/*
 * Takes a snapshot of process and thread settings on construction: the current folder, the
 * standard handles, the C locale and the floating-point control state. Each call of changes()
 * reads them again, describes every difference from the snapshot in words and sets the saved value
 * back. The snapshot itself stays as it was, so a later call is still measured against the moment
 * of construction.
 */
#include <windows.h>

#include <clocale>
#include <cstdio>

#include "FloatState.h"
#include "HostState.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

std::wstring currentFolder()
{
    wchar_t buffer[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buffer);
    // Zero means failure, and a number not below the buffer's size is the size needed, with no
    // path copied; both give an empty string.
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string hex(unsigned value)
{
    char text[16];
    // Pads to four digits: 639 becomes 0x027F.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

struct HostState::Impl {
    std::wstring folder;
    HANDLE handles[3] = {};
    std::string locale;
    FloatState floats;
};

HostState::HostState() : impl_(new Impl)
{
    impl_->folder = currentFolder();
    for (int i = 0; i < 3; ++i) impl_->handles[i] = GetStdHandle(kStandard[i]);
    // Copied into a string at once, since a later setlocale may overwrite the text returned.
    impl_->locale = std::setlocale(LC_ALL, nullptr);
    impl_->floats = floatState();
}

HostState::~HostState() { delete impl_; }

std::vector<std::string> HostState::changes()
{
    std::vector<std::string> out;
    const std::wstring folder = currentFolder();
    if (folder != impl_->folder) {
        out.push_back("the current folder, from " + kalmoro::narrow(impl_->folder) + " to " + kalmoro::narrow(folder));
        SetCurrentDirectoryW(impl_->folder.c_str());
    }
    static const char* const names[] = {"standard input", "standard output", "standard error"};
    for (int i = 0; i < 3; ++i) {
        if (GetStdHandle(kStandard[i]) == impl_->handles[i]) continue;
        out.push_back(std::string("the ") + names[i] + " handle");
        SetStdHandle(kStandard[i], impl_->handles[i]);
    }
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    if (locale != impl_->locale) {
        out.push_back("the C locale, from " + impl_->locale + " to " + locale);
        std::setlocale(LC_ALL, impl_->locale.c_str());
    }
    const FloatState floats = floatState();
    if (floats.mxcsr != impl_->floats.mxcsr)
        out.push_back("MXCSR, from " + hex(impl_->floats.mxcsr) + " to " + hex(floats.mxcsr));
    if (floats.x87Control != impl_->floats.x87Control)
        out.push_back("the x87 control word, from " + hex(impl_->floats.x87Control) + " to " + hex(floats.x87Control));
    // One call sets both registers, so it waits until both are compared.
    if (floats.mxcsr != impl_->floats.mxcsr || floats.x87Control != impl_->floats.x87Control)
        setFloatState(impl_->floats);
    return out;
}

}  // namespace kalmoro::scenarios
