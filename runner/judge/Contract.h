// What the library promises on each call, judged at the boundary itself: the window must
// tolerate a library that breaks a promise; the runner is where its maker learns of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ConfirmationXml.h"
#include "LibraryCalls.h"

namespace kalmoro::scenarios {

struct Judgement {
    std::vector<std::string> breaches;  // promises broken: each fails its step
    std::vector<std::string> remarks;   // what the library did beyond its promises: shown only
    // A check's confirmation as the window saves it, read once here: nullopt when there is
    // none to save or it does not read as one (a breach says why).
    std::optional<ConfirmationContent> confirmation;
    // The SHA-256 of those bytes, as the window saves them: what the saved file must still
    // hold at the run's end. Empty when there is none to save.
    std::string confirmationSha256;
};

// Adds to `into` what the call's record shows.
void judgeCall(const kalmoro::CallRecord& record, Judgement& into);

}  // namespace kalmoro::scenarios
