// FLAT frame drawing: quads against matrices worked out here from the
// placement rules, sequences, nesting, layer order, and particles against an
// evaluation of their own with the same random streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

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

// Bytes are written lowest first, so 0xFF2040C0 becomes C0, 40, 20, FF in each pixel. The width is
// widened to size_t before multiplying, which keeps the product out of 32-bit arithmetic.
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

// The element vector is clamped to 0..64 entries while frame_count keeps the raw count, so a count
// above 64 gives a layer longer than its elements and a negative one gives an empty vector. The
// same element is copied into each frame.
FlatLayer object_layer(std::string_view item, int32_t count, FlatElement e = {}) {
  FlatLayer l;
  l.item_name = str(item);
  l.type = FlatLayerType::Object;
  l.frame_count = count;
  l.has_elements = true;
  l.frames.assign(static_cast<std::size_t>(std::clamp(count, 0, 64)), e);
  return l;
}

// Takes the document by value, so a test can go on changing its own copy; such changes need a new
// player to be seen. The advance by 0 brings the installed timeline up to frame 0 without time
// passing.
FlatPlayer playing(FlatDocument d) {
  FlatPlayer p;
  install_flat_document(p, str("anim"), std::move(d));
  advance_flat(p, 0, nullptr);
  return p;
}

// Column-major (row, col).
float at(const Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }

// The tolerance is absolute, 1e-3 per element, which suits the pixel-sized numbers used here. A
// NaN on either side fails, so NaN matrices have to be checked separately.
void expect_near(const Mat4& got, const Mat4& want, const char* what) {
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-3f) << what << " element " << i;
}

// A plain 4x4 product, column-major, independent of the engine's.
Mat4 mul(const Mat4& a, const Mat4& b) {
  // Sums row rr of a against column c of b, so in mul(a, b) b acts on a point first and a last.
  // Expected matrices therefore read from the outermost placement on the left to the unit quad's
  // scale on the right.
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
// The translation sits in column 3, that is elements 12 and 13.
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
// Pi / 180, the factor from degrees to radians.
constexpr float kDeg = 0.017453292f;
// A positive angle turns the x axis towards the y axis: at 90 degrees column 0 becomes (0, 1) and
// column 1 becomes (-1, 0).
Mat4 rz(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  return m;
}
// Turns the y axis towards z for a positive angle. The element placement uses the opposite sense,
// so callers pass the negated angle.
Mat4 rx(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
  return m;
}
// Here the sine signs are the other way round from rz and rx: x turns towards negative z, which is
// the usual right-handed rotation about y.
Mat4 ry(float deg) {
  Mat4 m = ident();
  const float c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  m[0] = c;
  m[2] = -s;
  m[8] = s;
  m[10] = c;
  return m;
}
// Clears row 2 in the four columns, so the transformed z is 0 whatever the x and y rotations did.
// The x and y results keep their foreshortening.
Mat4 no_z(Mat4 m) {
  for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(c * 4 + 2)] = 0;
  return m;
}

// Modes 1 to 9 form a 3 x 3 grid read row by row, from the top left corner to the bottom right.
// Mode 10 is outside the grid and must leave the texture unshifted.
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
    // The column is (mode - 1) % 3 and the row (mode - 1) / 3, in steps of half the size. Mode 6
    // is column 2, row 1, so the 100 x 50 texture moves by (-100, -25) and lands at (-90, -5).
    const float ox = mode <= 9 ? -static_cast<float>((mode - 1) % 3) * 50 : 0;
    const float oy = mode <= 9 ? -static_cast<float>((mode - 1) / 3) * 25 : 0;
    expect_near(cmds[0].matrix, no_z(mul(trans(10 + ox, 20 + oy), scl(100, 50))), "origin mode");
    EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{0, 0, 100, 50}));
  }
}

// A sub-rectangle of width 0 shows the whole texture, still shifted by the
// sub-rectangle's origin; a NaN rotation is a rotation.
TEST(FlatQuads, AWholeTextureKeepsTheSubRectangleOriginAndNaNRotates) {
  FlatDocument d;
  d.fps = 30;
  d.library.push_back(cg_item("img", 40, 30));
  FlatElement e;
  e.x = 10;
  e.y = 20;
  e.sub_rect = {5, 6, 0, 10};
  e.origin_mode = 5;
  d.layers.push_back(object_layer("img", 1, e));
  const auto cmds = flat_draw_list(playing(d), {});
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{0, 0, 40, 30}));
  // Origin 5 halves the whole 40 x 30 texture, not the 0 x 10 rectangle, giving (-20, -15); the
  // corner (5, 6) is then taken off as well, so the translation ends at (-15, -1).
  expect_near(cmds[0].matrix, no_z(mul(trans(10 - 20 - 5, 20 - 15 - 6), scl(40, 30))), "whole texture");
  // A NaN rotation counts as a rotation: the matrix is NaN.
  d.layers[0].frames[0].rotation_z = std::numeric_limits<float>::quiet_NaN();
  // The earlier player holds its own copy of the document, so the changed rotation needs a fresh
  // one. NaN compares unequal to 0, which is why a test of the form "not zero" lets it through to
  // the sine and cosine.
  const auto nan_cmds = flat_draw_list(playing(d), {});
  ASSERT_EQ(nan_cmds.size(), 1u);
  EXPECT_TRUE(std::isnan(nan_cmds[0].matrix[0]));
}

