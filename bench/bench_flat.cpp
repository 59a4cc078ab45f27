// The FLAT and flash players beside the compositor in the same run:
//   - a 1280x720 FLAT frame of 200 items (CGs, a nested timeline, a
//     sequence): one advance and the draw list, against compose_rows of the
//     same list;
//   - particles (4 emitters, lifetime 120, 8 a frame): the draw list of a
//     frame, against compose_rows of its commands;
//   - a 300-frame flash movie of 50 shapes and nested sprites: a frame
//     forward, and a seek back (a replay from the first frame).
// The compositor runs on the calling thread here, as the players do.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formats/cg/cg.h"
#include "gfx/quad_bands.h"
#include "parts/flash.h"
#include "parts/flat.h"
#include "parts/flat_draw.h"

namespace {

using namespace parts;
using core::VexlonString;
namespace swf = data::swf;

// The canvas size in pixels, shared by the FLAT documents, the compose target and, multiplied by
// 20, the flash stage.
constexpr int32_t kW = 1280, kH = 720;

// Builds repeatable RGBA pixels from the seed. Every fifth pixel has alpha 128 and the others 255,
// so a draw meets both translucent and opaque pixels. The count runs on across rows: at width 32
// the translucent columns start at 0 in the first row and at 3 in the second.
std::vector<uint8_t> pattern(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const uint32_t r = rng();
    px[i] = static_cast<uint8_t>(r);
    px[i + 1] = static_cast<uint8_t>(r >> 8);
    px[i + 2] = static_cast<uint8_t>(r >> 16);
    px[i + 3] = (i / 4) % 5 == 0 ? 128 : 255;
  }
  return px;
}

FlatLibraryItem cg(std::string name, int32_t w, int32_t h, uint32_t seed) {
  FlatLibraryItem item;
  item.name = VexlonString::from_raw(name);
  item.kind = FlatItemKind::Cg;
  // The library item holds an encoded PNG rather than raw pixels, so the pattern is compressed
  // here, while the document is being built.
  item.cg = cg::encode(*cg::image_from_rgba(w, h, pattern(w, h, seed)), cg::CgType::Png).value();
  return item;
}

// Gives the layer one element per frame, so each frame differs from the one before. x drifts right
// by 0 to 39 pixels and then snaps back, rotation_z lies in 0-29, and alpha in 160-255. The seed
// fixes the rotation and alpha sequence.
FlatLayer layer(std::string item, int32_t frames, float x, float y, uint32_t seed) {
  std::mt19937 rng(seed);
  FlatLayer l;
  l.item_name = VexlonString::from_raw(item);
  l.frame_count = frames;
  l.has_elements = true;
  for (int32_t f = 0; f < frames; ++f) {
    FlatElement e;
    e.x = x + static_cast<float>(f % 40);
    e.y = y;
    e.rotation_z = static_cast<float>(rng() % 30);
    e.alpha = 160 + static_cast<int32_t>(rng() % 96);
    e.origin_mode = 5;
    l.frames.push_back(e);
  }
  return l;
}

// Builds 195 top-level layers: one nested timeline, one sequence and 193 plain CGs. The timeline's
// own five layers bring the total to 200.
FlatDocument frame_of_200() {
  FlatDocument d;
  d.fps = 60;
  d.width = kW;
  d.height = kH;
  d.version = 9;
  // Sizes grow with the index, from 32 x 24 for cg0 to 88 x 66 for cg7.
  for (int i = 0; i < 8; ++i) d.library.push_back(cg("cg" + std::to_string(i), 32 + 8 * i, 24 + 6 * i, i));
  // The three sequence images share a seed and size, so their pixels are identical and only the
  // names differ.
  for (const char* n : {"q.png", "q_1.png", "q_2.png"}) d.library.push_back(cg(n, 48, 48, 99));
  FlatLibraryItem seq;
  seq.name = VexlonString::from_raw("seq");
  seq.kind = FlatItemKind::Sequence;
  seq.sequence_base = VexlonString::from_raw("q.png");
  seq.frames_per_image = 3;
  seq.sequence_mode = 1;
  d.library.push_back(seq);
  FlatLibraryItem inner;
  inner.name = VexlonString::from_raw("inner");
  inner.kind = FlatItemKind::Timeline;
  // Seeds from 500 up keep these layers' motion distinct from the outer ones, which use 1, 2 and
  // 10 to 202.
  for (int i = 0; i < 5; ++i) inner.layers.push_back(layer("cg" + std::to_string(i), 120, 20.0f * i, 10, 500 + i));
  d.library.push_back(inner);
  std::mt19937 rng(7);
  d.layers.push_back(layer("inner", 120, 600, 300, 1));
  d.layers.push_back(layer("seq", 120, 900, 100, 2));
  for (int i = 0; i < 193; ++i)
    d.layers.push_back(layer("cg" + std::to_string(i % 8), 120, static_cast<float>(rng() % kW),
                             static_cast<float>(rng() % kH), 10 + i));
  return d;
}

