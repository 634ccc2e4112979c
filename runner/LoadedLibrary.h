// The library the runner judges, bound when a run starts rather than when the program
// loads: without it the runner still starts, and says what is missing and where. The
// program defines the five functions itself (LoadedLibrary.cpp, linked into the program
// alone), each passing its call on to the library.
#pragma once

#include <optional>
#include <string>

namespace kalmoro::scenarios {

// Binds the library at `path` and each of its five functions; what is wrong when it cannot.
std::optional<std::string> loadLibrary(const std::string& path);

}  // namespace kalmoro::scenarios
