// A file's fingerprint, or of bytes in memory: the library's, read before any worker loads
// it, so that a report names exactly the build it judged; and each confirmation's bytes as
// they were judged, checked against its saved file at the run's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalmoro::scenarios {

// The file's SHA-256 as 64 lowercase hex digits and its size; nullopt with the system's reason in `fault`.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;
};
std::optional<FileDigest> digestFile(const std::string& utf8Path, std::string& fault);
// The same of bytes in memory: of a file's bytes as they were read and judged.
std::optional<std::string> digestBytes(std::string_view bytes, std::string& fault);

// Bytes as lowercase hex digits, two a byte: the two systems' digests are written alike.
std::string lowercaseHex(std::string_view bytes);

}  // namespace kalmoro::scenarios
