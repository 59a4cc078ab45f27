// FLAT frame drawing: quads against matrices worked out here from the
// placement rules, sequences, nesting, layer order, and particles against an
// evaluation of their own with the same random streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/mt19937.h"
#include "gfx/quad.h"
#include "gfx/quad_bands.h"
#include "parts/flat_draw.h"
#include "testing/cg_writers.h"

namespace flat_draw_test {

using namespace parts;
using core::VexlonString;
using gfx::Mat4;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

std::vector<uint8_t> cg_file(int32_t w, int32_t h, uint32_t rgba = 0xFF2040C0u) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
  return testing_support::qnt_file(w, h, px);
}

FlatLibraryItem cg_item(std::string_view name, int32_t w, int32_t h, uint32_t rgba = 0xFF2040C0u) {
  FlatLibraryItem i;
  i.name = str(name);
  i.kind = FlatItemKind::Cg;
  i.cg = cg_file(w, h, rgba);
  return i;
}

FlatLayer object_layer(std::string_view item, int32_t count, FlatElement e = {}) {
  FlatLayer l;
  l.item_name = str(item);
  l.type = FlatLayerType::Object;
  l.frame_count = count;
  l.has_elements = true;
  l.frames.assign(static_cast<std::size_t>(std::clamp(count, 0, 64)), e);
  return l;
}

FlatPlayer playing(FlatDocument d) {
  FlatPlayer p;
  install_flat_document(p, str("anim"), std::move(d));
  advance_flat(p, 0, nullptr);
  return p;
}

// Column-major (row, col).
float at(const Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }

void expect_near(const Mat4& got, const Mat4& want, const char* what) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " element " << i;
}

// A plain 4x4 product, column-major, independent of the engine's.
Mat4 mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(a, rr, k) * at(b, k, c);
      r[static_cast<std::size_t>(c * 4 + rr)] = s;
    }
  return r;
}
Mat4 ident() {
  Mat4 m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}
Mat4 trans(float x, float y) {
  Mat4 m = ident();
  m[12] = x;
  m[13] = y;
  return m;
}
Mat4 scl(float x, float y) {
  Mat4 m = ident();
  m[0] = x;
  m[5] = y;
  return m;
}
constexpr float kDeg = 0.017453292f;
Mat4 rz(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}
Mat4 rx(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
  return m;
}
Mat4 ry(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[0] = c;
  m[2] = -s;
  m[8] = s;
  m[10] = c;
  return m;
}
Mat4 no_z(Mat4 m) {
  for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(c * 4 + 2)] = 0;
  return m;
}

TEST(FlatQuads, OriginModesPlaceTheTextureAroundTheTranslation) {
  for (int32_t mode = 1; mode <= 10; ++mode) {
    FlatDocument d;
    d.fps = 30;
    d.library.push_back(cg_item("img", 100, 50));
    FlatElement e;
    e.x = 10;
    e.y = 20;
    e.origin_mode = mode;
    d.layers.push_back(object_layer("img", 1, e));
    const auto cmds = flat_draw_list(playing(d), {});
    ASSERT_EQ(cmds.size(), 1u);
    const float ox = mode <= 9 ? -static_cast<float>((mode - 1) % 3) * 50 : 0;
    const float oy = mode <= 9 ? -static_cast<float>((mode - 1) / 3) * 25 : 0;
    expect_near(cmds[0].matrix, no_z(mul(trans(10 + ox, 20 + oy), scl(100, 50))), "origin mode");
    EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{0, 0, 100, 50}));
  }
}

