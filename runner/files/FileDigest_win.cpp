#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "FileDigest.h"
#include "FileHandle_win.h"
#include "SystemError.h"
#include "WideText_win.h"

namespace kalmoro::scenarios {
namespace {

struct CloseAlgorithm {
    void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct DestroyHash {
    void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};

std::string cngFault(const char* step, NTSTATUS status)
{
    char text[80];
    std::snprintf(text, sizeof text, "SHA-256 (%s) failed: NTSTATUS 0x%08lX", step,
                  static_cast<unsigned long>(status));
    return text;
}

}  // namespace

std::optional<FileDigest> digestFile(const std::string& utf8Path, std::string& fault)
{
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        fault = systemReason(GetLastError());
        return std::nullopt;
    }

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("open", status);
        return std::nullopt;
    }
    const std::unique_ptr<void, CloseAlgorithm> algorithmOwner(algorithm);
    // No object buffer: the system allocates the hash's own (Windows 7 and later).
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("create", status);
        return std::nullopt;
    }
    const std::unique_ptr<void, DestroyHash> hashOwner(hash);

    FileDigest digest;
    std::vector<UCHAR> chunk(64 * 1024);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
            fault = systemReason(GetLastError());
            return std::nullopt;
        }
        if (n == 0) break;
        status = BCryptHashData(hash, chunk.data(), n, 0);
        if (!BCRYPT_SUCCESS(status)) {
            fault = cngFault("data", status);
            return std::nullopt;
        }
        digest.size += n;
    }
    UCHAR sum[32];
    status = BCryptFinishHash(hash, sum, sizeof sum, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("finish", status);
        return std::nullopt;
    }
    digest.sha256 = lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), sizeof sum));
    return digest;
}

std::optional<std::string> digestBytes(std::string_view bytes, std::string& fault)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("open", status);
        return std::nullopt;
    }
    const std::unique_ptr<void, CloseAlgorithm> algorithmOwner(algorithm);
    BCRYPT_HASH_HANDLE hash = nullptr;
    status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("create", status);
        return std::nullopt;
    }
    const std::unique_ptr<void, DestroyHash> hashOwner(hash);
    // BCryptHashData takes no const bytes, and reads them only.
    status = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                            static_cast<ULONG>(bytes.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("data", status);
        return std::nullopt;
    }
    UCHAR sum[32];
    status = BCryptFinishHash(hash, sum, sizeof sum, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fault = cngFault("finish", status);
        return std::nullopt;
    }
    return lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), sizeof sum));
}

}  // namespace kalmoro::scenarios