FlatDocument particles() {
  FlatDocument d;
  d.fps = 60;
  d.width = kW;
  d.height = kH;
  d.version = 9;
  d.library.push_back(cg("spark", 16, 16, 3));
  for (int i = 0; i < 4; ++i) {
    FlatLibraryItem e;
    e.name = VexlonString::from_raw("emit" + std::to_string(i));
    e.kind = FlatItemKind::Particle;
    e.particle.texture_name = VexlonString::from_raw("spark");
    e.particle.shape = 2;
    e.particle.shape_a = 30;
    e.particle.shape_b = 5;
    e.particle.lifetime = 120;
    // The count is 8 * 481 = 3848. Emission ends one lifetime before the layer's 600 frames do, so
    // the 600 and 120 here must stay in step with the layer length and the lifetime set above.
    e.particle.count = 8 * (600 - 120 + 1);  // 8 a frame over the emission period
    e.particle.direction_mode = 0;
    e.particle.speed = 80;
    e.particle.spread = 0;  // a spread draws until a direction falls in its cone: measured apart
    e.particle.seed = 17 + i;
    e.particle.size = {1, 0.3f, 0.5f, 0.2f};
    e.particle.rotation_z = {0, 90, 180, 90};
    d.library.push_back(e);
    d.layers.push_back(layer("emit" + std::to_string(i), 600, 200.0f + 250 * i, 360, 40 + i));
  }
  return d;
}

// Installs the document and leaves the player at the given frame. Both advances pass zero elapsed
// time, so only the jump chooses where playback stands.
FlatPlayer playing(FlatDocument d, int32_t frame) {
  FlatPlayer p;
  install_flat_document(p, VexlonString::from_raw("bench"), std::move(d));
  advance_flat(p, 0, nullptr);
  go_flat_frame(p, frame);
  advance_flat(p, 0, nullptr);
  return p;
}

