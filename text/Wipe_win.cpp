#include "Wipe.h"

#include <windows.h>

namespace kalmoro {

void wipe(std::string& secret) noexcept { SecureZeroMemory(secret.data(), secret.size()); }

}  // namespace kalmoro
