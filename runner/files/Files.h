// The runner's own files: the scenario list it reads and the reports it writes. Each
// output is opened before the first library call, so a run that could not keep its
// report stops before it spends the test environment's checks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kalmoro::scenarios {

// The file's bytes. Throws kalmoro::ActionError with the system's reason (a folder too).
std::string readWholeFile(const std::string& path);

// Which file a path names, so that one file under two names is seen as one.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::string& path);

// A report, written whole or not at all: its bytes go to a new file that takes the name
// only once it is complete, so an earlier report stays until then and a reader never sees
// half of one; and no other name reaches the new file before then, so nothing else that runs
// as the runner's user can swap it or write into it. A target that is no plain file (a pipe, a device) is
// written straight; a plain file that cannot be replaced as it is (another owner, a second
// link, a folder the runner cannot write) is written in place, at the end.
class OutputFile {
public:
    OutputFile();
    // Checks now that `path` can be written, refusing a folder, any of `inputs` and the
    // target of any of `others`, and makes the new file. Throws kalmoro::ActionError.
    OutputFile(const std::string& path, std::initializer_list<std::optional<FileIdentity>> inputs,
               std::initializer_list<const OutputFile*> others = {});
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // A report never completed leaves nothing behind, and the earlier one as it was.
    ~OutputFile();

    bool isOpen() const { return impl_ != nullptr; }
    const std::string& path() const { return path_; }
    // Throws kalmoro::ActionError.
    void write(std::string_view bytes);
    // Puts the report in place under its name. Throws kalmoro::ActionError.
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string path_;
};

// Makes `path` as a new empty file, never opening one that exists: false when the name is
// taken (by anything). Throws kalmoro::ActionError for any other reason.
bool createNewFile(const std::string& path);

// Makes the folder and its parents where they are missing, then proves a file can be made
// in it. Throws kalmoro::ActionError with the system's reason.
void prepareOutputFolder(const std::string& folder);

void removeFile(const std::string& path) noexcept;

// A check's confirmation file name: the account's name and the check's text as a file name
// can hold them (characters other than letters, digits, '-' and '_' become '_').
std::string confirmationStem(const std::string& account, const std::string& text);

// A file name held for a check's confirmation, `stem` with -2, -3, ... where taken: made new
// at once, so that no other run or file can have it between the choice and the save, and
// given up unless the confirmation was saved in it, however the check ends.
class ReservedName {
public:
    ReservedName(const std::string& dir, const std::string& stem);
    ~ReservedName();
    ReservedName(const ReservedName&) = delete;
    ReservedName& operator=(const ReservedName&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }  // why no name could be held
    void keep() { kept_ = true; }

private:
    std::string name_;
    std::string path_;
    std::string error_;
    bool kept_ = false;
};

// `path` made absolute against the current folder, so that nothing that changes the
// current folder later moves it. Throws kalmoro::ActionError.
std::string absolutePath(const std::string& path);

// A standard descriptor the runner was started without (0, 1 or 2 closed) is taken by
// a stand-in that cannot be written, before any file is opened: a report must never
// land on it, and a table written there fails, as a closed output does. A reader of the
// standard output that has gone ends the table with an error, not the runner.
void holdStandardStreams();
// Whether the runner was started with a standard output at all. On Windows a program may
// have no handle for it, and the C library's writes to it then vanish without an error.
bool standardOutputPresent();

}  // namespace kalmoro::scenarios
