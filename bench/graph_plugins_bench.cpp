// The text-sprite font library and the animated sprite plug-ins at 1280 x 720,
// beside outside references in the same run: a 400-glyph page of Japanese
// text through SP_TextDraw with cold and with warm glyph caches against
// FreeType rendering the same glyphs (grey) and blending them into a buffer;
// one frame of DrawSnow (1024 flakes), DrawRain and DrawRipple (384) at their
// defaults, each regenerating, against the 16 ms frame budget, and the flakes
// against pixman scaling the same flakes into the frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <memory>
#include <vector>

#include "core/encoding.h"
#include "core/mt19937.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/sprite.h"
#include "hll/state.h"
#include "libs/graph/graph_lib.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace {

// Times text drawing and animated sprite effects by calling the plug-in libraries by name, beside
// FreeType and pixman doing comparable work directly. A Run owns the headless state, the libraries
// and a hand-set clock; its call() finds a library and invokes one function on a bare machine.
// PluginFrame adds the effect sprites, which must be initialised and started before a frame is
// drawn. Each frame then moves the clock on and draws the chosen sprites into one target. Setup
// stays outside the timed loops, so the figures cover only the work repeated per iteration.
constexpr int32_t kW = 1280, kH = 720;
const char* kGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
constexpr int kLines = 20, kPerLine = 20;
constexpr float kSize = 24.0f;

vm::HllValue I(int32_t v) { return vm::cell::Int{v}; }
vm::HllValue F(float v) { return vm::cell::Float{v}; }
// Passes the bytes on as they are, with the length taken from the vector, so Shift-JIS text needs
// no conversion and no terminating zero.
vm::HllValue S(const std::vector<uint8_t>& b) {
  return vm::cell::String{
      -1, core::VexlonString::from_raw(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))};
}

// 400 distinct ideographs from U+4E00 on that Shift-JIS can carry.
std::vector<uint32_t> page_chars() {
  std::vector<uint32_t> out;
  for (uint32_t cp = 0x4E00; out.size() < kLines * kPerLine; ++cp) {
    std::string u8;
    // Three-byte UTF-8, which holds for U+0800 to U+FFFF: U+4E00 becomes E4 B8 80.
    u8 += static_cast<char>(0xE0 | cp >> 12);
    u8 += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    u8 += static_cast<char>(0x80 | (cp & 0x3F));
    const auto sj = core::encoding::encode(u8, core::TextEncoding::ShiftJis);
    // The size test keeps two-byte codes only, and the round trip drops a character that the
    // encoder replaced with something else.
    if (sj.size() == 2 && core::encoding::decode(sj, core::TextEncoding::ShiftJis) == u8) out.push_back(cp);
  }
  return out;
}

// Members are destroyed in reverse order, so the pool, declared first, outlives the state whose
// context was made with it.
struct Run {
  gfx::WorkerPool pool{1};
  hll::StateHandle state;
  std::vector<vm::HllLibrary> libs;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  // The time the libraries read. It stands still until a benchmark advances it, so animation does
  // not depend on how fast the machine runs.
  std::shared_ptr<std::chrono::nanoseconds> now = std::make_shared<std::chrono::nanoseconds>(std::chrono::seconds(1));

  Run() {
    state = testing_support::headless_shared(kW, kH);
    state->with([&](hll::HllState& s) {
      s.gfx.emplace(std::move(*gfx::new_context(kW, kH, pool)));
      auto face = gfx::font::load_face_file(kGothic);
      s.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face));
    });
    // The callback holds its own share of the clock rather than a pointer to this Run; adding to
    // *now is seen at the library's next reading.
    auto at = now;
    libs = libs::graph_lib::register_graph_libraries(
        state, std::make_shared<const std::function<std::chrono::nanoseconds()>>([at] { return *at; }));
    machine = std::move(*testing_support::make_empty_vm(14));
  }
  // The linear search by library name is part of the timed cost. An unknown library or a failed
  // call aborts, so an error can't pass for a fast result.
  void call(std::string_view library, std::string_view name, std::vector<vm::HllValue> args) {
    for (const vm::HllLibrary& l : libs)
      if (l.name == library) {
        auto r = testing_support::call_library(*machine, host, l, name, args);
        if (!r) std::abort();
        return;
      }
    std::abort();
  }
  gfx::Sprite& sprite(int32_t n, int32_t w, int32_t h) {
    // The stated return type matters: without it the lambda would return a copy, and changes made
    // by the caller would miss the stored sprite.
    return state->with([&](hll::HllState& s) -> gfx::Sprite& {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.width = w;
      sp.height = h;
      sp.node.shown = true;
      return sp;
    });
  }
};

// ---- the 400-glyph page ----

