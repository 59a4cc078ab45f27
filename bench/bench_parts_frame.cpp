// A 1280x720 parts screen composed by render::compose_frame (an opaque
// full-screen background part and 30 CG parts with alpha: whole-pixel ones at
// a rate below 1, magnified ones, rotated ones, some coloured), beside the
// same quads drawn straight through the quad door and beside pixman
// compositing the same layers; and a screen of 60 loop-CG parts that change
// frames every frame.
//
// The background part covers the whole screen, so the frame skips the clear.
// pixman composites premultiplied pixels, converted before the timed loop,
// and draws the coloured layers plain. Items processed are screen pixels.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gfx/context.h"
#include "gfx/quad.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/draw.h"
#include "parts/engine.h"
#include "parts/picture.h"
#include "render/frame.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;

// Random colours; with `sprite_alpha` a quarter clear, a quarter soft and
// half opaque, in runs of 16 pixels, as CG layers hold.
std::shared_ptr<const cg::CgImage> random_cg(int32_t w, int32_t h, uint32_t seed, bool sprite_alpha) {
  // The fixed seed gives the same picture on every run, so figures from separate runs stay
  // comparable.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  uint8_t alpha = 255;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const uint32_t r = rng();
    px[i] = static_cast<uint8_t>(r);
    px[i + 1] = static_cast<uint8_t>(r >> 8);
    px[i + 2] = static_cast<uint8_t>(r >> 16);
    // i / 4 is the pixel index, so a new alpha is picked at pixels 0, 16, 32 and so on, regardless
    // of rows: with a width of 280 the run begun at pixel 272 goes on over the first 8 pixels of
    // the next row.
    if ((i / 4) % 16 == 0) {
      const uint32_t k = rng() % 4;
      alpha = !sprite_alpha ? 255 : (k == 0 ? 0 : (k == 1 ? static_cast<uint8_t>(rng()) : 255));
    }
    // In a soft run every pixel gets its own alpha; the | 1 keeps it odd, so it can't become 0 and
    // leave a clear hole.
    px[i + 3] = alpha == 0 || alpha == 255 ? alpha : static_cast<uint8_t>(rng() | 1);
  }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = sprite_alpha;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

// The screen engine: part 1 the background, parts 10.. the layers.
parts::PartsEngineState parts_screen() {
  parts::PartsEngineState e = parts::new_engine(kW, kH);
  // The images go into the table under their numbers first, because the set_cg_by_number calls
  // below pass a null last argument and have no archive to load from.
  e.cg_image_table[1] = random_cg(kW, kH, 1, false);
  for (int32_t i = 0; i < 4; ++i) e.cg_image_table[10 + i] = random_cg(240 + 40 * i, 180 + 20 * i, 10 + i, true);
  parts::set_cg_by_number(e, 1, 1, 0, 1, nullptr);
  // Seeded the same on each call, so the three benchmarks built on this screen draw the same
  // placements.
  std::mt19937 rng(5);
  const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int32_t i = 0; i < 30; ++i) {
    // Placement goes by i % 3 and CG by i % 4, so each kind of placement meets all four sizes. For
    // i = 17 that is part 27 showing CG 11, rotated, at Z 19.
    const int32_t n = 10 + i, cg = 10 + i % 4;
    parts::set_cg_by_number(e, n, cg, 0, 1, nullptr);
    const float w = static_cast<float>(e.cg_image_table[cg]->width),
                h = static_cast<float>(e.cg_image_table[cg]->height);
    parts::set_z(e, n, 2 + i);
    if (i % 3 == 0) {
      parts::set_pos(e, n, static_cast<int32_t>(uni(0, kW - w)), static_cast<int32_t>(uni(0, kH - h)));
      // Gives 76 to 242, never 255, so these parts are always blended at a rate.
      parts::set_alpha(e, n, static_cast<int32_t>(uni(0.3f, 0.95f) * 255));
    } else if (i % 3 == 1) {
      // The position range reaches 50 pixels past each screen edge, so some magnified parts may be
      // cut off by it.
      const float s = uni(1.3f, 2.0f);
      parts::set_pos(e, n, static_cast<int32_t>(uni(-50, kW - w * s + 50)),
                     static_cast<int32_t>(uni(-50, kH - h * s + 50)));
      parts::set_mag_x(e, n, s);
      parts::set_mag_y(e, n, s);
    } else {
      parts::set_pos(e, n, static_cast<int32_t>(uni(100, kW - w)), static_cast<int32_t>(uni(50, kH - h)));
      parts::set_rotate_z(e, n, uni(5, 40));
    }
    // Colours i = 0, 5, 10, 15, 20 and 25, which is two parts of each placement kind.
    if (i % 5 == 0) {
      parts::set_add_color(e, n, 25, 0, 0);
      parts::set_multiply_color(e, n, 255, 230, 204);
    }
  }
  // Has to come after all the setters: the benchmarks that bypass compose_frame read the
  // transforms and composed colours straight from the parts.
  parts::update_matrix(e);
  return e;
}

