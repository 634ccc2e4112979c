/*
 * Asks for the title on each call and widens it to UTF-16.
 */
#include "ApplicationTitle.h"

#include "ProgramFile.h"
#include "WideText_win.h"
#include "WindowTexts.h"

std::wstring applicationTitle()
{
    return kalmoro::widen(kalmoro::applicationTitle(kalmoro::programFile().fileName));
}
