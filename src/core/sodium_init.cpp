#include "core/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace core {

void ensureSodium() {
    // sodium_init is itself safe to call from several threads; the static only spares
    // the later calls.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace core