void BM_PartsFrame(benchmark::State& st) {
  const int threads = static_cast<int>(st.range(0));
  gfx::WorkerPool pool(threads);
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
  parts::PartsEngineState e = parts_screen();
  render::FrameSources sources;
  // With 0 threads the hooks get no pool at all, though the context still needs one. The hooks
  // hold the address of ctx.sprites, so ctx must outlive sources.
  sources.parts = render::engine_hooks(e, nullptr, &ctx.sprites, nullptr, threads > 0 ? &pool : nullptr);
  for (auto _ : st) {
    // Nothing moves between iterations, so this is the cost of a still screen.
    render::compose_frame(ctx, sources);
    benchmark::DoNotOptimize(ctx.screen.pixels.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_PartsFrame)->Arg(0)->Arg(2)->ArgName("pool_threads")->Unit(benchmark::kMillisecond);

// The same quads, matrices and colours through the quad door alone.
void BM_PartsFrameQuadsAlone(benchmark::State& st) {
  const int threads = static_cast<int>(st.range(0));
  std::unique_ptr<gfx::WorkerPool> pool = threads > 0 ? std::make_unique<gfx::WorkerPool>(threads) : nullptr;
  const parts::PartsEngineState e = parts_screen();
  struct Item {
    // Points into the engine's own part states, so the engine must stay alive and unchanged while
    // the items are drawn.
    const gfx::Texture* texture;
    gfx::quad::Quad quad;
  };
  std::vector<Item> items;
  // Items keep the draw order, since blending gives another picture when layers swap places.
  for (int32_t n : e.draw_order) {
    const parts::Part& p = *e.find(n);
    gfx::quad::Quad q;
    q.matrix = parts::part_transform(p, p.state());
    q.source_rect = {0, 0, p.state().texture.width, p.state().texture.height};
    // The engine holds colours and alpha as 0 to 255, the quad as 0 to 1: a multiply of 230
    // becomes about 0.9.
    for (int c = 0; c < 3; ++c) q.add[c] = p.composed.color_offset[c] / 255.0f;
    q.multiply = {p.composed.multiply_color.r / 255.0f, p.composed.multiply_color.g / 255.0f,
                  p.composed.multiply_color.b / 255.0f};
    q.blend_rate = p.composed.alpha / 255.0f;
    items.push_back({&p.state().texture, q});
  }
  // Never cleared between rounds: the opaque background comes first and paints over the last
  // round's picture.
  gfx::Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  for (auto _ : st) {
    for (const Item& it : items)
      gfx::quad::draw_quad_gl(screen, *it.texture, it.quad, nullptr, std::nullopt, pool.get());
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_PartsFrameQuadsAlone)->Arg(0)->Arg(2)->ArgName("pool_threads")->Unit(benchmark::kMillisecond);

// pixman's side: premultiplied a8r8g8b8 words, OVER with the placement's
// inverse as the source transform (bilinear) and the rate as a solid mask.
struct PixmanLayer {
  // pixman reads these words in place instead of copying them, so they must not be resized once
  // src exists. The destructor drops the images before the vector frees its memory.
  std::vector<uint32_t> words;
  pixman_image_t* src = nullptr;
  pixman_image_t* mask = nullptr;
  gfx::quad::PixelRect rect;
  // Set when the part lands on whole pixels and needs no transform; empty for magnified and
  // rotated parts.
  std::optional<std::pair<int32_t, int32_t>> offset;
  PixmanLayer() = default;
  PixmanLayer(const PixmanLayer&) = delete;
  PixmanLayer& operator=(const PixmanLayer&) = delete;
  ~PixmanLayer() {
    if (src) pixman_image_unref(src);
    if (mask) pixman_image_unref(mask);
  }
};

std::unique_ptr<PixmanLayer> pixman_layer(const parts::Part& p) {
  const gfx::Texture& t = p.state().texture;
  auto l = std::make_unique<PixmanLayer>();
  l->words.resize(t.pixels.size() / 4);
  for (std::size_t i = 0; i < l->words.size(); ++i) {
    const uint8_t* px = t.pixels.data() + i * 4;
    const uint32_t a = px[3];
    // Adding 127 rounds to the nearest value; alpha 255 keeps the colour as it is and alpha 0
    // makes it 0.
    const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
    l->words[i] = a << 24 | pm(px[0]) << 16 | pm(px[1]) << 8 | pm(px[2]);
  }
  l->src = pixman_image_create_bits(t.has_alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, t.width, t.height, l->words.data(),
                                    t.width * 4);
  const gfx::Mat4 m = parts::part_transform(p, p.state());
  l->rect = *gfx::quad::screen_bounds(m, kW, kH);
  l->offset = gfx::quad::whole_pixel_offset(m, t.width, t.height);
  if (!l->offset) {
    const double w = t.width, h = t.height;
    pixman_f_transform f;
    // The part's matrix maps the unit square to the screen while pixman counts source pixels,
    // hence the division by width and height. A CG 240 wide, magnified 1.5 times, has m[0] = 360,
    // and 360 / 240 = 1.5.
    f.m[0][0] = m[0] / w, f.m[0][1] = m[4] / h, f.m[0][2] = m[12];
    f.m[1][0] = m[1] / w, f.m[1][1] = m[5] / h, f.m[1][2] = m[13];
    f.m[2][0] = 0, f.m[2][1] = 0, f.m[2][2] = 1;
    pixman_f_transform inv;
    // pixman's transform goes from destination to source, so the placement is inverted: magnified
    // 1.5 times, one screen pixel steps 2/3 of a source pixel.
    pixman_f_transform_invert(&inv, &f);
    pixman_transform_t tr;
    pixman_transform_from_pixman_f_transform(&tr, &inv);
    pixman_image_set_transform(l->src, &tr);
    pixman_image_set_filter(l->src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  if (p.composed.alpha < 255) {
    // 257 stretches 8 bits to 16 exactly, 255 to 65535. Only the alpha counts in the mask, and a
    // full rate needs none.
    const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(p.composed.alpha * 257)};
    l->mask = pixman_image_create_solid_fill(&c);
  }
  return l;
}

void BM_PartsFramePixman(benchmark::State& st) {
  const parts::PartsEngineState e = parts_screen();
  std::vector<std::unique_ptr<PixmanLayer>> layers;
  for (int32_t n : e.draw_order) layers.push_back(pixman_layer(*e.find(n)));
  std::vector<uint32_t> screen_words(static_cast<std::size_t>(kW) * kH, 0xFF000000u);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screen_words.data(), kW * 4);
  for (auto _ : st) {
    for (const auto& l : layers) {
      const int w = l->rect.x1 - l->rect.x0, h = l->rect.y1 - l->rect.y0;
      // An untransformed source starts at the rectangle's corner less the offset: a part at x =
      // 300 reads from source column 0. A transformed one takes screen coordinates, which its
      // transform turns into source pixels.
      const int sx = l->offset ? l->rect.x0 - l->offset->first : l->rect.x0;
      const int sy = l->offset ? l->rect.y0 - l->offset->second : l->rect.y0;
      pixman_image_composite32(PIXMAN_OP_OVER, l->src, l->mask, screen, sx, sy, 0, 0, l->rect.x0, l->rect.y0, w, h);
    }
    benchmark::DoNotOptimize(screen_words.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
  pixman_image_unref(screen);
}
BENCHMARK(BM_PartsFramePixman)->Unit(benchmark::kMillisecond);

// 60 loop-CG parts of four 96 x 96 frames over the background, each showing
// its next frame every frame.
void BM_LoopCgFrame(benchmark::State& st) {
  gfx::WorkerPool pool(0);
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
  parts::PartsEngineState e = parts::new_engine(kW, kH);
  e.cg_image_table[1] = random_cg(kW, kH, 1, false);
  parts::set_cg_by_number(e, 1, 1, 0, 1, nullptr);
  for (int32_t f = 0; f < 4; ++f) e.cg_image_table[100 + f] = random_cg(96, 96, 20 + f, true);
  for (int32_t i = 0; i < 60; ++i) {
    parts::set_loop_cg_by_number(e, 10 + i, 100, 4, 16, 1, nullptr);
    // Twelve columns by five rows; the last part sits at (1144, 560). The spacing exceeds 96 both
    // ways, so no two parts overlap and their shared Z doesn't matter.
    parts::set_pos(e, 10 + i, (i % 12) * 104, (i / 12) * 140);
    parts::set_z(e, 10 + i, 2);
  }
  parts::update_matrix(e);
  render::FrameSources sources;
  sources.parts = render::engine_hooks(e, nullptr, &ctx.sprites, nullptr, nullptr);
  for (auto _ : st) {
    // The step matches the 16 given to set_loop_cg_by_number, so each iteration moves on one
    // frame. It runs before the compose, which then draws the new frame, and both are timed.
    parts::step_animations(e, 16, 16);
    render::compose_frame(ctx, sources);
    benchmark::DoNotOptimize(ctx.screen.pixels.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_LoopCgFrame)->Unit(benchmark::kMillisecond);

}  // namespace
