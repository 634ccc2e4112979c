/*
 * Drives the form's actions against a fake library and a recording form. Each test sets the form's
 * fields and the fake's next answer, fires an action, then compares the recorded calls, message
 * boxes, memo lines and files. The fake's answers and call list are shared state outside the
 * actions object, so an answer has to be set before the click that uses it. Text crosses the
 * library boundary as CP1250 bytes and is UTF-8 on the form's side.
 */
#include "ActionsFixture.h"
#include "AnsiText.h"

namespace kalmoro {
namespace {

using fake::Fn;
using namespace test;

// The actions keep no login state of their own to hold a call back: a logout without a login and a
// destroy without a logout both go through.
TEST_F(ActionsTest, LifecycleGoesStraightToTheLibrary)
{
    actions.FormCreate();
    actions.BitBtn3Click();  // logout without any login
    actions.FormDestroy();   // no logout first
    EXPECT_EQ(fake::functionsCalled(), (std::vector<Fn>{Fn::Create, Fn::Logout, Fn::Destroy}));
    EXPECT_TRUE(form.messages.empty());
    EXPECT_EQ(form.memoClears, 0);
}

// The busy cursor is on exactly while the library works, and off again before any box.
TEST_F(ActionsTest, BusyWhileEachLibraryCallRuns)
{
    // The fake's calls go into the same list as the form's cursor and box events, so one
    // comparison proves the order between them.
    fake::duringCalls([this](Fn fn) { form.timeline.push_back(fake::nameOf(fn)); });
    const fake::CheckAnswer saves{fake::record(1), "<document/>", 11};
    const fake::CheckAnswer savesNothing{fake::record(0), "", 0};
    const struct {
        const char* name;
        void (TesterActions::*action)();
        fake::LoginAnswer login;
        fake::CheckAnswer check;
        std::vector<std::string> timeline;
    } cases[] = {
        {"create", &TesterActions::FormCreate, {}, {}, {"busy", "Create", "idle"}},
        {"destroy", &TesterActions::FormDestroy, {}, {}, {"busy", "Destroy", "idle"}},
        {"login accepted", &TesterActions::BitBtn1Click, {1, ""}, {},
         {"busy", "Login", "idle", "box"}},
        {"login refused", &TesterActions::BitBtn1Click, {0, "odmowa"}, {},
         {"busy", "Login", "idle", "box"}},
        {"check that saves", &TesterActions::BitBtn2Click, {}, saves,
         {"busy", "Sprawdz", "idle", "box"}},
        {"check with nothing to save", &TesterActions::BitBtn2Click, {}, savesNothing,
         {"busy", "Sprawdz", "idle"}},
        {"logout", &TesterActions::BitBtn3Click, {}, {}, {"busy", "Logout", "idle"}},
    };
    // One actions object serves all the rows, so both answers are set again for each and the
    // timeline starts empty.
    for (const auto& c : cases) {
        form.timeline.clear();
        fake::answerLogin(c.login);
        fake::answerCheck(c.check);
        (actions.*c.action)();
        EXPECT_EQ(form.timeline, c.timeline) << c.name;
    }
}

// The runner times the library at this seam: just around the call itself, inside the busy
// cursor, and not at all once nobody watches.
TEST_F(ActionsTest, AWatcherIsToldJustAroundEachLibraryCall)
{
    // Writes into the form's own timeline by reference, which places the watcher's notices between
    // the cursor events and the library call.
    struct Watcher : LibraryWatcher {
        explicit Watcher(std::vector<std::string>& timeline) : timeline(timeline) {}
        void before(LibraryCall call) override { timeline.push_back(std::string("before ") + functionName(call)); }
        void after(const CallRecord& r) override { timeline.push_back(std::string("after ") + functionName(r.call)); }
        std::vector<std::string>& timeline;
    } watcher(form.timeline);
    fake::duringCalls([this](Fn fn) { form.timeline.push_back(fake::nameOf(fn)); });
    fake::answerLogin({1, ""});
    fake::answerCheck({fake::record(0), "", 0});
    actions.watchLibrary(&watcher);
    for (const auto action : {&TesterActions::FormCreate, &TesterActions::BitBtn1Click,
                              &TesterActions::BitBtn2Click, &TesterActions::BitBtn3Click,
                              &TesterActions::FormDestroy})
        (actions.*action)();
    // A copy, because the timeline is cleared next to record the click made after the watcher is
    // taken off.
    const std::vector<std::string> watched = form.timeline;
    form.timeline.clear();
    actions.watchLibrary(nullptr);
    actions.BitBtn3Click();

    std::vector<std::string> expected;
    for (const char* fn : {"Create", "Login", "Sprawdz", "Logout", "Destroy"}) {
        const std::string name = std::string("Kalmoro_") + fn;
        for (const std::string& step : {std::string("busy"), "before " + name, std::string(fn),
                                        "after " + name, std::string("idle")})
            expected.push_back(step);
        // Only the login ends in a box here: the check's answer has status 0 and length 0, so it
        // saves nothing and reports nothing.
        if (std::string(fn) == "Login") expected.push_back("box");
    }
    EXPECT_EQ(watched, expected);
    EXPECT_EQ(form.timeline, (std::vector<std::string>{"busy", "Logout", "idle"}));
}

TEST_F(ActionsTest, LoginPassesFieldsInOrderAsCp1250)
{
    // The last field is filled so that a login which picked up the wrong field would show in the
    // recorded texts.
    form.fields = {{Field::eLogin, "LEKARZ1"}, {Field::eHaslo, "hasło"}, {Field::eSW, "Łódź"},
                   {Field::ePesel, "not read"}};
    form.lekarz = true;
    form.oddzial = 15;
    fake::answerLogin({1, ""});
    actions.BitBtn1Click();
    // A second click with other values shows that the form is read anew at each login.
    form.lekarz = false;
    form.oddzial = 1;
    actions.BitBtn1Click();

    ASSERT_EQ(fake::calls().size(), 2u);
    const fake::Call& first = fake::calls()[0];
    EXPECT_EQ(first.fn, Fn::Login);
    // In CP1250 ł is B3, Ł is A3, ó is F3 and ź is 9F. The literal is split before "d" because d
    // is a hex digit and would be taken into the escape.
    EXPECT_EQ(first.texts, (std::vector<std::optional<std::string>>{
                               "LEKARZ1", "has\xB3o", "\xA3\xF3" "d\x9F"}));
    EXPECT_EQ(first.oddzial, 15);
    EXPECT_EQ(first.lekarz, 1);
    EXPECT_EQ(fake::calls()[1].oddzial, 1);
    EXPECT_EQ(fake::calls()[1].lekarz, 0);
    EXPECT_EQ(form.messages, (std::vector<std::string>{"Zalogowany.", "Zalogowany."}));
    EXPECT_TRUE(form.memo.empty());
    EXPECT_EQ(form.memoClears, 0);
}

// With no fields set the library must still receive texts, present but empty.
TEST_F(ActionsTest, EmptyFieldsArriveAsEmptyTexts)
{
    actions.BitBtn1Click();
    actions.BitBtn2Click();
    ASSERT_EQ(fake::calls().size(), 2u);
    EXPECT_EQ(fake::calls()[0].texts, (std::vector<std::optional<std::string>>{"", "", ""}));
    EXPECT_EQ(fake::calls()[1].texts, (std::vector<std::optional<std::string>>{""}));
}

// One character gives one byte whatever its UTF-8 length: ñ falls back to n, and the three bytes
// of U+200B become a single '?', so the password still has four characters.
TEST_F(ActionsTest, EachCharacterArrivesAsOneByte)
{
    // The expected bytes hold only for this code page, so the test stops here under another
    // locale.
    ASSERT_EQ(ansiCodePage(), 1250u) << "run with a Polish locale";
    // A pasted zero-width space still counts in a password.
    form.fields = {{Field::eLogin, "Peña"}, {Field::eHaslo, "ab\u200Bc"}, {Field::eSW, "医者"}};
    actions.BitBtn1Click();
    ASSERT_EQ(fake::calls().size(), 1u);
    EXPECT_EQ(fake::calls()[0].texts, (std::vector<std::optional<std::string>>{
                                          "Pena", "ab?c", "??"}));
}

// Success is any value but 0, so comparing with 1 would fail the rows 2 and 0xFF. The error text
// is supplied in every row and must be ignored on success.
TEST_F(ActionsTest, AnyNonzeroLoginResultIsSuccess)
{
    const struct {
        KalmoroBool result;
        const char* message;
    } cases[] = {
        {0, "Wystąpił błąd: odmowa"},
        {1, "Zalogowany."},
        {2, "Zalogowany."},
        {0xFF, "Zalogowany."},
    };
    for (const auto& c : cases) {
        form.messages.clear();
        fake::answerLogin({c.result, "odmowa"});
        actions.BitBtn1Click();
        EXPECT_EQ(form.messages, std::vector<std::string>{c.message}) << int{c.result};
    }
}

// The last row fills the buffer with 256 characters and no NUL, so reading has to stop at the
// buffer's end and not search on for a terminator.
TEST_F(ActionsTest, FailedLoginShowsTheLibrarysText)
{
    const struct {
        const char* name;
        std::string blad;
        std::string message;
    } cases[] = {
        {"polish text decoded", "Has\xB3o operatora wygas\xB3o.",
         "Wystąpił błąd: Hasło operatora wygasło."},
        {"empty text", "", "Wystąpił błąd: "},
        {"no NUL in the buffer", std::string(256, 'x'), "Wystąpił błąd: " + std::string(256, 'x')},
    };
    for (const auto& c : cases) {
        form.messages.clear();
        fake::answerLogin({0, c.blad});
        actions.BitBtn1Click();
        EXPECT_EQ(form.messages, std::vector<std::string>{c.message}) << c.name;
    }
}

TEST_F(ActionsTest, CheckWritesTheLinesOfEachStatus)
{
    const struct {
        const char* name;
        std::uint8_t status;
        std::vector<std::string> lines;
    } cases[] = {
        {"not in register", 0, {"Brak pacjenta w CWU."}},
        {"insured", 1, {"Pacjent ubezpieczony.", "Imię:     Jan", "Nazwisko: Żółć"}},
        {"not insured", 2, {"Pacjent NIE ubezpieczony.", "Imię:     Jan", "Nazwisko: Żółć"}},
        {"error", 3, {"Jakiś błąd."}},
        {"unknown code", 4, {}},
        {"highest code", 255, {}},
    };
    // The memo is filled before each check, so the unknown codes prove that old lines are cleared
    // even when no new ones come. The length is 0 throughout, hence no box and no file.
    for (const auto& c : cases) {
        form.memo = {"earlier line"};
        fake::answerCheck({fake::record(c.status, "Jan", "\xAF\xF3\xB3\xE6"), "", 0});
        actions.BitBtn2Click();
        EXPECT_EQ(form.memo, c.lines) << c.name;
        EXPECT_TRUE(form.messages.empty()) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ActionsTest, CheckPassesThePesel)
{
    form.fields[Field::ePesel] = "79060804378";
    actions.BitBtn2Click();
    ASSERT_EQ(fake::calls().size(), 1u);
    EXPECT_EQ(fake::calls()[0].texts[0], "79060804378");
}

// The first name leaves room for one NUL in its field, the surname leaves none. Each letter is one
// byte in CP1250 and two in UTF-8, so the surname's 256 bytes grow to 512 and need a larger buffer
// after decoding.
TEST_F(ActionsTest, NamesFillingTheirFieldsArriveWhole)
{
    const std::string imie(255, '\xB9');      // ą
    std::string nazwisko(256, '\xEA');        // ę, without any NUL inside the field
    fake::CheckAnswer answer{fake::record(1, imie), "", 0};
    // Written straight into the field so that all 256 bytes are filled.
    std::copy(nazwisko.begin(), nazwisko.end(), answer.record.Nazwisko);
    fake::answerCheck(answer);
    actions.BitBtn2Click();

    std::string imieUtf8;
    std::string nazwiskoUtf8;
    for (int i = 0; i < 255; ++i) imieUtf8 += "ą";
    for (int i = 0; i < 256; ++i) nazwiskoUtf8 += "ę";
    // Stops the test before the indexing below if lines are missing.
    ASSERT_EQ(form.memo.size(), 3u);
    EXPECT_EQ(form.memo[1], "Imię:     " + imieUtf8);
    EXPECT_EQ(form.memo[2], "Nazwisko: " + nazwiskoUtf8);
}

// The reported length decides, not the text: "<x/>" with length 1 saves only "<" after the two
// mark bytes FF FE. A length of 65535 is cut to the buffer's 5120, and NUL bytes inside the length
// are kept, which is why that row gives explicit string sizes.
TEST_F(ActionsTest, SavesBomAndExactlyTheReportedBytes)
{
    const struct {
        const char* name;
        std::string buffer;
        std::uint16_t length;
        std::string file;
    } cases[] = {
        {"one byte", "<x/>", 1, "\xFF\xFE<"},
        {"full buffer", std::string(5120, 'a'), 5120, "\xFF\xFE" + std::string(5120, 'a')},
        {"length beyond the buffer counts as the buffer",
         std::string(5120, 'b'), 65535, "\xFF\xFE" + std::string(5120, 'b')},
        {"NUL bytes kept", std::string("<\0x\0", 4), 4, std::string("\xFF\xFE<\0x\0", 6)},
    };
    for (const auto& c : cases) {
        form.messages.clear();
        fake::answerCheck({fake::record(2), c.buffer, c.length});
        actions.BitBtn2Click();
        EXPECT_EQ(readFile(file()), c.file) << c.name;
        EXPECT_EQ(form.messages, std::vector<std::string>{savedMessage()}) << c.name;
    }
    // After four saves the folder holds a single entry: each save replaced the one before and left
    // no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ActionsTest, SavesNothingWithoutAnInsuredOrUninsuredAnswerAndALength)
{
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the first check runs.
    std::ofstream(file(), std::ios::binary) << "earlier";
    const struct {
        const char* name;
        std::uint8_t status;
        std::uint16_t length;
    } cases[] = {
        {"insured, length 0", 1, 0},
        {"not insured, length 0", 2, 0},
        {"not in register with a length", 0, 10},
        {"error with a length", 3, 10},
        {"unknown code with a length", 4, 10},
    };
    for (const auto& c : cases) {
        fake::answerCheck({fake::record(c.status), "<document/>", c.length});
        actions.BitBtn2Click();
        EXPECT_TRUE(form.messages.empty()) << c.name;
    }
    // The old file must be untouched, neither truncated nor removed, after all five answers.
    EXPECT_EQ(readFile(file()), "earlier");
}

// The second document is shorter, 6 bytes against 14, so a save that overwrote in place without
// truncating would leave the first one's tail behind.
TEST_F(ActionsTest, SecondSaveReplacesTheFirst)
{
    TesterActions act(form, dir.string() + "/");  // a folder given with its separator
    fake::answerCheck({fake::record(1), "first document", 14});
    act.BitBtn2Click();
    fake::answerCheck({fake::record(1), "second", 6});
    act.BitBtn2Click();
    EXPECT_EQ(readFile(file()), "\xFF\xFEsecond");
    EXPECT_EQ(form.messages, (std::vector<std::string>{savedMessage(), savedMessage()}));
}

}  // namespace
}  // namespace kalmoro
