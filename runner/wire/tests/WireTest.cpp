// The frames between the runner and its worker: each reads back as it was sent, and
// anything else is refused rather than taken for an answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GuardRegions.h"
#include "Wire.h"
#include "WorkerOrders.h"

namespace kalmoro::scenarios {
namespace {

// The size must match exactly, so a frame cut short or with bytes after it is no answer, and the
// payload handed on is just what the header counts.
std::optional<Answer> readAnswer(const std::string& frame)
{
    const auto header = decodeHeader(frame);
    if (!header || frame.size() != kHeaderSize + header->length) return std::nullopt;
    return decodeAnswer(*header, std::string_view(frame).substr(kHeaderSize));
}

TEST(Wire, RequestsAndAnswersReadBackWhole)
{
    Request login;
    login.id = 7;
    login.call = kalmoro::LibraryCall::Login;
    login.login = "TEST";
    // Built with its length, since the literal alone would end at the NUL and leave just "a"; the
    // text must cross with its NUL inside.
    login.haslo = std::string("a\0b", 3);
    login.identyfikator = "";
    login.oddzial = -1;
    login.lekarz = 2;
    const std::string bytes = encode(login);
    const auto header = decodeHeader(bytes);
    ASSERT_TRUE(header);
    const auto back = decodeRequest(*header, std::string_view(bytes).substr(kHeaderSize));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7u);
    EXPECT_EQ(back->haslo, login.haslo);
    EXPECT_EQ(back->oddzial, -1);
    EXPECT_EQ(back->lekarz, 2);

    Answer a;
    a.id = 9;
    a.call = kalmoro::LibraryCall::Sprawdz;
    a.time = std::chrono::nanoseconds(12345);
    a.wynik.Status = 1;
    std::memset(a.wynik.Imie, 'A', sizeof a.wynik.Imie);  // no NUL: judged by the runner, not here
    a.dlugosc = 65535;
    a.potwierdzenie[KALMORO_CONFIRMATION_MAX - 1] = 'z';
    a.unguarded[static_cast<int>(Region::Confirmation)].past = 64;
    a.unguarded[static_cast<int>(Region::Pesel)] = {3, true, 1};
    const auto answer = readAnswer(encode(a));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->time.count(), 12345);
    EXPECT_EQ(answer->dlugosc, 65535);
    EXPECT_EQ(std::memcmp(&answer->wynik, &a.wynik, sizeof a.wynik), 0);
    EXPECT_EQ(answer->potwierdzenie[KALMORO_CONFIRMATION_MAX - 1], 'z');
    EXPECT_EQ(answer->unguarded[static_cast<int>(Region::Confirmation)].past, 64u);
    const GuardWrites pesel = answer->unguarded[static_cast<int>(Region::Pesel)];
    EXPECT_EQ(pesel.before, 3u);
    EXPECT_TRUE(pesel.into);
    EXPECT_EQ(pesel.past, 1u);
    // Nothing was set for this region, so counts read from a neighbour's place would show here.
    EXPECT_FALSE(answer->unguarded[static_cast<int>(Region::Record)].any());

    // An echo is its header alone, with the id it answers.
    const std::string echo = encodeEcho(7);
    ASSERT_EQ(echo.size(), kHeaderSize);
    const auto echoed = decodeHeader(echo);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->kind, FrameKind::Echo);
    EXPECT_EQ(echoed->id, 7u);
    EXPECT_EQ(echoed->length, 0u);
    EXPECT_FALSE(decodeAnswer(*echoed, ""));
}

// The field-by-field test runs once for each entry here, so a call added to the enum is untested
// there until it is listed.
constexpr kalmoro::LibraryCall kCalls[] = {kalmoro::LibraryCall::Create, kalmoro::LibraryCall::Destroy,
                                           kalmoro::LibraryCall::Login, kalmoro::LibraryCall::Logout,
                                           kalmoro::LibraryCall::Sprawdz};

// Arrays arrive by reference, so sizeof covers the whole array and bytes after a NUL count too.
// Padding in a struct would count as well.
template <typename T>
bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <std::size_t N>
void fill(char (&bytes)[N], char first)
{
    // The values run from first to first + 96 and start again: from 'a' they are 97 to 193, so
    // with the letters used here no byte is NUL.
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<char>(first + static_cast<char>(i % 97));
}

