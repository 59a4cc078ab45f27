// The parts compositor's quad drawing beside pixman in the same run: a
// 1280x720 parts screen (an opaque background and 30 alpha CG layers, some
// whole-pixel at a rate below 1, some magnified, some rotated), each path
// alone against pixman's same operation (memcpy for the opaque 1:1 copy),
// and a batch of 200 small quads against drawing them one by one; every
// flash blend mode on the plain alpha quad's placement. Then one
// quad per row of the blend table, on the CPU and with the parts program on
// Mesa's llvmpipe (LP_NUM_THREADS from the environment), which stands in for
// a GPU here.
//
// pixman composites premultiplied pixels; they are converted before the
// timed loops. It has no colour tables, so the coloured layers draw plain
// there. Items processed are destination pixels: the rate shows Mpix/s.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx/pool.h"
#include "gfx/quad.h"
#include "gfx/quad_bands.h"
#include "gfx/quad_gl.h"
#include "gl/functions.h"

namespace {

using gfx::Texture;
using gfx::quad::Quad;

constexpr int32_t kW = 1280, kH = 720;

// Random colours; with `sprite_alpha` a quarter clear, a quarter soft and
// half opaque, in runs of 16 pixels, as CG layers hold.
Texture random_texture(int32_t w, int32_t h, uint32_t seed, bool sprite_alpha) {
  std::mt19937 rng(seed);
  Texture t = gfx::texture::new_transparent(w, h);
  uint8_t alpha = 255;
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
    const uint32_t r = rng();
    t.pixels[i] = static_cast<uint8_t>(r);
    t.pixels[i + 1] = static_cast<uint8_t>(r >> 8);
    t.pixels[i + 2] = static_cast<uint8_t>(r >> 16);
    if ((i / 4) % 16 == 0) {
      const uint32_t k = rng() % 4;
      alpha = !sprite_alpha ? 255 : (k == 0 ? 0 : (k == 1 ? static_cast<uint8_t>(rng()) : 255));
    }
    t.pixels[i + 3] = alpha == 0 || alpha == 255 ? alpha : static_cast<uint8_t>(rng() | 1);
  }
  t.has_alpha = sprite_alpha;
  return t;
}

gfx::Mat4 placement(float x, float y, float angle_deg, float sx, float sy) {
  using namespace gfx::mat4;
  return multiply(multiply(translate(x, y), rotate_z(angle_deg * 0.017453292f)), scale(sx, sy));
}

// pixman's side: premultiplied a8r8g8b8 words and an image over them.
struct PixmanPicture {
  std::vector<uint32_t> words;
  pixman_image_t* image = nullptr;
  PixmanPicture(const Texture& t) : words(t.pixels.size() / 4) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const uint8_t* p = t.pixels.data() + i * 4;
      const uint32_t a = p[3];
      const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      words[i] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
    }
    image = pixman_image_create_bits(t.has_alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, t.width, t.height, words.data(),
                                     t.width * 4);
  }
  ~PixmanPicture() { pixman_image_unref(image); }
  PixmanPicture(const PixmanPicture&) = delete;
  PixmanPicture& operator=(const PixmanPicture&) = delete;
};

// One layer as pixman draws it: OVER with the placement's inverse as the
// source transform (destination pixel to source pixel), bilinear, the rate
// as a solid mask, over the covered rectangle.
struct PixmanLayer {
  pixman_image_t* src = nullptr;
  pixman_image_t* mask = nullptr;
  gfx::quad::PixelRect rect;
  bool transformed = false;
  int32_t tx = 0, ty = 0;
};

