#include "ProgramRun.h"

#include <windows.h>

#include <cstdlib>

namespace kalmoro::scenarios::test {

int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments)
{
    // cmd.exe drops the outer quotes of a line that starts with one.
    const std::string command = "cd /d \"" + folder.string() + "\" && \"" + program.string() +
                                ".exe\" " + arguments + " >out.txt 2>err.txt";
    return std::system(("\"" + command + "\"").c_str());
}

std::filesystem::path foreignLibrary()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), path, MAX_PATH);
    return path;
}

void setEnvironment(const std::string& name, const std::string& value)
{
    _putenv_s(name.c_str(), value.c_str());
}

const bool kReadsXml = false;

std::optional<SuiteCounts> readSuite(const std::string&) { return std::nullopt; }

}  // namespace kalmoro::scenarios::test
