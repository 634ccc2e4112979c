/*
 * Loads a library by path and looks up its five functions, holding the module until destruction.
 * Failures are not thrown but described in fault_, and a function not found stays null.
 */
#include "LoadedKalmoro.h"

#include <type_traits>

namespace kalmoro::test {

LoadedKalmoro::LoadedKalmoro(const std::string& path)
{
    module_ = openLibrary(path, fault_);
    if (module_ == nullptr) return;
    std::string missing;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            librarySymbol(module_, name));
        // Gathers names so one fault lists them all, as "has no Kalmoro_Login, Kalmoro_Logout".
        if (function == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    };
    find(create, "Kalmoro_Create");
    find(destroy, "Kalmoro_Destroy");
    find(login, "Kalmoro_Login");
    find(logout, "Kalmoro_Logout");
    find(sprawdz, "Kalmoro_Sprawdz");
    if (!missing.empty()) fault_ = path + " has no " + missing;
}

LoadedKalmoro::~LoadedKalmoro()
{
    if (module_ != nullptr) closeLibrary(module_);
}

}  // namespace kalmoro::test
