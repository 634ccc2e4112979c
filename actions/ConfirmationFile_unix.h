// The Linux save's choice of temporary file, for its tests.
#pragma once

#include <string>
#include <string_view>

namespace kalmoro {

enum class TemporaryFile {
    // An O_TMPFILE file, given a name only once complete: a process that dies while
    // writing leaves nothing. Falls back to Named where the file system refuses it.
    Unnamed,
    // A named file beside the target, removed when the save fails.
    Named,
};

void saveConfirmation(const std::string& path, std::string_view confirmation,
                      TemporaryFile temporary);

}  // namespace kalmoro
