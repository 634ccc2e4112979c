/*
 * Opens the library and looks up its functions on construction, leaving any failure as text in
 * fault_, and closes it on destruction, after which the function pointers must not be called.
 */
#include "LoadedKalmoro.h"

#include <type_traits>

namespace kalmoro::scenarios {

LoadedKalmoro::LoadedKalmoro(const std::string& path)
{
    std::string reason;
    module_ = openLibrary(path, reason);
    if (module_ == nullptr) {
        fault_ = "cannot load the library " + path + ": " + reason;
        return;
    }
    std::string missing;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            librarySymbol(module_, name));
        // Gathers names instead of stopping at the first, so one message can read "Kalmoro_Login,
        // Kalmoro_Logout".
        if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    find(create, "Kalmoro_Create");
    find(destroy, "Kalmoro_Destroy");
    find(login, "Kalmoro_Login");
    find(logout, "Kalmoro_Logout");
    find(sprawdz, "Kalmoro_Sprawdz");
    if (!missing.empty()) fault_ = "the library " + path + " has no function " + missing;
}

LoadedKalmoro::~LoadedKalmoro()
{
    if (module_ != nullptr) closeLibrary(module_);
}

}  // namespace kalmoro::scenarios
