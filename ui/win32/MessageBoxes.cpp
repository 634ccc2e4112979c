#include "MessageBoxes.h"

#include "ApplicationTitle.h"

namespace {

// MB_OK alone shows no icon; the box is modal to its owner, which is disabled meanwhile.
void show(HWND owner, const std::wstring& text, UINT icon)
{
    const std::wstring title = applicationTitle();
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | icon);
}

}  // namespace

void ModalMessageBoxes::message(HWND owner, const std::wstring& text) { show(owner, text, 0); }

void ModalMessageBoxes::error(HWND owner, const std::wstring& text)
{
    show(owner, text, MB_ICONERROR);
}
