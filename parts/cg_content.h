// What a part state shows from CGs: a still CG, a loop CG stepping through a
// numbered series, a hit area from a CG's alpha or a rectangle, and gauges.
//
// Every setter names a state 1..3 and answers false (changing nothing) for
// any other number. A CG that cannot be found leaves the part exactly as it
// was and does not create it; a loop CG loads all its frames or none. The
// CGs come from the engine's tables first, then the archives (asset_source.h).
#pragma once

#include <cstdint>
#include <optional>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "parts/engine.h"

namespace parts {

// A loop CG holds at most this many frames.
inline constexpr int32_t kMaxLoopCgFrames = 10000;
// ...and at most as many bytes of decoded frames as the run's image budget
// holds (core::kMaxLiveImageBytes without archives, when every frame comes
// from the engine's own tables), summed from the CG headers before anything
// is decoded: a series of huge CGs is refused with a warning instead of
// exhausting memory. The frames decoded then count in the budget one by one.
uint64_t loop_cg_byte_limit(const assets::AssetManager* assets);

// Still CGs.
bool set_cg(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t deform, int32_t state,
            const assets::AssetManager* assets);
// Shows `image` in a state as the CG `name` (a picture found elsewhere, such as
// a saved one), always anew; false when the part cannot be made.
bool set_cg_image(PartsEngineState& e, int32_t n, const core::VexlonString& name, const cg::CgImage& image,
                  int32_t deform, int32_t state);
bool set_cg_by_number(PartsEngineState& e, int32_t n, int32_t cg_number, int32_t deform, int32_t state,
                      const assets::AssetManager* assets);

// Loop CGs: `count` CGs named from `pattern` (expand_cg_name_number) or
// numbered from `first`, each shown `time_per_cg` milliseconds.
bool set_loop_cg(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t first, int32_t count,
                 int32_t time_per_cg, int32_t state, const assets::AssetManager* assets);
bool set_loop_cg_by_number(PartsEngineState& e, int32_t n, int32_t first, int32_t count, int32_t time_per_cg,
                           int32_t state, const assets::AssetManager* assets);
// Moves the loop CG on by `elapsed` milliseconds and shows the frame reached.
void advance_loop_cg(LoopCgContent& loop, gfx::Texture& texture, int32_t elapsed);
// Back to frame 0 with no time collected; the picture follows at the next step.
void restart_loop_cg(LoopCgContent& loop);

// Hit areas.
bool set_cg_detection_size(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name,
                           int32_t cg_number, int32_t state, const assets::AssetManager* assets);
bool set_rect_detection_size(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t state);

// Queries; none of them creates a part except the deform and size getters.
core::VexlonString get_cg_name(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_cg_number(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_cg_deform(PartsEngineState& e, int32_t n);
int32_t get_width(PartsEngineState& e, int32_t n, int32_t state);
int32_t get_height(PartsEngineState& e, int32_t n, int32_t state);

// Gauges: a source CG by name (number -1) or by number, the filled fraction,
// the filling direction.
bool set_gauge_cg(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name, int32_t cg_number,
                  bool vertical, int32_t state, const assets::AssetManager* assets);
bool set_gauge_rate(PartsEngineState& e, int32_t n, int32_t state, float numerator, float denominator, bool vertical);
void set_gauge_reverse(PartsEngineState& e, int32_t n, bool reverse, bool vertical, int32_t state);
bool is_gauge_reverse(const PartsEngineState& e, int32_t n, int32_t state);
// The gauge of that direction, or none.
const GaugeContent* gauge_state(const PartsEngineState& e, int32_t n, int32_t state, bool vertical);

}  // namespace parts