PixmanLayer pixman_layer(pixman_image_t* src, const Texture& tex, const Quad& q) {
  PixmanLayer l;
  l.src = src;
  l.rect = *gfx::quad::screen_bounds(q.matrix, kW, kH);
  if (const auto off = gfx::quad::whole_pixel_offset(q.matrix, tex.width, tex.height)) {
    l.tx = off->first, l.ty = off->second;
  } else {
    const auto& m = q.matrix;
    pixman_f_transform f;
    // Source pixel to target: the placement after scaling pixels to the unit square.
    const double w = tex.width, h = tex.height;
    f.m[0][0] = m[0] / w, f.m[0][1] = m[4] / h, f.m[0][2] = m[12];
    f.m[1][0] = m[1] / w, f.m[1][1] = m[5] / h, f.m[1][2] = m[13];
    f.m[2][0] = 0, f.m[2][1] = 0, f.m[2][2] = 1;
    pixman_f_transform inv;
    pixman_f_transform_invert(&inv, &f);
    l.transformed = true;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &inv);
    // Each transformed layer owns its transform: give it its own image over the same words.
    l.src = pixman_image_create_bits(pixman_image_get_format(src), tex.width, tex.height, pixman_image_get_data(src),
                                     tex.width * 4);
    pixman_image_set_transform(l.src, &t);
    pixman_image_set_filter(l.src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  if (q.blend_rate < 1.0f) {
    const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(std::lround(q.blend_rate * 65535.0f))};
    l.mask = pixman_image_create_solid_fill(&c);
  }
  return l;
}

void composite(pixman_image_t* dst, const PixmanLayer& l) {
  const int w = l.rect.x1 - l.rect.x0, h = l.rect.y1 - l.rect.y0;
  if (l.transformed) {
    pixman_image_composite32(PIXMAN_OP_OVER, l.src, l.mask, dst, l.rect.x0, l.rect.y0, 0, 0, l.rect.x0, l.rect.y0, w,
                             h);
  } else {
    pixman_image_composite32(PIXMAN_OP_OVER, l.src, l.mask, dst, l.rect.x0 - l.tx, l.rect.y0 - l.ty, 0, 0, l.rect.x0,
                             l.rect.y0, w, h);
  }
}

// The parts screen: the background and 30 layers over four CG pictures.
struct Scene {
  Texture background = random_texture(kW, kH, 1, false);
  std::vector<Texture> cgs;
  std::vector<std::pair<std::size_t, Quad>> layers;  // picture index, quad
  Scene() {
    for (uint32_t i = 0; i < 4; ++i) cgs.push_back(random_texture(240 + 40 * i, 180 + 20 * i, 10 + i, true));
    std::mt19937 rng(5);
    const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int i = 0; i < 30; ++i) {
      const std::size_t k = static_cast<std::size_t>(i) % cgs.size();
      const float w = static_cast<float>(cgs[k].width), h = static_cast<float>(cgs[k].height);
      Quad q;
      q.source_rect = {0, 0, cgs[k].width, cgs[k].height};
      if (i % 3 == 0) {
        q.matrix = placement(std::round(uni(0, kW - w)), std::round(uni(0, kH - h)), 0, w, h);
        q.blend_rate = uni(0.3f, 0.95f);
      } else if (i % 3 == 1) {
        const float s = uni(1.3f, 2.0f);
        q.matrix = placement(uni(-50, kW - w * s + 50), uni(-50, kH - h * s + 50), 0, w * s, h * s);
      } else {
        q.matrix = placement(uni(100, kW - w), uni(50, kH - h), uni(5, 40), w, h);
      }
      if (i % 5 == 0) q.add = {0.1f, 0, 0}, q.multiply = {1, 0.9f, 0.8f};
      layers.emplace_back(k, q);
    }
  }
  Quad background_quad() const {
    Quad q;
    q.matrix = placement(0, 0, 0, kW, kH);
    q.source_rect = {0, 0, kW, kH};
    return q;
  }
};

