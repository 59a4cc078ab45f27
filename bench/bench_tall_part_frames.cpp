// 60 frames of a 1920 x 16,000 part moved every frame on a 1920 x 1080
// screen, composed by render::compose_state_frame as the engine thread does,
// four ways: on the CPU with the engine's pool of two workers (no back end);
// with the run's GL back end as it is made (Mesa's llvmpipe where there is no
// GPU); with that back end and a picture of 1920 x 16,385, past the largest
// GL texture, so the CPU draws it; and with the back end told to draw its
// quads on GL even where GL draws on the processor. The 1920 x 16,000
// picture fits one GL texture. Two pictures each: an opaque one, which covers
// the screen (the frame skips the clear), and one with soft alpha over the
// cleared screen. A frame drawn with GL reads the screen back, as the host's
// frame copy needs it. Times are wall time per 60 frames; a warm-up frame
// before the timing makes the parts program and the GPU copies.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gfx/context.h"
#include "gfx/gl_backend.h"
#include "gfx/texture.h"
#include "gl/context.h"
#include "hll/state.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "render/frame.h"
#include "testing/headless_state.h"

namespace {

constexpr int32_t kScreenW = 1920, kScreenH = 1080;
constexpr int32_t kPictureW = 1920, kPictureH = 16000;
// Past the largest texture llvmpipe makes (16384 a side).
constexpr int32_t kPastLimitH = 16385;
constexpr int kFrames = 60;

// Bands of colour a staff roll might hold; with `soft`, the alpha runs
// through every value so the blend has work on every pixel.
std::shared_ptr<const cg::CgImage> tall_picture(int32_t height, bool soft) {
  std::vector<uint8_t> px(static_cast<std::size_t>(kPictureW) * height * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < kPictureW; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * kPictureW + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>(y / 7);
      p[2] = static_cast<uint8_t>((x ^ y) >> 2);
      p[3] = soft ? static_cast<uint8_t>((x + 2 * y) & 0xFF) : 255;
    }
  cg::CgImage image;
  image.width = kPictureW;
  image.height = height;
  image.has_alpha = soft;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

enum Way : int64_t { kCpu, kGl, kGlPastLimit, kGlKept };

void BM_TallPartMovedEachFrame(benchmark::State& state) {
  const Way way = static_cast<Way>(state.range(0));
  const bool use_gl = way != kCpu;
  const bool soft = state.range(1) != 0;
  const int32_t picture_h = way == kGlPastLimit ? kPastLimitH : kPictureH;
  gfx::WorkerPool pool{2};
  hll::HllState hs = testing_support::headless_state(kScreenW, kScreenH);
  hs.gfx.emplace(std::move(*gfx::new_context(kScreenW, kScreenH, pool)));
  hs.parts = parts::new_engine(kScreenW, kScreenH);
  hs.parts.cg_image_table[1] = tall_picture(picture_h, soft);
  if (!parts::set_cg_by_number(hs.parts, 1, 1, 0, 1, nullptr)) return state.SkipWithError("the part has no picture");
  std::string label = "cpu";
  if (use_gl) {
    auto context = gl::Context::create();
    if (!context) return state.SkipWithError("no GL context");
    const int32_t max = (*context)->max_texture_size();
    if (way == kGlPastLimit ? max >= picture_h : max < picture_h)
      return state.SkipWithError("the GL limit is not where this row needs it");
    auto backend = gfx::gl_backend::create(*context);
    if (!backend) return state.SkipWithError("no GL back end");
    if (way == kGlKept) backend->software_rasteriser = false;
    hs.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));
    label = (way == kGlPastLimit ? "gl, picture past the limit, "
             : way == kGlKept    ? "gl kept on GL, "
                                 : "gl, ") +
            (*context)->renderer_name();
  }
  int32_t frame = 0;
  const auto next_frame = [&] {
    // Up the picture by 7 rows a frame, as a staff roll scrolls.
    parts::set_pos(hs.parts, 1, 0, -((frame++ * 7) % (picture_h - kScreenH)));
    parts::update_matrix(hs.parts);
    render::compose_state_frame(hs);
  };
  next_frame();
  if (way == kGlKept && !hs.gfx->gl->parts_program) return state.SkipWithError("the parts program cannot be had");
  const uint64_t sent_before = use_gl ? hs.gfx->gl->context->pixel_bytes_sent() : 0;
  for (auto _ : state)
    for (int i = 0; i < kFrames; ++i) next_frame();
  // What the GL frames sent to the GPU, per frame: the picture went once, before the timing.
  if (use_gl)
    state.counters["sent_per_frame"] = static_cast<double>(hs.gfx->gl->context->pixel_bytes_sent() - sent_before) /
                                       (static_cast<double>(state.iterations()) * kFrames);
  // The last frame shows the picture from the row it was moved to.
  const int32_t top = (frame - 1) * 7 % (picture_h - kScreenH);
  const cg::CgImage& picture = *hs.parts.cg_image_table[1];
  bool shown = true;
  for (int32_t y : {0, kScreenH / 2, kScreenH - 1})
    for (int32_t x : {0, kScreenW / 3, kScreenW - 1}) {
      const uint8_t* p = picture.pixels->data() + (static_cast<std::size_t>(top + y) * kPictureW + x) * 4;
      const uint32_t want = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
      if (!soft && gfx::texture::get_pixel(hs.gfx->screen, x, y) != want) shown = false;
    }
  state.counters["last_frame_shows_the_picture"] = soft ? -1 : (shown ? 1 : 0);
  state.SetLabel(label + (soft ? ", soft alpha" : ", opaque"));
}
BENCHMARK(BM_TallPartMovedEachFrame)
    ->ArgsProduct({{kCpu, kGl, kGlPastLimit, kGlKept}, {0, 1}})
    ->ArgNames({"way", "soft"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
