// What the runner says of what a library did to the memory and registers of its caller,
// from what the worker's guards and thunk found.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Convention.h"
#include "GuardRegions.h"
#include "LibraryFunctions.h"

namespace kalmoro::scenarios {

// How a fault or a damaged pattern reads, e.g. "Kalmoro_Sprawdz wrote past the end of the
// 5120-byte confirmation buffer". `length`: the argument's characters, for a read past it.
std::string guardMessage(kalmoro::LibraryCall call, GuardHit hit, bool write, std::size_t length);

// What the callee left in the registers and on the stack, as its caller would find it.
struct ConventionFindings {
    std::vector<std::string> breaches;  // "Kalmoro_Sprawdz did not keep EBX": each fails its step
    // What the thunk put back and the callee's caller may notice: "Kalmoro_Sprawdz changed
    // MXCSR, from 0x1F80 to 0x0000; it was put back".
    std::vector<std::string> remarks;
};
ConventionFindings judgeConvention(kalmoro::LibraryCall call, const Convention& left);

}  // namespace kalmoro::scenarios
