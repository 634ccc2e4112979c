// The Windows save's temporary names, for its tests.
#pragma once

#include <string>

namespace kalmoro {

// The name of the attempt-th temporary file tried beside a target called `name`: never
// longer than it, so that wherever the target can be created so can this file.
std::wstring temporaryConfirmationName(const std::wstring& name, int attempt);

}  // namespace kalmoro
