// The save on Windows behaves as creating the file would, with paths in Windows form and
// the system's reasons in its own words.
#include <windows.h>

#include <optional>
#include <set>

#include "ConfirmationFile.h"
#include "ConfirmationFile_win.h"
#include "ProgramFile.h"
#include "SaveFixture.h"
#include "SystemError.h"
#include "Utf8Path.h"

namespace kalmoro {
namespace {

using namespace test;

// Another program with the file open, from start to end of its life.
class Holder {
public:
    // Starts hold_file_win.exe from the test program's own folder and returns once that program
    // has said its first line or ended, so the file's state is settled before the test goes on. On
    // failure nothing is thrown: said_ stays empty or holds the child's "error" line, and the
    // caller must check it.
    Holder(const fs::path& file, DWORD sharing)
    {
        const fs::path holder = utf8Path(programFile().folder) / L"hold_file_win.exe";
        // The quotes keep paths with spaces as single arguments. The mask goes as a decimal
        // number, so sharing read and write arrives as "3".
        std::wstring command = L"\"" + holder.wstring() +
                               L"\" \"" + file.wstring() + L"\" " + std::to_wstring(sharing);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr;
        HANDLE childOut = nullptr;
        if (!CreatePipe(&childIn, &toChild_, &inherit, 0) ||
            !CreatePipe(&fromChild_, &childOut, &inherit, 0))
            return;
        // The child must not inherit our ends of the pipes. With its own copy of the writing end
        // of its input, it would not see that input end when the destructor closes ours, and would
        // keep the file open.
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = childIn;
        start.hStdOutput = childOut;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command line, hence a mutable buffer. Handle
        // inheritance has to be on for the child to receive its ends of the pipes.
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &start, &process)) {
            process_ = process.hProcess;
            CloseHandle(process.hThread);
        }
        // Our copies of the child's ends go before the read below. While childOut stayed open
        // here, a child that ended without a word would leave ReadFile waiting forever.
        CloseHandle(childIn);
        CloseHandle(childOut);
        char line[32] = {};
        DWORD got = 0;
        // One byte fewer than the buffer is read, so the zeroed last byte still ends the string.
        if (process_ != nullptr) ReadFile(fromChild_, line, sizeof line - 1, &got, nullptr);
        said_ = line;
    }
    ~Holder()
    {
        // Closing the child's input is the signal to let go of the file. It has to come before the
        // wait, which would otherwise run its full ten seconds.
        if (toChild_ != nullptr) CloseHandle(toChild_);
        if (process_ != nullptr) {
            WaitForSingleObject(process_, 10000);
            CloseHandle(process_);
        }
        if (fromChild_ != nullptr) CloseHandle(fromChild_);
    }
    // The handles are owned, and a copy would close them a second time.
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    // A line "ready" once the file is held.
    const std::string& said() const { return said_; }

private:
    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
    HANDLE process_ = nullptr;
    std::string said_;
};

enum class Kind { None, Writable, ReadOnly, Hidden, Folder, HeldUnshared, HeldShared };

