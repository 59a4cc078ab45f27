// The 3-D plugins' summary for the engine-state document.
#include "hll/crestor_summary.h"

#include "hll/state.h"
#include "scene3d/debug_json.h"

namespace hll::state {

std::string crestor_summary(const HllState& hs) { return scene3d::debug::plugins_json(hs.crestor_host).dump(); }

}  // namespace hll::state
