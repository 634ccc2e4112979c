// Paths held as UTF-8 text, as every path of the program is (on Linux, the bytes the
// system names them with), and the standard library's paths: a path built from a plain
// std::string would be read in the ANSI code page on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kalmoro {

std::filesystem::path utf8Path(std::string_view text);
std::string utf8Text(const std::filesystem::path& path);

// A file's full path in a folder, with the platform's separator between them.
std::string pathInFolder(std::string_view folder, std::string_view fileName);

}  // namespace kalmoro
