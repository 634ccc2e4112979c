// The window's table and the orders both front ends derive from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MainFormLayout.h"

using namespace kalmoro::layout;

namespace {

std::vector<std::string> names(const std::vector<Control>& controls)
{
    std::vector<std::string> out;
    for (Control c : controls) out.emplace_back(row(c).name);
    return out;
}

std::size_t positionIn(const std::vector<Control>& order, Control control)
{
    return static_cast<std::size_t>(std::ranges::find(order, control) - order.begin());
}

}  // namespace

// What the builders rely on: a row per control at its own index, parents that are group
// boxes on the window, labels beside the fields they name, and tab orders 0..n-1 with
// no gaps within each parent.
TEST(MainFormLayout, TableHoldsTogether)
{
    std::set<std::string_view> seen;
    std::map<int, std::set<int>> tabOrders;  // parent (-1: the window) -> its tab orders
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const ControlRow& r = kControls[i];
        SCOPED_TRACE(std::string(r.name));
        EXPECT_EQ(indexOf(r.control), i);
        EXPECT_TRUE(seen.insert(r.name).second);
        if (r.parent) {
            EXPECT_EQ(row(*r.parent).kind, Kind::groupBox);
            EXPECT_FALSE(row(*r.parent).parent);
        }
        EXPECT_EQ(r.kind == Kind::label, !r.tabOrder);
        EXPECT_TRUE(!r.place.fitsText() || r.kind == Kind::label);  // only a label sizes itself
        if (r.tabOrder) {
            EXPECT_TRUE(tabOrders[r.parent ? static_cast<int>(*r.parent) : -1].insert(*r.tabOrder).second);
        }
        if (r.names) {
            EXPECT_EQ(r.kind, Kind::label);
            EXPECT_EQ(row(*r.names).parent, r.parent);
            EXPECT_EQ(row(*r.names).place.top, r.place.top);
            EXPECT_TRUE(row(*r.names).tabOrder);
        }
    }
    for (const auto& [parent, orders] : tabOrders) {
        EXPECT_EQ(*orders.begin(), 0) << parent;
        EXPECT_EQ(*orders.rbegin(), static_cast<int>(orders.size()) - 1) << parent;
    }
}

TEST(MainFormLayout, TabChainIsTheDesignedOne)
{
    EXPECT_EQ(names(tabChain()),
              (std::vector<std::string>{"cbLekarz", "eSW", "eHaslo", "eLogin", "BitBtn1", "seOddzial",
                                        "ePesel", "BitBtn2", "mUpr", "BitBtn3"}));
}

// Win32 makes its tab order from the creation order, so this is that order too.
TEST(MainFormLayout, CreationOrderMakesParentsFirstAndLabelsJustBeforeTheirFields)
{
    const std::vector<Control> order = creationOrder();
    ASSERT_EQ(order.size(), kControlCount);
    EXPECT_EQ(std::set<Control>(order.begin(), order.end()).size(), kControlCount);
    for (const ControlRow& r : kControls) {
        SCOPED_TRACE(std::string(r.name));
        if (r.parent) {
            EXPECT_LT(positionIn(order, *r.parent), positionIn(order, r.control));
        }
        if (r.names) {
            EXPECT_EQ(positionIn(order, r.control) + 1, positionIn(order, *r.names));
        }
    }
    std::vector<Control> focusable;
    std::ranges::copy_if(order, std::back_inserter(focusable),
                         [](Control c) { return row(c).tabOrder && row(c).kind != Kind::groupBox; });
    EXPECT_EQ(focusable, tabChain());
}
