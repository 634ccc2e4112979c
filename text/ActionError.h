#pragma once

#include <stdexcept>

namespace kalmoro {

// An error that ends an action; the window shows its text in the error box.
class ActionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kalmoro
