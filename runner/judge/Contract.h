// What the library promises on each call, judged at the boundary itself: the window must
// tolerate a library that breaks a promise; the runner is where its maker learns of it.
#pragma once

#include <string>
#include <vector>

#include "LibraryCalls.h"

namespace kalmoro::scenarios {

struct Judgement {
    std::vector<std::string> breaches;  // promises broken: each fails its step
    std::vector<std::string> remarks;   // what the library did beyond its promises: shown only
};

// Adds to `into` what the call's record shows.
void judgeCall(const kalmoro::CallRecord& record, Judgement& into);

}  // namespace kalmoro::scenarios