std::vector<std::vector<uint8_t>> page_lines() {
  const std::vector<uint32_t> chars = page_chars();
  std::vector<std::vector<uint8_t>> lines;
  for (int l = 0; l < kLines; ++l) {
    std::string u8;
    for (int k = 0; k < kPerLine; ++k) {
      const uint32_t cp = chars[static_cast<std::size_t>(l * kPerLine + k)];
      u8 += static_cast<char>(0xE0 | cp >> 12);
      u8 += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      u8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    lines.push_back(core::encoding::encode(u8, core::TextEncoding::ShiftJis));
  }
  return lines;
}

// The cold case empties the caches inside the timed loop, so the clearing is counted too. The warm
// case relies on what earlier iterations of the same Run left behind.
void text_page(benchmark::State& state, bool cold) {
  Run run;
  run.sprite(1, kW, kH);
  run.call("HadruneBrannokFont", "SP_SetFontSize", {I(1), F(kSize)});
  const auto lines = page_lines();
  for (auto _ : state) {
    if (cold) run.state->with([](hll::HllState& s) { gfx::font::clear_glyph_caches(s.gfx->fonts); });
    run.call("HadruneBrannokFont", "SP_TextClear", {I(1)});
    for (int l = 0; l < kLines; ++l) {
      // Lines are 32 pixels apart, so the last starts at 19 * 32 = 608 and the page fits in 720
      // rows.
      run.call("HadruneBrannokFont", "SP_SetTextPos", {I(1), F(0.0f), I(l * 32)});
      run.call("HadruneBrannokFont", "SP_TextDraw", {I(1), S(lines[static_cast<std::size_t>(l)])});
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines * kPerLine);
}
void BM_TextPageCold(benchmark::State& state) { text_page(state, true); }
void BM_TextPageWarm(benchmark::State& state) { text_page(state, false); }
BENCHMARK(BM_TextPageCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPageWarm)->Unit(benchmark::kMillisecond);

// FreeType loads and renders each glyph (grey) and the benchmark blends its
// coverage in white over an RGBA page, glyph after glyph along the lines.
void BM_TextPageFreeType(benchmark::State& state) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kGothic, 0, &face)) std::abort();
  // A width of 0 means the same as the height, here 24 pixels.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(kSize));
  const std::vector<uint32_t> chars = page_chars();
  std::vector<uint8_t> page(static_cast<std::size_t>(kW) * kH * 4, 0);
  for (auto _ : state) {
    std::fill(page.begin(), page.end(), uint8_t{0});
    for (int l = 0; l < kLines; ++l) {
      int pen = 0;
      for (int k = 0; k < kPerLine; ++k) {
        // Skipping embedded bitmaps makes FreeType rasterise the outline for every glyph.
        FT_Load_Char(face, chars[static_cast<std::size_t>(l * kPerLine + k)], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int x0 = pen + face->glyph->bitmap_left, y0 = l * 32 + 24 - face->glyph->bitmap_top;
        for (unsigned y = 0; y < bm.rows; ++y) {
          const int py = y0 + static_cast<int>(y);
          if (py < 0 || py >= kH) continue;
          for (unsigned x = 0; x < bm.width; ++x) {
            const int px = x0 + static_cast<int>(x);
            if (px < 0 || px >= kW) continue;
            const unsigned a = bm.buffer[y * static_cast<unsigned>(bm.pitch) + x];
            uint8_t* d = &page[(static_cast<std::size_t>(py) * kW + px) * 4];
            // Coverage 128 over a channel of 128 gives (255 * 128 + 128 * 127) / 255 = 191. Alpha
            // below keeps the larger value instead of blending.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((255 * a + d[c] * (255 - a)) / 255);
            d[3] = std::max<uint8_t>(d[3], static_cast<uint8_t>(a));
          }
        }
        // The advance is in 64ths of a pixel: 1536 >> 6 moves the pen 24 pixels.
        pen += static_cast<int>(face->glyph->advance.x >> 6);
      }
    }
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines * kPerLine);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_TextPageFreeType)->Unit(benchmark::kMillisecond);

// ---- the plug-in frame ----

constexpr int32_t kFlake = 16;

// A round soft flake, white.
std::vector<uint8_t> flake_pixels() {
  std::vector<uint8_t> px(kFlake * kFlake * 4, 255);
  for (int y = 0; y < kFlake; ++y)
    for (int x = 0; x < kFlake; ++x) {
      // The centre, 7.5, falls between the four middle pixels, which get alpha 232; a corner has d
      // = 1.33 and gets 0. Without the test for d >= 1 a negative float would be converted to a
      // byte, which is undefined.
      const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
      px[static_cast<std::size_t>(y * kFlake + x) * 4 + 3] = static_cast<uint8_t>(d >= 1 ? 0 : 255 * (1 - d));
    }
  return px;
}

// Sprites 1 (rain), 2 (snow) and 3 (ripples) over the whole screen at their
// defaults; sprite 0 holds the flake picture.
struct PluginFrame : Run {
  gfx::Texture target = gfx::texture::new_filled(kW, kH, 0xFF302010);
  std::vector<uint32_t> shown;

