// A library call made through a small assembly thunk that puts known values into the
// registers a callee must keep, notes the stack pointer, and after the call reads back
// what the callee left: the registers, the stack pointer, the direction flag and the
// floating-point state, then puts back what the worker needs. The runner judges what the
// callee left.
// A library built with the wrong calling convention, or one that clobbers a register its
// caller relies on, shows here by name instead of as a crash somewhere else later.
#pragma once

#include <cstdint>

#include "Convention.h"

namespace kalmoro::scenarios {

// Calls `function` with `count` word-sized arguments (at most six). Returns what it returned
// in the accumulator.
std::uintptr_t guardedCall(const void* function, const std::uintptr_t* arguments, int count, Convention& left);

}  // namespace kalmoro::scenarios
