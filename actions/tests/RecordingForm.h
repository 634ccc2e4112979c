// A window that remembers what the actions did to it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FormPort.h"

namespace kalmoro::test {

class RecordingForm : public FormPort {
public:
    std::map<Field, std::string> fields;
    bool lekarz = false;
    std::int32_t oddzial = 1;
    std::vector<std::string> memo;
    std::vector<std::string> messages;
    int memoClears = 0;
    // Each switch of the busy state and each box, in order, with whatever the test adds.
    std::vector<std::string> timeline;

    std::string fieldText(Field field) const override
    {
        const auto it = fields.find(field);
        return it == fields.end() ? std::string() : it->second;
    }
    bool lekarzChecked() const override { return lekarz; }
    std::int32_t oddzialNumber() const override { return oddzial; }
    void clearMemo() override
    {
        memo.clear();
        ++memoClears;
    }
    void addMemoLine(const std::string& line) override { memo.push_back(line); }
    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        timeline.push_back("box");
    }
    void showBusy(bool on) override { timeline.push_back(on ? "busy" : "idle"); }
};

}  // namespace kalmoro::test
