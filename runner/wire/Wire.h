// What crosses between the runner and its worker: the runner's request for one library call,
// and the worker's answer with everything the call left in the worker's buffers. Each frame
// has a fixed header and, for each call, a payload of exactly one size, so a runner that
// expects the answer to one request can tell any other bytes from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Convention.h"
#include "GuardRegions.h"
#include "LibraryFunctions.h"
#include "pk_Kalmoro.h"

namespace kalmoro::scenarios {

struct Request {
    std::uint32_t id = 0;
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    // Login
    std::string login, haslo, identyfikator;
    std::int32_t oddzial = 0;
    KalmoroBool lekarz = 0;
    // Sprawdz
    std::string pesel;
};

// What one call changed in the worker's host that the worker put back: a text for each
// kind of state it watches (on Linux the folder, the three standard descriptors, four
// signals and the locale), each cut at its field's end. Every answer carries them all,
// so they are kept short.
inline constexpr std::size_t kMaxChanges = 9;
inline constexpr std::size_t kChangeLength = 160;

// The worker's answer: what the call returned and left, and how long it took there.
struct Answer {
    std::uint32_t id = 0;
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    std::chrono::nanoseconds time{};
    bool handlerReplaced = false;  // the library had put its own crash handler in place
    // Bytes written before the start of the record, the confirmation, Dlugosc and Blad.
    std::uint32_t writtenBefore[4] = {};
    // What it wrote where the guard pages should have stopped it, by Region (0 unused).
    GuardWrites unguarded[kRegions] = {};
    // What the call changed in its host, one text each; the first empty one ends them.
    char changes[kMaxChanges][kChangeLength] = {};
    Convention convention;  // what the callee left in the registers and on the stack
    KalmoroBool loginResult = 0;
    char blad[KALMORO_TEXT_FIELD] = {};
    TWynikSprawdzenia wynik{};
    std::uint16_t dlugosc = 0;
    char potwierdzenie[KALMORO_CONFIRMATION_MAX] = {};
};

// Sent once the library has loaded: empty when every function was found, else why not.
struct Loaded {
    std::string fault;
};

// Sent by a dying worker's crash handler, just before it ends.
struct Death {
    std::uint32_t code = 0;         // the signal, or the exception's code
    bool onCallingThread = false;   // the thread that made the call, not one of the library's
    // Where the fault's address lies against the guarded buffers and arguments.
    std::uint8_t region = 0;        // a Region; 0: none of them
    std::uint8_t place = 0;         // a Place
    bool write = false;
    std::uint32_t distance = 0;
};
inline constexpr std::size_t kDeathPayload = 4 + 1 + 1 + 1 + 1 + 4;

std::string encode(const Request& r);
std::string encode(const Answer& a);
std::string encode(const Loaded& l);
std::string encode(const Death& d);
// The same frame into `out` (kHeaderSize + kDeathPayload bytes), allocating nothing, for a
// crash handler; returns its size.
std::size_t encodeDeath(const Death& d, char* out);

enum class FrameKind : std::uint8_t { Request = 'Q', Answer = 'A', Loaded = 'L', Death = 'X', Echo = 'E' };
inline constexpr FrameKind kFrameKinds[] = {FrameKind::Request, FrameKind::Answer, FrameKind::Loaded, FrameKind::Death,
                                            FrameKind::Echo};

// The channel's own cost, measured by the runner before the library loads: the worker's
// first frames answer the runner's first kEchoes frames, each an echo of its own (a header
// alone, with the id it answers), before anything of the library runs.
inline constexpr int kEchoes = 8;
std::string encodeEcho(std::uint32_t id);

inline constexpr std::size_t kHeaderSize = 14;
inline constexpr std::uint32_t kMaxRequest = 64u << 20;  // a scenario's texts are far shorter

struct Header {
    FrameKind kind = FrameKind::Request;
    kalmoro::LibraryCall call = kalmoro::LibraryCall::Create;
    std::uint32_t id = 0;
    std::uint32_t length = 0;  // of the payload that follows
};

// The header at the start of `bytes` (at least kHeaderSize of them); nullopt when they are
// not one.
std::optional<Header> decodeHeader(std::string_view bytes);
// The exact payload size of an answer to `call`, and the largest of any frame a worker sends.
std::uint32_t answerLength(kalmoro::LibraryCall call);
std::uint32_t largestWorkerPayload();

// The payloads after their header; nullopt when they do not read as one.
std::optional<Request> decodeRequest(const Header& h, std::string_view payload);
std::optional<Answer> decodeAnswer(const Header& h, std::string_view payload);
std::optional<Loaded> decodeLoaded(const Header& h, std::string_view payload);
std::optional<Death> decodeDeath(const Header& h, std::string_view payload);

}  // namespace kalmoro::scenarios
