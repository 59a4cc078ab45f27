// GfxContext: the 2-D graphics context of one game run: the screen, the
// scene with its sprites, the screen transition and the background colour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "gfx/effect.h"
#include "gfx/error.h"
#include "gfx/font.h"
#include "gfx/gl_backend.h"
#include "gfx/pool.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/text_shaper.h"
#include "gfx/texture.h"

namespace gfx {

// One per game run, inside the shared library state and used only under its
// lock. The pool is the process's worker pool, lent by whoever builds the
// context; it must outlive the context.
struct GfxContext {
  Texture screen;  // width x height, opaque black, rgb_storage
  // The run's fonts: without faces (the default) text draws nothing; the boot
  // or a test puts faces in.
  font::FontManager fonts;
  Scene scene;
  // Shaped free text (translations): its faces, language, text scale and
  // run cache; no face until one is set.
  shaping::TextShaper shaper;
  Transition transition;
  SpriteTable sprites;
  // The text runs the sprites made for the script keep, held to one bound
  // together (gfx/sprite_text_runs.h).
  std::shared_ptr<TextRunPool> text_runs = std::make_shared<TextRunPool>();
  std::array<int32_t, 4> viewport{0, 0, 0, 0};
  std::array<int32_t, 2> present_size{0, 0};  // (0, 0): no scaling on presentation
  int32_t width = 1;
  int32_t height = 1;
  uint32_t background = 0xFF000000u;  // R in the lowest byte
  uint64_t frame_count = 0;
  bool parts_mode = false;
  float fps = 60.0f;
  bool wait_vsync = false;
  WorkerPool* pool = nullptr;
  // The run's GL back end when the run asked for GL and a context could be
  // made; none draws every frame on the CPU.
  std::shared_ptr<GlBackend> gl;
};

// Sizes below 1 become 1; a size over the image limits (core/numeric.h) gives
// InvalidDimensions. The context starts without font faces.
GfxResult<GfxContext> new_context(int32_t width, int32_t height, WorkerPool& pool);
// Ends a frame: counts it. The host reads the screen itself.
void present(GfxContext& ctx);
// Fills the screen with the background colour; the screen's alpha stays.
void clear_screen(GfxContext& ctx);
// A copy of the screen (opaque, rgb_storage).
Texture snapshot_screen(GfxContext& ctx);
// Each value clamped into 0..255; also the scene's wallpaper colour.
void set_background_color(GfxContext& ctx, int32_t r, int32_t g, int32_t b, int32_t a);

}  // namespace gfx
