// Where the running program lies, as the system knows it (never argv[0]).
#pragma once

#include <filesystem>

std::filesystem::path executablePath();
