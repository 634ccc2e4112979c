// The confirmation save on Windows. Paths stay wide from the UTF-8 folder to the system.
#include "ConfirmationFile.h"
#include "ConfirmationFile_win.h"
#include "FileHandle_win.h"

#include <filesystem>
#include <windows.h>

#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro {
namespace {

// Creating the file is taken to be what an ordinary writer does: write access, sharing
// reading and writing with whoever already has it open.
constexpr DWORD kCreateAccess = GENERIC_WRITE;
constexpr DWORD kCreateSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Anti-virus scanners hold a newly written file for a moment.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplacePause = 100;  // ms

// The file a name stands for: a symbolic link is followed, as opening it would follow
// it, so that the file it points to is replaced and the link kept. A name that cannot
// be opened is taken as it is.
std::wstring finalPath(const std::wstring& name)
{
    Handle file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return name;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), path.data(),
                                                  static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return name;
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n);
    }
}

// A new file beside the target that nothing else may open while it is written; a name
// left by an earlier save that died is skipped.
HANDLE createBeside(const std::filesystem::path& target, std::wstring& temporary, DWORD& error)
{
    const std::wstring name = target.filename().native();
    error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = temporaryConfirmationName(name, attempt);
        if (candidate.empty()) break;
        if (lstrcmpiW(candidate.c_str(), name.c_str()) == 0) continue;
        temporary = (target.parent_path() / candidate).native();
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// All of bytes into file from where it stands, flushed; the error or 0.
DWORD writeAll(HANDLE file, const std::string& bytes)
{
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return GetLastError();
    if (written != bytes.size()) return ERROR_DISK_FULL;
    if (!FlushFileBuffers(file)) return GetLastError();
    return 0;
}

// Errors with which a replacement is refused while the target is open elsewhere (or
// its folder may not be written).
bool refusedWhileOpen(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED ||
           error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// ReplaceFileW keeps the replaced file's attributes, access rights and owner; a new
// target has none to keep.
DWORD replace(const std::wstring& target, const std::wstring& temporary, bool existed)
{
    DWORD error = 0;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (attempt > 0) Sleep(kReplacePause);
        if (existed) {
            // Another program that has the file open without sharing its deletion
            // refuses the replacement; asked first, since a refused ReplaceFileW may
            // leave a file of its own behind (Wine's does).
            Handle deletable(CreateFileW(target.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
            if (!deletable.valid()) {
                error = GetLastError();
                if (!refusedWhileOpen(error)) break;
                continue;
            }
        }
        const BOOL done =
            existed ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                    : MoveFileExW(temporary.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (done) return 0;
        error = GetLastError();
        if (!refusedWhileOpen(error)) break;
    }
    return error;
}

}  // namespace

// The name's end gives way to "~<n>.tmp", or less for a short name.
std::wstring temporaryConfirmationName(const std::wstring& name, int attempt)
{
    const std::wstring number = std::to_wstring(attempt);
    for (const std::wstring& suffix : {L"~" + number + L".tmp", L"~" + number, number}) {
        if (suffix.size() <= name.size()) return name.substr(0, name.size() - suffix.size()) + suffix;
    }
    return {};
}

void saveConfirmation(const std::string& path, std::string_view confirmation)
{
    const std::wstring named = std::filesystem::path(widen(path)).make_preferred().native();
    const std::string shown = narrow(named);

    // Creating the file (CREATE_ALWAYS, normal attributes) over a folder, a read-only
    // file or a hidden or system one is refused as access denied; the replacement would
    // go through with the last two, and Wine's even a read-only one, so none is left to it.
    constexpr DWORD kRefused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const bool existed = GetFileAttributesW(named.c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::wstring target = existed ? finalPath(named) : named;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kRefused) != 0)
        throw fileError(kCannotCreateFile, shown, ERROR_ACCESS_DENIED);

    // An existing file that creating could not open (another program holds it without
    // sharing, or its rights forbid writing) fails the save before anything is made.
    if (existed) {
        Handle probe(CreateFileW(target.c_str(), kCreateAccess, kCreateSharing, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.valid()) throw fileError(kCannotCreateFile, shown, GetLastError());
    }

    std::wstring temporary;
    DWORD error = 0;
    Handle file(createBeside(target, temporary, error));
    if (!file.valid()) throw fileError(kCannotCreateFile, shown, error);

    const std::string bytes = confirmationFileBytes(confirmation);
    error = writeAll(file.get(), bytes);
    if (const DWORD closing = file.close(); error == 0) error = closing;
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        throw fileError(kCannotWriteFile, shown, error);
    }
    error = replace(target, temporary, existed);
    if (error == 0) return;
    DeleteFileW(temporary.c_str());
    if (existed && refusedWhileOpen(error)) {
        // Still refused: the file is open elsewhere with sharing, which creating it
        // would accept, so it is written in place as creating it would write it. This
        // one path is not all-or-nothing.
        Handle inPlace(CreateFileW(target.c_str(), kCreateAccess, kCreateSharing, nullptr,
                                   TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (inPlace.valid()) {
            error = writeAll(inPlace.get(), bytes);
            if (const DWORD closing = inPlace.close(); error == 0) error = closing;
            if (error == 0) return;
        }
    }
    throw fileError(kCannotWriteFile, shown, error);
}

}  // namespace kalmoro
