// The runner's own file naming, on both systems alike.
#include "ActionError.h"
#include "Files.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

// A name nothing in the folder has yet, taken at once, so that no other run or file can
// have it between the choice and the save.
std::string reserveFileName(const std::string& dir, const std::string& stem)
{
    for (int n = 1; n <= 100000; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        if (createNewFile(kalmoro::pathInFolder(dir, name))) return name;
    }
    throw kalmoro::ActionError("No free file name for " + stem + " in " + dir);
}

}  // namespace

std::string confirmationStem(const std::string& account, const std::string& text)
{
    std::string stem = account + "_";
    for (char c : text.substr(0, 64)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        stem += ok ? c : '_';
    }
    return stem;
}



ReservedName::ReservedName(const std::string& dir, const std::string& stem)
{
    try {
        name_ = reserveFileName(dir, stem);
        path_ = kalmoro::pathInFolder(dir, name_);
    } catch (const kalmoro::ActionError& e) {
        error_ = e.what();
    }
}

ReservedName::~ReservedName()
{
    if (!kept_ && !path_.empty()) removeFile(path_);
}

}  // namespace kalmoro::scenarios