// Every field of every frame, for every call, reads back as it was sent; what a call does
// not carry reads back as nothing.
TEST(Wire, EveryFrameReadsBackFieldByField)
{
    for (kalmoro::LibraryCall call : kCalls) {
        const bool login = call == kalmoro::LibraryCall::Login;
        const bool sprawdz = call == kalmoro::LibraryCall::Sprawdz;
        SCOPED_TRACE(kalmoro::functionName(call));

        // Login's and Sprawdz's fields are set whatever the call, so that the checks below can
        // tell a field the call leaves out from one that was never set.
        Request q;
        q.id = 0xA1B2C3D4;
        q.call = call;
        q.login = "TEST";
        q.haslo = std::string("p\0\xFF", 3);
        q.identyfikator = "ID 1";
        q.oddzial = -7;
        q.lekarz = 255;
        q.pesel = "79060804378";
        const std::string request = encode(q);
        const auto qh = decodeHeader(request);
        ASSERT_TRUE(qh);
        EXPECT_EQ(qh->kind, FrameKind::Request);
        EXPECT_EQ(qh->call, call);
        EXPECT_EQ(qh->id, q.id);
        EXPECT_EQ(request.size(), kHeaderSize + qh->length);
        const auto qb = decodeRequest(*qh, std::string_view(request).substr(kHeaderSize));
        ASSERT_TRUE(qb);
        EXPECT_EQ(qb->login, login ? q.login : "");
        EXPECT_EQ(qb->haslo, login ? q.haslo : "");
        EXPECT_EQ(qb->identyfikator, login ? q.identyfikator : "");
        EXPECT_EQ(qb->oddzial, login ? q.oddzial : 0);
        EXPECT_EQ(qb->lekarz, login ? q.lekarz : 0);
        EXPECT_EQ(qb->pesel, sprawdz ? q.pesel : "");

        Answer a;
        a.id = 0x01020304;
        a.call = call;
        a.time = std::chrono::nanoseconds(0x0102030405060708);
        a.handlerReplaced = true;
        for (std::uint32_t i = 0; i < 4; ++i) a.writtenBefore[i] = 0x10000000u * (i + 1) + i;
        // Region 0 is left out here and in the checks. Each other region gets its own numbers: r =
        // 2 gives {0x02000000, true, 0x00010002}, so a region read from another's place shows.
        for (int r = 1; r < kRegions; ++r)
            a.unguarded[r] = {0x01000000u * static_cast<std::uint32_t>(r), r % 2 == 0, 0x00010000u + static_cast<std::uint32_t>(r)};
        std::strcpy(a.changes[0], "the current folder, from /srv to /");
        std::strcpy(a.changes[1], "the disposition of SIGINT");
        fill(a.changes[kMaxChanges - 1], 'a');
        // The values follow the field order of Convention. 0x3FFFF is bits 0 to 17, each register
        // guardedCall can report on Windows x64, and -12 must keep its sign.
        a.convention = {0x3FFFF, -12, 16, true, 3, 0x037F, 0x027F, 0x1F80, 0x9FC0};
        a.loginResult = 2;
        fill(a.blad, 'B');
        a.wynik.Status = 9;
        fill(a.wynik.Imie, 'I');
        fill(a.wynik.Nazwisko, 'N');
        a.dlugosc = 0xFFEE;
        fill(a.potwierdzenie, 'P');
        const std::string answer = encode(a);
        EXPECT_EQ(answer.size(), kHeaderSize + answerLength(call));
        const auto ab = readAnswer(answer);
        ASSERT_TRUE(ab);
        EXPECT_EQ(ab->id, a.id);
        EXPECT_EQ(ab->call, call);
        EXPECT_EQ(ab->time, a.time);
        EXPECT_TRUE(ab->handlerReplaced);
        EXPECT_TRUE(sameBytes(ab->writtenBefore, a.writtenBefore));
        for (int r = 1; r < kRegions; ++r) {
            EXPECT_EQ(ab->unguarded[r].before, a.unguarded[r].before) << r;
            EXPECT_EQ(ab->unguarded[r].into, a.unguarded[r].into) << r;
            EXPECT_EQ(ab->unguarded[r].past, a.unguarded[r].past) << r;
        }
        EXPECT_STREQ(ab->changes[0], a.changes[0]);
        EXPECT_STREQ(ab->changes[1], a.changes[1]);
        EXPECT_EQ(ab->changes[2][0], '\0');
        // The view of what came back ends at its first NUL, so this holds only if the last byte
        // was turned into the terminator and the kChangeLength - 1 before it survived.
        EXPECT_EQ(std::string_view(ab->changes[kMaxChanges - 1]),
                  std::string_view(a.changes[kMaxChanges - 1], kChangeLength - 1))
            << "a text cut at its field's end";
        const Convention& c = ab->convention;
        EXPECT_EQ(c.brokenRegisters, a.convention.brokenRegisters);
        EXPECT_EQ(c.stackRemoved, -12);
        EXPECT_EQ(c.stackExpected, 16);
        EXPECT_TRUE(c.directionFlag);
        EXPECT_EQ(c.x87Depth, 3);
        EXPECT_EQ(c.x87Before, 0x037F);
        EXPECT_EQ(c.x87After, 0x027F);
        EXPECT_EQ(c.mxcsrBefore, 0x1F80u);
        EXPECT_EQ(c.mxcsrAfter, 0x9FC0u);
        const Answer none;
        EXPECT_EQ(ab->loginResult, login ? a.loginResult : 0);
        EXPECT_TRUE(sameBytes(ab->blad, login ? a.blad : none.blad));
        EXPECT_TRUE(sameBytes(ab->wynik, sprawdz ? a.wynik : none.wynik));
        EXPECT_EQ(ab->dlugosc, sprawdz ? a.dlugosc : 0);
        EXPECT_TRUE(sameBytes(ab->potwierdzenie, sprawdz ? a.potwierdzenie : none.potwierdzenie));
        Answer cut = a;
        // The last byte of the full text is the one that does not survive, so it is cleared here;
        // the two frames must then match byte for byte, which also covers fields with no check of
        // their own.
        cut.changes[kMaxChanges - 1][kChangeLength - 1] = '\0';
        EXPECT_EQ(encode(*ab), encode(cut)) << "every byte is some field's";
    }

    // 19 characters with a NUL at the end, then 5000 more, 5019 in all: cutting to 4096 keeps the
    // NUL and 4077 of the x's.
    const std::string fault = std::string("no Kalmoro_Sprawdz\0", 19) + std::string(5000, 'x');
    const std::string loaded = encode(Loaded{fault});
    const auto lh = decodeHeader(loaded);
    ASSERT_TRUE(lh);
    EXPECT_EQ(lh->kind, FrameKind::Loaded);
    EXPECT_LE(lh->length, largestWorkerPayload());
    const auto lb = decodeLoaded(*lh, std::string_view(loaded).substr(kHeaderSize));
    ASSERT_TRUE(lb);
    EXPECT_EQ(lb->fault, fault.substr(0, 4096)) << "cut to what a frame carries";

    // The code has its top bit set and the distance is the largest 32-bit number, so neither may
    // be narrowed or sign-extended on the way.
    const Death d{0xC0000005, true, static_cast<std::uint8_t>(Region::Haslo), static_cast<std::uint8_t>(Place::After),
                  true, 0xFFFFFFFF};
    // This form writes into the caller's own array, as the signal handler needs, which may not
    // allocate. It must give the same bytes as the form that returns a string.
    char frame[kHeaderSize + kDeathPayload];
    const std::size_t size = encodeDeath(d, frame);
    EXPECT_EQ(size, sizeof frame);
    EXPECT_EQ(std::string(frame, size), encode(d));
    const auto dh = decodeHeader(std::string_view(frame, size));
    ASSERT_TRUE(dh);
    EXPECT_EQ(dh->kind, FrameKind::Death);
    const auto db = decodeDeath(*dh, std::string_view(frame, size).substr(kHeaderSize));
    ASSERT_TRUE(db);
    EXPECT_EQ(db->code, d.code);
    EXPECT_TRUE(db->onCallingThread);
    EXPECT_EQ(db->region, d.region);
    EXPECT_EQ(db->place, d.place);
    EXPECT_TRUE(db->write);
    EXPECT_EQ(db->distance, d.distance);
}

