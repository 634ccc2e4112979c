// The save on Windows behaves as creating the file would, with paths in Windows form and
// the system's reasons in its own words.
#include <windows.h>

#include "ConfirmationFile.h"
#include "SaveFixture.h"
#include "SystemError.h"

namespace kalmoro {
namespace {

using namespace test;

std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

enum class Kind { None, Writable, ReadOnly, Hidden, Folder };

TEST_F(ActionsTest, SaveTreatsWhatStandsAtTheNameAsCreatingTheFileWould)
{
    const std::string document(100, 'd');
    const std::string saved = confirmationFileBytes(document);
    const std::string denied =
        "Cannot create file \"" + utf8(file()) + "\". " + systemReason(ERROR_ACCESS_DENIED);
    const std::string name = file().filename().string();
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
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const DWORD attribute = c.kind == Kind::ReadOnly ? FILE_ATTRIBUTE_READONLY
                                : c.kind == Kind::Hidden ? FILE_ATTRIBUTE_HIDDEN
                                                         : 0;
        if (c.kind == Kind::Writable || attribute != 0)
            std::ofstream(file(), std::ios::binary) << kOlder;
        if (attribute != 0) {
            ASSERT_TRUE(SetFileAttributesW(file().c_str(), attribute)) << c.name;
        }
        if (c.kind == Kind::Folder) fs::create_directories(file() / "kept");

        std::string error;
        try {
            saveConfirmation(utf8(file()), document);
        } catch (const ActionError& e) {
            error = e.what();
        }

        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(entries(dir), std::vector<std::string>{name}) << c.name;
        if (c.kind == Kind::Folder) {
            EXPECT_EQ(entries(file()), std::vector<std::string>{"kept"}) << c.name;
            continue;
        }
        EXPECT_EQ(readFile(file()), c.content) << c.name;
        if (attribute != 0) {
            EXPECT_NE(GetFileAttributesW(file().c_str()) & attribute, 0u) << c.name;
            SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

// Windows ends its reasons with a full stop and a line break; the error text does not.
TEST_F(FailedSaveTest, MissingFolderSaysWhyWithoutTheFullStop)
{
    wchar_t raw[512] = {};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             ERROR_PATH_NOT_FOUND, 0, raw, 512, nullptr),
              0u);
    const std::wstring rawReason = raw;
    ASSERT_NE(rawReason.find_last_of(L".\r\n"), std::wstring::npos);
    EXPECT_EQ(rawReason.find_last_of(L".\r\n"), rawReason.size() - 1);

    const fs::path missing = dir / "missing";
    TesterActions act(form, utf8(missing));
    const std::string reason = systemReason(ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(failingCheck(act), "Cannot create file \"" + utf8(missing / "Potwierdzenie_eWUS.xml") +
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
    std::string folder = utf8(polish);
    for (char& ch : folder)
        if (ch == '\\') ch = '/';
    TesterActions act(form, folder);
    fake::answerCheck({fake::record(1), "<dokument/>", 11});
    act.BitBtn2Click();

    const fs::path saved = polish / "Potwierdzenie_eWUS.xml";
    EXPECT_EQ(readFile(saved), "\xFF\xFE<dokument/>");
    EXPECT_EQ(form.messages, std::vector<std::string>{"Potwierdzenie zaostało zapisane w pliku \"" +
                                                      utf8(saved) + "\"."});
    EXPECT_EQ(utf8(saved).find('/'), std::string::npos);
    EXPECT_EQ(entries(polish), std::vector<std::string>{"Potwierdzenie_eWUS.xml"});
}

}  // namespace
}  // namespace kalmoro
