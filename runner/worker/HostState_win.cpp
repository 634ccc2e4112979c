/*
 * Notes the current folder, the three standard handles and the C locale when constructed.
 * changes() compares each with its present value, adds a text for each difference and sets the
 * noted value again, leaving the snapshot as it was.
 */
#include <windows.h>

#include <clocale>
#include <cstdio>

#include "HostState.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

std::wstring currentFolder()
{
    wchar_t buffer[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buffer);
    // On success the count excludes the NUL; for a buffer too small it is the size needed, so
    // 32768 or more is no text. Failure gives an empty folder.
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

struct HostState::Impl {
    std::wstring folder;
    // Plain handle values, not duplicates: nothing here owns them, so the destructor closes none.
    HANDLE handles[3] = {};
    std::string locale;
};

HostState::HostState() : impl_(new Impl)
{
    impl_->folder = currentFolder();
    for (int i = 0; i < 3; ++i) impl_->handles[i] = GetStdHandle(kStandard[i]);
    impl_->locale = std::setlocale(LC_ALL, nullptr);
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
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    if (locale != impl_->locale) {
        out.push_back("the C locale, from " + impl_->locale + " to " + locale);
        std::setlocale(LC_ALL, impl_->locale.c_str());
    }
    return out;
}

}  // namespace kalmoro::scenarios
