#pragma once
#include <stdexcept>

namespace publish {

// A fault that ends a command with its message and exit status 1.
struct PublishError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace publish
