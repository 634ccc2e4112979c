#include "ConfirmationFile.h"

#include <filesystem>

namespace kalmoro {

std::string confirmationPath(std::string_view folder, std::string_view fileName)
{
    std::u8string u8(folder.begin(), folder.end());
    std::filesystem::path path(u8);
    path.make_preferred();
    path /= std::u8string(fileName.begin(), fileName.end());
    const std::u8string result = path.u8string();
    return std::string(result.begin(), result.end());
}

std::string confirmationFileBytes(std::string_view confirmation)
{
    std::string bytes("\xFF\xFE", 2);
    bytes += confirmation;
    return bytes;
}

}  // namespace kalmoro
