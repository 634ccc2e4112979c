/*
 * Opens a library file and looks up its five functions by name, keeping any failure as a text in
 * fault_ instead of throwing. libraryFileFault inspects the file without loading it; the
 * constructor asks it only after a failed load, to prefer its reason over the loader's.
 */
#include "LoadedKalmoro.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "Utf8Path.h"

namespace kalmoro::scenarios {

LoadedKalmoro::LoadedKalmoro(const std::string& path)
{
    std::string reason;
    module_ = openLibrary(path, reason);
    if (module_ == nullptr) {
        // The file's own header says it plainest, where it says anything.
        const auto file = libraryFileFault(path);
        fault_ = file ? *file : "cannot load the library " + path + ": " + reason;
        return;
    }
    std::string missing;
    // Taking the member by reference lets the cast use that member's own function type. Missing
    // names gather into one list, such as "Kalmoro_Login, Kalmoro_Logout".
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            librarySymbol(module_, name));
        if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    find(create, "Kalmoro_Create");
    find(destroy, "Kalmoro_Destroy");
    find(login, "Kalmoro_Login");
    find(logout, "Kalmoro_Logout");
    find(sprawdz, "Kalmoro_Sprawdz");
    if (missing.empty()) return;
    // The module stays open despite the fault, and the destructor closes it.
    fault_ = "the library " + path + " has no function " + missing;
    if (const std::string decorated = decoratedExports(module_); !decorated.empty()) fault_ += "; " + decorated;
}

std::optional<std::string> libraryFileFault(const std::string& path)
{
    std::error_code ec;
    // Checked first because fileStart gives nullopt for a folder, which would end here without a
    // reason.
    if (std::filesystem::is_directory(kalmoro::utf8Path(path), ec))
        return "the library " + path + " is a folder, not a library";
    // The headers sit at the start of the file.
    const auto read = fileStart(path, 64 * 1024);
    if (!read) return std::nullopt;  // the load says why
    const std::string& start = *read;
    if (start.empty()) return "the library " + path + " is empty";
    if (auto fault = headerFault(start)) return "the library " + path + " " + *fault;
    return std::nullopt;
}

LoadedKalmoro::~LoadedKalmoro()
{
    // After this the five function pointers no longer point to usable code, so the object must
    // outlive every call through them.
    if (module_ != nullptr) closeLibrary(module_);
}

}  // namespace kalmoro::scenarios
