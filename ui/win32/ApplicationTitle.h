// The program's title, from the running executable's own file name: it captions the
// boxes and the taskbar button.
#pragma once

#include <string>

std::wstring applicationTitle();
