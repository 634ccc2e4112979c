// What a library call left in the registers and on the stack, as the worker's thunk saw it
// and as its answer carries it to the runner.
#pragma once

#include <cstdint>

namespace kalmoro::scenarios {

struct Convention {
    std::uint32_t brokenRegisters = 0;  // a bit per register of kRegisterNames64 or kRegisterNames32
    std::int32_t stackRemoved = 0;      // bytes the callee took off the stack, beyond its return address
    std::int32_t stackExpected = 0;     // what the convention says it takes
    bool directionFlag = false;
    std::uint8_t x87Depth = 0;          // values left on the x87 stack
    std::uint16_t x87Before = 0, x87After = 0;
    std::uint32_t mxcsrBefore = 0, mxcsrAfter = 0;
};

// The registers a callee must keep, by their bit in `brokenRegisters`.
inline constexpr const char* kRegisterNames64[] = {"RBX",  "RBP",   "RSI",   "RDI",   "R12",   "R13",
                                                   "R14",  "R15",   "XMM6",  "XMM7",  "XMM8",  "XMM9",
                                                   "XMM10", "XMM11", "XMM12", "XMM13", "XMM14", "XMM15"};
inline constexpr const char* kRegisterNames32[] = {"EBX", "EBP", "ESI", "EDI"};

}  // namespace kalmoro::scenarios
