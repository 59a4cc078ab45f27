// A 1280x720 PlimskSpriteEngine frame: 200 sprites with alpha and 300
// multi-sprites, brought up to date by MultiSprite_UpdateView and composed by
// Update, beside pixman compositing the same layers with OVER; and the view
// update of 10^4 unchanged multi-sprites, which decodes no CG again.
//
// The layers are CGs from the parts engine's table of pictures in hand, a
// quarter clear, a quarter soft and half opaque in runs of 16 pixels. pixman
// composites premultiplied pixels, converted before the timed loop. Items
// processed are screen pixels for the frames and records for the view update.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "gfx/context.h"
#include "hll/state.h"
#include "libs/parts/adv_lib.h"
#include "testing/vm_harness.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;
constexpr int32_t kSprites = 200, kMultiSprites = 300;

std::shared_ptr<const cg::CgImage> random_cg(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  uint8_t alpha = 255;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const uint32_t r = rng();
    px[i] = static_cast<uint8_t>(r);
    px[i + 1] = static_cast<uint8_t>(r >> 8);
    px[i + 2] = static_cast<uint8_t>(r >> 16);
    if ((i / 4) % 16 == 0) {
      const uint32_t k = rng() % 4;
      alpha = k == 0 ? 0 : (k == 1 ? static_cast<uint8_t>(rng() | 1) : 255);
    }
    px[i + 3] = alpha;
  }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = true;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

struct Layer {
  int32_t cg, x, y;
};

// One game run: the shared state, the record and a machine to call it on.
struct Run {
  // One thread: the frame is composed as pixman composites, on the caller's.
  gfx::WorkerPool pool{0};
  hll::StateHandle state = bench_support::screen_state(kW, kH, pool);
  vm::HllLibrary lib = libs::parts_lib::register_plimsk_sprite_engine(state);
  std::unique_ptr<vm::Vm> machine = std::move(*testing_support::make_empty_vm());
  testing_support::RecordingHost host;

  void call(std::string_view name, std::vector<vm::HllValue> args = {}) {
    if (!testing_support::call_library(*machine, host, lib, name, args)) std::abort();
  }
};

vm::cell::Int I(int32_t v) { return vm::cell::Int{v}; }

// The layers in draw order: sprites at z 1 (in number order), then
// multi-sprites at z 2 (type, then number).
std::vector<Layer> screen_layers(Run& r) {
  std::mt19937 rng(42);
  std::vector<Layer> sprites, multis;
  r.state->with([&](hll::HllState& hs) {
    for (int32_t i = 0; i < 40; ++i) {
      const int32_t w = 64 + static_cast<int32_t>(rng() % 192), h = 48 + static_cast<int32_t>(rng() % 144);
      hs.parts.cg_image_table[100 + i] = random_cg(w, h, 100 + static_cast<uint32_t>(i));
    }
  });
  for (int32_t i = 0; i < kSprites; ++i) {
    const Layer l{100 + static_cast<int32_t>(rng() % 40), static_cast<int32_t>(rng() % kW) - 64,
                  static_cast<int32_t>(rng() % kH) - 48};
    r.call("SP_SetCG", {I(i + 1), I(l.cg)});
    r.call("SP_SetPos", {I(i + 1), I(l.x), I(l.y)});
    r.call("SP_SetZ", {I(i + 1), I(1)});
    sprites.push_back(l);
  }
  for (int32_t i = 0; i < kMultiSprites; ++i) {
    const Layer l{100 + static_cast<int32_t>(rng() % 40), static_cast<int32_t>(rng() % kW) - 64,
                  static_cast<int32_t>(rng() % kH) - 48};
    const int32_t type = 1 + i % 4, number = i / 4;
    r.call("MultiSprite_SetCG", {I(type), I(number), I(l.cg)});
    r.call("MultiSprite_SetPos", {I(type), I(number), I(l.x), I(l.y)});
    r.call("MultiSprite_SetZ", {I(type), I(number), I(2)});
    multis.push_back(l);
  }
  // The multi-sprites in the manager's order.
  std::vector<Layer> ordered(multis.size());
  for (int32_t i = 0; i < kMultiSprites; ++i) ordered[static_cast<std::size_t>((i % 4) * (kMultiSprites / 4) + i / 4)] =
      multis[static_cast<std::size_t>(i)];
  sprites.insert(sprites.end(), ordered.begin(), ordered.end());
  return sprites;
}

