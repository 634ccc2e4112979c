#include "CallThunk.h"

#include <cstddef>
#include <cstring>

namespace kalmoro::scenarios {

// The thunk's own record, at offsets its assembly (below) names: keep both in step.
struct alignas(16) ThunkState {
    std::uint64_t function;       // 0
    std::uint64_t arguments[6];   // 8
    std::uint64_t result;         // 56
    std::uint64_t saved[8];       // 64: the host's rbx rbp rsi rdi r12 r13 r14 r15
    std::uint64_t after[8];       // 128: the same registers as the callee left them
    std::uint64_t stackAtCall;    // 192: the stack pointer just before the call
    std::uint64_t stackAfter;     // 200: and just after it
    std::uint64_t flags;          // 208
    std::uint32_t mxcsrBefore;    // 216
    std::uint32_t mxcsrAfter;     // 220
    std::uint16_t x87Before;      // 224
    std::uint16_t x87After;       // 226
    std::uint32_t count;          // 228: arguments
    std::uint64_t stackAtEntry;   // 232
    std::uint64_t spare;          // 240
    std::uint64_t spare2;         // 248
    std::uint8_t xmmKnown[10][16];  // 256: what xmm6..xmm15 are given (Windows x64)
    std::uint8_t xmmAfter[10][16];  // 416
    std::uint8_t xmmSaved[10][16];  // 576
    std::uint8_t fxsave[512];       // 736: the callee's x87 and SSE state
};
static_assert(offsetof(ThunkState, result) == 56);
static_assert(offsetof(ThunkState, after) == 128);
static_assert(offsetof(ThunkState, stackAtCall) == 192);
static_assert(offsetof(ThunkState, mxcsrBefore) == 216);
static_assert(offsetof(ThunkState, count) == 228);
static_assert(offsetof(ThunkState, stackAtEntry) == 232);
static_assert(offsetof(ThunkState, xmmKnown) == 256);
static_assert(offsetof(ThunkState, fxsave) == 736);

namespace {

// The values the thunk gives the registers to keep: none a callee would make by chance.
constexpr std::uint64_t kKnown = 0x5A17C0DE00000000ull;

}  // namespace

}  // namespace kalmoro::scenarios

extern "C" {
// Read by the thunk after the call, when no register of the caller's can be trusted.
kalmoro::scenarios::ThunkState* kalmoro_thunk_state = nullptr;
void kalmoro_thunk_call(kalmoro::scenarios::ThunkState* state);
}

