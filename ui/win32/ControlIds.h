// The window's control ids, as a dialog's controls have them: 100 onwards in the order of
// the window's table, the branch field's arrows taking the one just after the field.
// Automation scripts know the controls by these numbers. IDOK and IDCANCEL (1 and 2) stay
// unused: the keyboard's Enter and Escape arrive as those.
#pragma once

#include <optional>

#include "MainFormLayout.h"

namespace kalmoro::win32 {

inline constexpr int kFirstControlId = 100;

constexpr int idOf(layout::Control control)
{
    const int index = static_cast<int>(layout::indexOf(control));
    return kFirstControlId + index + (control > layout::Control::seOddzial ? 1 : 0);
}

// The arrows are the system's half of the spin field, so the table has no row for them.
inline constexpr int kOddzialArrowsId = idOf(layout::Control::seOddzial) + 1;
inline constexpr int kLastControlId = idOf(layout::kControls.back().control);

static_assert(idOf(layout::kControls.front().control) == kFirstControlId);
static_assert(kLastControlId == kFirstControlId + static_cast<int>(layout::kControlCount));

// The table's control with this id; none for the arrows and for an id of nothing.
constexpr std::optional<layout::Control> controlWithId(int id)
{
    for (const layout::ControlRow& row : layout::kControls)
        if (idOf(row.control) == id) return row.control;
    return std::nullopt;
}

}  // namespace kalmoro::win32
