// Parts on the screen: their entries in the scene draw list, the placement
// of a part state, the gates and clips that decide whether and where a part
// draws, and the tests that let a frame skip what an opaque part hides.
//
// Parts are drawn one by one, each from its composed parameters; a child has
// its own entry, so drawing never walks a tree. What is inherited at draw
// time is decided here: the ancestors' clip areas, their check-box show links
// and the alpha clipper the composed parameters name. Every quad goes through
// the compositor's one door (gfx::quad::draw_quad_gl), within the clip
// rectangle of the part being drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "gfx/affine.h"
#include "gfx/pool.h"
#include "gfx/quad.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "parts/engine.h"
#include "parts/outside_content.h"

namespace parts {

// The owner namespace of part entries: one entry per visible part of the
// screen's engine, numbered by part.
inline constexpr uint16_t kPartTag = gfx::scene_tag::kRootPart;

// The clip rectangle of the part being drawn on this thread (none between
// parts): every quad of the part is cut to it.
std::optional<gfx::quad::PixelRect>& current_clip_rect();

// The placement of a state: the unit square to target pixels.
gfx::Mat4 part_transform(const Part& part, const PartState& state);

// What a draw needs besides the engine: the sprite table (movie states and
// 3-D fallbacks), the 3-D layer host and the worker pool; each may be null.
struct DrawServices {
  gfx::SpriteTable* sprites = nullptr;
  PartsLayer3dHost* layer_host = nullptr;
  gfx::WorkerPool* pool = nullptr;
  // The run's GL back end: quads draw with the parts program when it is given.
  gfx::GlBackend* gl = nullptr;
};

// Replaces the part entries of the scene with one per visible part of the
// engine, keyed by (controller index, z) when controllers are in use and by
// (z, 0) otherwise; entries with equal keys keep draw order.
void sync_parts_to_scene(gfx::Scene& scene, const PartsEngineState& e);

// Draws part `number` onto the target when its gates let it.
void draw_part(int32_t number, const PartsEngineState& e, gfx::Texture& target, const DrawServices& services);
// Draws the parts one after another, as draw_part would. With a worker pool
// and no GL back end the target's rows are cut into bands drawn at the same
// time, each band drawing every part within its rows in order: every pixel
// sees the same draws in the same order, so the bytes are those of one
// thread. A part that shows a 3-D layer is drawn whole on the calling thread
// between the bands (its plugin renders once, and not on a worker).
void draw_parts(std::span<const int32_t> numbers, const PartsEngineState& e, gfx::Texture& target,
                const DrawServices& services);
// Draws every part of the engine in draw order (a whole engine as one entry).
void draw_engine(const PartsEngineState& e, gfx::Texture& target, const DrawServices& services);

// The gates.
std::optional<gfx::quad::PixelRect> effective_clip_rect(const Part& part, const PartsEngineState& e);
std::optional<gfx::quad::PartClipper> alpha_clipper_of(int32_t number, const PartsEngineState& e);
bool hidden_by_check_box_link(const Part& part, const PartsEngineState& e);

// The cover tests: a part hides a rectangle, or the whole screen, behind
// opaque pixels drawn 1:1 at a whole-pixel offset.
bool find_translucent_pixel(const gfx::Texture& texture, int32_t row0, int32_t row1, int32_t col0, int32_t col1);
bool covers_rect_opaquely(const Part& part, bool message_window_show, const gfx::quad::PixelRect& rect);
bool covers_screen_opaquely(const Part& part, const PartsEngineState& e, int32_t width, int32_t height);

// The 3-D layer parts that a part drawn later hides completely: they are not
// drawn (their plugins do not render) in this frame. `order` is the part
// entries in drawing order.
std::vector<int32_t> culled_layers(const PartsEngineState& e, const std::vector<int32_t>& order, PartsLayer3dHost& host,
                                   int32_t width, int32_t height);

}  // namespace parts
