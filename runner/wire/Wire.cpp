/*
 * Turns requests, answers, load reports, deaths and echoes into frames of bytes and back. An
 * encoder counts the payload's bytes with Counter, then has Writer put the header and the payload
 * behind one another in a buffer of that size. The receiving side calls decodeHeader first and
 * hands its result, with the payload, to the decoder of that kind, which lets Reader fill the
 * frame. All three walk the same fieldsOf list, so sizes and order agree between both sides as
 * long as both are built from the same lists.
 */
#include "Wire.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <type_traits>

namespace kalmoro::scenarios {
namespace {

constexpr char kMagic[4] = {'K', 'l', 'm', '1'};
// The longest fault text in bytes. encode cuts to it, decodeLoaded refuses more, and
// largestWorkerPayload counts on it.
constexpr std::uint32_t kMaxFault = 4096;

// Every frame's layout is one list of its fields below, in the order they cross, which the
// writer, the reader and the counter of bytes each walk. Numbers are little-endian whatever
// the system; a byte array crosses as it is, a text as its length (4 bytes) and its bytes.

struct RawHeader {
    char magic[4] = {};
    std::uint8_t kind = 0;
    std::uint8_t call = 0;
    std::uint32_t id = 0;
    std::uint32_t length = 0;  // of the payload that follows
};

// A frame of type T, to be written (const) or read.
template <typename Frame, typename T>
concept FrameOf = std::same_as<std::remove_const_t<Frame>, T>;

template <FrameOf<RawHeader> H, typename F>
constexpr void fieldsOf(H& h, F&& f)
{
    f(h.magic);
    f(h.kind);
    f(h.call);
    f(h.id);
    f(h.length);
}

// The call picks the fields, so it must be set before the walk; id and call themselves cross in
// the header. A call without arguments has an empty payload.
template <FrameOf<Request> R, typename F>
constexpr void fieldsOf(R& r, F&& f)
{
    switch (r.call) {
    case kalmoro::LibraryCall::Login:
        f(r.login);
        f(r.haslo);
        f(r.identyfikator);
        f(r.oddzial);
        f(r.lekarz);
        break;
    case kalmoro::LibraryCall::Sprawdz: f(r.pesel); break;
    default: break;
    }
}

template <FrameOf<Answer> A, typename F>
constexpr void fieldsOf(A& a, F&& f)
{
    f(a.time);
    f(a.handlerReplaced);
    f(a.writtenBefore);
    // Starts at 1 because Region::None has no buffer. Each of the eight others takes 4 + 1 + 4 = 9
    // bytes, 72 in all.
    for (int r = 1; r < kRegions; ++r) {
        f(a.unguarded[r].before);
        f(a.unguarded[r].into);
        f(a.unguarded[r].past);
    }
    f(a.changes);
    auto& c = a.convention;
    f(c.brokenRegisters);
    f(c.stackRemoved);
    f(c.stackExpected);
    f(c.directionFlag);
    f(c.x87Depth);
    f(c.x87Before);
    f(c.x87After);
    f(c.mxcsrBefore);
    f(c.mxcsrAfter);
    // Only Login and Sprawdz add fields of their own, which is why the size of an answer depends
    // on its call.
    switch (a.call) {
    case kalmoro::LibraryCall::Login:
        f(a.loginResult);
        f(a.blad);
        break;
    case kalmoro::LibraryCall::Sprawdz:
        f(a.wynik.Status);
        f(a.wynik.Imie);
        f(a.wynik.Nazwisko);
        f(a.dlugosc);
        f(a.potwierdzenie);
        break;
    default: break;
    }
}

// An echo of the channel's cost: a header alone.
struct Echo {};

// No fields, so sizeOf gives 0 and an echo is the 14 header bytes with a length of 0.
template <FrameOf<Echo> E, typename F>
constexpr void fieldsOf(E&, F&&)
{
}

template <FrameOf<Loaded> L, typename F>
constexpr void fieldsOf(L& l, F&& f)
{
    f(l.fault);
}

template <FrameOf<Death> D, typename F>
constexpr void fieldsOf(D& d, F&& f)
{
    f(d.code);
    f(d.onCallingThread);
    f(d.region);
    f(d.place);
    f(d.write);
    f(d.distance);
}

class Counter {
public:
    constexpr void operator()(bool) { size += 1; }
    template <std::integral T>
    constexpr void operator()(T)
    {
        size += sizeof(T);
    }
    constexpr void operator()(std::chrono::nanoseconds) { size += 8; }
    template <std::size_t N>
    constexpr void operator()(const char (&)[N])
    {
        size += N;
    }
    template <typename T, std::size_t N>
    constexpr void operator()(const T (&items)[N])
    {
        for (const T& item : items) (*this)(item);
    }
    // The only field whose size varies with its content: "abc" counts 4 + 3 = 7 bytes.
    constexpr void operator()(const std::string& text) { size += 4 + text.size(); }

