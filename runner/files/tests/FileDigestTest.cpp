// A file's SHA-256 and size, read in chunks: files around the chunk size, and the system's
// reason when there is no file to read.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FileDigest.h"
#include "SystemError.h"
#include "Utf8Path.h"

namespace kalmoro::scenarios {
namespace {

namespace fs = std::filesystem;

// The codes whose text the system gives for a name that is not there and for a folder opened
// as a file.
#ifdef _WIN32
constexpr unsigned long kNotThere = ERROR_FILE_NOT_FOUND;
constexpr unsigned long kFolder = ERROR_ACCESS_DENIED;
#else
constexpr unsigned long kNotThere = ENOENT;
constexpr unsigned long kFolder = EISDIR;
#endif

// Bytes that repeat on no power of two, so a chunk read twice or skipped changes the digest.
std::string countingBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

TEST(FileDigest, IsTheSha256OfTheWholeFileOrTheSystemsReason)
{
    // Beside the test, in each build's own folder; a Polish name goes through the wide path.
    const fs::path folder = fs::current_path() / utf8Path("skrót_plików");
    fs::remove_all(folder);
    fs::create_directories(folder / "folder");

    enum class Kind { File, Missing, Folder };
    const struct {
        const char* name;
        Kind kind;
        std::string content;
        std::uint64_t size;
        const char* sha256;
        std::optional<unsigned long> fault;
    } cases[] = {
        {"empty", Kind::File, "", 0,
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", std::nullopt},
        {"abc", Kind::File, "abc", 3,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", std::nullopt},
        // From sha256sum over the same bytes.
        {"1 MiB and 1 byte", Kind::File, countingBytes(1024 * 1024 + 1), 1024 * 1024 + 1,
         "5769f52bc3eef28afa39c6fc68cadb7d0bd69812ae3a3d71452f519ec3c7aa56", std::nullopt},
        {"missing", Kind::Missing, "", 0, "", kNotThere},
        {"folder", Kind::Folder, "", 0, "", kFolder},
    };
    for (const auto& c : cases) {
        const fs::path path = folder / utf8Path(c.name);
        if (c.kind == Kind::File) std::ofstream(path, std::ios::binary) << c.content;
        std::string fault;
        const std::optional<FileDigest> digest = digestFile(utf8Text(path), fault);
        if (c.fault) {
            EXPECT_FALSE(digest) << c.name;
            EXPECT_EQ(fault, systemReason(*c.fault)) << c.name;
        } else {
            ASSERT_TRUE(digest) << c.name << ": " << fault;
            EXPECT_EQ(digest->size, c.size) << c.name;
            EXPECT_EQ(digest->sha256, c.sha256) << c.name;
            // The same bytes in memory, as a judged confirmation's are digested, give the same.
            EXPECT_EQ(digestBytes(c.content, fault), c.sha256) << c.name << ": " << fault;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kalmoro::scenarios
