// The window port with no window: fields filled from a scenario, the memo and the messages
// kept for the runner to compare, and the library's calls timed at the edges the actions
// show (the last field read before a call, the first line or message after it).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FormPort.h"

namespace kalmoro::scenarios {

using Clock = std::chrono::steady_clock;

class HeadlessForm : public kalmoro::FormPort {
public:
    std::string fieldText(kalmoro::Field field) const override;
    bool lekarzChecked() const override { return lekarz; }
    std::int32_t oddzialNumber() const override;
    void clearMemo() override;
    void addMemoLine(const std::string& line) override;
    void showMessage(const std::string& text) override;
    void showBusy(bool) override {}  // nobody watches a console runner's cursor

    void setField(kalmoro::Field field, std::string text) { fields_[field] = std::move(text); }
    void wipePassword();

    // Ends a call still timed when the action returned without a line or a message.
    std::optional<Clock::duration> takeElapsed();

    bool lekarz = false;
    std::int32_t oddzial = 1;
    std::vector<std::string> memo;
    std::vector<std::string> messages;

private:
    void stop();

    std::map<kalmoro::Field, std::string> fields_;
    mutable std::optional<Clock::time_point> started_;
    std::optional<Clock::duration> elapsed_;
};

}  // namespace kalmoro::scenarios