// Uses non-default values for most placement fields at once, so that swapping two steps of the
// matrix product changes the result.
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
  // The part's origin is applied inside its rotation: (2, 1) turned by 90 degrees is (-1, 2), so
  // the root's translation is (6, 10).
  const Mat4 root = mul(mul(trans(7, 8), rz(90)), trans(2, 1));
  // The order is translation, z, x and y rotation, then scale. The x angle enters negated, and the
  // scale comes before the pivot, so the pivot is measured in unscaled element units.
  Mat4 em = mul(mul(mul(mul(trans(50, 60), rz(30)), rx(-20)), ry(10)), scl(2, 0.5f));
  // Mirroring comes after the pivot shift and flips only the axis to its right in the product; the
  // (-3, -4) shift itself is not mirrored.
  em = mul(mul(em, trans(-3, -4)), scl(-1, 1));
  // Origin 5 of the 20 x 10 sub-rectangle, shifted by its corner.
  const Mat4 want = mul(mul(no_z(mul(root, em)), trans(-10 - 5, -5 - 6)), scl(40, 30));
  // The final scale is the full 40 x 30 texture although only 20 x 10 of it is shown; the
  // rectangle affects the origin offset and source_rect, not the quad's scale. Flattening z before
  // the last two factors equals doing it at the end, since they leave a zero row at zero.
  expect_near(cmds[0].matrix, want, "element matrix");
  EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{5, 6, 20, 10}));
  EXPECT_NEAR(cmds[0].alpha, 128.0f / 255, 1e-6);
  // Colour bytes are divided by 255, so 51 becomes 0.2 in both the additive and the multiplying
  // colour.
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

// Runs one three-image sequence at two frames per image through each mode and compares the texture
// index frame by frame.
TEST(FlatQuads, SequencesPingPongLoopAndStop) {
  FlatDocument d;
  d.fps = 30;
  // The sequence is found from its base name: a.png followed by a_1.png and a_2.png. These are
  // library items 0 to 2, so the expected texture indexes equal the image numbers, and the
  // sequence itself is item 3.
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
  // Frame f is at step f / 2. Mode 2 runs 0 1 2 1 with a period of 4 steps, so frame 10, step 5,
  // shows image 1, and the end images are not repeated at the turn. Mode 1 wraps at 3 steps, mode
  // 0 holds the last image and the unknown mode 7 stays on the first.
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
  // A looping mode with 0 frames per image would divide by zero if the step were worked out
  // plainly; the expected answer is the first image, even at frame 9.
  d.library[3].frames_per_image = 0;
  d.library[3].sequence_mode = 1;
  FlatPlayer p;
  install_flat_document(p, str("s"), d);
  EXPECT_EQ(flat_sequence_texture(p, 3, 9).value(), 0u) << "under one frame per image stays on the first";
}

// In a version 15 document a frame holds a list of elements instead of a single one, which is why
// the single-element frames are cleared before the lists are set.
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
  // Frame 0 shows two elements and frame 1 has an empty list. The bottom layer has a list for
  // frame 0 only, although its frame_count is 2, so frame 1 covers both ways of having nothing to
  // show.
  top.frame_lists = {{e1, e2}, {}};
  FlatLayer bottom = object_layer("b", 2);
  bottom.frames.clear();
  bottom.frame_lists = {{FlatElement{}}};
  d.layers = {top, bottom};
  FlatPlayer p = playing(d);
  auto cmds = flat_draw_list(p, {});
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].texture, 1u) << "the last layer is drawn first";
  // Within one list the elements keep their order, x = 1 before x = 2; only the layers are walked
  // backwards.
  EXPECT_EQ(cmds[1].matrix[12], 1);
  EXPECT_EQ(cmds[2].matrix[12], 2);
  // At 30 frames a second a frame lasts about 33.3 ms, so 34 moves the player on to frame 1, which
  // is still inside both layers.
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
  // Each level has one image and one further copy of itself, so the command count equals the
  // number of levels walked.
  self.layers = {object_layer("self", 4), object_layer("img", 4)};
  d.library.push_back(self);
  d.layers.push_back(object_layer("self", 4));
  const auto cmds = flat_draw_list(playing(d), {});
  EXPECT_EQ(cmds.size(), static_cast<std::size_t>(kMaxFlatNesting));
}