void BM_PartsScreen(benchmark::State& state) {
  static const Scene scene;
  const int threads = static_cast<int>(state.range(0));
  std::unique_ptr<gfx::WorkerPool> pool = threads > 0 ? std::make_unique<gfx::WorkerPool>(threads) : nullptr;
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  const Quad bg = scene.background_quad();
  for (auto _ : state) {
    gfx::quad::draw_quad_gl(screen, scene.background, bg, nullptr, std::nullopt, pool.get());
    for (const auto& [k, q] : scene.layers)
      gfx::quad::draw_quad_gl(screen, scene.cgs[k], q, nullptr, std::nullopt, pool.get());
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PartsScreen)->Arg(0)->Arg(2)->ArgName("pool_threads")->Unit(benchmark::kMillisecond);

void BM_PartsScreenPixman(benchmark::State& state) {
  static const Scene scene;
  PixmanPicture background(scene.background);
  std::vector<std::unique_ptr<PixmanPicture>> cgs;
  for (const Texture& t : scene.cgs) cgs.push_back(std::make_unique<PixmanPicture>(t));
  std::vector<PixmanLayer> layers;
  for (const auto& [k, q] : scene.layers) layers.push_back(pixman_layer(cgs[k]->image, scene.cgs[k], q));
  std::vector<uint32_t> screen_words(kW * kH, 0xFF000000u);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screen_words.data(), kW * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, background.image, nullptr, screen, 0, 0, 0, 0, 0, 0, kW, kH);
    for (const PixmanLayer& l : layers) composite(screen, l);
    benchmark::DoNotOptimize(screen_words.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  for (PixmanLayer& l : layers) {
    if (l.transformed) pixman_image_unref(l.src);
    if (l.mask) pixman_image_unref(l.mask);
  }
  pixman_image_unref(screen);
}
BENCHMARK(BM_PartsScreenPixman)->Unit(benchmark::kMillisecond);

// ---- Each path alone: a 512x512 picture onto the screen. ----

enum Case : int64_t { kOpaqueCopy, kOver, kRate, kMagnified, kRotated, kOpaqueMagnified, kGeneral };

Quad case_quad(int64_t c, const Texture& t) {
  Quad q;
  q.source_rect = {0, 0, t.width, t.height};
  const float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
  switch (c) {
    case kRate: q.blend_rate = 0.6f; [[fallthrough]];
    case kOpaqueCopy:
    case kOver: q.matrix = placement(100, 50, 0, w, h); break;
    case kMagnified:
    case kOpaqueMagnified: q.matrix = placement(100.5f, 50.25f, 0, w * 1.3f, h * 1.3f); break;
    case kRotated: q.matrix = placement(400, 20, 20, w, h); break;
    case kGeneral:
      // Lighten has no integer path: the general path on a whole-pixel quad.
      q.matrix = placement(100, 50, 0, w, h);
      q.blend = gfx::quad::QuadBlend::blend_mode(5);
      break;
    default: break;
  }
  return q;
}

int64_t covered_pixels(const Quad& q) {
  const auto r = *gfx::quad::screen_bounds(q.matrix, kW, kH);
  return int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
}

void BM_Path(benchmark::State& state) {
  const int64_t c = state.range(0);
  const bool opaque = c == kOpaqueCopy || c == kOpaqueMagnified;
  const Texture src = random_texture(512, 512, 3, !opaque);
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  const Quad q = case_quad(c, src);
  for (auto _ : state) {
    gfx::quad::draw_quad_gl(screen, src, q, nullptr, std::nullopt, nullptr);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * covered_pixels(q));
}
BENCHMARK(BM_Path)
    ->ArgName("case")
    ->Arg(kOpaqueCopy)
    ->Arg(kOver)
    ->Arg(kRate)
    ->Arg(kMagnified)
    ->Arg(kRotated)
    ->Arg(kOpaqueMagnified)
    ->Arg(kGeneral);

// Every flash blend mode on the plain alpha quad's placement and picture
// (case kOver above): the modes without an integer path of their own run the
// general path, so these rows against BM_Path/case:1 show what it costs.
const char* const kModeNames[] = {"normal", "normal",     "layer",     "multiply",      "screen", "lighten",
                                  "darken", "difference", "add",       "subtract",      "invert", "alpha",
                                  "erase",  "overlay",    "hardlight", "past hardlight"};

void BM_PathBlendMode(benchmark::State& state) {
  const int64_t mode = state.range(0);
  const Texture src = random_texture(512, 512, 3, true);
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  Quad q = case_quad(kOver, src);
  q.blend = gfx::quad::QuadBlend::blend_mode(static_cast<uint8_t>(mode));
  for (auto _ : state) {
    gfx::quad::draw_quad_gl(screen, src, q, nullptr, std::nullopt, nullptr);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * covered_pixels(q));
  state.SetLabel(kModeNames[std::min<int64_t>(mode, 15)]);
}
BENCHMARK(BM_PathBlendMode)->ArgName("mode")->DenseRange(0, 15)->Arg(255);

void BM_PathPixman(benchmark::State& state) {
  const int64_t c = state.range(0);
  const bool opaque = c == kOpaqueCopy || c == kOpaqueMagnified;
  const Texture src = random_texture(512, 512, 3, !opaque);
  PixmanPicture pic(src);
  const Quad q = case_quad(c, src);
  PixmanLayer l = pixman_layer(pic.image, src, q);
  std::vector<uint32_t> screen_words(kW * kH, 0xFF000000u);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screen_words.data(), kW * 4);
  for (auto _ : state) {
    composite(screen, l);
    benchmark::DoNotOptimize(screen_words.data());
  }
  state.SetItemsProcessed(state.iterations() * covered_pixels(q));
  if (l.transformed) pixman_image_unref(l.src);
  if (l.mask) pixman_image_unref(l.mask);
  pixman_image_unref(screen);
}
BENCHMARK(BM_PathPixman)
    ->ArgName("case")
    ->Arg(kOpaqueCopy)
    ->Arg(kOver)
    ->Arg(kRate)
    ->Arg(kMagnified)
    ->Arg(kRotated)
    ->Arg(kOpaqueMagnified);