TEST(FlatQuads, SubRectanglesElementMatrixAndColours) {
  FlatDocument d;
  d.fps = 30;
  d.library.push_back(cg_item("img", 40, 30));
  FlatElement e;
  e.x = 50;
  e.y = 60;
  e.rotation_z = 30;
  e.rotation_x = 20;
  e.rotation_y = 10;
  e.scale_x = 2;
  e.scale_y = 0.5f;
  e.pivot_x = 3;
  e.pivot_y = 4;
  e.mirror_horizontal = true;
  e.sub_rect = {5, 6, 20, 10};
  e.origin_mode = 5;
  e.alpha = 128;
  e.add = {51, 0, 255};
  e.multiply = {255, 0, 51};
  e.draw_mode = 2;
  d.layers.push_back(object_layer("img", 1, e));
  FlatDrawParams params;
  params.x = 7;
  params.y = 8;
  params.origin_x = 2;
  params.origin_y = 1;
  params.rotation = 90;
  params.alpha = 255;
  params.draw_filter = 1;
  const auto cmds = flat_draw_list(playing(d), params);
  ASSERT_EQ(cmds.size(), 1u);
  const Mat4 root = mul(mul(trans(7, 8), rz(90)), trans(2, 1));
  Mat4 em = mul(mul(mul(mul(trans(50, 60), rz(30)), rx(-20)), ry(10)), scl(2, 0.5f));
  em = mul(mul(em, trans(-3, -4)), scl(-1, 1));
  // Origin 5 of the 20 x 10 sub-rectangle, shifted by its corner.
  const Mat4 want = mul(mul(no_z(mul(root, em)), trans(-10 - 5, -5 - 6)), scl(40, 30));
  expect_near(cmds[0].matrix, want, "element matrix");
  EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{5, 6, 20, 10}));
  EXPECT_NEAR(cmds[0].alpha, 128.0f / 255, 1e-6);
  EXPECT_NEAR(cmds[0].add[0], 0.2f, 1e-6);
  EXPECT_NEAR(cmds[0].multiply[2], 0.2f, 1e-6);
  EXPECT_EQ(cmds[0].draw_mode, 2) << "the element's mode overrides the part's";

  // A width of 0 shows the whole texture even with a height set.
  FlatDocument d2 = d;
  d2.layers[0].frames[0].sub_rect = {5, 6, 0, 10};
  d2.layers[0].frames[0].draw_mode = 0;
  const auto whole = flat_draw_list(playing(d2), params);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].source_rect, (std::array<int32_t, 4>{0, 0, 40, 30}));
  EXPECT_EQ(whole[0].draw_mode, 1) << "mode 0 inherits the part's filter";
}

TEST(FlatQuads, SequencesPingPongLoopAndStop) {
  FlatDocument d;
  d.fps = 30;
  for (const char* n : {"a.png", "a_1.png", "a_2.png"}) d.library.push_back(cg_item(n, 2, 2));
  FlatLibraryItem seq;
  seq.name = str("seq");
  seq.kind = FlatItemKind::Sequence;
  seq.sequence_base = str("a.png");
  seq.frames_per_image = 2;
  d.library.push_back(seq);
  struct Case {
    int32_t mode;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {{2, {0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 1}},
                        {1, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2}},
                        {0, {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 2}},
                        {7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    FlatDocument dc = d;
    dc.library[3].sequence_mode = c.mode;
    FlatPlayer p;
    install_flat_document(p, str("s"), dc);
    std::vector<uint32_t> got;
    for (int64_t f = 0; f <= 10; ++f) got.push_back(flat_sequence_texture(p, 3, f).value());
    EXPECT_EQ(got, c.want) << "mode " << c.mode;
    EXPECT_EQ(flat_sequence_texture(p, 3, -5).value(), 0u) << "a negative frame counts as 0";
  }
  d.library[3].frames_per_image = 0;
  d.library[3].sequence_mode = 1;
  FlatPlayer p;
  install_flat_document(p, str("s"), d);
  EXPECT_EQ(flat_sequence_texture(p, 3, 9).value(), 0u) << "under one frame per image stays on the first";
}

TEST(FlatQuads, LayersDrawLastFirstAndVersion15ListsDrawEachElement) {
  FlatDocument d;
  d.fps = 30;
  d.version = 15;
  d.library.push_back(cg_item("a", 2, 2));
  d.library.push_back(cg_item("b", 3, 3));
  FlatLayer top = object_layer("a", 2);
  top.frames.clear();
  FlatElement e1, e2;
  e1.x = 1;
  e2.x = 2;
  top.frame_lists = {{e1, e2}, {}};
  FlatLayer bottom = object_layer("b", 2);
  bottom.frames.clear();
  bottom.frame_lists = {{FlatElement{}}};
  d.layers = {top, bottom};
  FlatPlayer p = playing(d);
  auto cmds = flat_draw_list(p, {});
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].texture, 1u) << "the last layer is drawn first";
  EXPECT_EQ(cmds[1].matrix[12], 1);
  EXPECT_EQ(cmds[2].matrix[12], 2);
  advance_flat(p, 34, nullptr);
  EXPECT_TRUE(flat_draw_list(p, {}).empty()) << "an empty list and a frame past the elements draw nothing";
}