    std::size_t size = 0;
};

template <typename Frame>
constexpr std::size_t sizeOf(const Frame& frame)
{
    Counter c;
    fieldsOf(frame, c);
    return c.size;
}

// Writes into a buffer the counter has sized: nothing allocates, so a crash handler may.
class Writer {
public:
    explicit Writer(char* out) : out_(out) {}
    // Needs its own overload, as std::make_unsigned_t does not accept bool; being no template, it
    // wins over the integral one.
    void operator()(bool v) { (*this)(static_cast<std::uint8_t>(v ? 1 : 0)); }
    template <std::integral T>
    void operator()(T v)
    {
        const auto u = static_cast<std::make_unsigned_t<T>>(v);
        // Lowest byte first: a 16-bit 300 (0x012C) goes out as 2C 01. Shifting the value, not
        // copying its memory, keeps this independent of the machine's byte order.
        for (std::size_t i = 0; i < sizeof(T); ++i) out_[at_++] = static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    void operator()(std::chrono::nanoseconds t) { (*this)(static_cast<std::uint64_t>(t.count())); }
    template <std::size_t N>
    void operator()(const char (&bytes)[N])
    {
        std::memcpy(out_ + at_, bytes, N);
        at_ += N;
    }
    // Calls itself for nested arrays: `changes` is walked row by row, and each row of chars then
    // takes the memcpy overload above.
    template <typename T, std::size_t N>
    void operator()(const T (&items)[N])
    {
        for (const T& item : items) (*this)(item);
    }
    void operator()(const std::string& text)
    {
        (*this)(static_cast<std::uint32_t>(text.size()));
        std::memcpy(out_ + at_, text.data(), text.size());
        at_ += text.size();
    }
    std::size_t written() const { return at_; }

private:
    char* out_;
    std::size_t at_ = 0;
};

// Failure sticks: once a field does not fit, ok_ stays false, later numbers read as 0 and byte
// arrays keep what they held. So fieldsOf can run to its end without checks, and atEnd gives the
// verdict once.
class Reader {
public:
    // `textLimit`: the longest text the frame may carry.
    Reader(std::string_view in, std::uint32_t textLimit) : in_(in), textLimit_(textLimit) {}
    bool atEnd() const { return ok_ && in_.empty(); }

