/*
 * Does the work of Files.h with Win32 handles, turning UTF-8 paths into wide ones at each call. An
 * OutputFile keeps its handle as an integer, from construction until it is closed, moved from or
 * destroyed. Its constructor opens without emptying, compares the file's identity with those of
 * the inputs, and only then cuts it. Folder preparation tries a real file through createNewFile
 * and removeFile.
 */
#include <windows.h>

#include <filesystem>
#include <random>
#include <utility>

#include "ActionError.h"
#include "FileHandle_win.h"
#include "Files.h"
#include "SystemError.h"
#include "Utf8Path.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

constexpr char kCannotRead[] = "Cannot read file";
constexpr char kCannotWrite[] = "Cannot write file";

// Volume serial number and file index together name a file on this machine, whichever path led to
// it. The index comes in two halves: high 2 and low 5 make 0x200000005.
std::optional<FileIdentity> identityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// `name` says what was read in a failure's message.
std::string readAll(HANDLE h, const std::string& name)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        // A successful read of 0 bytes is the end of a file; a pipe whose writer has closed fails
        // with ERROR_BROKEN_PIPE instead.
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) return bytes;  // a pipe's writer has gone: its end
            throw kalmoro::fileError(kCannotRead, name, error);
        }
        if (n == 0) return bytes;
        bytes.append(buffer, n);
    }
}

}  // namespace

std::string readWholeFile(const std::string& path)
{
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // CreateFileW refuses a folder when backup semantics are not asked for, so a folder ends here
    // with the system's reason.
    if (file.get() == INVALID_HANDLE_VALUE) throw kalmoro::fileError(kCannotRead, path, GetLastError());
    return readAll(file.get(), path);
}

// The standard handle belongs to the process, so it is passed on bare and not put in a
// kalmoro::Handle, which would own it.
std::string readStandardInput() { return readAll(GetStdHandle(STD_INPUT_HANDLE), "standard input"); }

std::optional<FileIdentity> identityOf(const std::string& path)
{
    // Backup semantics: a folder opens too.
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // The open above asks for no access rights, as reading a file's identity needs none; a file
    // that may not be read can still be identified.
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    return identityOfHandle(file.get());
}

OutputFile::OutputFile(const std::string& path,
                       std::initializer_list<std::optional<FileIdentity>> inputs)
    : path_(path)
{
    // Not CREATE_ALWAYS: an input named as the output must be found before a byte of it goes.
    kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) throw kalmoro::fileError(kCannotWrite, path, GetLastError());
    const auto self = identityOfHandle(file.get());
    for (const auto& input : inputs)
        if (input && self && *input == *self)
            throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is one of the run's inputs");
    // The file pointer is at 0 just after opening, so setting the end there empties the file. A
    // console or a pipe is not of the disk type and is left alone.
    if (GetFileType(file.get()) == FILE_TYPE_DISK && !SetEndOfFile(file.get()))
        throw kalmoro::fileError(kCannotWrite, path, GetLastError());
    // Ownership passes only after the last check; a throw before this leaves the handle to the
    // local object, which closes it.
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_))
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        // The file held until now is closed first, and a failure of that close goes unreported.
        if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFile::~OutputFile()
{
    if (isOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void OutputFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        // WriteFile counts in a 32-bit DWORD, so a larger size must be split. With pieces of at
        // most 1048576 bytes, 3000000 bytes go out as 1048576, 1048576 and 902848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &n, nullptr))
            throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
        bytes.remove_prefix(n);
    }
}

void OutputFile::close()
{
    // Marked closed before CloseHandle is tried, so neither a second close() nor the destructor
    // closes the handle again, even after a throw.
    const HANDLE h = reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed));
    if (h != reinterpret_cast<HANDLE>(kClosed) && !CloseHandle(h))
        throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
}

bool createNewFile(const std::string& path)
{
    // CREATE_NEW checks and creates in one step, so of two processes trying one name only one
    // succeeds.
    const HANDLE h = CreateFileW(kalmoro::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw kalmoro::fileError("Cannot create file", path, error);
    }
    CloseHandle(h);
    return true;
}

void prepareOutputFolder(const std::string& folder)
{
    std::error_code ec;
    // The error code is not looked at: the attributes read next decide whether a folder is there,
    // so one that already existed passes.
    std::filesystem::create_directories(kalmoro::utf8Path(folder), ec);
    const DWORD attributes = GetFileAttributesW(kalmoro::widen(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw kalmoro::fileError("Cannot make folder", folder, GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw kalmoro::fileError("Cannot make folder", folder, ERROR_DIRECTORY);
    std::random_device random;
    // Attributes do not tell whether this user may create files in the folder, so one is made and
    // removed. The random suffix keeps runs sharing a folder apart.
    const std::string probe = kalmoro::pathInFolder(folder, ".probe~" + std::to_string(random()));
    if (!createNewFile(probe)) return;  // a name taken proves the folder can be searched
    removeFile(probe);
}

void removeFile(const std::string& path) noexcept { DeleteFileW(kalmoro::widen(path).c_str()); }

}  // namespace kalmoro::scenarios
