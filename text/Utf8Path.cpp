#include "Utf8Path.h"

namespace kalmoro {

std::filesystem::path utf8Path(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8Text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string pathInFolder(std::string_view folder, std::string_view fileName)
{
    std::filesystem::path path = utf8Path(folder);
    path.make_preferred();
    return utf8Text(path / utf8Path(fileName));
}

}  // namespace kalmoro
