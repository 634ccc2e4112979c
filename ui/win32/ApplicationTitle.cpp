#include "ApplicationTitle.h"

#include <filesystem>

#include "ExecutablePath.h"
#include "WideText_win.h"
#include "WindowTexts.h"

std::wstring applicationTitle()
{
    const std::wstring fileName = executablePath().filename().wstring();
    return kalmoro::widen(kalmoro::applicationTitle(kalmoro::narrow(fileName)));
}
