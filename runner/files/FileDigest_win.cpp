/*
 * Computes SHA-256 with the system's CNG library, for a file read in 64 KiB chunks or for bytes in
 * memory. Both functions drive one Sha256 object: the constructor opens it, add feeds it and
 * finish gives the hex text. Each step goes through check, which turns a failed status into the
 * text in fault, and the callers return nullopt.
 */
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

// Lets unique_ptr close the provider; the handle is a plain void pointer, so unique_ptr of void
// can hold it.
struct CloseAlgorithm {
    void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct DestroyHash {
    void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};

std::string cngFault(const char* step, NTSTATUS status)
{
    // Large enough for the fixed text, the short step names used here and eight hex digits;
    // snprintf would cut anything longer.
    char text[80];
    std::snprintf(text, sizeof text, "SHA-256 (%s) failed: NTSTATUS 0x%08lX", step,
                  static_cast<unsigned long>(status));
    return text;
}

// One SHA-256 through CNG, fed in parts; the first failure is kept in `fault` and ends it.
class Sha256 {
public:
    // A constructor has no result to return, so failure shows as an empty hash_: call ok before
    // relying on the object. The string behind fault must outlive it.
    explicit Sha256(std::string& fault) : fault_(fault)
    {
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        if (!check("open", BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
        algorithm_.reset(algorithm);
        // No object buffer: the system allocates the hash's own (Windows 7 and later).
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (check("create", BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) hash_.reset(hash);
    }
    bool ok() const { return hash_ != nullptr; }
    // Stop at the first false: a later failing step would overwrite the reason.
    bool add(const void* bytes, std::size_t size)
    {
        // BCryptHashData takes no const bytes, and reads them only.
        return ok() && check("data", BCryptHashData(hash_.get(), static_cast<PUCHAR>(const_cast<void*>(bytes)),
                                                    static_cast<ULONG>(size), 0));
    }
    // Call it once, after the last add; a finished CNG hash takes no more data.
    std::optional<std::string> finish()
    {
        // A SHA-256 digest is 32 bytes, and CNG requires the buffer to be exactly that size.
        UCHAR sum[32];
        if (!ok() || !check("finish", BCryptFinishHash(hash_.get(), sum, sizeof sum, 0))) return std::nullopt;
        return lowercaseHex(std::string_view(reinterpret_cast<const char*>(sum), sizeof sum));
    }

private:
    bool check(const char* step, NTSTATUS status)
    {
        if (BCRYPT_SUCCESS(status)) return true;
        fault_ = cngFault(step, status);
        return false;
    }
    std::string& fault_;
    // Declared before hash_ and so destroyed after it: the hash goes before the provider it was
    // made from.
    std::unique_ptr<void, CloseAlgorithm> algorithm_;
    std::unique_ptr<void, DestroyHash> hash_;
};

}  // namespace

std::optional<FileDigest> digestFile(const std::string& utf8Path, std::string& fault)
{
    // Sharing only reads keeps others from opening the file for writing meanwhile; if someone
    // already has it open so, this open fails and fault says why.
    const kalmoro::Handle file(CreateFileW(kalmoro::widen(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        fault = systemReason(GetLastError());
        return std::nullopt;
    }
    Sha256 sha(fault);
    if (!sha.ok()) return std::nullopt;
    FileDigest digest;
    std::vector<UCHAR> chunk(64 * 1024);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
            fault = systemReason(GetLastError());
            return std::nullopt;
        }
        // A successful read of 0 bytes is the end of the file; an empty file gets here at once,
        // with size 0 and the digest of no bytes.
        if (n == 0) break;
        if (!sha.add(chunk.data(), n)) return std::nullopt;
        // Counts just the bytes hashed, so size and digest belong together.
        digest.size += n;
    }
    const auto sum = sha.finish();
    if (!sum) return std::nullopt;
    digest.sha256 = *sum;
    return digest;
}

std::optional<std::string> digestBytes(std::string_view bytes, std::string& fault)
{
    Sha256 sha(fault);
    // If the constructor failed, add returns false without touching the hash, and fault keeps the
    // constructor's reason.
    if (!sha.add(bytes.data(), bytes.size())) return std::nullopt;
    return sha.finish();
}

}  // namespace kalmoro::scenarios
