#include <dlfcn.h>

#include "LoadedKalmoro.h"

namespace kalmoro::test {

void* openLibrary(const std::string& path, std::string& fault)
{
    // Every symbol bound now, as the programs bind theirs (-z now).
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        fault = reason ? reason : "dlopen failed on " + path;
    }
    return module;
}

void* librarySymbol(void* module, const char* name) { return dlsym(module, name); }

void closeLibrary(void* module) { dlclose(module); }

}  // namespace kalmoro::test
