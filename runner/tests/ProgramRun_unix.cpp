#include "ProgramRun.h"

#include <dlfcn.h>
#include <expat.h>
#include <sys/wait.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace kalmoro::scenarios::test {

int runInFolder(const std::filesystem::path& folder, const std::filesystem::path& program,
                const std::string& arguments)
{
    const std::string command = "cd '" + folder.string() + "' && '" + program.string() + "' " +
                                arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path foreignLibrary()
{
    Dl_info info{};
    ::dladdr(reinterpret_cast<void*>(&::XML_ParserCreate), &info);
    return info.dli_fname ? info.dli_fname : "";
}

void setEnvironment(const std::string& name, const std::string& value)
{
    ::setenv(name.c_str(), value.c_str(), 1);
}

const bool kReadsXml = true;

namespace {

struct SuiteReading {
    int depth = 0;
    bool seen = false;
    SuiteCounts counts;
};

template <typename N>
void number(const char* text, N& out)
{
    const std::string_view t(text);
    std::from_chars(t.data(), t.data() + t.size(), out);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    SuiteReading& r = *static_cast<SuiteReading*>(data);
    if (r.depth++ != 1 || r.seen || std::string_view(name) != "testsuite") return;
    r.seen = true;
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::string_view(a[0]) == "tests") number(a[1], r.counts.tests);
        if (std::string_view(a[0]) == "failures") number(a[1], r.counts.failures);
    }
}

void XMLCALL onEnd(void* data, const XML_Char*) { --static_cast<SuiteReading*>(data)->depth; }

}  // namespace

std::optional<SuiteCounts> readSuite(const std::string& junit)
{
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) return std::nullopt;
    SuiteReading r;
    XML_SetUserData(parser.get(), &r);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    if (XML_Parse(parser.get(), junit.data(), static_cast<int>(junit.size()), XML_TRUE) != XML_STATUS_OK)
        return std::nullopt;
    return r.counts;
}

}  // namespace kalmoro::scenarios::test
