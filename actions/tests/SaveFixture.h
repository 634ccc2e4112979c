// A folder holding an older confirmation, and a check that fails to replace it.
#pragma once

#include <algorithm>
#include <vector>

#include "ActionsFixture.h"

namespace kalmoro::test {

inline const std::string kOlder = "\xFF\xFE<older/>";

// The names in a folder, sorted.
inline std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FailedSaveTest : public ActionsTest {
protected:
    FailedSaveTest()
    {
        std::ofstream(file(), std::ios::binary) << kOlder;
        form.memo = {"earlier line"};
        fake::answerCheck({fake::record(1, "Jan", "Nowak"), std::string(5120, 'n'), 5120});
    }

    // Runs the check and returns the text of the error it raised.
    std::string failingCheck(TesterActions& act)
    {
        try {
            act.BitBtn2Click();
        } catch (const ActionError& e) {
            return e.what();
        }
        return "no error";
    }

    void expectNothingLost(const fs::path& folder)
    {
        EXPECT_TRUE(form.messages.empty());
        EXPECT_EQ(form.memo, (std::vector<std::string>{"Pacjent ubezpieczony.", "Imię:     Jan",
                                                       "Nazwisko: Nowak"}));
        EXPECT_EQ(readFile(file()), kOlder);
        EXPECT_EQ(entries(folder), std::vector<std::string>{file().filename().string()})
            << "a stray file was left";
    }
};

}  // namespace kalmoro::test