TEST_F(ActionsTest, SaveTreatsWhatStandsAtTheNameAsCreatingTheFileWould)
{
    const std::string document(100, 'd');
    const std::string saved = confirmationFileBytes(document);
    // The reason is taken from the system at run time, so the expected text holds in whatever
    // language Windows speaks.
    const std::string denied =
        "Cannot create file \"" + utf8Text(file()) + "\". " + systemReason(ERROR_ACCESS_DENIED);
    const std::string name = file().filename().string();
    const std::string sharingViolation = "Cannot create file \"" + utf8Text(file()) + "\". " +
                                         systemReason(ERROR_SHARING_VIOLATION);
    const struct {
        const char* name;
        Kind kind;
        std::string error;    // empty when the save succeeds
        std::string content;  // of the file at the name afterwards
    } cases[] = {
        {"no file", Kind::None, "", saved},
        {"writable file", Kind::Writable, "", saved},
        {"read-only file", Kind::ReadOnly, denied, kOlder},
        {"hidden file", Kind::Hidden, denied, kOlder},
        {"folder", Kind::Folder, denied, ""},
        // Held by a program that shares nothing, the file could not be created either.
        {"file held open without sharing", Kind::HeldUnshared, sharingViolation, kOlder},
        // A viewer sharing reading and writing: creating works, so must the save.
        {"file held open sharing read and write", Kind::HeldShared, "", saved},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, so a file left by the previous one cannot pass
        // for a result.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const DWORD attribute = c.kind == Kind::ReadOnly ? FILE_ATTRIBUTE_READONLY
                                : c.kind == Kind::Hidden ? FILE_ATTRIBUTE_HIDDEN
                                                         : 0;
        const bool held = c.kind == Kind::HeldUnshared || c.kind == Kind::HeldShared;
        if (c.kind == Kind::Writable || attribute != 0 || held)
            std::ofstream(file(), std::ios::binary) << kOlder;
        // Set only after the content is written, because Windows would refuse to open a read-only
        // file for writing.
        if (attribute != 0) {
            ASSERT_TRUE(SetFileAttributesW(file().c_str(), attribute)) << c.name;
        }
        // Creates the folder at the file's name and an entry inside it, which shows afterwards
        // that the folder was not emptied or replaced.
        if (c.kind == Kind::Folder) fs::create_directories(file() / "kept");
        std::optional<Holder> holder;
        if (held) {
            // Neither mask includes FILE_SHARE_DELETE, so while the holder runs the file cannot be
            // deleted or renamed, even in the case where the save must succeed.
            holder.emplace(file(), c.kind == Kind::HeldShared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0);
            // Without this check a holder that failed to start would let the shared case pass on a
            // file nobody holds.
            ASSERT_EQ(holder->said().substr(0, 5), "ready") << c.name << ": " << holder->said();
        }

        std::string error;
        try {
            saveConfirmation(utf8Text(file()), document);
        } catch (const ActionError& e) {
            error = e.what();
        }
        // Held through the whole save, then released before the checks, since an unshared file
        // could not be opened for reading.
        holder.reset();

        EXPECT_EQ(error, c.error) << c.name;
        // The name alone in the folder means no temporary file is left, after a failed save as
        // well as a good one.
        EXPECT_EQ(entries(dir), std::vector<std::string>{name}) << c.name;
        if (c.kind == Kind::Folder) {
            EXPECT_EQ(entries(file()), std::vector<std::string>{"kept"}) << c.name;
            continue;
        }
        EXPECT_EQ(readFile(file()), c.content) << c.name;
        if (attribute != 0) {
            EXPECT_NE(GetFileAttributesW(file().c_str()) & attribute, 0u) << c.name;
            // Lets the next case's remove_all delete the file, as Windows refuses a plain delete
            // of a read-only one.
            SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// Beside a name near the system's path limit the temporary file must fit too.
TEST(TemporaryConfirmationName, NoLongerThanTheTargetsAndNeverIt)
{
    for (const std::wstring name : {L"Potwierdzenie_eWUS.xml", L"a.xml", L"ab", L"a"}) {
        std::set<std::wstring> seen;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring temporary = temporaryConfirmationName(name, attempt);
            // An empty result means the names have run out. Attempts 0 to 9 fit in one character,
            // attempt 10 does not; longer names must last all hundred attempts.
            if (temporary.empty()) {  // a one-letter name has ten
                EXPECT_EQ(name.size(), 1u);
                EXPECT_EQ(attempt, 10);
                break;
            }
            EXPECT_LE(temporary.size(), name.size()) << temporary;
            EXPECT_NE(temporary, name);
            EXPECT_TRUE(seen.insert(temporary).second) << temporary;
        }
    }
    // Both names have 22 characters: "US.xml" gives way to "~0.tmp".
    EXPECT_EQ(temporaryConfirmationName(L"Potwierdzenie_eWUS.xml", 0), L"Potwierdzenie_eW~0.tmp");
}

// A leftover of a save that died stays; the save takes the next name and leaves nothing.
TEST_F(ActionsTest, SaveStepsOverALeftoverTemporaryFile)
{
    // Takes the name of attempt 0, so the save has to move on to another.
    const fs::path leftover = dir / temporaryConfirmationName(file().filename().wstring(), 0);
    std::ofstream(leftover, std::ios::binary) << "left";
    saveConfirmation(utf8Text(file()), "<new/>");
    EXPECT_EQ(readFile(file()), confirmationFileBytes("<new/>"));
    EXPECT_EQ(readFile(leftover), "left");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{file().filename().string(),
                                                      leftover.filename().string()}));
}

// Windows ends its reasons with a full stop and a line break; the error text does not.
TEST_F(FailedSaveTest, MissingFolderSaysWhyWithoutTheFullStop)
{
    wchar_t raw[512] = {};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_PATH_NOT_FOUND, 0, raw, 512, nullptr),
              0u);
    const std::wstring rawReason = raw;
    // Makes sure the raw reason really ends in a stop or line break; otherwise the check on the
    // trimmed one would prove nothing.
    ASSERT_NE(rawReason.find_last_of(L".\r\n"), std::wstring::npos);
    EXPECT_EQ(rawReason.find_last_of(L".\r\n"), rawReason.size() - 1);

    const fs::path missing = dir / "missing";
    TesterActions act(form, utf8Text(missing));
    const std::string reason = systemReason(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(failingCheck(act), "Cannot create file \"" + utf8Text(missing / "Potwierdzenie_eWUS.xml") +
                                     "\". " + reason);
    EXPECT_NE(reason.back(), '.');
    expectNothingLost(dir);
}

// A folder with Polish letters, given with forward slashes: the file lands there and the
// message shows its path in Windows form.
TEST_F(ActionsTest, SavesUnderAFolderWithPolishLetters)
{
    const fs::path polish = dir / u8"Zażółć gęślą";
    fs::create_directory(polish);
    std::string folder = utf8Text(polish);
    // Replacing single bytes is sound in UTF-8, where a backslash byte cannot be part of a longer
    // character.
    for (char& ch : folder)
        if (ch == '\\') ch = '/';
    TesterActions act(form, folder);
    // The length 11 is exactly that of "<dokument/>", so the file has 13 bytes with the two-byte
    // mark in front.
    fake::answerCheck({fake::record(1), "<dokument/>", 11});
    act.BitBtn2Click();

    const fs::path saved = polish / "Potwierdzenie_eWUS.xml";
    EXPECT_EQ(readFile(saved), "\xFF\xFE<dokument/>");
    EXPECT_EQ(form.messages, std::vector<std::string>{"Potwierdzenie zaostało zapisane w pliku \"" +
                                                      utf8Text(saved) + "\"."});
    // The expected path itself has no forward slash, so the match above proves the message was
    // converted.
    EXPECT_EQ(utf8Text(saved).find('/'), std::string::npos);
    EXPECT_EQ(entries(polish), std::vector<std::string>{"Potwierdzenie_eWUS.xml"});
}

}  // namespace
}  // namespace kalmoro
