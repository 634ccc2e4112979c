#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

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

std::optional<FileIdentity> identityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// `name` says what was read in a failure's message; at most `limit` bytes.
std::string readAll(HANDLE h, const std::string& name, std::size_t limit = std::string::npos)
{
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - bytes.size()));
        if (!ReadFile(h, buffer, want, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: its end
            throw kalmoro::fileError(kCannotRead, name, error);
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// The caller owns the handle.
HANDLE openToRead(const std::string& path)
{
    const HANDLE file = CreateFileW(kalmoro::widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw kalmoro::fileError(kCannotRead, path, GetLastError());
    return file;
}

std::wstring fullPath(const std::wstring& path)
{
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return full;
}

// A name beside the report that nothing else uses; the report's own name cut short, so
// that a long one still leaves room.
std::wstring temporaryName(const std::wstring& name)
{
    static std::random_device random;
    wchar_t tail[24];
    std::swprintf(tail, 24, L".%08x~", static_cast<unsigned>(random()));
    std::wstring start = name.substr(0, 64);
    if (!start.empty() && start.back() >= 0xD800 && start.back() <= 0xDBFF) start.pop_back();
    return L"." + start + tail;
}

}  // namespace

struct OutputFile::Impl {
    enum class Mode { Replace, InPlace, Stream };
    Mode mode = Mode::Replace;
    kalmoro::Handle file{INVALID_HANDLE_VALUE};
    std::wstring target;     // Replace: the report's full path
    std::wstring folder;     // and its folder's
    std::wstring temporary;  // Replace: the new file's full path, until it is renamed
    bool written = false;
    std::optional<FileIdentity> identity;
    std::optional<FileIdentity> folderIdentity;

    ~Impl()
    {
        file.close();
        if (!temporary.empty()) DeleteFileW(temporary.c_str());
    }

    bool sameTarget(const Impl& other) const
    {
        if (mode == Mode::Stream || other.mode == Mode::Stream) return false;
        if (identity || other.identity) return identity == other.identity;
        const std::wstring a = target.substr(folder.size());
        const std::wstring b = other.target.substr(other.folder.size());
        // Names in one folder differ only as the file system compares them: without case.
        return folderIdentity == other.folderIdentity &&
               CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_EQUAL;
    }
};

std::string readWholeFile(const std::string& path)
{
    const kalmoro::Handle file(openToRead(path));
    return readAll(file.get(), path);
}

std::optional<FileIdentity> identityOf(const std::string& path)
{
    // Backup semantics: a folder opens too.
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    return identityOfHandle(file.get());
}

OutputFile::OutputFile() = default;

OutputFile::OutputFile(const std::string& path, std::initializer_list<std::optional<FileIdentity>> inputs,
                       std::initializer_list<const OutputFile*> others)
    : impl_(std::make_unique<Impl>()), path_(path)
{
    Impl& o = *impl_;
    const std::wstring wide = kalmoro::widen(path);
    // OPEN_EXISTING and no truncation: what is there is only looked at, and an input named
    // as the output is found before a byte of it goes.
    kalmoro::Handle existing(CreateFileW(wide.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD openError = GetLastError();
    if (existing.valid()) {
        o.identity = identityOfHandle(existing.get());
        for (const auto& input : inputs)
            if (input && o.identity && *input == *o.identity)
                throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is one of the run's inputs");
        if (GetFileType(existing.get()) != FILE_TYPE_DISK) {
            o.mode = Impl::Mode::Stream;
            o.file.reset(existing.release());
            return;
        }
    } else if (openError != ERROR_FILE_NOT_FOUND) {
        throw kalmoro::fileError(kCannotWrite, path, openError);
    }

    o.target = fullPath(wide);
    const auto slash = o.target.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == o.target.size())
        throw kalmoro::fileError(kCannotWrite, path, ERROR_DIRECTORY);
    o.folder = o.target.substr(0, slash + 1);
    o.folderIdentity = identityOf(kalmoro::narrow(o.folder));
    for (const OutputFile* other : others)
        if (other && other->impl_ && impl_->sameTarget(*other->impl_))
            throw kalmoro::ActionError("Cannot write file \"" + path + "\". It is also " + other->path_);

    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        o.temporary = o.folder + temporaryName(o.target.substr(slash + 1));
        // Shared with nothing: no other process can open, rename or delete it while the run
        // writes it, and its own handle renames it (DELETE), so no name reaches it until then.
        o.file.reset(CreateFileW(o.temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        error = GetLastError();
        if (o.file.valid() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) break;
    }
    if (o.file.valid()) return;
    o.temporary.clear();
    if (!existing.valid()) throw kalmoro::fileError(kCannotWrite, path, error);
    // A folder the runner cannot make files in: the report goes into the file itself, at the end.
    o.mode = Impl::Mode::InPlace;
    o.file.reset(existing.release());
}

OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view bytes)
{
    Impl& o = *impl_;
    // The earlier report stays until there is a new one to put in its place.
    if (o.mode == Impl::Mode::InPlace && !o.written && !SetEndOfFile(o.file.get()))
        throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
    o.written = true;
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(o.file.get(), bytes.data(), chunk, &n, nullptr))
            throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
        bytes.remove_prefix(n);
    }
}

void OutputFile::close()
{
    if (!impl_) return;
    const std::unique_ptr<Impl> o = std::move(impl_);
    if (o->mode == Impl::Mode::InPlace && !o->written && !SetEndOfFile(o->file.get()))
        throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
    if (o->mode == Impl::Mode::Replace) {
        // On the disk before it takes the report's name, and renamed through the handle
        // held since it was made: between the two no other name of it exists.
        if (!FlushFileBuffers(o->file.get())) throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
        const std::size_t nameBytes = o->target.size() * sizeof(wchar_t);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(nameBytes);
        std::memcpy(rename->FileName, o->target.c_str(), nameBytes + sizeof(wchar_t));
        if (!SetFileInformationByHandle(o->file.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
            throw kalmoro::fileError(kCannotWrite, path_, GetLastError());
        o->temporary.clear();
    }
    if (const DWORD error = o->file.close(); error != 0) throw kalmoro::fileError(kCannotWrite, path_, error);
}

bool createNewFile(const std::string& path)
{
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw kalmoro::fileError("Cannot create file", path, error);
    }
    return true;
}

void prepareOutputFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(kalmoro::utf8Path(folder), ec);
    const DWORD attributes = GetFileAttributesW(kalmoro::widen(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw kalmoro::fileError("Cannot make folder", folder, GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw kalmoro::fileError("Cannot make folder", folder, ERROR_DIRECTORY);
    std::random_device random;
    const std::string probe = kalmoro::pathInFolder(folder, ".probe~" + std::to_string(random()));
    if (!createNewFile(probe)) return;  // a name taken proves the folder can be searched
    removeFile(probe);
}

void removeFile(const std::string& path) noexcept { DeleteFileW(kalmoro::widen(path).c_str()); }

std::string absolutePath(const std::string& path) { return kalmoro::narrow(fullPath(kalmoro::widen(path))); }

namespace {

bool outputPresent = true;

}  // namespace

void holdStandardStreams()
{
    // A standard handle is never reused for a file the runner opens, so a report cannot
    // land on a missing one; what is left is to tell that the table had nowhere to go.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    outputPresent = out != nullptr && out != INVALID_HANDLE_VALUE;
}

bool standardOutputPresent() { return outputPresent; }

}  // namespace kalmoro::scenarios
