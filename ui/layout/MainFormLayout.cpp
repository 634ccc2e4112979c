/*
 * Derives the creation order and the Tab order from kControls. Both are recursive walks that start
 * at the window and descend into group boxes. Both take siblings from tabbed, which keeps the two
 * orders in step for the controls that take focus.
 */
#include "MainFormLayout.h"

#include <algorithm>

namespace kalmoro::layout {

namespace {

// The children of one parent (none: the window) that take the focus, by tab order.
std::vector<Control> tabbed(std::optional<Control> parent)
{
    std::vector<const ControlRow*> rows;
    for (const ControlRow& r : kControls)
        if (r.parent == parent && r.tabOrder) rows.push_back(&r);
    // The filter above admits only rows with a tab order, so the dereference is valid.
    std::ranges::stable_sort(rows, {}, [](const ControlRow* r) { return *r->tabOrder; });
    std::vector<Control> controls;
    for (const ControlRow* r : rows) controls.push_back(r->control);
    return controls;
}

// A box is added before its contents: GroupBox2 gives GroupBox2, Label5, ePesel, BitBtn2, mUpr.
void addCreated(std::optional<Control> parent, std::vector<Control>& order)
{
    const auto add = [&](Control control) {
        order.push_back(control);
        if (row(control).kind == Kind::groupBox) addCreated(control, order);
    };
    for (const ControlRow& r : kControls)
        if (r.parent == parent && !r.tabOrder && !r.names) add(r.control);
    for (Control control : tabbed(parent)) {
        for (const ControlRow& r : kControls)
            if (r.names == control) add(r.control);
        add(control);
    }
}

void addTabChain(std::optional<Control> parent, std::vector<Control>& chain)
{
    for (Control control : tabbed(parent)) {
        // The box itself stays out of the chain; its controls take its place.
        if (row(control).kind == Kind::groupBox)
            addTabChain(control, chain);
        else
            chain.push_back(control);
    }
}

}  // namespace

std::vector<Control> creationOrder()
{
    std::vector<Control> order;
    addCreated(std::nullopt, order);
    return order;
}

std::vector<Control> tabChain()
{
    std::vector<Control> chain;
    addTabChain(std::nullopt, chain);
    return chain;
}

}  // namespace kalmoro::layout
