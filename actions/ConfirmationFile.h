// The confirmation file: a UTF-16LE byte-order mark, then the document as the library
// delivered it.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

inline constexpr char kConfirmationFileName[] = "Potwierdzenie_eWUS.xml";

// The file's full path in a folder, with one separator between them.
std::string confirmationPath(std::string_view folder);

std::string confirmationFileBytes(std::string_view confirmation);

// Writes a new file beside `path`, flushes it and renames it over `path`, so a failure
// at any step leaves an older file exactly as it was and no stray file behind. Created
// readable by its owner only: it holds a patient's PESEL and names.
// Throws ActionError "Cannot create file ..." or "Cannot write file ...".
void saveConfirmation(const std::string& path, std::string_view confirmation);

}  // namespace kalmoro
