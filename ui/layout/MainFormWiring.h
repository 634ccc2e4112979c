// What the window's controls stand for in the actions: which action each button runs and
// which edit each field of the port is read from. Both front ends wire their controls
// from these two tables.
#pragma once

#include <array>
#include <cstddef>

#include "FormPort.h"
#include "MainFormLayout.h"
#include "TesterActions.h"

namespace kalmoro::layout {

using Action = void (TesterActions::*)();

struct ButtonRow {
    Control button;
    Action action;
};

inline constexpr std::array<ButtonRow, 3> kButtons{{
    {Control::BitBtn1, &TesterActions::BitBtn1Click},
    {Control::BitBtn2, &TesterActions::BitBtn2Click},
    {Control::BitBtn3, &TesterActions::BitBtn3Click},
}};

struct FieldRow {
    Field field;
    Control edit;
};

// In the order of Field.
inline constexpr std::array<FieldRow, 4> kFields{{
    {Field::eLogin, Control::eLogin},
    {Field::eHaslo, Control::eHaslo},
    {Field::eSW, Control::eSW},
    {Field::ePesel, Control::ePesel},
}};

constexpr Control editOf(Field field) { return kFields[static_cast<std::size_t>(field)].edit; }

static_assert([] {
    std::size_t buttons = 0;
    for (const ControlRow& r : kControls) buttons += r.kind == Kind::button ? 1 : 0;
    bool holds = buttons == kButtons.size();
    for (const ButtonRow& b : kButtons) holds = holds && row(b.button).kind == Kind::button;
    for (std::size_t i = 0; i < kFields.size(); ++i)
        holds = holds && kFields[i].field == static_cast<Field>(i) &&
                row(kFields[i].edit).kind == Kind::edit;
    return holds;
}(), "every button runs one action, and every field reads an edit");

}  // namespace kalmoro::layout
