// Feeds arbitrary record bytes, buffer bytes and lengths to what turns a check's answer
// into memo lines and file bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CheckAnswer.h"
#include "ConfirmationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly-sized heap copies, so a read past the record or the buffer trips ASan.
    auto wynik = std::make_unique<TWynikSprawdzenia>();
    auto buffer = std::make_unique<char[]>(KALMORO_CONFIRMATION_MAX);
    std::uint16_t length = 0;

    const std::size_t recordBytes = std::min(size, sizeof(TWynikSprawdzenia));
    std::memcpy(wynik.get(), data, recordBytes);
    data += recordBytes;
    size -= recordBytes;
    if (size >= 2) {
        std::memcpy(&length, data, 2);
        data += 2;
        size -= 2;
    }
    std::memcpy(buffer.get(), data, std::min(size, KALMORO_CONFIRMATION_MAX));

    const auto& fixed = *reinterpret_cast<const char(*)[KALMORO_CONFIRMATION_MAX]>(buffer.get());
    const kalmoro::CheckAnswer answer = kalmoro::readCheckAnswer(*wynik, fixed, length);
    const std::string file = kalmoro::confirmationFileBytes(answer.confirmation);

    const bool named = wynik->Status == 1 || wynik->Status == 2;
    const std::size_t expectedLines = named ? 3 : wynik->Status <= 3 ? 1 : 0;
    const std::size_t expectedSaved =
        named ? std::min<std::size_t>(length, KALMORO_CONFIRMATION_MAX) : 0;
    if (answer.memoLines.size() != expectedLines || answer.confirmation.size() != expectedSaved ||
        file.size() != expectedSaved + 2)
        std::abort();
    return 0;
}
