#include <dlfcn.h>

#include "LoadedKalmoro.h"

namespace kalmoro::scenarios {

const char* libraryFileName() { return "libKalmoro.so"; }

void* openLibrary(const std::string& path, std::string& fault)
{
    // A name without a slash would be looked for on the library path, not where it was given.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Every symbol bound now, as the programs bind theirs (-z now).
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        fault = reason ? reason : "unknown reason";
    }
    return module;
}

void* librarySymbol(void* module, const char* name) { return dlsym(module, name); }

void closeLibrary(void* module) { dlclose(module); }

}  // namespace kalmoro::scenarios
