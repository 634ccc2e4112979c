#include "ProgramRun.h"

#include <cstdlib>
#include <pugixml.hpp>
#include <sys/wait.h>

namespace kalmoro::scenarios::test {

int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments)
{
    const std::string command = "cd '" + folder.string() + "' && '" + program.string() + "' " +
                                arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void setEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

const bool kReadsXml = true;

std::optional<SuiteCounts> readSuite(const std::string& junit)
{
    pugi::xml_document doc;
    if (!doc.load_string(junit.c_str())) return std::nullopt;
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    return SuiteCounts{suite.attribute("tests").as_ullong(), suite.attribute("failures").as_int()};
}

}  // namespace kalmoro::scenarios::test
