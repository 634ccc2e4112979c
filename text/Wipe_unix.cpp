#include "Wipe.h"

#include <string.h>

namespace kalmoro {

void wipe(std::string& secret) noexcept { explicit_bzero(secret.data(), secret.size()); }

}  // namespace kalmoro