// The floor for the opaque 1:1 copy: 512 rows of 2 KiB by memcpy.
void BM_PathMemcpy(benchmark::State& state) {
  const Texture src = random_texture(512, 512, 3, false);
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  for (auto _ : state) {
    for (int32_t y = 0; y < 512; ++y) std::memcpy(screen.row(50 + y) + 400, src.row(y), 512 * 4);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_PathMemcpy);

// ---- 200 quads of 64x64: one batch against one by one. ----

struct Batch {
  std::vector<Texture> textures;
  std::vector<gfx::quad::BatchItem> items;
  Batch() {
    for (uint32_t i = 0; i < 8; ++i) textures.push_back(random_texture(64, 64, 40 + i, true));
    std::mt19937 rng(9);
    const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int i = 0; i < 200; ++i) {
      gfx::quad::BatchItem it;
      it.texture = static_cast<uint32_t>(i % 8);
      it.source_rect = {0, 0, 64, 64};
      it.matrix = placement(uni(0, kW - 80), uni(0, kH - 80), uni(-30, 30), 64 * uni(0.8f, 1.2f), 64 * uni(0.8f, 1.2f));
      it.alpha = i % 4 == 0 ? 0.7f : 1.0f;
      items.push_back(it);
    }
  }
};

void BM_Batch200(benchmark::State& state) {
  static const Batch batch;
  const int threads = static_cast<int>(state.range(0));
  std::unique_ptr<gfx::WorkerPool> pool = threads > 0 ? std::make_unique<gfx::WorkerPool>(threads) : nullptr;
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  for (auto _ : state) {
    gfx::quad::compose_rows(screen, batch.textures, batch.items, nullptr, std::nullopt, pool.get());
    benchmark::DoNotOptimize(screen.pixels.data());
  }
}
BENCHMARK(BM_Batch200)->Arg(0)->Arg(2)->ArgName("pool_threads")->Unit(benchmark::kMicrosecond);

void BM_Batch200OneByOne(benchmark::State& state) {
  static const Batch batch;
  Texture screen = gfx::texture::new_opaque(kW, kH, 0);
  for (auto _ : state) {
    for (const gfx::quad::BatchItem& it : batch.items) {
      Quad q;
      q.matrix = it.matrix;
      q.source_rect = it.source_rect;
      q.blend_rate = it.alpha;
      gfx::quad::draw_quad_gl(screen, batch.textures[it.texture], q, nullptr, std::nullopt, nullptr);
    }
    benchmark::DoNotOptimize(screen.pixels.data());
  }
}
BENCHMARK(BM_Batch200OneByOne)->Unit(benchmark::kMicrosecond);

// ---- One quad per row of the blend table: the CPU against GL. ----

