/*
 * Stands in for the window with plain containers: field texts come from a map, and memo lines and
 * messages are kept in order of arrival.
 */
#include "HeadlessForm.h"

#include "Wipe.h"

namespace kalmoro::scenarios {

std::string HeadlessForm::fieldText(kalmoro::Field field) const
{
    const auto it = fields_.find(field);
    return it == fields_.end() ? std::string() : it->second;
}

void HeadlessForm::clearMemo() { memo.clear(); }

void HeadlessForm::addMemoLine(const std::string& line) { memo.push_back(line); }

void HeadlessForm::showMessage(const std::string& text) { messages.push_back(text); }

void HeadlessForm::wipePassword()
{
    const auto it = fields_.find(kalmoro::Field::eHaslo);
    // Wipes the stored text in place, through the iterator, because wiping a copy would leave the
    // password in the map.
    if (it != fields_.end()) kalmoro::wipe(it->second);
}

}  // namespace kalmoro::scenarios
