// The confirmation file: a UTF-16LE byte-order mark, then the document as the library
// delivered it.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

inline constexpr char kConfirmationFileName[] = "Potwierdzenie_eWUS.xml";

// How a failed save begins: the file could not be made (nothing was written), or it was
// made and writing it failed.
inline constexpr char kCannotCreateFile[] = "Cannot create file";
inline constexpr char kCannotWriteFile[] = "Cannot write file";

std::string confirmationFileBytes(std::string_view confirmation);

// Saves as creating the file at `path` would, but never leaves a partly written file:
// the bytes go to a new file beside it, which replaces `path` once it is complete and
// flushed. A folder at the name, or a file the user may not write, is not replaced; a
// symbolic link stays and the file it leads to is replaced; a replaced file keeps its
// permission bits (and, where the process may set them, its owner and group) and a new
// one is readable by its owner only, since it holds a patient's PESEL and names.
// On Linux a pipe or a device at the name is written as it stands, and a file with more
// than one name, a file mounted at the name and a writable file in a folder that takes no
// new file are written in place: the ways that can be cut off part-way. A process killed
// between naming the new file and the rename leaves it under a hidden temporary name,
// which a later save removes once it is a minute old.
// On Windows a file that another program holds open, sharing it, cannot be replaced
// but could be created: it is written in place there, the one way it can be cut off.
// Throws ActionError "Cannot create file ..." or "Cannot write file ...".
void saveConfirmation(const std::string& path, std::string_view confirmation);

}  // namespace kalmoro