void BM_FlatFrame200_AdvanceAndDrawList(benchmark::State& state) {
  FlatPlayer p = playing(frame_of_200(), 0);
  // Kept outside the loop so the vector's storage can be reused between rounds; its final size
  // also supplies the counter.
  std::vector<FlatDrawCommand> out;
  for (auto _ : state) {
    advance_flat(p, 16, nullptr);
    flat_draw_list_into(p, {}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["items"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FlatFrame200_AdvanceAndDrawList);

// The player's draw list composed onto a grey screen, once per iteration.
void compose_rows(benchmark::State& state, FlatPlayer p) {
  // The list is built once, before timing starts, so the loop measures composition alone.
  const auto cmds = flat_draw_list(p, {});
  // Nothing here refills the target between rounds, so later rounds draw over the earlier result.
  gfx::Texture target = gfx::texture::new_filled(kW, kH, 0xFF202020u);
  for (auto _ : state) {
    gfx::quad::compose_rows(target, p.textures, cmds, nullptr, std::nullopt, nullptr);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}

void BM_FlatFrame200_ComposeRows(benchmark::State& state) { compose_rows(state, playing(frame_of_200(), 30)); }
BENCHMARK(BM_FlatFrame200_ComposeRows);

void BM_FlatParticles_DrawList(benchmark::State& state) {
  // Frame 300 lies well past the first lifetime of 120 frames and before emission ends, so births
  // and deaths balance: about 8 * 120 = 960 live particles per emitter, 3840 in total.
  FlatPlayer p = playing(particles(), 300);
  std::vector<FlatDrawCommand> out;
  for (auto _ : state) {
    flat_draw_list_into(p, {}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["particles"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FlatParticles_DrawList);

void BM_FlatParticles_ComposeRows(benchmark::State& state) { compose_rows(state, playing(particles(), 300)); }
BENCHMARK(BM_FlatParticles_ComposeRows);

// 300 frames: 50 shapes on the main timeline moving each frame, and a sprite
// of 10 frames holding a sprite of 4, placed at 5 depths.
swf::SwfFile movie_300() {
  swf::SwfFile f;
  // SWF lengths are in twips, 20 to a pixel, and the frame rate is 8.8 fixed point, so 30 * 256
  // means 30 frames a second.
  f.frame_size = {0, kW * 20, 0, kH * 20};
  f.frame_rate = 30 * 256;
  f.frame_count = 300;
  swf::SwfBitmap b;
  // Bitmaps, shapes and sprites share one id space. Here 1 is the bitmap, 2 the shape, 3 the small
  // sprite and 4 the large one, each defined before something refers to it.
  b.character_id = 1;
  b.width = 32;
  b.height = 32;
  b.rgba = pattern(32, 32, 5);
  f.tags.push_back({b});
  swf::SwfShape s;
  s.shape_id = 2;
  // 640 twips is 32 pixels, the width and height of the bitmap that fills the shape.
  s.bounds = {0, 640, 0, 640};
  s.fill.bitmap_id = 1;
  f.tags.push_back({s});
  const auto place = [](uint16_t depth, uint16_t id, int32_t x, int32_t y) {
    swf::SwfPlaceObject p;
    p.depth = depth;
    // A non-zero id places a new character at the depth; id 0 instead moves the one already there.
    // A depth therefore needs a placement before its first move.
    p.flags = (id ? swf::kHasCharacter : swf::kMove) | swf::kHasMatrix;
    p.character_id = id;
    p.matrix.translate_x = x;
    p.matrix.translate_y = y;
    return swf::SwfTag{p};
  };
  // Sprite 3 has four frames, with the shape moving 200 twips, or 10 pixels, between them.
  std::vector<swf::SwfTag> small{place(1, 2, 0, 0), {swf::SwfShowFrame{}}};
  for (int i = 1; i < 4; ++i) small.insert(small.end(), {place(1, 0, 200 * i, 0), {swf::SwfShowFrame{}}});
  f.tags.push_back({swf::SwfSprite{3, 4, small}});
  // Sprite 4 places sprite 3 at depth 1 once and then moves only the shape at depth 2, so the
  // inner sprite stays on its display list for the ten frames.
  std::vector<swf::SwfTag> big{place(1, 3, 0, 0), place(2, 2, 400, 0), {swf::SwfShowFrame{}}};
  for (int i = 1; i < 10; ++i) big.insert(big.end(), {place(2, 0, 400, 100 * i), {swf::SwfShowFrame{}}});
  f.tags.push_back({swf::SwfSprite{4, 10, big}});
  for (int frame = 0; frame < 300; ++frame) {
    // The first frame places the shapes and later ones move them 20 twips, one pixel, wrapping at
    // the stage width: depth 50 starts at x = 25000 and reaches 25600, so 0, at frame index 30.
    for (uint16_t d = 1; d <= 50; ++d)
      f.tags.push_back(place(d, frame == 0 ? 2 : 0, (d * 500 + frame * 20) % (kW * 20), (d * 280) % (kH * 20)));
    // The sprites are placed once and get no further tags on the main timeline.
    if (frame == 0)
      for (uint16_t d = 51; d <= 55; ++d) f.tags.push_back(place(d, 4, d * 2000 % (kW * 20), 4000));
    f.tags.push_back({swf::SwfShowFrame{}});
  }
  return f;
}

void BM_Flash300_FrameForward(benchmark::State& state) {
  FlashPlayer p;
  install_flash_movie(p, VexlonString::from_raw("bench"), movie_300(), true, nullptr);
  for (auto _ : state) {
    // Frames count from 1, so at 300 there is nothing ahead; the rewind is untimed and the
    // measured step is always a forward one.
    if (p.frame() >= 300) {
      state.PauseTiming();
      flash_go_to_frame(p, 1, nullptr);
      state.ResumeTiming();
    }
    flash_go_to_frame(p, p.frame() + 1, nullptr);
    benchmark::DoNotOptimize(flash_draw_list(p, {}).size());
  }
}
BENCHMARK(BM_Flash300_FrameForward);

void BM_Flash300_SeekBack(benchmark::State& state) {
  FlashPlayer p;
  install_flash_movie(p, VexlonString::from_raw("bench"), movie_300(), true, nullptr);
  flash_go_to_frame(p, 300, nullptr);
  for (auto _ : state) {
    flash_go_to_frame(p, 150, nullptr);
    state.PauseTiming();
    // Returning to the last frame is untimed but needed: without it the next round would already
    // stand at 150 and have nothing to seek back over.
    flash_go_to_frame(p, 300, nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Flash300_SeekBack);

}  // namespace
