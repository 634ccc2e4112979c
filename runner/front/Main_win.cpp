#include <windows.h>

#include <string>
#include <vector>

#include "Program.h"
#include "WideText_win.h"

int wmain(int argc, wchar_t** argv)
{
    // The table holds Polish letters in UTF-8; the console shows them so.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> utf8;
    for (int i = 0; i < argc; ++i) utf8.push_back(kalmoro::narrow(argv[i]));
    std::vector<const char*> pointers;
    for (const std::string& a : utf8) pointers.push_back(a.c_str());
    return kalmoro::scenarios::runProgram(argc, pointers.data());
}
