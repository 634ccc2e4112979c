// The runner's own files: the scenario list it reads and the reports it writes. Each
// output is opened before the first library call, so a run that could not keep its
// report stops before it spends the test environment's checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalmoro::scenarios {

// The file's bytes. Throws kalmoro::ActionError with the system's reason (a folder too).
std::string readWholeFile(const std::string& path);
// Everything on the standard input, to its end. Throws kalmoro::ActionError.
std::string readStandardInput();

// Which file a path names, so that one file under two names is seen as one.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    // Creates the file or opens the one there, refusing a folder and any of `inputs`, and
    // only then empties it. Throws kalmoro::ActionError.
    OutputFile(const std::string& path, std::initializer_list<std::optional<FileIdentity>> inputs);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    ~OutputFile();

    bool isOpen() const { return handle_ != kClosed; }
    const std::string& path() const { return path_; }
    // Throws kalmoro::ActionError.
    void write(std::string_view bytes);
    void close();

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
    std::string path_;
};

// Makes `path` as a new empty file, never opening one that exists: false when the name is
// taken (by anything). Throws kalmoro::ActionError for any other reason.
bool createNewFile(const std::string& path);

// Makes the folder and its parents where they are missing, then proves a file can be made
// in it. Throws kalmoro::ActionError with the system's reason.
void prepareOutputFolder(const std::string& folder);

void removeFile(const std::string& path) noexcept;

}  // namespace kalmoro::scenarios
