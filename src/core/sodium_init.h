#pragma once

namespace core {

// Readies libsodium once per process (its choice of implementations and its random
// source); every function of core that calls libsodium calls this first. Throws
// std::runtime_error when the library cannot start.
void ensureSodium();

}  // namespace core
