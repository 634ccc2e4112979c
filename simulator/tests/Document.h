// The confirmation read by a real XML parser.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "SimulatorCalls.h"

namespace kalmoro::sim::test {

// Parses the confirmation as UTF-16LE, the way the saved file will be read.
::testing::AssertionResult parseDocument(const CheckReply& reply, pugi::xml_document& doc);

}  // namespace kalmoro::sim::test
