/*
 * Computes SHA-256 with OpenSSL, for a file read in 64 KiB chunks or for bytes already in memory.
 * Both ways end in lowercaseHex, so equal bytes give equal text. A failure returns nullopt and
 * leaves its reason in fault.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "FileDigest.h"
#include "FileHandle_unix.h"
#include "SystemError.h"

namespace kalmoro::scenarios {

std::optional<FileDigest> digestFile(const std::string& utf8Path, std::string& fault)
{
    // O_CLOEXEC: the descriptor is not inherited by a program the runner starts meanwhile.
    // O_NONBLOCK: a pipe put in a file's place reads as empty rather than stalling the run.
    const kalmoro::Fd file(::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        fault = systemReason(static_cast<unsigned long>(errno));
        return std::nullopt;
    }
    // Frees the context on every way out, the early returns included.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                         &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        fault = "OpenSSL has no SHA-256";
        return std::nullopt;
    }
    // The size is summed from the bytes hashed, not asked of the file system, so size and digest
    // describe the same bytes even if the file grows meanwhile.
    FileDigest digest;
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
        // A signal interrupted the read before any byte came; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        // Only a descriptor that would block gets here, such as a pipe with a writer but nothing
        // in it; it counts as the end.
        if (n < 0 && errno == EAGAIN) break;
        if (n < 0) {
            fault = systemReason(static_cast<unsigned long>(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(n)) != 1) {
            fault = "OpenSSL's SHA-256 failed";
            return std::nullopt;
        }
        digest.size += static_cast<std::uint64_t>(n);
    }
    // The buffer has room for OpenSSL's largest digest; length says how much was filled, 32 bytes
    // for SHA-256, hence 64 digits.
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), sum, &length) != 1) {
        fault = "OpenSSL's SHA-256 failed";
        return std::nullopt;
    }
    digest.sha256 = lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), length));
    return digest;
}

std::optional<std::string> digestBytes(std::string_view bytes, std::string& fault)
{
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One call does the setup, the hashing and the finish, so there is no context to free.
    if (EVP_Digest(bytes.data(), bytes.size(), sum, &length, EVP_sha256(), nullptr) != 1) {
        fault = "OpenSSL's SHA-256 failed";
        return std::nullopt;
    }
    return lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), length));
}

}  // namespace kalmoro::scenarios
