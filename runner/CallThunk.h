// A library call made through a small assembly thunk that puts known values into the
// registers a callee must keep, notes the stack pointer, and after the call reads back
// what the callee left: the registers, the stack pointer, the direction flag and the
// floating-point state. It then puts back what the worker needs, so the worker can report.
// A library built with the wrong calling convention, or one that clobbers a register its
// caller relies on, shows here by name instead of as a crash somewhere else later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LibraryCalls.h"

namespace kalmoro::scenarios {

// What the callee left, as the thunk saw it.
struct Convention {
    std::uint32_t brokenRegisters = 0;  // a bit per register of kRegisterNames
    std::int32_t stackRemoved = 0;      // bytes the callee took off the stack, beyond its return address
    std::int32_t stackExpected = 0;     // what the convention says it takes
    bool directionFlag = false;
    std::uint8_t x87Depth = 0;          // values left on the x87 stack
    std::uint16_t x87Before = 0, x87After = 0;
    std::uint32_t mxcsrBefore = 0, mxcsrAfter = 0;
};

// Whether this build checks the convention at all (x86 and x86-64 do).
bool checksConvention();

// Calls `function` with `count` word-sized arguments (at most six). Returns what it returned
// in the accumulator.
std::uintptr_t guardedCall(const void* function, const std::uintptr_t* arguments, int count, Convention& left);

// What the callee broke, one text each ("Kalmoro_Sprawdz did not keep EBX"). The floating-
// point control state is left out where `withFloats` is false (the worker remarks on it).
std::vector<std::string> conventionBreaches(kalmoro::LibraryCall call, const Convention& left, bool withFloats);
// The floating-point control state the callee changed ("MXCSR, from 0x1F80 to 0x0000").
std::vector<std::string> floatChanges(const Convention& left);

}  // namespace kalmoro::scenarios
