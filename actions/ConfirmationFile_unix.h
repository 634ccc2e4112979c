// The Linux save's choice of temporary file, for its tests.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

enum class TemporaryFile {
    // An O_TMPFILE file, given a name only once complete: a process that dies while
    // writing leaves nothing, one that dies between naming it and the rename leaves it
    // named (a later save removes it). Falls back to Named where the file system refuses it.
    Unnamed,
    // A named file beside the target, removed when the save fails (a later save removes
    // one that a killed process left).
    Named,
};

void saveConfirmation(const std::string& path, std::string_view confirmation,
                      TemporaryFile temporary);

}  // namespace kalmoro