    void operator()(bool& v)
    {
        std::uint8_t byte = 0;
        (*this)(byte);
        v = byte != 0;
    }
    template <std::integral T>
    void operator()(T& v)
    {
        const std::string_view b = take(sizeof(T));
        std::make_unsigned_t<T> u = 0;
        // From the last byte down, undoing Writer: 2C 01 gives 0x01, then 0x012C, which is 300.
        // After a failed take `b` is empty and the value stays 0.
        for (std::size_t i = b.size(); i-- > 0;) u = static_cast<decltype(u)>((u << 8) | static_cast<unsigned char>(b[i]));
        v = static_cast<T>(u);
    }
    void operator()(std::chrono::nanoseconds& t)
    {
        std::uint64_t count = 0;
        (*this)(count);
        // The top bit is dropped, so a time read here is never negative.
        t = std::chrono::nanoseconds(static_cast<std::int64_t>(count & 0x7FFFFFFFFFFFFFFFull));
    }
    template <std::size_t N>
    void operator()(char (&bytes)[N])
    {
        const std::string_view b = take(N);
        if (ok_) std::memcpy(bytes, b.data(), N);
    }
    template <typename T, std::size_t N>
    void operator()(T (&items)[N])
    {
        for (T& item : items) (*this)(item);
    }
    void operator()(std::string& text)
    {
        std::uint32_t size = 0;
        (*this)(size);
        // Checked before the string is built, and take then checks the size against the bytes
        // left, so a huge length in a short payload allocates nothing.
        if (size > textLimit_) ok_ = false;
        text = std::string(take(ok_ ? size : 0));
    }

private:
    std::string_view take(std::size_t n)
    {
        if (!ok_ || in_.size() < n) {
            ok_ = false;
            return {};
        }
        const std::string_view b = in_.substr(0, n);
        in_.remove_prefix(n);
        return b;
    }