// The layout is the wire's, not the system's: little-endian numbers at fixed places.
TEST(Wire, NumbersCrossLittleEndian)
{
    Request r;
    r.id = 0x04030201;
    r.call = kalmoro::LibraryCall::Login;
    r.oddzial = -2;
    const std::string bytes = encode(r);
    // Bytes written out by hand catch what a round trip cannot: an encoder and decoder that share
    // a mistake. After the four-byte magic come the kind Q, the call at byte 5 and the id from its
    // lowest byte up.
    EXPECT_EQ(bytes.substr(0, 10), std::string("Klm1Q\x02\x01\x02\x03\x04", 10));
    // Three empty texts, then Oddzial and Lekarz.
    EXPECT_EQ(bytes.substr(kHeaderSize), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\xFE\xFF\xFF\xFF\0", 17));
    // The payload's length, 0x11, is 17: twelve zero bytes for the three texts, four for Oddzial
    // and one for Lekarz.
    EXPECT_EQ(bytes.substr(10, 4), std::string("\x11\0\0\0", 4));
}

// Whatever else is on the channel is not an answer.
TEST(Wire, AnythingElseIsRefused)
{
    Answer a;
    a.call = kalmoro::LibraryCall::Login;
    const std::string good = encode(a);
    // The untouched frame must pass first, or the refusals below would prove nothing about the one
    // byte each changes.
    ASSERT_TRUE(readAnswer(good));

    EXPECT_FALSE(decodeHeader("forged\n" + std::string(20, 'x'))) << "text";
    std::string badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(decodeHeader(badMagic));
    std::string badCall = good;
    // Byte 5 holds the call, and 9 is none of them; the header alone is enough to refuse it.
    badCall[5] = 9;
    EXPECT_FALSE(decodeHeader(badCall));
    // A payload of another call's size, or longer than any answer.
    Answer other;
    other.call = kalmoro::LibraryCall::Sprawdz;
    std::string mislabelled = encode(other);
    // Only the call is changed, so the length still fits the frame's size and readAnswer's own
    // check passes; the refusal has to come from decodeAnswer.
    mislabelled[5] = static_cast<char>(kalmoro::LibraryCall::Login);
    EXPECT_FALSE(readAnswer(mislabelled));
    EXPECT_GT(decodeHeader(mislabelled)->length, answerLength(kalmoro::LibraryCall::Login));
    EXPECT_LE(answerLength(kalmoro::LibraryCall::Sprawdz), largestWorkerPayload());
    // A request is no answer, and a death notice no loading report.
    Request r;
    const std::string request = encode(r);
    EXPECT_FALSE(decodeAnswer(*decodeHeader(request), std::string_view(request).substr(kHeaderSize)));
    const std::string death = encode(Death{11, true});
    EXPECT_FALSE(decodeLoaded(*decodeHeader(death), std::string_view(death).substr(kHeaderSize)));
    // The same bytes decode as a death notice, so the refusal above is due to the kind and not to
    // a damaged frame.
    EXPECT_TRUE(decodeDeath(*decodeHeader(death), std::string_view(death).substr(kHeaderSize))->onCallingThread);
}

// The worker's orders read back as the runner built them, and nothing else reads as orders.
TEST(WorkerOrders, ReadBackAsBuilt)
{
    // The space in the path must not split it, and 0xFFFFFFFF is the highest number parse() takes.
    const WorkerOrders built{"/opt/maker/lib Kalmoro.so", 3, 0xFFFFFFFF, 4194304};
    const std::vector<std::string> arguments = built.arguments();
    std::vector<const char*> argv{"Kalmoro_Scenarios"};
    // The pointers borrow from arguments, which must stay alive and unchanged until parse() has
    // run.
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    EXPECT_EQ(WorkerOrders::parse(static_cast<int>(argv.size()), argv.data()), built);

    struct Wrong {
        const char* name;
        std::vector<const char*> argv;
    };
    // Each row departs in one way from p --worker lib 3 4 1, which would be accepted. 4294967296
    // is one more than 32 bits hold, and 0 is refused for the parent alone, since the channels may
    // be 0.
    for (const Wrong& w : std::initializer_list<Wrong>{
             {"NoFlag", {"p", "--worker2", "lib", "3", "4", "1"}},
             {"TooFew", {"p", "--worker", "lib", "3", "4"}},
             {"TooMany", {"p", "--worker", "lib", "3", "4", "1", "x"}},
             {"Lettered", {"p", "--worker", "lib", "channel", "4", "1"}},
             {"Signed", {"p", "--worker", "lib", "+3", "4", "1"}},
             {"Negative", {"p", "--worker", "lib", "3", "-4", "1"}},
             {"Blank", {"p", "--worker", "lib", "3", "4 ", "1"}},
             {"Beyond32Bits", {"p", "--worker", "lib", "4294967296", "4", "1"}},
             {"NoParent", {"p", "--worker", "lib", "3", "4", "0"}},
         })
        EXPECT_FALSE(WorkerOrders::parse(static_cast<int>(w.argv.size()), w.argv.data())) << w.name;
}

}  // namespace
}  // namespace kalmoro::scenarios
