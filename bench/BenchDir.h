// A scratch folder of this benchmark process's own under the system's temporary folder,
// made on first use; the benchmark removes it at its end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

inline const std::filesystem::path& benchDir()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kalmoro-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}