// The callee-saved registers of each convention, and the bits of the result they map to:
//   SysV x86-64 (Linux): rbx rbp r12..r15 (bits 0 1 4..7)
//   Windows x64: rbx rbp rsi rdi r12..r15 xmm6..xmm15 (bits 0..17)
//   32-bit __stdcall: ebx ebp esi edi (bits 0..3), and the callee removes its arguments.
#if defined(__x86_64__) && !defined(_WIN32)
__asm__(R"(
    .text
    .globl kalmoro_thunk_call
    .type kalmoro_thunk_call, @function
kalmoro_thunk_call:
    movq %rdi, kalmoro_thunk_state(%rip)
    movq %rbx, 64(%rdi)
    movq %rbp, 72(%rdi)
    movq %r12, 96(%rdi)
    movq %r13, 104(%rdi)
    movq %r14, 112(%rdi)
    movq %r15, 120(%rdi)
    movq %rsp, 232(%rdi)
    stmxcsr 216(%rdi)
    fnstcw 224(%rdi)
    movabsq $0x5A17C0DE00000000, %rbx
    leaq 1(%rbx), %rbp
    leaq 4(%rbx), %r12
    leaq 5(%rbx), %r13
    leaq 6(%rbx), %r14
    leaq 7(%rbx), %r15
    subq $8, %rsp
    movq %rsp, 192(%rdi)
    movq 0(%rdi), %rax
    movq 16(%rdi), %rsi
    movq 24(%rdi), %rdx
    movq 32(%rdi), %rcx
    movq 40(%rdi), %r8
    movq 48(%rdi), %r9
    movq 8(%rdi), %rdi
    call *%rax
    movq kalmoro_thunk_state(%rip), %r10
    movq %rax, 56(%r10)
    movq %rsp, 200(%r10)
    movq %rbx, 128(%r10)
    movq %rbp, 136(%r10)
    movq %r12, 160(%r10)
    movq %r13, 168(%r10)
    movq %r14, 176(%r10)
    movq %r15, 184(%r10)
    movq 192(%r10), %rsp
    pushfq
    popq %rax
    movq %rax, 208(%r10)
    stmxcsr 220(%r10)
    fnstcw 226(%r10)
    fxsave 736(%r10)
    cld
    emms
    ldmxcsr 216(%r10)
    fldcw 224(%r10)
    movq 64(%r10), %rbx
    movq 72(%r10), %rbp
    movq 96(%r10), %r12
    movq 104(%r10), %r13
    movq 112(%r10), %r14
    movq 120(%r10), %r15
    movq 232(%r10), %rsp
    ret
    .size kalmoro_thunk_call, .-kalmoro_thunk_call
)");
#elif defined(__x86_64__) && defined(_WIN32)
// The frame is described for the system's unwinder, so that an exception in the library
// still reaches the worker's handlers.
__asm__(R"(
    .text
    .globl kalmoro_thunk_call
kalmoro_thunk_call:
    .seh_proc kalmoro_thunk_call
    subq $56, %rsp
    .seh_stackalloc 56
    .seh_endprologue
    movq %rcx, kalmoro_thunk_state(%rip)
    movq %rbx, 64(%rcx)
    movq %rbp, 72(%rcx)
    movq %rsi, 80(%rcx)
    movq %rdi, 88(%rcx)
    movq %r12, 96(%rcx)
    movq %r13, 104(%rcx)
    movq %r14, 112(%rcx)
    movq %r15, 120(%rcx)
    leaq 56(%rsp), %rax
    movq %rax, 232(%rcx)
    movdqa %xmm6, 576(%rcx)
    movdqa %xmm7, 592(%rcx)
    movdqa %xmm8, 608(%rcx)
    movdqa %xmm9, 624(%rcx)
    movdqa %xmm10, 640(%rcx)
    movdqa %xmm11, 656(%rcx)
    movdqa %xmm12, 672(%rcx)
    movdqa %xmm13, 688(%rcx)
    movdqa %xmm14, 704(%rcx)
    movdqa %xmm15, 720(%rcx)
    movdqa 256(%rcx), %xmm6
    movdqa 272(%rcx), %xmm7
    movdqa 288(%rcx), %xmm8
    movdqa 304(%rcx), %xmm9
    movdqa 320(%rcx), %xmm10
    movdqa 336(%rcx), %xmm11
    movdqa 352(%rcx), %xmm12
    movdqa 368(%rcx), %xmm13
    movdqa 384(%rcx), %xmm14
    movdqa 400(%rcx), %xmm15
    stmxcsr 216(%rcx)
    fnstcw 224(%rcx)
    movabsq $0x5A17C0DE00000000, %rbx
    leaq 1(%rbx), %rbp
    leaq 2(%rbx), %rsi
    leaq 3(%rbx), %rdi
    leaq 4(%rbx), %r12
    leaq 5(%rbx), %r13
    leaq 6(%rbx), %r14
    leaq 7(%rbx), %r15
    movq 40(%rcx), %rax
    movq %rax, 32(%rsp)
    movq 48(%rcx), %rax
    movq %rax, 40(%rsp)
    movq %rsp, 192(%rcx)
    movq 0(%rcx), %rax
    movq 16(%rcx), %rdx
    movq 24(%rcx), %r8
    movq 32(%rcx), %r9
    movq 8(%rcx), %rcx
    call *%rax
    movq kalmoro_thunk_state(%rip), %r10
    movq %rax, 56(%r10)
    movq %rsp, 200(%r10)
    movq %rbx, 128(%r10)
    movq %rbp, 136(%r10)
    movq %rsi, 144(%r10)
    movq %rdi, 152(%r10)
    movq %r12, 160(%r10)
    movq %r13, 168(%r10)
    movq %r14, 176(%r10)
    movq %r15, 184(%r10)
    movdqa %xmm6, 416(%r10)
    movdqa %xmm7, 432(%r10)
    movdqa %xmm8, 448(%r10)
    movdqa %xmm9, 464(%r10)
    movdqa %xmm10, 480(%r10)
    movdqa %xmm11, 496(%r10)
    movdqa %xmm12, 512(%r10)
    movdqa %xmm13, 528(%r10)
    movdqa %xmm14, 544(%r10)
    movdqa %xmm15, 560(%r10)
    movq 192(%r10), %rsp
    pushfq
    popq %rax
    movq %rax, 208(%r10)
    stmxcsr 220(%r10)
    fnstcw 226(%r10)
    fxsave 736(%r10)
    cld
    emms
    ldmxcsr 216(%r10)
    fldcw 224(%r10)
    movq 64(%r10), %rbx
    movq 72(%r10), %rbp
    movq 80(%r10), %rsi
    movq 88(%r10), %rdi
    movq 96(%r10), %r12
    movq 104(%r10), %r13
    movq 112(%r10), %r14
    movq 120(%r10), %r15
    movdqa 576(%r10), %xmm6
    movdqa 592(%r10), %xmm7
    movdqa 608(%r10), %xmm8
    movdqa 624(%r10), %xmm9
    movdqa 640(%r10), %xmm10
    movdqa 656(%r10), %xmm11
    movdqa 672(%r10), %xmm12
    movdqa 688(%r10), %xmm13
    movdqa 704(%r10), %xmm14
    movdqa 720(%r10), %xmm15
    movq 232(%r10), %rsp
    ret
    .seh_endproc
)");
#elif defined(__i386__) && defined(_WIN32)
// cdecl itself, called from C++; calls the library's __stdcall function with the arguments
// pushed right to left.
__asm__(R"(
    .text
    .globl _kalmoro_thunk_call
_kalmoro_thunk_call:
    movl 4(%esp), %eax
    movl %eax, _kalmoro_thunk_state
    movl %ebx, 64(%eax)
    movl %ebp, 72(%eax)
    movl %esi, 80(%eax)
    movl %edi, 88(%eax)
    movl %esp, 232(%eax)
    stmxcsr 216(%eax)
    fnstcw 224(%eax)
    movl 228(%eax), %ecx
1:
    testl %ecx, %ecx
    jz 2f
    pushl 0(%eax,%ecx,8)
    decl %ecx
    jmp 1b
2:
    movl %esp, 192(%eax)
    movl 0(%eax), %edx
    movl $0x5A17C0DE, %ebx
    leal 1(%ebx), %ebp
    leal 2(%ebx), %esi
    leal 3(%ebx), %edi
    call *%edx
    movl _kalmoro_thunk_state, %ecx
    movl %eax, 56(%ecx)
    movl %esp, 200(%ecx)
    movl %ebx, 128(%ecx)
    movl %ebp, 136(%ecx)
    movl %esi, 144(%ecx)
    movl %edi, 152(%ecx)
    movl 232(%ecx), %esp
    pushfl
    popl %eax
    movl %eax, 208(%ecx)
    stmxcsr 220(%ecx)
    fnstcw 226(%ecx)
    fxsave 736(%ecx)
    cld
    emms
    ldmxcsr 216(%ecx)
    fldcw 224(%ecx)
    movl 64(%ecx), %ebx
    movl 72(%ecx), %ebp
    movl 80(%ecx), %esi
    movl 88(%ecx), %edi
    ret
)");
#endif

