/*
 * Turns a worker's orders into command-line text and back, in one fixed order that both directions
 * must share.
 */
#include "WorkerOrders.h"

#include <string_view>

#include "Numbers.h"

namespace kalmoro::scenarios {

std::vector<std::string> WorkerOrders::arguments() const
{
    return {kWorkerFlag, library, std::to_string(requests), std::to_string(answers), std::to_string(parent)};
}

std::optional<WorkerOrders> WorkerOrders::parse(int argc, const char* const* argv)
{
    // Six is the program's path plus the five strings arguments() returns, so a field added there
    // changes this count and the indexes below.
    if (argc != 6 || std::string_view(argv[1]) != kWorkerFlag) return std::nullopt;
    const auto requests = wholeNumber<std::uint32_t>(argv[3], 0, UINT32_MAX);
    const auto answers = wholeNumber<std::uint32_t>(argv[4], 0, UINT32_MAX);
    const auto parent = wholeNumber<std::uint32_t>(argv[5], 1, UINT32_MAX);
    if (!requests || !answers || !parent) return std::nullopt;
    return WorkerOrders{argv[2], *requests, *answers, *parent};
}

}  // namespace kalmoro::scenarios
