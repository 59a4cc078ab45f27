// Screen transitions: the transition state of the graphics context, the map
// from the scripts' transition numbers to effect kinds, and the per-pixel
// kernel that draws the kinds computed from samples of the two pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gfx/pool.h"
#include "gfx/texture.h"

namespace gfx {

// The transition of the graphics context: the old picture, the texture each
// frame of the effect is drawn into, the effect kind (0 when none) and whether
// it runs. Idle when default-built.
struct Transition {
  std::optional<Texture> from;
  std::optional<Texture> output;
  uint32_t kind = 0;
  bool active = false;
};

namespace effect {

// The kind the callers use in place of kind 0: the blurred cross-fade.
constexpr int32_t kDefaultKind = 51;

// Numbers 1 to 60 keep their number except 53, 54 and 56 to 59; those and
// every number outside 1..60 give 0.
int32_t transition_kind(int32_t number);

// Overwrites every pixel of `dst` with the effect `kind` at progress `p`
// (callers clamp it into 0..1) between `from` and `to`, sampled bilinearly in
// normalised coordinates (either may have any size). Rows run on the pool;
// the bytes do not depend on its number of threads. Alpha becomes 255. Kinds
// without a formula of their own, and kinds outside 1..60, cross-fade.
void pixel_kernel(Texture& dst, const Texture& from, const Texture& to, int32_t kind, float p, WorkerPool& pool);

// The colour (r, g, b) of the blurred cross-fade at pixel position (x, y) of a
// w x h picture: the two pictures mixed by p and blurred along two slanted
// lines by Gaussian weights, strongest at p = 0.5 and none at 0 and 1.
std::array<float, 3> blur_blend_sample(const Texture& from, const Texture& to, float x, float y, float w, float h,
                                       float p);

}  // namespace effect
}  // namespace gfx