namespace kalmoro::scenarios {

std::uintptr_t guardedCall(const void* function, const std::uintptr_t* arguments, int count, Convention& left)
{
    left = Convention{};
#if defined(__x86_64__) || (defined(__i386__) && defined(_WIN32))
    static ThunkState state;
    std::memset(&state, 0, sizeof state);
    state.function = reinterpret_cast<std::uintptr_t>(function);
    for (int i = 0; i < count && i < 6; ++i) state.arguments[i] = arguments[i];
    state.count = static_cast<std::uint32_t>(count);
    for (int i = 0; i < 10; ++i)
        for (int b = 0; b < 16; ++b) state.xmmKnown[i][b] = static_cast<std::uint8_t>(0xA0 + i * 16 + b);
    kalmoro_thunk_call(&state);

    constexpr bool wide = sizeof(void*) == 8;
#ifdef _WIN32
    constexpr int registers = wide ? 8 : 4;
#else
    constexpr int registers = 8;
#endif
    for (int r = 0; r < registers; ++r) {
#ifndef _WIN32
        if (r == 2 || r == 3) continue;  // rsi and rdi are the caller's on Linux
#endif
        const std::uint64_t known = wide ? kKnown + static_cast<std::uint64_t>(r) : 0x5A17C0DEu + static_cast<std::uint32_t>(r);
        const std::uint64_t after = wide ? state.after[r] : static_cast<std::uint32_t>(state.after[r]);
        if (after != known) left.brokenRegisters |= 1u << r;
    }
#if defined(_WIN32) && defined(__x86_64__)
    for (int x = 0; x < 10; ++x)
        if (std::memcmp(state.xmmAfter[x], state.xmmKnown[x], 16) != 0) left.brokenRegisters |= 1u << (8 + x);
#endif
    const std::int64_t removed = static_cast<std::int64_t>(state.stackAfter) - static_cast<std::int64_t>(state.stackAtCall);
    left.stackRemoved = static_cast<std::int32_t>(removed);
    left.stackExpected = wide ? 0 : 4 * count;
    left.directionFlag = (state.flags & 0x400) != 0;
    // The abridged tag byte of FXSAVE: a bit per x87 register in use.
    const std::uint8_t tags = state.fxsave[4];
    for (int b = 0; b < 8; ++b) left.x87Depth += (tags >> b) & 1;
    left.x87Before = state.x87Before;
    left.x87After = state.x87After;
    left.mxcsrBefore = state.mxcsrBefore & ~0x3Fu;
    left.mxcsrAfter = state.mxcsrAfter & ~0x3Fu;
    return static_cast<std::uintptr_t>(state.result);
#else
    using Call6 = std::uintptr_t (*)(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                     std::uintptr_t);
    std::uintptr_t a[6] = {};
    for (int i = 0; i < count && i < 6; ++i) a[i] = arguments[i];
    return reinterpret_cast<Call6>(const_cast<void*>(function))(a[0], a[1], a[2], a[3], a[4], a[5]);
#endif
}

}  // namespace kalmoro::scenarios
