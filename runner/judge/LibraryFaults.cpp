/*
 * Puts into sentences what the guards and the thunk recorded about a library call. guardMessage
 * words a single stray read or write by its region and its place. judgeConvention goes through the
 * stack, registers, flags and floating-point state in turn and sorts what it finds into breaches
 * and remarks. Which of the two a floating-point change becomes depends on the platform, through
 * kFloatsKept.
 */
#include "LibraryFaults.h"

#include <cstdio>

namespace kalmoro::scenarios {
namespace {

const char* regionName(Region r)
{
    switch (r) {
    case Region::Record: return "the 513-byte record";
    case Region::Confirmation: return "the 5120-byte confirmation buffer";
    case Region::Length: return "the 2-byte confirmation length";
    case Region::Error: return "the 256-byte error buffer";
    case Region::Login: return "its Login argument";
    case Region::Haslo: return "its Haslo argument";
    case Region::Identyfikator: return "its Identyfikator argument";
    case Region::Pesel: return "its Pesel argument";
    case Region::None: break;
    }
    // Reached for Region::None: the address belonged to none of the regions above.
    return "memory of its own";
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Windows' conventions and 32-bit code keep the floating-point control state across a call,
// so a callee that changes it breaks them; to a 64-bit Linux host it is state a library may
// change, which the thunk puts back and the row remarks on.
constexpr bool kFloatsKept = kWindows || sizeof(void*) == 4;

// The floating-point control state the callee changed ("MXCSR, from 0x1F80 to 0x0000").
std::vector<std::string> floatChanges(const Convention& left)
{
    std::vector<std::string> out;
    if (left.mxcsrAfter != left.mxcsrBefore)
        out.push_back("MXCSR, from " + hex(left.mxcsrBefore) + " to " + hex(left.mxcsrAfter));
    if (left.x87After != left.x87Before)
        out.push_back("the x87 control word, from " + hex(left.x87Before) + " to " + hex(left.x87After));
    return out;
}

}  // namespace

std::string guardMessage(kalmoro::LibraryCall call, GuardHit hit, bool write, std::size_t length)
{
    const std::string who = std::string(kalmoro::functionName(call)) + (write ? " wrote " : " read ");
    const std::string name = regionName(hit.region);
    switch (hit.place) {
    case Place::Inside: return who + "into " + name;
    case Place::After:
        // Only an argument has a length that varies from call to call; the names of the fixed
        // buffers already carry their size.
        return who + "past the end of " + name +
               (isArgument(hit.region) ? " (" + std::to_string(length) + " characters)" : std::string());
    case Place::Before: break;
    }
    // Only Place::Before gets here, the one case that uses the distance, as in "wrote 2 bytes
    // before the start of the 513-byte record".
    return who + std::to_string(hit.distance) + (hit.distance == 1 ? " byte" : " bytes") + " before the start of " + name;
}

ConventionFindings judgeConvention(kalmoro::LibraryCall call, const Convention& left)
{
    const std::string name = kalmoro::functionName(call);
    ConventionFindings findings;
    std::vector<std::string>& out = findings.breaches;
    const bool wide = sizeof(void*) == 8;
    // In 32-bit __stdcall the callee removes its own arguments. With 12 bytes expected, 0 removed
    // reads as __cdecl, 16 as 4 bytes too many and 8 as 4 too few.
    if (!wide && left.stackRemoved != left.stackExpected) {
        if (left.stackRemoved == 0)
            out.push_back(name + " left its " + std::to_string(left.stackExpected) +
                          " bytes of arguments on the stack: it is __cdecl, not __stdcall");
        else if (left.stackRemoved > left.stackExpected)
            out.push_back(name + " removed " + std::to_string(left.stackRemoved - left.stackExpected) +
                          " bytes more than its arguments");
        else
            out.push_back(name + " removed " + std::to_string(left.stackExpected - left.stackRemoved) +
                          " bytes fewer than its arguments");
    } else if (wide && left.stackRemoved != 0) {
        // In the 64-bit conventions the callee does not remove arguments, so any movement of the
        // stack pointer is a breach.
        out.push_back(name + " returned with the stack pointer moved by " + std::to_string(left.stackRemoved) + " bytes");
    }
    // Bit r of the mask stands for entry r of the name table. The 32-bit build uses four names,
    // and `r % 4` keeps the index within them for the higher bits the loop also tests.
    for (int r = 0; r < 18; ++r)
        if (left.brokenRegisters & (1u << r))
            out.push_back(name + " did not keep " + (wide ? kRegisterNames64[r] : kRegisterNames32[r % 4]));
    // The conventions want the flag clear on return; left set, the caller's string instructions
    // would run backwards through memory.
    if (left.directionFlag) out.push_back(name + " returned with the direction flag set");
    // The x87 stack has eight slots, and values left behind take them from the caller's own
    // arithmetic.
    if (left.x87Depth > 0)
        out.push_back(name + " left " + std::to_string(left.x87Depth) + (left.x87Depth == 1 ? " value" : " values") +
                      " on the x87 stack");
    for (const std::string& c : floatChanges(left)) {
        if (kFloatsKept)
            out.push_back(name + " changed " + c);
        else
            findings.remarks.push_back(name + " changed " + c + "; it was put back");
    }
    return findings;
}

}  // namespace kalmoro::scenarios