// The rows: the four draw filters, then the flash blend modes with a blend
// of their own, then a mode that draws as normal alpha blending.
struct BlendRow {
  const char* name;
  gfx::quad::QuadBlend blend;
};
const BlendRow kBlendRows[] = {
    {"filter 0 normal", gfx::quad::QuadBlend::filter(0)},     {"filter 1 add", gfx::quad::QuadBlend::filter(1)},
    {"filter 2 multiply", gfx::quad::QuadBlend::filter(2)},   {"filter 3 screen", gfx::quad::QuadBlend::filter(3)},
    {"mode 3 multiply", gfx::quad::QuadBlend::blend_mode(3)}, {"mode 4 screen", gfx::quad::QuadBlend::blend_mode(4)},
    {"mode 5 lighten", gfx::quad::QuadBlend::blend_mode(5)},  {"mode 6 darken", gfx::quad::QuadBlend::blend_mode(6)},
    {"mode 8 add", gfx::quad::QuadBlend::blend_mode(8)},      {"mode 9 subtract", gfx::quad::QuadBlend::blend_mode(9)},
    {"mode 12 erase", gfx::quad::QuadBlend::blend_mode(12)},  {"mode 11 alpha", gfx::quad::QuadBlend::blend_mode(11)},
};
constexpr int64_t kBlendRowCount = static_cast<int64_t>(std::size(kBlendRows));

// A 512x512 sprite turned by 20 degrees at a rate of 0.8, with colours: the
// affine path of the CPU for the rows that have one.
Quad blend_quad(const Texture& t, int64_t row) {
  Quad q = case_quad(kRotated, t);
  q.blend = kBlendRows[row].blend;
  q.blend_rate = 0.8f;
  q.add = {0.05f, 0, 0};
  q.multiply = {1, 0.9f, 0.8f};
  return q;
}

void BM_BlendCpu(benchmark::State& state) {
  const Texture src = random_texture(512, 512, 3, true);
  Texture screen = random_texture(kW, kH, 4, false);
  const Quad q = blend_quad(src, state.range(0));
  for (auto _ : state) {
    gfx::quad::draw_quad_gl(screen, src, q, nullptr, std::nullopt, nullptr);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * covered_pixels(q));
  state.SetLabel(kBlendRows[state.range(0)].name);
}
BENCHMARK(BM_BlendCpu)->DenseRange(0, kBlendRowCount - 1)->ArgName("row")->UseRealTime();

// The GL side: the screen and the sprite live on the GPU (their copies made
// before timing), each quad is drawn with the parts program and waited for.
// The screen stays on the GPU, as a parts frame keeps it until it is shown.
// Rates are by wall time: llvmpipe may draw on threads of its own.
void BM_BlendGl(benchmark::State& state) {
  auto context = gl::Context::create();
  if (!context) {
    state.SkipWithError("no GL context");
    return;
  }
  auto backend = gfx::gl_backend::create(*context);
  if (!backend) {
    state.SkipWithError("no GL back end");
    return;
  }
  // The GL way, also where GL draws on the processor and the door would
  // leave the quads to the CPU.
  backend->software_rasteriser = false;
  Texture src = random_texture(512, 512, 3, true);
  Texture screen = random_texture(kW, kH, 4, false);
  if (!gfx::texture::ensure_gpu(src, *context) || !gfx::texture::ensure_gpu(screen, *context)) {
    state.SkipWithError("no GPU copies");
    return;
  }
  const Quad q = blend_quad(src, state.range(0));
  const gl::Functions& f = (*context)->fn();
  // The first quad builds the program; a quad that fell back to the CPU would
  // leave the screen's GPU copy older than its pixels.
  gfx::quad::draw_quad_gl(screen, src, q, nullptr, std::nullopt, nullptr, &*backend);
  if (!backend->parts_program || !screen.gpu_dirty) {
    state.SkipWithError("the parts program cannot be had");
    return;
  }
  for (auto _ : state) {
    gfx::quad::draw_quad_gl(screen, src, q, nullptr, std::nullopt, nullptr, &*backend);
    f.Finish();
  }
  state.SetItemsProcessed(state.iterations() * covered_pixels(q));
  state.SetLabel(std::string(kBlendRows[state.range(0)].name) + ", " + (*context)->renderer_name());
}
BENCHMARK(BM_BlendGl)->DenseRange(0, kBlendRowCount - 1)->ArgName("row")->UseRealTime();

}  // namespace
