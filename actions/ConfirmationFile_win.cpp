// The confirmation save on Windows. Paths stay wide from the UTF-8 folder to the system.
#include "ConfirmationFile.h"

#include <filesystem>
#include <windows.h>

#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro {
namespace {

constexpr char kCannotCreate[] = "Cannot create file";
constexpr char kCannotWrite[] = "Cannot write file";

// A new file beside the target that nothing else may open while it is written; a name
// left by an earlier save that died is skipped.
HANDLE createBeside(const std::wstring& target, std::wstring& temporary, DWORD& error)
{
    const std::wstring stem = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem + std::to_wstring(attempt) + L".tmp";
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    const std::wstring target =
        std::filesystem::path(widen(path)).make_preferred().native();
    const std::string shown = narrow(target);

    // Creating the file (CREATE_ALWAYS, normal attributes) over a folder, a read-only
    // file or a hidden or system one is refused as access denied; MoveFileExW would
    // replace the last two, and Wine's even a read-only one, so none is left to it.
    constexpr DWORD kRefused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefused) != 0)
        throw fileError(kCannotCreate, shown, ERROR_ACCESS_DENIED);

    std::wstring temporary;
    DWORD error = 0;
    const HANDLE file = createBeside(target, temporary, error);
    if (file == INVALID_HANDLE_VALUE) throw fileError(kCannotCreate, shown, error);
    error = 0;

    const std::string bytes = confirmationFileBytes(confirmation);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        error = GetLastError();
    else if (written != bytes.size())
        error = ERROR_DISK_FULL;
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        throw fileError(kCannotWrite, shown, error);
    }
}

}  // namespace kalmoro
