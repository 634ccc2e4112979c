#include "HeadlessForm.h"

#include "AnsiText.h"

namespace kalmoro::scenarios {

std::string HeadlessForm::fieldText(kalmoro::Field field) const
{
    const auto it = fields_.find(field);
    // A field that was never set reads as empty text, not as an error.
    return it == fields_.end() ? std::string() : it->second;
}

// The login action reads the branch last before it calls the library.
std::int32_t HeadlessForm::oddzialNumber() const
{
    started_ = Clock::now();
    return oddzial;
}

// The check action clears the memo last before it calls the library.
void HeadlessForm::clearMemo()
{
    memo.clear();
    started_ = Clock::now();
}

void HeadlessForm::addMemoLine(const std::string& line)
{
    stop();
    memo.push_back(line);
}

void HeadlessForm::showMessage(const std::string& text)
{
    stop();
    messages.push_back(text);
}

void HeadlessForm::wipePassword()
{
    const auto it = fields_.find(kalmoro::Field::eHaslo);
    if (it != fields_.end()) kalmoro::wipe(it->second);
}

void HeadlessForm::stop()
{
    if (!started_) return;
    elapsed_ = Clock::now() - *started_;
    started_.reset();
}

std::optional<Clock::duration> HeadlessForm::takeElapsed()
{
    stop();
    auto elapsed = elapsed_;
    elapsed_.reset();
    return elapsed;
}

}  // namespace kalmoro::scenarios
