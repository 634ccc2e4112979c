// What the fake's five functions share with its control functions. On Windows the two
// halves are separate DLLs, so that Kalmoro.dll exports the five functions and nothing else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_kalmoro.h"

namespace fake::detail {

struct State {
    std::vector<Call> calls;
    LoginAnswer login;
    CheckAnswer check;
    std::function<void(Fn)> during;
};

FAKE_API State& state();
FAKE_API std::optional<std::string> received(const char* text);
// Records the call and runs the test's hook, if any.
FAKE_API void called(Call call);

}  // namespace fake::detail
