// PoisonMutex: the engine's locks that remember an unwinding holder; the
// mutex itself lives in core, where the library state and the mixer use it too.
#pragma once

#include "core/poison_mutex.h"

namespace engine {

using core::PoisonMutex;

}  // namespace engine
