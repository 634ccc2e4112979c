#include <dlfcn.h>

#include "LoadedLibrary.h"
#include "LoadedLibrary_functions.h"

namespace kalmoro::scenarios {

const char* libraryFileName() { return "libKalmoro.so"; }

std::optional<std::string> loadLibrary(const std::string& path)
{
    // A name without a slash would be looked for on the library path, not where it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return "cannot load the library " + path + ": " + (why ? why : "unknown reason");
    }
    LibraryFunctions functions;
    std::string missing;
    const bool all = bindEach(functions, [&](const char* name, auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
        if (slot == nullptr) missing = name;
        return slot != nullptr;
    });
    if (!all) return "the library " + path + " has no function " + missing;
    bound = functions;
    return std::nullopt;
}

}  // namespace kalmoro::scenarios
