/*
 * Computes a file's size and SHA-256 by passing it through OpenSSL piece by piece, so memory use
 * does not grow with the file. Smart pointers close the file and free the context on each return,
 * and a failure sets fault and returns nullopt.
 */
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "FileDigest.h"
#include "SystemError.h"

namespace kalmoro::scenarios {

std::optional<FileDigest> digestFile(const std::string& utf8Path, std::string& fault)
{
    // "e": the descriptor is not inherited by a program the runner starts meanwhile.
    const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(utf8Path.c_str(), "rbe"),
                                                            &std::fclose);
    if (!file) {
        fault = systemReason(static_cast<unsigned long>(errno));
        return std::nullopt;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                         &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        fault = "OpenSSL has no SHA-256";
        return std::nullopt;
    }
    FileDigest digest;
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        // Cleared so that an old error is not reported as this read's; if a failed read leaves it
        // at 0, EIO is used.
        errno = 0;
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n > 0 && EVP_DigestUpdate(context.get(), chunk.data(), n) != 1) {
            fault = "OpenSSL's SHA-256 failed";
            return std::nullopt;
        }
        digest.size += n;
        // A short count means the end or an error, told apart below. A file of 131072 bytes gives
        // two full chunks and then a read of 0.
        if (n == chunk.size()) continue;
        if (std::ferror(file.get())) {
            fault = systemReason(static_cast<unsigned long>(errno != 0 ? errno : EIO));
            return std::nullopt;
        }
        break;
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), sum, &length) != 1) {
        fault = "OpenSSL's SHA-256 failed";
        return std::nullopt;
    }
    digest.sha256 = lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), length));
    return digest;
}

}  // namespace kalmoro::scenarios
