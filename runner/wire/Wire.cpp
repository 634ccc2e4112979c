#include "Wire.h"

#include <cstring>

namespace kalmoro::scenarios {
namespace {

constexpr char kMagic[4] = {'K', 'l', 'm', '1'};
constexpr std::uint32_t kMaxFault = 4096;

class Writer {
public:
    explicit Writer(FrameKind kind, kalmoro::LibraryCall call, std::uint32_t id)
    {
        out_.append(kMagic, sizeof kMagic);
        u8(static_cast<std::uint8_t>(kind));
        u8(static_cast<std::uint8_t>(call));
        u32(id);
        u32(0);  // the payload's length, filled in by done()
    }
    void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void bytes(const void* data, std::size_t size) { out_.append(static_cast<const char*>(data), size); }
    void text(std::string_view s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    std::string done()
    {
        const auto length = static_cast<std::uint32_t>(out_.size() - kHeaderSize);
        for (int i = 0; i < 4; ++i) out_[10 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return std::move(out_);
    }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && in_.empty(); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint32_t u32()
    {
        const std::string_view b = take(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }
    std::uint64_t u64()
    {
        const std::string_view b = take(8);
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }
    void bytes(void* into, std::size_t size)
    {
        const std::string_view b = take(size);
        if (ok_) std::memcpy(into, b.data(), size);
    }
    std::string text(std::uint32_t limit)
    {
        const std::uint32_t size = u32();
        if (size > limit) ok_ = false;
        return std::string(take(ok_ ? size : 0));
    }

private:
    std::string_view take(std::size_t n)
    {
        static const char zeros[8] = {};
        if (!ok_ || in_.size() < n) {
            ok_ = false;
            return std::string_view(zeros, n <= sizeof zeros ? n : 0);
        }
        const std::string_view b = in_.substr(0, n);
        in_.remove_prefix(n);
        return b;
    }

    std::string_view in_;
    bool ok_ = true;
};

bool isCall(std::uint8_t v) { return v <= static_cast<std::uint8_t>(kalmoro::LibraryCall::Sprawdz); }

}  // namespace

std::string encode(const Request& r)
{
    Writer w(FrameKind::Request, r.call, r.id);
    if (r.call == kalmoro::LibraryCall::Login) {
        w.text(r.login);
        w.text(r.haslo);
        w.text(r.identyfikator);
        w.u32(static_cast<std::uint32_t>(r.oddzial));
        w.u8(r.lekarz);
    } else if (r.call == kalmoro::LibraryCall::Sprawdz) {
        w.text(r.pesel);
    }
    return w.done();
}

std::string encode(const Answer& a)
{
    Writer w(FrameKind::Answer, a.call, a.id);
    w.u64(static_cast<std::uint64_t>(a.time.count()));
    w.u8(a.handlerReplaced ? 1 : 0);
    for (std::uint32_t b : a.writtenBefore) w.u32(b);
    for (int r = 1; r < kRegions; ++r) {
        w.u32(a.unguarded[r].before);
        w.u8(a.unguarded[r].into ? 1 : 0);
        w.u32(a.unguarded[r].past);
    }
    w.bytes(a.changes, sizeof a.changes);
    const Convention& c = a.convention;
    w.u32(c.brokenRegisters);
    w.u32(static_cast<std::uint32_t>(c.stackRemoved));
    w.u32(static_cast<std::uint32_t>(c.stackExpected));
    w.u8(c.directionFlag ? 1 : 0);
    w.u8(c.x87Depth);
    w.u32(c.x87Before | (static_cast<std::uint32_t>(c.x87After) << 16));
    w.u32(c.mxcsrBefore);
    w.u32(c.mxcsrAfter);
    if (a.call == kalmoro::LibraryCall::Login) {
        w.u8(a.loginResult);
        w.bytes(a.blad, sizeof a.blad);
    } else if (a.call == kalmoro::LibraryCall::Sprawdz) {
        w.bytes(&a.wynik, sizeof a.wynik);
        w.bytes(&a.dlugosc, sizeof a.dlugosc);
        w.bytes(a.potwierdzenie, sizeof a.potwierdzenie);
    }
    return w.done();
}

std::string encodeEcho(std::uint32_t id) { return Writer(FrameKind::Echo, kalmoro::LibraryCall::Create, id).done(); }

std::string encode(const Loaded& l)
{
    Writer w(FrameKind::Loaded, kalmoro::LibraryCall::Create, 0);
    w.text(l.fault.substr(0, kMaxFault));
    return w.done();
}

std::size_t encodeDeath(const Death& d, char* out)
{
    std::size_t at = 0;
    const auto u8 = [&](std::uint8_t v) { out[at++] = static_cast<char>(v); };
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    };
    for (char c : kMagic) u8(static_cast<std::uint8_t>(c));
    u8(static_cast<std::uint8_t>(FrameKind::Death));
    u8(static_cast<std::uint8_t>(kalmoro::LibraryCall::Create));
    u32(0);
    u32(static_cast<std::uint32_t>(kDeathPayload));
    u32(d.code);
    u8(d.onCallingThread ? 1 : 0);
    u8(d.region);
    u8(d.place);
    u8(d.write ? 1 : 0);
    u32(d.distance);
    return at;
}

std::string encode(const Death& d)
{
    char frame[kHeaderSize + kDeathPayload];
    return std::string(frame, encodeDeath(d, frame));
}

std::optional<Header> decodeHeader(std::string_view bytes)
{
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    Reader r(bytes.substr(sizeof kMagic, kHeaderSize - sizeof kMagic));
    Header h;
    const std::uint8_t kind = r.u8();
    const std::uint8_t call = r.u8();
    h.id = r.u32();
    h.length = r.u32();
    if (kind != 'Q' && kind != 'A' && kind != 'L' && kind != 'X' && kind != 'E') return std::nullopt;
    if (!isCall(call)) return std::nullopt;
    h.kind = static_cast<FrameKind>(kind);
    h.call = static_cast<kalmoro::LibraryCall>(call);
    return h;
}

std::uint32_t answerLength(kalmoro::LibraryCall call)
{
    constexpr std::uint32_t common = 8 + 1 + 4 * 4 + (kRegions - 1) * 9 + sizeof(Answer::changes) + 4 * 3 + 2 + 4 * 3;
    switch (call) {
    case kalmoro::LibraryCall::Login: return common + 1 + KALMORO_TEXT_FIELD;
    case kalmoro::LibraryCall::Sprawdz:
        return common + sizeof(TWynikSprawdzenia) + sizeof(std::uint16_t) + KALMORO_CONFIRMATION_MAX;
    default: return common;
    }
}

std::uint32_t largestWorkerPayload() { return std::max(answerLength(kalmoro::LibraryCall::Sprawdz), 4 + kMaxFault); }

std::optional<Request> decodeRequest(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Request || payload.size() != h.length) return std::nullopt;
    Reader in(payload);
    Request r;
    r.id = h.id;
    r.call = h.call;
    if (r.call == kalmoro::LibraryCall::Login) {
        r.login = in.text(kMaxRequest);
        r.haslo = in.text(kMaxRequest);
        r.identyfikator = in.text(kMaxRequest);
        r.oddzial = static_cast<std::int32_t>(in.u32());
        r.lekarz = in.u8();
    } else if (r.call == kalmoro::LibraryCall::Sprawdz) {
        r.pesel = in.text(kMaxRequest);
    }
    if (!in.atEnd()) return std::nullopt;
    return r;
}

std::optional<Answer> decodeAnswer(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Answer || payload.size() != h.length || h.length != answerLength(h.call))
        return std::nullopt;
    Reader in(payload);
    Answer a;
    a.id = h.id;
    a.call = h.call;
    a.time = std::chrono::nanoseconds(static_cast<std::int64_t>(in.u64() & 0x7FFFFFFFFFFFFFFFull));
    a.handlerReplaced = in.u8() != 0;
    for (std::uint32_t& b : a.writtenBefore) b = in.u32();
    for (int r = 1; r < kRegions; ++r) {
        a.unguarded[r].before = in.u32();
        a.unguarded[r].into = in.u8() != 0;
        a.unguarded[r].past = in.u32();
    }
    in.bytes(a.changes, sizeof a.changes);
    a.changes[sizeof a.changes - 1] = '\0';
    Convention& c = a.convention;
    c.brokenRegisters = in.u32();
    c.stackRemoved = static_cast<std::int32_t>(in.u32());
    c.stackExpected = static_cast<std::int32_t>(in.u32());
    c.directionFlag = in.u8() != 0;
    c.x87Depth = in.u8();
    const std::uint32_t x87 = in.u32();
    c.x87Before = static_cast<std::uint16_t>(x87 & 0xFFFF);
    c.x87After = static_cast<std::uint16_t>(x87 >> 16);
    c.mxcsrBefore = in.u32();
    c.mxcsrAfter = in.u32();
    if (a.call == kalmoro::LibraryCall::Login) {
        a.loginResult = in.u8();
        in.bytes(a.blad, sizeof a.blad);
    } else if (a.call == kalmoro::LibraryCall::Sprawdz) {
        in.bytes(&a.wynik, sizeof a.wynik);
        in.bytes(&a.dlugosc, sizeof a.dlugosc);
        in.bytes(a.potwierdzenie, sizeof a.potwierdzenie);
    }
    if (!in.atEnd()) return std::nullopt;
    return a;
}

std::optional<Loaded> decodeLoaded(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Loaded || payload.size() != h.length) return std::nullopt;
    Reader in(payload);
    Loaded l;
    l.fault = in.text(kMaxFault);
    if (!in.atEnd()) return std::nullopt;
    return l;
}

std::optional<Death> decodeDeath(const Header& h, std::string_view payload)
{
    if (h.kind != FrameKind::Death || payload.size() != h.length) return std::nullopt;
    Reader in(payload);
    Death d;
    d.code = in.u32();
    d.onCallingThread = in.u8() != 0;
    d.region = in.u8();
    d.place = in.u8();
    d.write = in.u8() != 0;
    d.distance = in.u32();
    if (!in.atEnd()) return std::nullopt;
    return d;
}

}  // namespace kalmoro::scenarios