void BM_PlimskFrame(benchmark::State& st) {
  Run r;
  screen_layers(r);
  r.call("MultiSprite_UpdateView");
  for (auto _ : st) {
    r.call("MultiSprite_UpdateView");
    r.call("Update");
  }
  r.state->with([](hll::HllState& hs) { benchmark::DoNotOptimize(hs.gfx->screen.pixels.data()); });
  st.SetItemsProcessed(st.iterations() * kW * kH);
}
BENCHMARK(BM_PlimskFrame)->Unit(benchmark::kMillisecond);

struct PixmanImage {
  std::vector<uint32_t> words;
  pixman_image_t* image = nullptr;
  PixmanImage() = default;
  PixmanImage(const PixmanImage&) = delete;
  PixmanImage& operator=(const PixmanImage&) = delete;
  ~PixmanImage() {
    if (image) pixman_image_unref(image);
  }
};

std::unique_ptr<PixmanImage> premultiplied(const cg::CgImage& c) {
  auto p = std::make_unique<PixmanImage>();
  const std::vector<uint8_t>& px = *c.pixels;
  p->words.resize(px.size() / 4);
  for (std::size_t i = 0; i < p->words.size(); ++i) {
    const uint8_t* q = px.data() + i * 4;
    const uint32_t a = q[3];
    const auto pm = [a](uint32_t v) { return (v * a + 127) / 255; };
    p->words[i] = a << 24 | pm(q[0]) << 16 | pm(q[1]) << 8 | pm(q[2]);
  }
  p->image = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.width, c.height, p->words.data(), c.width * 4);
  return p;
}

void BM_PlimskFramePixman(benchmark::State& st) {
  Run r;
  const std::vector<Layer> layers = screen_layers(r);
  std::map<int32_t, std::unique_ptr<PixmanImage>> images;
  r.state->with([&](hll::HllState& hs) {
    for (const auto& [n, c] : hs.parts.cg_image_table) images[n] = premultiplied(*c);
  });
  std::vector<uint32_t> screen_words(static_cast<std::size_t>(kW) * kH, 0xFF000000u);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screen_words.data(), kW * 4);
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  pixman_image_t* fill = pixman_image_create_solid_fill(&black);
  for (auto _ : st) {
    // The background clear, as every composed frame starts.
    pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, screen, 0, 0, 0, 0, 0, 0, kW, kH);
    for (const Layer& l : layers) {
      pixman_image_t* src = images.at(l.cg)->image;
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, screen, 0, 0, 0, 0, l.x, l.y,
                               pixman_image_get_width(src), pixman_image_get_height(src));
    }
    benchmark::DoNotOptimize(screen_words.data());
  }
  st.SetItemsProcessed(st.iterations() * kW * kH);
  pixman_image_unref(fill);
  pixman_image_unref(screen);
}
BENCHMARK(BM_PlimskFramePixman)->Unit(benchmark::kMillisecond);

// 10^4 records that show their CGs already: the update moves nothing and
// decodes nothing.
void BM_MultiSpriteUpdateViewUnchanged(benchmark::State& st) {
  Run r;
  r.state->with([](hll::HllState& hs) { hs.parts.cg_image_table[7] = random_cg(32, 32, 7); });
  for (int32_t i = 0; i < 10000; ++i) {
    r.call("MultiSprite_SetCG", {I(1 + i % 60), I(i / 60), I(7)});
    r.call("MultiSprite_SetPos", {I(1 + i % 60), I(i / 60), I(i % kW), I(i % kH)});
  }
  r.call("MultiSprite_UpdateView");
  for (auto _ : st) r.call("MultiSprite_UpdateView");
  st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_MultiSpriteUpdateViewUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
