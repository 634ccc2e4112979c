// The window port with no window: fields filled from a scenario, the memo and the messages
// kept for the runner to compare.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "FormPort.h"

namespace kalmoro::scenarios {

class HeadlessForm : public kalmoro::FormPort {
public:
    std::string fieldText(kalmoro::Field field) const override;
    bool lekarzChecked() const override { return lekarz; }
    std::int32_t oddzialNumber() const override { return oddzial; }
    void clearMemo() override;
    void addMemoLine(const std::string& line) override;
    void showMessage(const std::string& text) override;
    void showBusy(bool) override {}  // nobody watches a console runner's cursor

    void setField(kalmoro::Field field, std::string text) { fields_[field] = std::move(text); }
    void wipePassword();

    bool lekarz = false;
    std::int32_t oddzial = 1;
    std::vector<std::string> memo;
    std::vector<std::string> messages;

private:
    std::map<kalmoro::Field, std::string> fields_;
};

}  // namespace kalmoro::scenarios