// Elements that each show the timeline they are in: the walk would grow with
// every level; it ends within its visits.
TEST(FlatQuads, SelfShowingElementListsEndWithinTheirVisits) {
  // With 50 elements per level the visits grow as 50, 2,500, 125,000 and so on, so a depth limit
  // alone would not end the walk in useful time. The total number of visits has to be limited too.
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
  // The root layer is the same 50-element layer that sits inside the timeline, so the fan-out
  // begins at the first level.
  d.layers.push_back(again);
  const auto start = std::chrono::steady_clock::now();
  const auto cmds = flat_draw_list(playing(d), {});
  // Some images must still come out: reaching the limit cuts the list short but does not empty it.
  // The time check is a wide margin against runaway work, not a speed measurement.
  EXPECT_GT(cmds.size(), 0u);
  EXPECT_LE(static_cast<int64_t>(cmds.size()), kMaxFlatDrawVisits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// ---------------------------------------------------------------- particles

FlatDocument emitter_doc(const FlatParticleParams& params, int32_t frames, FlatElement emitter = {}) {
  // Builds a document with a 4 x 2 texture as item 0 and the emitter as item 1. The scale pair 2 /
  // 1 doubles particle distances, and whatever texture name the caller set is replaced by the one
  // that exists here.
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

// Jumps straight to the frame and then advances by 0, so the emitter is evaluated at that frame
// without playing those before it. Particles must therefore follow from the frame number alone.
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

  // A single particle is emitted at frame 0 and lives for ages 0 to 9, so with lifetime 10 it is
  // still drawn at frame 9 and gone at frame 10.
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
  // The fade-in factor is age / fade_in: age 1 of 5 gives 0.2. At age 0 the factor is 0, and the
  // particle is left out of the list instead of being drawn with alpha 0.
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
  // With emissions at 0, 5, 10, 15 and 20, frame 9 still has the first one at age 9 beside the one
  // from frame 5. Frames 25 and 29 have only the emission of frame 20 left.
  for (const auto& [f, alive] : {std::pair{4, 1u}, std::pair{9, 2u}, std::pair{25, 1u}, std::pair{29, 1u}}) {
    const FlatPlayer q = at_frame(emitter_doc(p, 30), f);
    EXPECT_EQ(flat_draw_list(q, {}).size(), alive) << "frame " << f;
  }
  // Fade-out 3 of a 10-frame life: ages 8 and 9 have 2/3 and 1/3 of the alpha.
  p.count = 1;
  p.fade_out = 3;
  // Age 7 is the border: 10 - 3 is not below 7, so it keeps its full alpha. From age 8 the factor
  // is (10 - age) / 3.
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
  // Frames 11 to 19 give 1 to 9 for g, so the last emission frame g is reached by frame 9, while
  // the particles of frame 0 are still alive at age 9. A 20-frame layer would emit last at frame
  // 10 and miss the count.
  for (int32_t frames = 11; frames < 20; ++frames) {
    const int32_t g = frames - p.lifetime;
    // Starting at g + 1 keeps to the case with at least one particle per emission frame. For 31
    // particles and g = 6 the running floors of 31 x k / 7 are 4, 8, 13, 17, 22, 26, 31, so the
    // shares are 4, 4, 5, 4, 5, 4, 5.
    for (int32_t count = g + 1; count <= 64; ++count) {
      p.count = count;
      const FlatPlayer player = at_frame(emitter_doc(p, frames), p.lifetime - 1);
      EXPECT_EQ(flat_draw_list(player, {}).size(), static_cast<std::size_t>(count))
          << "count " << count << " over " << frames << " frames";
      ++pairs;
    }
  }
  // Guards the loops themselves: they make 531 pairs, so a changed bound that skips most of the
  // work shows up here.
  EXPECT_GT(pairs, 400);
}

// A narrow spread makes nearly every try of every particle fail; 4,000 such
// particles are still all drawn.
TEST(FlatParticles, ManyParticlesWithANarrowSpreadAreAllDrawn) {
  FlatParticleParams p;
  p.count = 4000;
  p.lifetime = 10;
  p.seed = 5;
  // A spread of 1 degree leaves at most half a degree to either side of the direction, so a random
  // direction hardly ever falls inside. A particle whose tries run out must still be drawn.
  p.spread = 1;
  p.direction_mode = 1;
  p.direction = {1, 0, 0};
  p.speed = 30;
  // The layer's 5 frames are fewer than the lifetime of 10, so the 4,000 particles are emitted
  // together at frame 0.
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
  // The four values are start, range of the start, end, range of the end. A range of 0.5 around 1
  // means 0.75 to 1.25.
  p.size = {1.0f, 0.5f, 2.0f, 0.25f};
  p.scale_x = {1.0f, 0.2f, 1.0f, 0.0f};
  p.scale_y = {2.0f, 0.0f, 1.0f, 0.4f};
  p.direction_mode = 1;
  p.direction = {3, 4, 0};
  p.speed = 60;
  p.speed_randomness = 50;
  // Origin mode 1 has no offset, so the expected matrix needs no term for it.
  p.origin_mode = 1;
  FlatElement emitter;
  emitter.x = 100;
  emitter.y = 50;
  const int32_t frame = 6;
  const FlatPlayer player = at_frame(emitter_doc(p, 40, emitter), frame);
  const auto cmds = flat_draw_list(player, {});
  ASSERT_EQ(cmds.size(), 1u);

  // The seed is (emission frame + 1) times the emitter's seed; for frame 0 that is the seed
  // itself.
  core::Mt19937 rng(1u * 12345u);
  std::vector<float> r;
  // Fifteen draws: 0 and 1 size, 2 to 5 the scales, 6 the shape, 7 to 12 the rotations, 13 the
  // spread, 14 the speed. Draw 6 is taken though shape 0 does not use it; leaving it out would
  // shift those after it. The factor is 2 to the power -32.
  for (int i = 0; i < 15; ++i) r.push_back(static_cast<float>(rng.next_u32()) * 2.3283064e-10f);
  // Two clocks: t is the share of the life gone, 6 / 20 = 0.3, and drives size and scale; ts is
  // the age in seconds, 6 / 30 = 0.2, and drives the movement.
  const float t = frame / 20.0f, ts = frame / 30.0f;
  const float size =
      (1.0f + 0.5f * (r[0] - 0.5f)) + ((2.0f + 0.25f * (r[1] - 0.5f)) - (1.0f + 0.5f * (r[0] - 0.5f))) * t;
  const float sx = 1.0f + 0.2f * (r[2] - 0.5f);  // start and end share the value 1
  const float sx_l = sx + ((1.0f + 0.0f * (r[3] - 0.5f)) - sx) * t;
  const float sy_l = 2.0f + ((1.0f + 0.4f * (r[5] - 0.5f)) - 2.0f) * t;
  // A randomness of 50 spreads the speed factor over 0.75 to 1.25, so the distance of 60 x 0.2 =
  // 12 varies between 9 and 15.
  const float s = 1 - (r[14] - 0.5f) * 50 * 0.01f;
  const float dist = 60 * s * ts;
  // The direction (3, 4, 0) has length 5, hence 0.6 and 0.8. With a speed factor of 1 the offset
  // would be (14.4, 19.2) after the doubling.
  const float px = dist * 0.6f * 2, py = dist * 0.8f * 2;  // k = 2 / 1
  const Mat4 want = mul(mul(trans(100 + px, 50 + py), scl(sx_l * size, sy_l * size)), scl(4, 2));
  expect_near(cmds[0].matrix, no_z(want), "particle");

  EXPECT_EQ(flat_draw_list(player, {}).size(), 1u);
  const auto again = flat_draw_list(player, {});
  EXPECT_EQ(again[0].matrix, cmds[0].matrix) << "drawing a frame twice gives the same commands";
}

TEST(FlatParticles, HostileCountsEndInBoundedWork) {
  FlatParticleParams p;
  // The lifetime exceeds the 30-frame layer, so one emission frame is asked for 2,147,483,647
  // particles. The infinite radius and NaN speed also send non-finite values through the
  // placement.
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
  // Only the number of commands and the time are checked, since the positions cannot be meaningful
  // with this input.
  EXPECT_LE(static_cast<int64_t>(cmds.size()), kMaxFlatParticlesPerDraw);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// ---------------------------------------------------------------- random emitters

// Random emitters (shapes, direction modes, spreads, inheritances, fades,
// gravity, curves) on random emitter keys, every command compared with a
// separate working of the same random stream.
namespace reference {

constexpr float kDeg = 0.017453292f;
// Column operations of the element placement.
using Col = std::array<float, 4>;
Col col(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]}; }
void setcol(Mat4& m, int c, Col v) {
  for (int i = 0; i < 4; ++i) m[c * 4 + i] = v[i];
}
// Arguments are copies, so a result can be written back over one of the columns it was made from.
Col lin(float a, Col x, float b, Col y) {
  return {a * x[0] + b * y[0], a * x[1] + b * y[1], a * x[2] + b * y[2], a * x[3] + b * y[3]};
}

// Applies the placement as column operations, each equal to multiplying by a matrix on the right,
// in the order translation, z, x, y, scale, pivot, mirror. This avoids mul and the rotation
// helpers, so the two workings can disagree if one is wrong. The flags let a particle take over
// only parts of its emitter.
Mat4 elem_matrix(const FlatElement& e, float x, float y, bool rot, bool sc, bool piv, bool mh, bool mv) {
  Mat4 m = ident();
  m[12] = x;
  m[13] = y;
  if (rot) {
    if (e.rotation_z != 0) {
      const float c = std::cos(e.rotation_z * kDeg), s = std::sin(e.rotation_z * kDeg);
      // Both old columns are copied first, because the second update needs column 0 as it was
      // before the first one.
      const Col a = col(m, 0), b = col(m, 1);
      setcol(m, 0, lin(c, a, s, b));
      setcol(m, 1, lin(-s, a, c, b));
    }
    if (e.rotation_x != 0) {
      // The x angle is negated here, as in the product form of the element test.
      const float c = std::cos(-e.rotation_x * kDeg), s = std::sin(-e.rotation_x * kDeg);
      const Col b = col(m, 1), z = col(m, 2);
      setcol(m, 1, lin(c, b, s, z));
      setcol(m, 2, lin(c, z, -s, b));
    }
    if (e.rotation_y != 0) {
      const float c = std::cos(e.rotation_y * kDeg), s = std::sin(e.rotation_y * kDeg);
      const Col a = col(m, 0), z = col(m, 2);
      setcol(m, 0, lin(c, a, -s, z));
      setcol(m, 2, lin(c, z, s, a));
    }
  }
  // Scaling before the pivot step means the pivot is scaled too: a pivot of (3, 4) under a scale
  // of (2, 0.5) shifts by 6 and 2 along the rotated axes.
  if (sc) {
    setcol(m, 0, lin(e.scale_x, col(m, 0), 0, col(m, 0)));
    setcol(m, 1, lin(e.scale_y, col(m, 1), 0, col(m, 1)));
  }
  if (piv) {
    Col t = col(m, 3);
    const Col a = col(m, 0), b = col(m, 1);
    for (int i = 0; i < 4; ++i) t[i] -= e.pivot_x * a[i] + e.pivot_y * b[i];
    setcol(m, 3, t);
  }
  // Negating the column leaves the translation alone, so the mirrored image flips in place after
  // the pivot has been applied.
  if (mh) setcol(m, 0, lin(-1, col(m, 0), 0, col(m, 0)));
  if (mv) setcol(m, 1, lin(-1, col(m, 1), 0, col(m, 1)));
  return m;
}

struct Ref {
  std::vector<FlatDrawCommand> out;
};

// Takes one draw from the stream and maps it to 0..1. Converting to float rounds, so the largest
// raw values give exactly 1.
float rnd(core::Mt19937& g) { return static_cast<float>(g.next_u32()) * 2.3283064e-10f; }
std::array<float, 3> norm3(std::array<float, 3> v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as "not greater than 0" so that a NaN length is caught too. The fallback points along
  // z, which has no x or y part, so a particle without a usable direction does not travel on
  // screen.
  if (!(l > 0) || !std::isfinite(l)) return {0, 0, 1};
  return {v[0] / l, v[1] / l, v[2] / l};
}

// The particles of a root-level emitter layer (empty element stack).
std::vector<FlatDrawCommand> reference(const FlatDocument& d, const FlatParticleParams& P, const FlatLayer& layer,
                                       int32_t f, const Mat4& root, float root_alpha, uint32_t tex_index, int32_t w0,
                                       int32_t h0) {
  // Works out each emission frame on its own, oldest first, then its particles in stream order.
  // The result must have the same order as the drawn list, because the test compares them by
  // index.
  std::vector<FlatDrawCommand> out;
  const int32_t L = P.lifetime, n = layer.frame_count, count = P.count;
  // Modes outside 1 to 9 mean the centre here, unlike an element's mode 10, which means no offset.
  // For the 6 x 4 texture the centre is (-3, -2).
  const int oi = (P.origin_mode >= 1 && P.origin_mode <= 9) ? P.origin_mode - 1 : 4;
  const float offx = -(oi % 3) * w0 / 2.0f, offy = -(oi / 3) * h0 / 2.0f;
  // The ratio scales distances; a zero divisor is taken as a ratio of 1.
  const float k = d.particle_scale_b == 0 ? 1.0f : static_cast<float>(d.particle_scale_a) / d.particle_scale_b;
  const Mat4 W = root;
  // The oldest living particles have age L - 1, hence f - L + 1. Emission stops at n - L so that
  // the last ones can finish within the layer; when the layer is shorter than the lifetime, only
  // frame 0 emits.
  const int32_t first = std::max(f - L + 1, 0), last = std::min(f, std::max(n - L, 0));
  const bool ia = P.inherit_all;
  for (int32_t i = first; i <= last; ++i) {
    if (i >= static_cast<int32_t>(layer.frames.size())) continue;
    const FlatElement& e = layer.frames[static_cast<std::size_t>(i)];
    // Without inheritance the emitter's own alpha is ignored, but the part's alpha still applies.
    const float alpha = (ia || P.inherit_alpha) ? e.alpha / 255.0f * root_alpha : root_alpha;
    std::array<float, 3> add{0, 0, 0}, mulc{1, 1, 1};
    if (ia || P.inherit_add)
      for (int c = 0; c < 3; ++c) add[c] = e.add[c] / 255.0f;
    if (ia || P.inherit_multiply)
      for (int c = 0; c < 3; ++c) mulc[c] = e.multiply[c] / 255.0f;
    // The emitter item's own mode comes first, the element's mode counts only if inherited, and 0
    // is what remains.
    const int32_t dm = P.draw_mode != 0 ? P.draw_mode : ((ia || P.inherit_draw_mode) ? e.draw_mode : 0);
    // The emitter's element is taken at the emission frame i, not at the current frame, so a
    // particle stays relative to where it was born while the emitter moves on. The pivot has no
    // flag of its own and follows inherit_all.
    const Mat4 M =
        elem_matrix(e, e.x, e.y, ia || P.inherit_rotation, ia || P.inherit_scale, ia,
                    (ia || P.inherit_mirror_h) && e.mirror_horizontal, (ia || P.inherit_mirror_v) && e.mirror_vertical);
    const Mat4 EW = mul(W, M);
    const int32_t g = n - L;
    int64_t num;
    // Four cases: a single particle, at least one per emission frame, fewer than that, and a layer
    // too short to spread them out. The share in the second case is a difference of floors in
    // float, so its rounding decides which frame gets a particle; working it in double could move
    // one.
    if (g >= 1 && count == 1)
      num = i == 0 ? 1 : 0;
    else if (g >= 1 && count >= g + 1)
      num = static_cast<int64_t>(
                std::floor(static_cast<float>(i + 1) * static_cast<float>(count) / static_cast<float>(g + 1))) -
            static_cast<int64_t>(
                std::floor(static_cast<float>(i) * static_cast<float>(count) / static_cast<float>(g + 1)));
    else if (g >= 1)
      num = i == 0 ? 1 : (int64_t(i) * (count - 1)) / g - (int64_t(i - 1) * (count - 1)) / g;
    else
      num = count;
    if (num < 1) continue;
    const int32_t a = f - i;
    float factor = 1;
    // Fade-in is tested first, so where the two fades overlap the fade-out has no effect until the
    // fade-in is over.
    if (P.fade_in > 0 && a < P.fade_in)
      factor = static_cast<float>(a) / P.fade_in;
    else if (P.fade_out > 0 && L - P.fade_out < a)
      factor = static_cast<float>(L - a) / P.fade_out;
    // Skipping here, before the generator is made, is harmless to other frames because each
    // emission frame has a stream of its own.
    if (factor <= 0) continue;
    const float palpha = alpha * factor;
    float mx = 0, my = 0;
    // The emitter's motion is the step from the previous frame. Frame 0 has none and looks ahead
    // to frame 1; a layer of one frame keeps (0, 0), which norm3 later turns into a direction
    // without movement on screen.
    if (P.direction_mode == 2 || P.direction_mode == 3) {
      if (i >= 1 && i < (int32_t)layer.frames.size()) {
        mx = layer.frames[i].x - layer.frames[i - 1].x;
        my = layer.frames[i].y - layer.frames[i - 1].y;
      } else if (i == 0 && layer.frames.size() >= 2 && n >= 2) {
        mx = layer.frames[1].x - layer.frames[0].x;
        my = layer.frames[1].y - layer.frames[0].y;
      }
    }
    // The product is unsigned and wraps, so negative seeds are well defined. Seeding by emission
    // frame, not by current frame, gives a particle the same draws throughout its life. The
    // particles of one frame share the stream, so a draw too many or too few changes those that
    // follow.
    core::Mt19937 rng(static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(P.seed));
    const float t = static_cast<float>(a) / L, ts = static_cast<float>(a) / d.fps;
    float yg = 0;
    // With mass and drag both set the fall approaches a steady speed: for mass 1 and drag 1, one
    // second gives (1 - 0.632) x 9.8, about 3.6. Otherwise it is free fall, 4.9 for one second;
    // that branch also avoids dividing by a zero mass or drag.
    if (P.gravity) {
      if (P.mass != 0 && P.drag != 0) {
        const float cm = P.drag / P.mass;
        yg = (ts - (1 - std::exp(-cm * ts)) / cm) * P.mass * 9.8f / P.drag;
      } else {
        yg = 4.9f * ts * ts;
      }
    }
    for (int64_t pi = 0; pi < num; ++pi) {
      // Both draws are taken even when the ends share their random part, so the flag does not
      // shift the stream. In that case the start's offset, scaled by the start's range, is reused
      // for the end.
      auto pair = [&](const std::array<float, 4>& v, bool same) {
        const float so = v[1] * (rnd(rng) - 0.5f);
        float eo = v[3] * (rnd(rng) - 0.5f);
        if (same) eo = so;
        return std::pair<float, float>{v[0] + so, v[2] + eo};
      };
      auto sz = pair(P.size, P.same_random_size_ends);
      auto sxp = pair(P.scale_x, P.same_random_size_ends);
      auto syp = pair(P.scale_y, P.same_random_size_ends);
      float shx = 0, shy = 0;
      // Shape 1 takes four draws and shape 2 three, the last being the radius. Shape 1 picks a
      // direction in space and keeps x and y, so its points can fall inside the inner radius on
      // screen; shape 2 stays in the plane.
      if (P.shape == 1 || P.shape == 2) {
        const float u = rnd(rng) - 0.5f, v = rnd(rng) - 0.5f;
        const float ww = P.shape == 1 ? rnd(rng) - 0.5f : 0;
        const float l = std::sqrt(u * u + v * v + ww * ww);
        float x = 0, y = 0;
        if (l > 0 && std::isfinite(l)) x = u / l, y = v / l;
        const float r = rnd(rng);
        // A draw of 0 gives shape_b and a draw of 1 gives shape_a.
        const float radius = P.shape_b + (P.shape_a - P.shape_b) * r;
        shx = x * radius, shy = y * radius;
      } else if (P.shape == 3) {
        shx = (rnd(rng) - 0.5f) * P.shape_a;
        shy = (rnd(rng) - 0.5f) * P.shape_b;
      } else {
        // The value is thrown away; the draw keeps the rotations that follow at their place in the
        // stream.
        rnd(rng);
      }
      auto rxp = pair(P.rotation_x, P.same_random_rotation_ends);
      auto ryp = pair(P.rotation_y, P.same_random_rotation_ends);
      auto rzp = pair(P.rotation_z, P.same_random_rotation_ends);
      std::array<float, 3> dvec;
      // Mode 0 takes three draws and mode 4 one; the others take none. Modes 2 and 3 go with and
      // against the emitter's motion, and an unlisted mode uses the fixed direction.
      if (P.direction_mode == 0) {
        const float x = rnd(rng) - 0.5f, y = rnd(rng) - 0.5f, z = rnd(rng) - 0.5f;
        dvec = norm3({x, y, z});
      } else if (P.direction_mode == 2) {
        dvec = {mx, my, 0};
      } else if (P.direction_mode == 3) {
        dvec = {-mx, -my, 0};
      } else if (P.direction_mode == 4) {
        std::array<float, 3> ax = P.direction;
        const float sq = ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2];
        ax = sq < 1e-12f ? std::array<float, 3>{0, 0, 1} : norm3(ax);
        // Either candidate is at right angles to the axis, since its dot product cancels. Choosing
        // by the larger of x and z avoids the zero vector: for the axis (0, 0, 1) the first gives
        // (0, -1, 0), where the second would be all zeros.
        std::array<float, 3> pp = std::fabs(ax[0]) <= std::fabs(ax[2]) ? std::array<float, 3>{0, -ax[2], ax[1]}
                                                                       : std::array<float, 3>{-ax[1], ax[0], 0};
        pp = norm3(pp);
        const float ang = 2 * 3.14159265f * rnd(rng);
        // Rodrigues: v cos + (k x v) sin + k (k.v)(1 - cos)
        const float c = std::cos(ang), s = std::sin(ang);
        const std::array<float, 3> kx{ax[1] * pp[2] - ax[2] * pp[1], ax[2] * pp[0] - ax[0] * pp[2],
                                      ax[0] * pp[1] - ax[1] * pp[0]};
        const float kd = ax[0] * pp[0] + ax[1] * pp[1] + ax[2] * pp[2];
        // Turns the perpendicular vector around the axis. As kd is 0 up to rounding, the last term
        // hardly contributes.
        for (int q = 0; q < 3; ++q) dvec[q] = pp[q] * c + kx[q] * s + ax[q] * kd * (1 - c);
      } else {
        dvec = P.direction;
      }
      dvec = norm3(dvec);
      // One draw sets this particle's own cone and is taken even when the spread is 0. The half
      // brings the full angle down to an angle from the centre: a spread of 90 and a draw of 1
      // allow 45 degrees.
      const float h = P.spread * 0.017453292f * rnd(rng) * 0.5f;
      if (h > 0) {
        const float ch = std::cos(h);
        // Random directions are tried until one lies inside the cone, at three draws a try. After
        // 1,000 misses the unspread direction stays. The number of tries used moves the stream for
        // the frame's later particles.
        for (int tr = 0; tr < 1000; ++tr) {
          const float x = rnd(rng) - 0.5f, y = rnd(rng) - 0.5f, z = rnd(rng) - 0.5f;
          const auto v = norm3({x, y, z});
          if (v[0] * dvec[0] + v[1] * dvec[1] + v[2] * dvec[2] > ch) {
            dvec = v;
            break;
          }
        }
      }
      // The factor s scales the speed, the acceleration and the curve's amount and exponent
      // together.
      const float s = 1 - (rnd(rng) - 0.5f) * P.speed_randomness * 0.01f;
      dvec = norm3(dvec);
      // The z part is dropped after normalising, so a direction leaning into the depth travels
      // more slowly on screen: (0.6, 0, 0.8) covers 0.6 of the distance.
      const float dx = dvec[0], dy = dvec[1];
      float dispx = 0, dispy = 0;
      if (d.fps >= 1) {
        const float u = P.speed * s, acc = P.acceleration * s;
        float time = ts;
        // A negative acceleration stops counting once the speed is used up, so the particle does
        // not run backwards: speed 60 and acceleration -30 stop after 2 seconds at distance 60.
        // The cap uses the absolute value, so it applies to a negative speed as well.
        if (acc < 0 && u != 0) time = std::min(ts, std::fabs(u / acc));
        float dist = u * time + acc / 2 * time * time;
        const float q = P.curve_amount * s;
        if (q != 0) {
          // The curve adds distance over the share of life b. Halfway, an exponent of 2 adds a
          // quarter of the amount and -2 adds three quarters; from -1 to 1 it is linear. The
          // comparison uses the exponent after scaling by s.
          const float b = static_cast<float>(a) / L, ex = P.curve_exponent * s;
          if (ex > 1)
            dist += q * std::pow(b, ex);
          else if (ex < -1)
            dist += q * (1 - std::pow(1 - b, -ex));
          else
            dist += q * b;
        }
        dispx = dist * dx, dispy = dist * dy;
      }
      auto lerp = [&](std::pair<float, float> v) { return v.first + (v.second - v.first) * t; };
      const float size = lerp(sz), scx = lerp(sxp), scy = lerp(syp);
      const float rx = lerp(rxp), ry = lerp(ryp);
      float rz = lerp(rzp);
      // The added 90 means a particle heading towards negative y is not turned, and one heading
      // along positive x is turned by 90 degrees. Only the direction counts; gravity and a
      // negative speed do not change the angle.
      if (P.orient_along_motion && (dx != 0 || dy != 0)) rz += std::atan2(dy, dx) * 57.29578f + 90;
      FlatElement pe;
      pe.rotation_x = rx;
      pe.rotation_y = ry;
      pe.rotation_z = rz;
      pe.scale_x = scx * size;
      pe.scale_y = scy * size;
      pe.pivot_x = 0;
      // The factor k stretches the shape offset, the travel and the fall together, but not the
      // size of the texture.
      Mat4 Pm = elem_matrix(pe, (shx + dispx) * k, (shy + dispy + yg) * k, true, true, false, false, false);
      // T(offset)
      Col tcol = col(Pm, 3);
      // The origin offset is added along the particle's own rotated and scaled axes, so the
      // particle turns and grows around its origin point.
      for (int q = 0; q < 4; ++q) tcol[q] += offx * Pm[q] + offy * Pm[4 + q];
      setcol(Pm, 3, tcol);
      Mat4 m = mul(EW, Pm);
      for (int c = 0; c < 4; ++c) m[c * 4 + 2] = 0;
      Mat4 S = ident();
      S[0] = static_cast<float>(w0);
      S[5] = static_cast<float>(h0);
      m = mul(m, S);
      FlatDrawCommand cmd;
      cmd.matrix = m;
      cmd.source_rect = {0, 0, w0, h0};
      cmd.texture = tex_index;
      cmd.alpha = palpha;
      cmd.add = add;
      cmd.multiply = mulc;
      cmd.draw_mode = dm;
      out.push_back(cmd);
    }
  }
  return out;
}

// Unlike object_layer, this takes a separate element for each frame, so the emitter can move and
// change while it emits. Version 14 keeps one element per frame, and the scale pair gives a ratio
// of 1.5.
FlatDocument doc_with(const FlatParticleParams& params, int32_t frames, const std::vector<FlatElement>& elems) {
  FlatDocument d;
  d.fps = 30;
  d.version = 14;
  d.particle_scale_a = 3;
  d.particle_scale_b = 2;
  FlatLibraryItem cg;
  cg.name = str("dot");
  cg.kind = FlatItemKind::Cg;
  cg.cg = cg_file(6, 4);
  d.library.push_back(cg);
  FlatLibraryItem item;
  item.name = str("emitter");
  item.kind = FlatItemKind::Particle;
  item.particle = params;
  item.particle.texture_name = str("dot");
  d.library.push_back(item);
  FlatLayer l;
  l.item_name = str("emitter");
  l.type = FlatLayerType::Object;
  l.frame_count = frames;
  l.has_elements = true;
  l.frames = elems;
  d.layers.push_back(l);
  return d;
}

// Hides the outer helper of the same name inside this namespace. Frame 0 needs no jump, as the
// player is already there after the install.
FlatPlayer at_frame(FlatDocument d, int32_t frame) {
  FlatPlayer p;
  install_flat_document(p, str("anim"), std::move(d));
  advance_flat(p, 0, nullptr);
  if (frame > 0) {
    go_flat_frame(p, frame);
    advance_flat(p, 0, nullptr);
  }
  return p;
}

// The closed form of translation, rotation, scale and origin shift. The origin is carried through
// the rotated and scaled axes: for the values used below, the x translation is 10 + 3 x 1.299 + 4
// x 0.25, about 14.9.
Mat4 root_of(const FlatDrawParams& q) {
  const float c = std::cos(q.rotation * kDeg), s = std::sin(q.rotation * kDeg);
  Mat4 m = ident();
  m[0] = c * q.scale_x;
  m[1] = s * q.scale_x;
  m[4] = -s * q.scale_y;
  m[5] = c * q.scale_y;
  m[12] = q.x + q.origin_x * m[0] + q.origin_y * m[4];
  m[13] = q.y + q.origin_x * m[1] + q.origin_y * m[5];
  return m;
}

TEST(FlatParticles, RandomEmittersMatchAnEvaluationOfTheirOwn) {
  // The generator's seed is fixed, so a failing trial number can be run again with the same
  // standard library. Adding or moving a draw below changes the emitters of the trials from there
  // on.
  std::mt19937 gen(99);
  auto uf = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); };
  auto ui = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen); };
  int mismatches = 0;
  for (int trial = 0; trial < 400; ++trial) {
    FlatParticleParams P;
    // The range goes past 1 to 9 on both sides, to reach the fallback to the centre; direction
    // mode 5 below likewise reaches the fixed direction.
    P.origin_mode = ui(0, 11);
    P.shape = ui(0, 3);
    P.shape_a = uf(0, 20);
    P.shape_b = uf(0, 10);
    P.count = ui(1, 40);
    P.lifetime = ui(1, 20);
    // Elements of a braced list are evaluated from left to right, so the order of these draws is
    // fixed, which it would not be for function arguments.
    P.size = {uf(0.5f, 2), uf(0, 1), uf(0.5f, 2), uf(0, 1)};
    P.scale_x = {uf(0.5f, 2), uf(0, 1), uf(0.5f, 2), uf(0, 1)};
    P.scale_y = {uf(0.5f, 2), uf(0, 1), uf(0.5f, 2), uf(0, 1)};
    P.direction_mode = ui(0, 5);
    P.direction = {uf(-1, 1), uf(-1, 1), uf(-1, 1)};
    P.spread = ui(0, 2) == 0 ? 0 : uf(0, 360);
    P.inherit_all = ui(0, 1);
    P.inherit_alpha = ui(0, 1);
    P.inherit_rotation = ui(0, 1);
    P.inherit_scale = ui(0, 1);
    P.inherit_add = ui(0, 1);
    P.inherit_multiply = ui(0, 1);
    P.inherit_draw_mode = ui(0, 1);
    P.inherit_mirror_h = ui(0, 1);
    P.inherit_mirror_v = ui(0, 1);
    P.speed = uf(-50, 100);
    P.acceleration = uf(-100, 100);
    P.curve_amount = ui(0, 1) ? 0 : uf(-30, 30);
    P.curve_exponent = uf(-3, 3);
    P.speed_randomness = uf(0, 100);
    P.mass = ui(0, 2) == 0 ? 0 : uf(0.5f, 3);
    P.drag = ui(0, 2) == 0 ? 0 : uf(0.1f, 2);
    P.rotation_x = {uf(-90, 90), uf(0, 30), uf(-90, 90), uf(0, 30)};
    P.rotation_y = {uf(-90, 90), uf(0, 30), uf(-90, 90), uf(0, 30)};
    P.rotation_z = {uf(-90, 90), uf(0, 30), uf(-90, 90), uf(0, 30)};
    if (ui(0, 1)) P.rotation_x = {0, 0, 0, 0};
    if (ui(0, 1)) P.rotation_y = {0, 0, 0, 0};
    P.fade_in = ui(0, 1) ? 0 : ui(1, 6);
    P.fade_out = ui(0, 1) ? 0 : ui(1, 6);
    P.draw_mode = ui(0, 2) == 0 ? ui(1, 3) : 0;
    P.seed = ui(-100000, 100000);
    P.same_random_size_ends = ui(0, 1);
    P.gravity = ui(0, 1);
    P.orient_along_motion = ui(0, 1);
    P.same_random_rotation_ends = ui(0, 1);
    // Up to 40 frames against lifetimes of up to 20 covers layers shorter than, equal to and
    // longer than the lifetime.
    const int32_t frames = ui(1, 40);
    std::vector<FlatElement> elems;
    for (int i = 0; i < frames; ++i) {
      FlatElement e;
      e.x = uf(-50, 50);
      e.y = uf(-50, 50);
      e.scale_x = uf(0.5f, 2);
      e.scale_y = uf(0.5f, 2);
      e.rotation_z = ui(0, 1) ? 0 : uf(-180, 180);
      // A non-zero draw from 0 to 2 selects 0, so about two thirds of the elements have no x
      // rotation; the z rotation above is 0 for about half.
      e.rotation_x = ui(0, 2) ? 0 : uf(-60, 60);
      e.rotation_y = ui(0, 2) ? 0 : uf(-60, 60);
      e.add = {ui(0, 255), ui(0, 255), ui(0, 255)};
      e.multiply = {ui(0, 255), ui(0, 255), ui(0, 255)};
      e.alpha = ui(0, 255);
      e.draw_mode = ui(0, 3);
      e.pivot_x = ui(-5, 5);
      e.pivot_y = ui(-5, 5);
      e.mirror_horizontal = ui(0, 1);
      e.mirror_vertical = ui(0, 1);
      elems.push_back(e);
    }
    const FlatDocument d = doc_with(P, frames, elems);
    const int32_t f = ui(0, frames - 1);
    const FlatPlayer player = at_frame(d, f);
    FlatDrawParams q;
    q.x = 10;
    q.y = 20;
    q.rotation = 30;
    q.scale_x = 1.5f;
    q.scale_y = 0.5f;
    q.origin_x = 3;
    q.origin_y = -4;
    q.alpha = 200;
    const auto got = flat_draw_list(player, q);
    // The reference reads the installed document, the same data the drawing uses. The root matrix
    // and 200 / 255 stand for the draw parameters, and 6 and 4 are the size of the texture made by
    // doc_with.
    const auto want = reference(*player.document, player.document->library[1].particle, player.document->layers[0], f,
                                root_of(q), 200 / 255.0f, 0, 6, 4);
    // Lists of different length are not compared by element; they are reported after the loop
    // instead.
    bool bad = got.size() != want.size();
    for (std::size_t i = 0; !bad && i < got.size(); ++i) {
      // The tolerance grows with the expected value: 0.002 around 0 and about 1 at 500. Long float
      // chains worked in a different order drift apart in proportion to their size.
      for (int j = 0; j < 16; ++j)
        if (std::fabs(got[i].matrix[j] - want[i].matrix[j]) > 2e-3f * (1 + std::fabs(want[i].matrix[j]))) bad = true;
      if (std::fabs(got[i].alpha - want[i].alpha) > 1e-5f) bad = true;
      for (int c = 0; c < 3; ++c)
        if (std::fabs(got[i].add[c] - want[i].add[c]) > 1e-5f ||
            std::fabs(got[i].multiply[c] - want[i].multiply[c]) > 1e-5f)
          bad = true;
      if (got[i].draw_mode != want[i].draw_mode || got[i].source_rect != want[i].source_rect) bad = true;
      // Since bad ends the loop, a trial reports only its first differing command.
      if (bad) {
        ADD_FAILURE() << "trial " << trial << " cmd " << i << " dm " << P.direction_mode << " shape " << P.shape
                      << " spread " << P.spread << " got m0 " << got[i].matrix[0] << " want " << want[i].matrix[0]
                      << " m12 " << got[i].matrix[12] << " vs " << want[i].matrix[12] << " alpha " << got[i].alpha
                      << " vs " << want[i].alpha;
      }
    }
    if (got.size() != want.size())
      ADD_FAILURE() << "trial " << trial << " sizes " << got.size() << " vs " << want.size() << " n " << frames << " L "
                    << P.lifetime << " count " << P.count << " f " << f;
    // Stops at the eleventh bad trial, so a general error does not fill the log with hundreds of
    // messages.
    if (bad && ++mismatches > 10) break;
  }
}

}  // namespace reference

// ---------------------------------------------------------------- the compositor

// A frame of many items drawn as one batch and item by item gives the same bytes.
TEST(FlatQuads, BatchedAndItemByItemGiveTheSameBytes) {
  // The twelve layers alternate between two translucent textures and overlap under rotation, so a
  // change in drawing order or in edge pixels would show in the result.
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
  // Copied before anything is drawn, so both pictures start from the same background.
  gfx::Texture single = batched;
  ASSERT_TRUE(gfx::quad::compose_rows(batched, p.textures, cmds, nullptr, std::nullopt, nullptr));
  // Keeps the order of the list, which matters because the quads blend over one another.
  for (const auto& c : cmds) {
    gfx::quad::Quad q{c.matrix,   c.source_rect, c.add,
                      c.multiply, c.alpha,       gfx::quad::QuadBlend::filter(static_cast<uint32_t>(c.draw_mode))};
    gfx::quad::draw_quad_gl(single, p.textures[c.texture], q, nullptr, std::nullopt, nullptr);
  }
  // Compared exactly, without a tolerance: batching may change how the work is done but not a
  // single byte.
  EXPECT_TRUE(batched.pixels == single.pixels);
}

}  // namespace flat_draw_test
