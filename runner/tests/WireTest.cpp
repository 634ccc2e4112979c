// The frames between the runner and its worker: each reads back as it was sent, and
// anything else is refused rather than taken for an answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Wire.h"

namespace kalmoro::scenarios {
namespace {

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

// Whatever else is on the channel is not an answer.
TEST(Wire, AnythingElseIsRefused)
{
    Answer a;
    a.call = kalmoro::LibraryCall::Login;
    const std::string good = encode(a);
    ASSERT_TRUE(readAnswer(good));

    EXPECT_FALSE(decodeHeader("forged\n" + std::string(20, 'x'))) << "text";
    std::string badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(decodeHeader(badMagic));
    std::string badCall = good;
    badCall[5] = 9;
    EXPECT_FALSE(decodeHeader(badCall));
    // A payload of another call's size, or longer than any answer.
    Answer other;
    other.call = kalmoro::LibraryCall::Sprawdz;
    std::string mislabelled = encode(other);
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
    EXPECT_TRUE(decodeDeath(*decodeHeader(death), std::string_view(death).substr(kHeaderSize))->onCallingThread);
}

}  // namespace
}  // namespace kalmoro::scenarios
