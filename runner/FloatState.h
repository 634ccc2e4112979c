// The floating-point control state a callee must keep: SSE's MXCSR and the x87 control
// word (x86 and x86-64 alike).
#pragma once

#include <cstdint>

namespace kalmoro::scenarios {

struct FloatState {
    std::uint32_t mxcsr = 0;  // its control bits: the exception flags below them belong to the caller
    std::uint16_t x87Control = 0;
};

inline constexpr std::uint32_t kMxcsrFlags = 0x3F;

inline FloatState floatState()
{
    FloatState s;
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(s.x87Control));
#endif
    s.mxcsr &= ~kMxcsrFlags;
    return s;
}

inline void setFloatState(const FloatState& s)
{
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = (mxcsr & kMxcsrFlags) | s.mxcsr;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(s.x87Control));
#endif
}

}  // namespace kalmoro::scenarios
