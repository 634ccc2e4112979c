/*
 * Runs the worker's side of the exchange: it answers the echoes, reports once whether the library
 * loaded, then answers requests one at a time. A request's values go into buffers held by Guards,
 * through guardedCall into the library, and from the same buffers into the Answer. The status is 0
 * when the requests end, 2 when the channel or the library cannot be used, and 3 when a frame is
 * malformed or cut short.
 */
#include "Serve.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CallThunk.h"
#include "Channel.h"
#include "Guards.h"
#include "HostState.h"
#include "LoadedKalmoro.h"
#include "Wipe.h"
#include "Wire.h"

namespace kalmoro::scenarios {

using Clock = std::chrono::steady_clock;

int serveCalls(const WorkerOrders& orders)
{
    auto channel = WorkerChannel::open(orders);
    if (!channel) return 2;
    bindToRunner(orders);
    // The runner's measure of the channel, before anything of the library runs.
    for (int i = 0; i < kEchoes; ++i) {
        const auto head = channel->receive(kHeaderSize);
        const auto header = head ? decodeHeader(*head) : std::nullopt;
        if (!header || header->kind != FrameKind::Echo || header->length != 0) return 3;
        channel->send(encodeEcho(header->id));
    }
    // Armed before the library loads: its constructors (DllMain) run then.
    armCrashReport(*channel);
    LoadedKalmoro library(orders.library);
    // Sent before the check below, so the runner gets the reason even when the worker ends here.
    channel->send(encode(Loaded{library.fault()}));
    if (!library.fault().empty()) return 2;
    Guards guards;
    HostState host;
    for (;;) {
        const auto head = channel->receive(kHeaderSize);
        if (!head) return 0;  // the runner has no more requests
        const auto header = decodeHeader(*head);
        // The length is checked before it is used to receive anything. An end of input is normal
        // between frames, but inside a payload it gives 3.
        if (!header || header->length > kMaxRequest) return 3;
        const auto payload = channel->receive(header->length);
        if (!payload) return 3;
        auto request = decodeRequest(*header, *payload);
        if (!request) return 3;
        Answer a;
        a.id = request->id;
        a.call = request->call;
        guards.prepare();
        // Each call through the thunk that checks what the callee must keep.
        const auto word = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
        // Create, Destroy and Logout leave `count` at 0 and pass none of these.
        std::uintptr_t arguments[6] = {};
        int count = 0;
        const void* function = nullptr;
        switch (request->call) {
        case kalmoro::LibraryCall::Create: function = reinterpret_cast<const void*>(library.create); break;
        case kalmoro::LibraryCall::Destroy: function = reinterpret_cast<const void*>(library.destroy); break;
        case kalmoro::LibraryCall::Logout: function = reinterpret_cast<const void*>(library.logout); break;
        case kalmoro::LibraryCall::Login:
            function = reinterpret_cast<const void*>(library.login);
            arguments[0] = word(guards.text(Region::Login, request->login));
            arguments[1] = word(guards.text(Region::Haslo, request->haslo));
            arguments[2] = word(guards.text(Region::Identyfikator, request->identyfikator));
            // Through 32 bits first, so that -1 becomes 0xFFFFFFFF and is not sign-extended over a
            // 64-bit argument.
            arguments[3] = static_cast<std::uint32_t>(request->oddzial);
            arguments[4] = request->lekarz;
            arguments[5] = word(guards.blad());
            count = 6;
            // Only after guards.text has taken it; the text in the guarded region is replaced by
            // an empty one once the call is over.
            kalmoro::wipe(request->haslo);
            break;
        case kalmoro::LibraryCall::Sprawdz:
            function = reinterpret_cast<const void*>(library.sprawdz);
            arguments[0] = word(guards.text(Region::Pesel, request->pesel));
            arguments[1] = word(guards.wynik());
            arguments[2] = word(guards.potwierdzenie());
            arguments[3] = word(guards.dlugosc());
            count = 4;
            break;
        }
        // Read directly around the call, so neither filling the buffers nor checking them counts
        // in the time.
        const auto start = Clock::now();
        const std::uintptr_t result = guardedCall(function, arguments, count, a.convention);
        a.time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        for (int r = 1; r < kRegions; ++r) a.unguarded[r] = guards.unguarded(static_cast<Region>(r));
        if (request->call == kalmoro::LibraryCall::Login) {
            // Only the low byte is the result, as the rest of the register may hold leftovers:
            // 0x1201 gives 1.
            a.loginResult = static_cast<KalmoroBool>(result & 0xFF);
            guards.text(Region::Haslo, {});
        }
        a.handlerReplaced = rearmCrashReport();
        const std::vector<std::string> changes = host.changes();
        // Extra changes are dropped and long ones cut, leaving the last byte of each slot
        // unwritten.
        for (std::size_t i = 0; i < std::min(changes.size(), kMaxChanges); ++i)
            std::memcpy(a.changes[i], changes[i].data(), std::min(changes[i].size(), kChangeLength - 1));
        std::memcpy(a.blad, guards.blad(), sizeof a.blad);
        a.wynik = *guards.wynik();
        a.dlugosc = *guards.dlugosc();
        std::memcpy(a.potwierdzenie, guards.potwierdzenie(), sizeof a.potwierdzenie);
        // Entry i belongs to kBuffers[i], so that array's order decides how the runner must read
        // these.
        for (int i = 0; i < 4; ++i) a.writtenBefore[i] = guards.writtenBefore(kBuffers[i]);
        channel->send(encode(a));
    }
}

}  // namespace kalmoro::scenarios
