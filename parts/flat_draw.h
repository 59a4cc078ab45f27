// FLAT frame drawing: the current frame of a FLAT player as a list of
// textured quads for the parts compositor, walking the root timeline's
// layers, nested timelines, image sequences and particle emitters.
//
// A command is the compositor's batch item (gfx::quad::BatchItem): the quads
// of a frame go to compose_rows as they are. Particles hold no state: every
// frame recomputes each live particle from its emission frame, its age and a
// random stream seeded by the emission frame, so any frame can be drawn
// directly and drawing a frame twice gives the same commands. The work one
// draw does is bounded whatever the file says: at most
// kMaxFlatParticlesPerDraw particles (oldest emission first) and
// kMaxFlatParticleDraws random draws per draw list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/affine.h"
#include "gfx/quad_bands.h"
#include "parts/flat.h"

namespace parts {

using FlatDrawCommand = gfx::quad::BatchItem;

// Particles one draw list holds at most, and the random draws (a generator's
// seeding counts as its 624 words) its particles take at most. A particle
// whose narrow spread fails every try takes about 3,000 draws, so the draws
// cover some 22,000 such particles alive at once: well past an authored
// emitter, while a hostile one still ends within a fraction of a second.
inline constexpr int64_t kMaxFlatParticlesPerDraw = 65536;
inline constexpr int64_t kMaxFlatParticleDraws = 64 * 1024 * 1024;
// Layers and elements one draw list visits at most: elements that show a
// timeline each walk it, so a file could otherwise ask for a walk that grows
// with every level.
inline constexpr int64_t kMaxFlatDrawVisits = 1 << 18;
// A particle's spread is tried at most this many times.
inline constexpr int32_t kMaxFlatSpreadTries = 1000;

// The composed transform and colours handed down the walk.
struct FlatRenderState {
  gfx::Mat4 matrix{};
  float alpha = 1;
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  int32_t draw_mode = 0;
};

// The part's composed values a FLAT frame is drawn with.
struct FlatDrawParams {
  int32_t origin_x = 0, origin_y = 0;
  uint8_t alpha = 255;
  std::array<float, 3> add{0, 0, 0};
  float x = 0, y = 0;
  float rotation = 0;  // degrees
  float scale_x = 1, scale_y = 1;
  std::array<float, 3> multiply{1, 1, 1};
  int32_t draw_filter = 0;
};

std::vector<FlatDrawCommand> flat_draw_list(const FlatPlayer& player, const FlatDrawParams& params);
// The same into `out` (emptied first), keeping its storage.
void flat_draw_list_into(const FlatPlayer& player, const FlatDrawParams& params, std::vector<FlatDrawCommand>& out);

// The root placement: T(x, y) . R(rotation) . S(scale) . T(origin).
gfx::Mat4 flat_root_matrix(const FlatDrawParams& params);
gfx::Mat4 flat_element_matrix(const FlatElement& e, float x, float y, bool rotate, bool scale, bool pivot,
                              bool mirror_horizontal, bool mirror_vertical);
void flat_push_quad(const std::vector<gfx::Texture>& textures, uint32_t texture, const FlatElement& e,
                    const FlatRenderState& state, std::vector<FlatDrawCommand>& out);
std::optional<uint32_t> flat_sequence_texture(const FlatPlayer& player, std::size_t item, int64_t frame);

// The work budget of one draw list's particles.
struct FlatParticleBudget {
  int64_t particles = kMaxFlatParticlesPerDraw;
  int64_t draws = kMaxFlatParticleDraws;
};

// Appends the particles of an emitter layer alive at frame offset f.
void flat_emit_particles(const FlatPlayer& player, std::size_t item, int64_t f, const FlatLayer& layer,
                         float parent_alpha, float root_alpha, const gfx::Mat4& root_matrix,
                         const std::vector<const FlatElement*>& stack, std::vector<FlatDrawCommand>& out,
                         FlatParticleBudget& budget);

}  // namespace parts
