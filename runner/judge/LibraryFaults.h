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

// What the callee broke, one text each ("Kalmoro_Sprawdz did not keep EBX"). The floating-
// point control state is left out where `withFloats` is false (the runner remarks on it
// instead, since the thunk put it back).
std::vector<std::string> conventionBreaches(kalmoro::LibraryCall call, const Convention& left, bool withFloats);
// The floating-point control state the callee changed ("MXCSR, from 0x1F80 to 0x0000").
std::vector<std::string> floatChanges(const Convention& left);

}  // namespace kalmoro::scenarios
