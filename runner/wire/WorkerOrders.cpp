#include "WorkerOrders.h"

namespace kalmoro::scenarios {

std::vector<std::string> WorkerOrders::arguments() const { return {kWorkerFlag, library, requests, answers, parent}; }

std::optional<WorkerOrders> WorkerOrders::parse(int argc, const char* const* argv)
{
    if (argc != 6 || std::string_view(argv[1]) != kWorkerFlag) return std::nullopt;
    return WorkerOrders{argv[2], argv[3], argv[4], argv[5]};
}

}  // namespace kalmoro::scenarios