// A timeline showing itself and an image: every level draws the image once,
// down to the 32nd nested level.
TEST(FlatQuads, NestingStopsAtThirtyTwoLevels) {
  FlatDocument d;
  d.fps = 30;
  d.library.push_back(cg_item("img", 2, 2));
  FlatLibraryItem self;
  self.name = str("self");
  self.kind = FlatItemKind::Timeline;
  self.layers = {object_layer("self", 4), object_layer("img", 4)};
  d.library.push_back(self);
  d.layers.push_back(object_layer("self", 4));
  const auto cmds = flat_draw_list(playing(d), {});
  EXPECT_EQ(cmds.size(), static_cast<std::size_t>(kMaxFlatNesting));
}

// Elements that each show the timeline they are in: the walk would grow with
// every level; it ends within its visits.
TEST(FlatQuads, SelfShowingElementListsEndWithinTheirVisits) {
  FlatDocument d;
  d.fps = 30;
  d.version = 15;
  d.library.push_back(cg_item("img", 2, 2));
  FlatLibraryItem self;
  self.name = str("self");
  self.kind = FlatItemKind::Timeline;
  FlatLayer again = object_layer("self", 1);
  again.frames.clear();
  again.frame_lists = {std::vector<FlatElement>(50)};
  FlatLayer image = object_layer("img", 1);
  image.frames.clear();
  image.frame_lists = {{FlatElement{}}};
  self.layers = {again, image};
  d.library.push_back(self);
  d.layers.push_back(again);
  const auto start = std::chrono::steady_clock::now();
  const auto cmds = flat_draw_list(playing(d), {});
  EXPECT_GT(cmds.size(), 0u);
  EXPECT_LE(static_cast<int64_t>(cmds.size()), kMaxFlatDrawVisits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// ---------------------------------------------------------------- particles

FlatDocument emitter_doc(const FlatParticleParams& params, int32_t frames, FlatElement emitter = {}) {
  FlatDocument d;
  d.fps = 30;
  d.particle_scale_a = 2;
  d.particle_scale_b = 1;
  d.library.push_back(cg_item("dot", 4, 2));
  FlatLibraryItem item;
  item.name = str("emitter");
  item.kind = FlatItemKind::Particle;
  item.particle = params;
  item.particle.texture_name = str("dot");
  d.library.push_back(item);
  d.layers.push_back(object_layer("emitter", frames, emitter));
  return d;
}

FlatPlayer at_frame(const FlatDocument& d, int32_t frame) {
  FlatPlayer p = playing(d);
  go_flat_frame(p, frame);
  advance_flat(p, 0, nullptr);
  return p;
}

TEST(FlatParticles, EmissionFramesAndCounts) {
  FlatParticleParams p;
  p.count = 21;
  p.lifetime = 10;
  p.shape = 0;
  p.seed = 7;
  // Lifetime 10 over 30 frames with 21 particles: one a frame; at 25 the
  // frames 16..20 are alive, oldest first.
  const FlatPlayer a = at_frame(emitter_doc(p, 30), 25);
  EXPECT_EQ(flat_draw_list(a, {}).size(), 5u);

  p.count = 1;
  for (int32_t f : {0, 9, 10}) {
    const FlatPlayer b = at_frame(emitter_doc(p, 30), f);
    EXPECT_EQ(flat_draw_list(b, {}).size(), f < 10 ? 1u : 0u) << "frame " << f;
  }
  // A layer no longer than the lifetime emits everything at frame 0.
  p.count = 6;
  const FlatPlayer c = at_frame(emitter_doc(p, 8), 3);
  EXPECT_EQ(flat_draw_list(c, {}).size(), 6u);

  p.count = 1;
  p.fade_in = 5;
  const FlatPlayer f0 = at_frame(emitter_doc(p, 30), 0);
  EXPECT_TRUE(flat_draw_list(f0, {}).empty()) << "age 0 fades in from nothing";
  const FlatPlayer f1 = at_frame(emitter_doc(p, 30), 1);
  const auto one = flat_draw_list(f1, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].alpha, 0.2f, 1e-6);

  // Fewer particles than emission frames: one at frame 0, then one wherever
  // i x (count - 1) / g steps over a whole number (frames 5, 10, 15, 20).
  p.fade_in = 0;
  p.count = 5;
  for (const auto& [f, alive] : {std::pair{4, 1u}, std::pair{9, 2u}, std::pair{25, 1u}, std::pair{29, 1u}}) {
    const FlatPlayer q = at_frame(emitter_doc(p, 30), f);
    EXPECT_EQ(flat_draw_list(q, {}).size(), alive) << "frame " << f;
  }
  // Fade-out 3 of a 10-frame life: ages 8 and 9 have 2/3 and 1/3 of the alpha.
  p.count = 1;
  p.fade_out = 3;
  for (const auto& [f, alpha] : {std::pair{7, 1.0f}, std::pair{8, 2.0f / 3}, std::pair{9, 1.0f / 3}}) {
    const FlatPlayer q = at_frame(emitter_doc(p, 30), f);
    const auto cmds = flat_draw_list(q, {});
    ASSERT_EQ(cmds.size(), 1u) << "frame " << f;
    EXPECT_NEAR(cmds[0].alpha, alpha, 1e-6) << "frame " << f;
  }
}

// While every emission frame is alive, the frames' shares add up to the
// count: 31 particles over a 16-frame layer with lifetime 10 are all there
// at frame 9, and so for every layer a little longer than the lifetime.
TEST(FlatParticles, TheSharesOfTheEmissionFramesAddUpToTheCount) {
  FlatParticleParams p;
  p.lifetime = 10;
  p.seed = 5;
  int32_t pairs = 0;
  for (int32_t frames = 11; frames < 20; ++frames) {
    const int32_t g = frames - p.lifetime;
    for (int32_t count = g + 1; count <= 64; ++count) {
      p.count = count;
      const FlatPlayer player = at_frame(emitter_doc(p, frames), p.lifetime - 1);
      EXPECT_EQ(flat_draw_list(player, {}).size(), static_cast<std::size_t>(count))
          << "count " << count << " over " << frames << " frames";
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 400);
}

// A narrow spread makes nearly every try of every particle fail; 4,000 such
// particles are still all drawn.
TEST(FlatParticles, ManyParticlesWithANarrowSpreadAreAllDrawn) {
  FlatParticleParams p;
  p.count = 4000;
  p.lifetime = 10;
  p.seed = 5;
  p.spread = 1;
  p.direction_mode = 1;
  p.direction = {1, 0, 0};
  p.speed = 30;
  const FlatPlayer player = at_frame(emitter_doc(p, 5), 0);
  const auto cmds = flat_draw_list(player, {});
  EXPECT_EQ(cmds.size(), 4000u);
}

// One particle worked out here from the same stream: the draws come in the
// order size, scales, shape radius, rotations, spread, speed.
TEST(FlatParticles, AParticleMatchesAnEvaluationOfItsOwn) {
  FlatParticleParams p;
  p.count = 1;
  p.lifetime = 20;
  p.seed = 12345;
  p.shape = 0;
  p.size = {1.0f, 0.5f, 2.0f, 0.25f};
  p.scale_x = {1.0f, 0.2f, 1.0f, 0.0f};
  p.scale_y = {2.0f, 0.0f, 1.0f, 0.4f};
  p.direction_mode = 1;
  p.direction = {3, 4, 0};
  p.speed = 60;
  p.speed_randomness = 50;
  p.origin_mode = 1;
  FlatElement emitter;
  emitter.x = 100;
  emitter.y = 50;
  const int32_t frame = 6;
  const FlatPlayer player = at_frame(emitter_doc(p, 40, emitter), frame);
  const auto cmds = flat_draw_list(player, {});
  ASSERT_EQ(cmds.size(), 1u);

  core::Mt19937 rng(1u * 12345u);
  std::vector<float> r;
  for (int i = 0; i < 15; ++i) r.push_back(static_cast<float>(rng.next_u32()) * 2.3283064e-10f);
  const float t = frame / 20.0f, ts = frame / 30.0f;
  const float size =
      (1.0f + 0.5f * (r[0] - 0.5f)) + ((2.0f + 0.25f * (r[1] - 0.5f)) - (1.0f + 0.5f * (r[0] - 0.5f))) * t;
  const float sx = 1.0f + 0.2f * (r[2] - 0.5f);  // start and end share the value 1
  const float sx_l = sx + ((1.0f + 0.0f * (r[3] - 0.5f)) - sx) * t;
  const float sy_l = 2.0f + ((1.0f + 0.4f * (r[5] - 0.5f)) - 2.0f) * t;
  const float s = 1 - (r[14] - 0.5f) * 50 * 0.01f;
  const float dist = 60 * s * ts;
  const float px = dist * 0.6f * 2, py = dist * 0.8f * 2;  // k = 2 / 1
  const Mat4 want = mul(mul(trans(100 + px, 50 + py), scl(sx_l * size, sy_l * size)), scl(4, 2));
  expect_near(cmds[0].matrix, no_z(want), "particle");

  EXPECT_EQ(flat_draw_list(player, {}).size(), 1u);
  const auto again = flat_draw_list(player, {});
  EXPECT_EQ(again[0].matrix, cmds[0].matrix) << "drawing a frame twice gives the same commands";
}

TEST(FlatParticles, HostileCountsEndInBoundedWork) {
  FlatParticleParams p;
  p.count = std::numeric_limits<int32_t>::max();
  p.lifetime = std::numeric_limits<int32_t>::max();
  p.seed = 3;
  p.spread = 0.001f;  // nearly every spread draw fails: the tries are bounded
  p.shape = 1;
  p.shape_a = std::numeric_limits<float>::infinity();
  p.speed = std::numeric_limits<float>::quiet_NaN();
  const auto start = std::chrono::steady_clock::now();
  const FlatPlayer player = at_frame(emitter_doc(p, 30), 10);
  const auto cmds = flat_draw_list(player, {});
  EXPECT_LE(static_cast<int64_t>(cmds.size()), kMaxFlatParticlesPerDraw);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// ---------------------------------------------------------------- the compositor

// A frame of many items drawn as one batch and item by item gives the same bytes.
TEST(FlatQuads, BatchedAndItemByItemGiveTheSameBytes) {
  FlatDocument d;
  d.fps = 30;
  d.library.push_back(cg_item("a", 9, 7, 0xC0FF8040u));
  d.library.push_back(cg_item("b", 13, 5, 0x8020A0FFu));
  for (int i = 0; i < 12; ++i) {
    FlatElement e;
    e.x = static_cast<float>(7 * i);
    e.y = static_cast<float>(5 * i % 40);
    e.rotation_z = static_cast<float>(11 * i);
    e.scale_x = 1 + i * 0.1f;
    e.alpha = 255 - i * 10;
    e.origin_mode = 1 + i % 9;
    d.layers.push_back(object_layer(i % 2 ? "a" : "b", 1, e));
  }
  const FlatPlayer p = playing(d);
  FlatDrawParams params;
  params.x = 10;
  params.y = 12;
  const auto cmds = flat_draw_list(p, params);
  ASSERT_EQ(cmds.size(), 12u);
  gfx::Texture batched = gfx::texture::new_filled(128, 128, 0xFF302010u);
  gfx::Texture single = batched;
  ASSERT_TRUE(gfx::quad::compose_rows(batched, p.textures, cmds, nullptr, std::nullopt, nullptr));
  for (const auto& c : cmds) {
    gfx::quad::Quad q{c.matrix,   c.source_rect, c.add,
                      c.multiply, c.alpha,       gfx::quad::QuadBlend::filter(static_cast<uint32_t>(c.draw_mode))};
    gfx::quad::draw_quad_gl(single, p.textures[c.texture], q, nullptr, std::nullopt, nullptr);
  }
  EXPECT_TRUE(batched.pixels == single.pixels);
}

}  // namespace flat_draw_test
