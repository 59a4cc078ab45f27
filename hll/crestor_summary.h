// The summary of the 3-D plugins that the engine-state document carries
// under "crestor3d".
#pragma once

#include <string>

namespace hll {

struct HllState;

namespace state {

// JSON text of the plugins of the state (held locked by the caller): the
// active count, the drawn instances and each plugin's camera, fog, instance
// counts and playing motions. A plugin whose lock is held elsewhere is left
// out rather than waited for.
std::string crestor_summary(const HllState& hs);

}  // namespace state
}  // namespace hll