    std::string_view in_;
    std::uint32_t textLimit_;
    bool ok_ = true;
};

constexpr std::size_t headerSize() { return sizeOf(RawHeader{}); }
// 4 + 1 + 1 + 4 + 4 = 14. A field added to either list stops the build until the constant in
// Wire.h follows.
static_assert(headerSize() == kHeaderSize);
static_assert(sizeOf(Death{}) == kDeathPayload);

// `out` must hold kHeaderSize + sizeOf(frame) bytes; nothing here checks it. The length in the
// header comes from the same walk that writes the payload.
template <typename Frame>
std::size_t encodeInto(FrameKind kind, kalmoro::LibraryCall call, std::uint32_t id, const Frame& frame, char* out)
{
    RawHeader h;
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.kind = static_cast<std::uint8_t>(kind);
    h.call = static_cast<std::uint8_t>(call);
    h.id = id;
    h.length = static_cast<std::uint32_t>(sizeOf(frame));
    Writer w(out);
    fieldsOf(h, w);
    fieldsOf(frame, w);
    return w.written();
}

template <typename Frame>
std::string encoded(FrameKind kind, kalmoro::LibraryCall call, std::uint32_t id, const Frame& frame)
{
    std::string out(kHeaderSize + sizeOf(frame), '\0');
    encodeInto(kind, call, id, frame, out.data());
    return out;
}

// The payload as `frame`; false when it is not exactly one.
template <typename Frame>
bool decodeInto(std::string_view payload, std::uint32_t textLimit, Frame& frame)
{
    Reader in(payload, textLimit);
    fieldsOf(frame, in);
    // Bytes left over fail as surely as bytes missing.
    return in.atEnd();
}

// Takes Sprawdz as the highest value of LibraryCall. A call added after it would also need its
// place in answerLength's table of five.
bool isCall(std::uint8_t v) { return v <= static_cast<std::uint8_t>(kalmoro::LibraryCall::Sprawdz); }

}  // namespace

std::string encode(const Request& r) { return encoded(FrameKind::Request, r.call, r.id, r); }

std::string encode(const Answer& a) { return encoded(FrameKind::Answer, a.call, a.id, a); }

// An echo belongs to no call, but decodeHeader refuses an unknown call byte, so Create fills the
// place, as it does for Loaded and Death.
std::string encodeEcho(std::uint32_t id) { return encoded(FrameKind::Echo, kalmoro::LibraryCall::Create, id, Echo{}); }

std::string encode(const Loaded& l)
{
    return encoded(FrameKind::Loaded, kalmoro::LibraryCall::Create, 0, Loaded{l.fault.substr(0, kMaxFault)});
}

std::size_t encodeDeath(const Death& d, char* out)
{
    return encodeInto(FrameKind::Death, kalmoro::LibraryCall::Create, 0, d, out);
}

std::string encode(const Death& d) { return encoded(FrameKind::Death, kalmoro::LibraryCall::Create, 0, d); }

// Reads the first 14 bytes and ignores what follows. The length is passed on as it came, so the
// caller must bound it before waiting for or storing a payload.
std::optional<Header> decodeHeader(std::string_view bytes)
{
    if (bytes.size() < kHeaderSize) return std::nullopt;
    RawHeader raw;
    if (!decodeInto(bytes.substr(0, kHeaderSize), 0, raw)) return std::nullopt;
    if (std::memcmp(raw.magic, kMagic, sizeof kMagic) != 0) return std::nullopt;
    const std::uint8_t kind = raw.kind;
    if (std::none_of(std::begin(kFrameKinds), std::end(kFrameKinds),
                     [&](FrameKind k) { return static_cast<std::uint8_t>(k) == kind; }))
        return std::nullopt;
    if (!isCall(raw.call)) return std::nullopt;
    Header h;
    h.kind = static_cast<FrameKind>(kind);
    h.call = static_cast<kalmoro::LibraryCall>(raw.call);
    h.id = raw.id;
    h.length = raw.length;
    return h;
}

std::uint32_t answerLength(kalmoro::LibraryCall call)
{
    // Counted once, on the first use, from an empty Answer per call. This works because an Answer
    // holds no std::string: its size follows from the call alone.
    static const auto lengths = [] {
        std::array<std::uint32_t, 5> out{};
        for (std::size_t c = 0; c < out.size(); ++c) {
            Answer a;
            a.call = static_cast<kalmoro::LibraryCall>(c);
            out[c] = static_cast<std::uint32_t>(sizeOf(a));
        }
        return out;
    }();
    return lengths.at(static_cast<std::size_t>(call));
}

std::uint32_t largestWorkerPayload()
{
    // The Sprawdz answer stands for all answers, as it carries the record and the confirmation. A
    // Loaded payload is at most 4 + 4096 = 4100 bytes.
    return std::max({answerLength(kalmoro::LibraryCall::Sprawdz), 4 + kMaxFault, std::uint32_t{kDeathPayload}});
}

std::optional<Request> decodeRequest(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Request || payload.size() != h.length) return std::nullopt;
    Request r;
    r.id = h.id;
    // Must come before decodeInto, which chooses the fields by it.
    r.call = h.call;
    if (!decodeInto(payload, kMaxRequest, r)) return std::nullopt;
    return r;
}

std::optional<Answer> decodeAnswer(const Header& h, std::string_view payload)
{
    // The length must also be the one size this call's answer has, so an answer cut short or too
    // long is refused before any field is read.
    if (h.kind != FrameKind::Answer || payload.size() != h.length || h.length != answerLength(h.call))
        return std::nullopt;
    Answer a;
    a.id = h.id;
    a.call = h.call;
    if (!decodeInto(payload, 0, a)) return std::nullopt;
    // Ends each text within its field even when all 160 bytes arrived filled, so it can be read as
    // a C string.
    for (char(&change)[kChangeLength] : a.changes) change[kChangeLength - 1] = '\0';
    return a;
}

std::optional<Loaded> decodeLoaded(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Loaded || payload.size() != h.length) return std::nullopt;
    Loaded l;
    if (!decodeInto(payload, kMaxFault, l)) return std::nullopt;
    return l;
}

// The region and the place come through as plain bytes, not compared with the values of Region and
// Place.
std::optional<Death> decodeDeath(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Death || payload.size() != h.length) return std::nullopt;
    Death d;
    if (!decodeInto(payload, 0, d)) return std::nullopt;
    return d;
}

}  // namespace kalmoro::scenarios