  // All three effects are set up and started whatever `which` holds; it only picks the sprites
  // drawn, in the order given.
  explicit PluginFrame(std::vector<uint32_t> which) : shown(std::move(which)) {
    gfx::Sprite& flake = sprite(0, kFlake, kFlake);
    gfx::Texture t = gfx::texture::new_filled(kFlake, kFlake, 0);
    // Replaces the whole buffer, so its size must match the texture's: 16 * 16 * 4 = 1024 bytes.
    t.pixels = flake_pixels();
    t.has_alpha = true;
    flake.texture = std::move(t);
    sprite(1, kW, kH);
    call("DrawRain", "Init", {I(1)});
    call("DrawRain", "Start", {I(1)});
    // The snow is given the screen size in Init, while rain and ripples have their sprites sized
    // beforehand.
    call("DrawSnow", "Init", {I(2), I(kW), I(kH)});
    call("DrawSnow", "Start", {I(2)});
    sprite(3, kW, kH);
    call("DrawRipple", "Init", {I(3)});
    call("DrawRipple", "Start", {I(3)});
  }
  // One frame 17 ms after the last, so rain and ripples regenerate.
  void frame() {
    *now += std::chrono::milliseconds(17);
    state->with([&](hll::HllState& s) {
      // The sprite pointer is dereferenced unchecked, so `shown` may name only sprites that exist
      // after construction. The target is not refilled, so each frame draws over the previous one.
      for (uint32_t n : shown) gfx::scene::draw_sprite(*gfx::scene::get_sprite(s.gfx->sprites, n), target, false);
    });
    benchmark::DoNotOptimize(target.pixels.data());
  }
};

void plugin_frame(benchmark::State& state, std::vector<uint32_t> which) {
  PluginFrame f(std::move(which));
  for (auto _ : state) f.frame();
  // Inverting the rate gives time per frame divided by 16 ms: 100 frames in 0.4 s give 1.6 / 0.4 =
  // 4, inverted 0.25, a quarter of the budget.
  state.counters["budget_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.016,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_FrameRainSnowRipples(benchmark::State& state) { plugin_frame(state, {1, 2, 3}); }
void BM_FrameRain(benchmark::State& state) { plugin_frame(state, {1}); }
void BM_FrameSnow1024(benchmark::State& state) { plugin_frame(state, {2}); }
void BM_FrameRipples384(benchmark::State& state) { plugin_frame(state, {3}); }
BENCHMARK(BM_FrameRainSnowRipples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSnow1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameRipples384)->Unit(benchmark::kMillisecond);

// pixman scales the same 1024 flakes (bilinear, at random sizes 0.25 to 1
// and places) over the frame with OVER.
void BM_FlakesPixman1024(benchmark::State& state) {
  std::vector<uint32_t> src(kFlake * kFlake);
  const auto px = flake_pixels();
  for (std::size_t i = 0; i < src.size(); ++i) {
    const uint32_t a = px[i * 4 + 3];
    // OVER expects premultiplied colour, so white at alpha 232 is 232 in all four channels.
    src[i] = a << 24 | a << 16 | a << 8 | a;  // premultiplied white
  }
  std::vector<uint32_t> dst(static_cast<std::size_t>(kW) * kH, 0xFF102030);
  // The images use the vectors' memory without owning it, so src and dst must stay alive and
  // unresized until the unrefs. The last argument is the row length in bytes.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kFlake, kFlake, src.data(), kFlake * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  struct Flake {
    int x, y, size;
  };
  std::vector<Flake> flakes;
  // The fixed seed gives the same flakes on every run, keeping timings comparable.
  core::Mt19937 rng(7);
  for (int k = 0; k < 1024; ++k) {
    // 4 plus 0 to 12 gives edges of 4 to 16 pixels, hence the scales 0.25 to 1.
    const int size = 4 + static_cast<int>(rng.next_u32() % 13);
    flakes.push_back({static_cast<int>(rng.next_u32() % kW), static_cast<int>(rng.next_u32() % kH), size});
  }
  for (auto _ : state) {
    for (const Flake& fl : flakes) {
      pixman_transform_t t;
      // pixman's transform maps destination to source, so the factor is the inverse of the flake's
      // scale: size 4 needs 16 / 4 = 4.
      pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kFlake) / fl.size),
                                  pixman_double_to_fixed(double(kFlake) / fl.size));
      pixman_image_set_transform(s, &t);
      // x and y are the flake's centre. One of size 4 at x = 0 starts at -2, and pixman clips the
      // part outside the frame.
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, fl.x - fl.size / 2, fl.y - fl.size / 2,
                               fl.size, fl.size);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}
BENCHMARK(BM_FlakesPixman1024)->Unit(benchmark::kMillisecond);

}  // namespace
