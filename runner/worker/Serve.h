// The worker: this program started again to hold the library, in a process of its own, so
// that nothing the library does reaches the runner but through the answers it sends.
#pragma once

#include "WorkerOrders.h"

namespace kalmoro::scenarios {

// Loads the library, tells the runner whether it can be used, then makes one call per
// request until the requests end. Returns the worker's exit status.
int serveCalls(const WorkerOrders& orders);

}  // namespace kalmoro::scenarios
