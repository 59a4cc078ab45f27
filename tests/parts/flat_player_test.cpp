// The FLAT player: the document mapping, the build (atlases, sequences, view
// size), stepping with control and sound keys, the time base, nested
// timelines and the bounds that keep hostile files cheap.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <limits>

#include "core/vexlon_string.h"
#include "formats/cg/cg.h"
#include "formats/cg/png.h"
#include "formats/data/flat.h"
#include "parts/flat.h"
#include "testing/budget_refusal.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace flat_player_test {

using namespace parts;
using core::VexlonString;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

// The lowest byte of rgba becomes the first channel, so the default colour of cg_file, 0xFF0000FF,
// is opaque red.
std::vector<uint8_t> solid_rgba(int32_t w, int32_t h, uint32_t rgba) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
  return px;
}
std::vector<uint8_t> cg_file(int32_t w, int32_t h, uint32_t rgba = 0xFF0000FFu) {
  return testing_support::qnt_file(w, h, solid_rgba(w, h, rgba));
}

// Empty bytes make an item without an image of its own, which the build tests use to have it
// filled from an atlas.
FlatLibraryItem cg_item(std::string_view name, std::vector<uint8_t> bytes) {
  FlatLibraryItem i;
  i.name = str(name);
  i.kind = FlatItemKind::Cg;
  i.cg = std::move(bytes);
  return i;
}

// The element list is held to 0 to 64 entries whatever the count says, so a layer of 2147483647
// frames costs no more memory than one of 64.
FlatLayer object_layer(std::string_view item, int32_t begin, int32_t count) {
  FlatLayer l;
  l.item_name = str(item);
  l.type = FlatLayerType::Object;
  l.begin = begin;
  l.frame_count = count;
  l.has_elements = true;
  // Elements for the first frames only: a layer may be longer than its elements.
  l.frames.assign(static_cast<std::size_t>(std::clamp(count, 0, 64)), FlatElement{});
  return l;
}

FlatLayer control_layer(std::vector<FlatControlKey> keys) {
  FlatLayer l;
  l.type = FlatLayerType::Control;
  l.control_keys = std::move(keys);
  return l;
}

// The fields are label, frame, jump target, jump flag and stop flag. A target of -1 goes with keys
// that do not jump.
FlatControlKey goto_key(int32_t frame, int32_t target) { return {std::nullopt, frame, target, true, false}; }
FlatControlKey stop_key(int32_t frame) { return {std::nullopt, frame, -1, false, true}; }
FlatControlKey label_key(int32_t frame, std::string_view label) { return {str(label), frame, -1, false, false}; }

// A document of `frames` frames at `fps` with one CG shown throughout.
FlatDocument simple_doc(int32_t fps, int32_t frames) {
  FlatDocument d;
  d.fps = fps;
  d.width = 64;
  d.height = 48;
  d.library.push_back(cg_item("img", cg_file(4, 4)));
  d.layers.push_back(object_layer("img", 0, frames));
  return d;
}

// The document is taken by value, so a test can pass the same one several times and get players
// that start alike. No image budget is given.
FlatPlayer installed(FlatDocument d) {
  FlatPlayer p;
  install_flat_document(p, str("anim"), std::move(d));
  return p;
}

// This is the frame the root timeline really stands on. flat_current_frame also counts the steps
// still pending, so the two differ between a forward seek and the next advance. The player must
// have a document, as the root state is dereferenced unchecked.
int32_t frame_of(const FlatPlayer& p) { return p.root_state()->frame; }

struct RecordedSound {
  std::vector<uint8_t> bytes;
  float a = 0, b = 0;
  bool key = false;
};
// The bytes are copied out of the span, so the record does not depend on how long the player keeps
// its data. The key flag tells which of the two calls was made.
class RecordingSounds final : public FlatSoundPlayer {
 public:
  std::vector<RecordedSound> calls;
  void play_sound_data(std::span<const uint8_t> bytes) override {
    calls.push_back({{bytes.begin(), bytes.end()}, 0, 0, false});
  }
  void play_key_sound(std::span<const uint8_t> bytes, float a, float b) override {
    calls.push_back({{bytes.begin(), bytes.end()}, a, b, true});
  }
};

// ---------------------------------------------------------------- the mapping

TEST(FlatDocumentMapping, ElementValuesAndEmitterRowsTakeTheirRoles) {
  data::flat::FlatElement r;
  r.x = 1.5f;
  r.y = -2;
  r.scale_x = 3;
  r.scale_y = 4;
  r.rotate_x = 5;
  r.rotate_y = 6;
  r.rotate_z = 7;
  // Twelve different numbers, so two roles swapped in the mapping show up as a wrong value and not
  // as a lucky match.
  for (int i = 0; i < 12; ++i) r.values[static_cast<std::size_t>(i)] = 100 + i;
  r.value_v9 = 77;
  r.origin_x = 8;
  r.origin_y = 9;
  r.value_v8 = 5;
  r.flip_y = true;
  r.flip_x = false;
  const FlatElement e = flat_element_from_record(r);
  // The values are widened to int64_t so that integers and flags fit one table, and a failure
  // names the role.
  struct Row {
    const char* role;
    int64_t got, want;
  };
  const Row rows[] = {
      {"add red", e.add[0], 100},
      {"add green", e.add[1], 101},
      {"add blue", e.add[2], 102},
      {"multiply red", e.multiply[0], 103},
      {"multiply green", e.multiply[1], 104},
      {"multiply blue", e.multiply[2], 105},
      {"alpha", e.alpha, 106},
      {"sub x", e.sub_rect[0], 107},
      {"sub y", e.sub_rect[1], 108},
      {"sub width", e.sub_rect[2], 109},
      {"sub height", e.sub_rect[3], 110},
      {"draw mode", e.draw_mode, 111},
      {"unread value", e.unused, 77},
      {"pivot x", e.pivot_x, 8},
      {"pivot y", e.pivot_y, 9},
      {"origin mode", e.origin_mode, 5},
      {"mirror vertical", e.mirror_vertical, 1},
      {"mirror horizontal", e.mirror_horizontal, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.role;
  EXPECT_EQ(e.rotation_z, 7);
  EXPECT_EQ(data::flat::FlatElement{}.value_v8, FlatElement{}.origin_mode) << "older files place top-left";

  data::flat::FlatEmitter m;
  m.image_name = str("spark");
  m.row2 = 7;
  m.row3 = {3, 21, 10};
  // row5 is the first of twelve numbers that go on through row6: size takes 1.25, 10, 11, 12, then
  // x scale 13 to 16 and y scale 17 to 20.
  m.row5 = 1.25f;
  for (int i = 0; i < 11; ++i) m.row6[static_cast<std::size_t>(i)] = 10.0f + static_cast<float>(i);
  m.row7 = true;
  m.row8 = 4;
  m.row9 = {0.1f, 0.2f, 0.3f, 45};
  m.row10 = 1;
  // Ones and zeros alternate so that a shift by one among the eight inherit flags turns every one
  // of them wrong.
  m.row13 = {1, 0, 1, 0, 1, 0, 1, 0};
  m.row14 = {2, -1, 0.5f, 3};
  m.row15 = 25;
  m.row16 = true;
  m.row17 = {2, 0.5f};
  m.row18 = true;
  // row19 leads row20 in the same way as row5 leads row6: the x rotation is {90, 200, 201, 202}, y
  // follows with 203 to 206 and z with 207 to 210.
  m.row19 = 90;
  for (int i = 0; i < 11; ++i) m.row20[static_cast<std::size_t>(i)] = 200.0f + static_cast<float>(i);
  m.row21 = true;
  m.row22 = {5, 6, 2, 1234, 99};
  m.row23 = {40, 20, 9};
  const FlatParticleParams p = flat_particle_from_record(m);
  const Row params[] = {
      {"origin mode", p.origin_mode, 7},
      {"shape", p.shape, 3},
      {"count", p.count, 21},
      {"lifetime", p.lifetime, 10},
      {"direction mode", p.direction_mode, 4},
      {"inherit all", p.inherit_all, 1},
      {"inherit alpha", p.inherit_alpha, 1},
      {"inherit rotation", p.inherit_rotation, 0},
      {"inherit scale", p.inherit_scale, 1},
      {"inherit add", p.inherit_add, 0},
      {"inherit multiply", p.inherit_multiply, 1},
      {"inherit draw mode", p.inherit_draw_mode, 0},
      {"inherit mirror h", p.inherit_mirror_h, 1},
      {"inherit mirror v", p.inherit_mirror_v, 0},
      {"fade in", p.fade_in, 5},
      {"fade out", p.fade_out, 6},
      {"draw mode", p.draw_mode, 2},
      {"seed", p.seed, 1234},
      {"same size ends", p.same_random_size_ends, 1},
      {"gravity", p.gravity, 1},
      {"orient", p.orient_along_motion, 1},
      {"same rotation ends", p.same_random_rotation_ends, 1},
  };
  for (const Row& row : params) EXPECT_EQ(row.got, row.want) << row.role;
  EXPECT_EQ(p.size, (std::array<float, 4>{1.25f, 10, 11, 12}));
  EXPECT_EQ(p.scale_x, (std::array<float, 4>{13, 14, 15, 16}));
  EXPECT_EQ(p.scale_y, (std::array<float, 4>{17, 18, 19, 20}));
  EXPECT_EQ(p.rotation_x, (std::array<float, 4>{90, 200, 201, 202}));
  EXPECT_EQ(p.rotation_y, (std::array<float, 4>{203, 204, 205, 206}));
  EXPECT_EQ(p.rotation_z, (std::array<float, 4>{207, 208, 209, 210}));
  EXPECT_EQ(p.direction, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(p.spread, 45);
  EXPECT_EQ((std::array<float, 5>{p.speed, p.acceleration, p.curve_amount, p.curve_exponent, p.speed_randomness}),
            (std::array<float, 5>{2, -1, 0.5f, 3, 25}));
  EXPECT_EQ(p.mass, 2);
  EXPECT_EQ(p.drag, 0.5f);
  EXPECT_EQ(p.shape_a, 40);
  EXPECT_EQ(p.shape_b, 20);
}

TEST(FlatDocumentMapping, AFileFromTheWriterPlaysThroughTheReader) {
  data::flat::FlatFile model;
  // The fifth value is a float kept in the bits of an integer. The last two are the view size that
  // the build returns; 640 goes to the particle scale instead.
  model.header.values = {30, 640, 480, 0, std::bit_cast<int32_t>(2.0f), 320, 240};
  model.header.version = 9;
  data::flat::FlatTimeline shown;
  shown.name = str("img");
  shown.kind = 3;
  shown.frame_count = 4;
  for (int i = 0; i < 4; ++i) shown.frames.push_back(testing_support::flat_element(i, 9));
  data::flat::FlatTimeline keys;
  keys.name = str("script");
  // Kind 5 is the timeline that carries control keys, where kind 3 carries elements.
  keys.kind = 5;
  keys.frame_count = 4;
  keys.keys.push_back({str("loop"), 1, -1, false, false});
  keys.keys.push_back({std::nullopt, 3, 1, true, false});
  model.timelines = {shown, keys};
  model.items.push_back(testing_support::flat_item("img", data::flat::FlatCg{cg_file(8, 6), true}));
  const std::vector<uint8_t> bytes = testing_support::flat_file(model);

  FlatPlayer p;
  const auto size = build_flat_player(p, str("a.flat"), bytes);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (std::pair<int32_t, int32_t>{320, 240}));
  EXPECT_EQ(p.document->fps, 30);
  EXPECT_EQ(p.document->particle_scale_a, 640);
  EXPECT_EQ(p.document->particle_scale_b, 2.0f);
  // The last frame counts from zero: four frames end at 3.
  EXPECT_EQ(p.end_frame, 3);
  EXPECT_EQ(p.textures[0].width, 8);
  EXPECT_EQ(flat_label_frame(p, str("loop")), 1);
  // 0, 1, 2, 3 -> the key at 3 jumps to 1.
  for (int i = 0; i < 5; ++i) advance_flat(p, 34, nullptr);
  // The first advance shows frame 0 without stepping, then 34 ms is just over one frame at 30
  // frames a second. The fourth advance reaches 3 and jumps to 1 within the same call, and the
  // fifth gives 2.
  EXPECT_EQ(frame_of(p), 2);

  FlatPlayer untouched;
  // Bytes that do not parse give an empty result, and the player is left without a document.
  EXPECT_FALSE(build_flat_player(untouched, str("x"), std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(untouched.document);
}

// ---------------------------------------------------------------- stepping and time

TEST(FlatStepping, TableOfTheTimeBaseAndKeys) {
  struct Case {
    const char* name;
    int32_t fps, frames;
    float rate;
    std::vector<int32_t> elapsed;
    int32_t want_frame;
    int64_t want_elapsed;
  };
  // Lists start with 0 because the first advance just shows frame 0. At 30 frames a second 40 ms
  // pays for one frame of 33 ms and keeps 7; 1000 ms at rate 0.5 is 500 ms, exactly 15 frames.
  // Negative time is kept as a debt: -1000 + 40 = -960. For 10 ms at 0.7f the single precision
  // product rounds to 7, while a double product stays just below it and would truncate to 6.
  const Case cases[] = {
      {"fps 0 never advances", 0, 10, 1, {0, 1000, 1000}, 0, 0},
      {"30 fps at 40 ms: one frame, 7 ms kept", 30, 10, 1, {0, 40}, 1, 7},
      {"1000 ms at rate 0.5: 15 frames", 30, 100, 0.5f, {0, 1000}, 15, 0},
      {"the last frame holds without a goto key", 30, 10, 1, {0, 5000}, 9, 0},
      {"rate 0 freezes", 30, 10, 0, {0, 1000, 1000}, 0, 0},
      {"a negative time steps nothing", 30, 10, 1, {0, -1000, 40}, 0, -960},
      {"time times rate in single precision: 10 ms at 0.7 is 7", 100, 10, 0.7f, {0, 10}, 0, 7},
      {"a NaN rate adds nothing", 30, 10, std::numeric_limits<float>::quiet_NaN(), {0, 1000}, 0, 0},
  };
  for (const Case& c : cases) {
    FlatPlayer p = installed(simple_doc(c.fps, c.frames));
    p.rate = c.rate;
    for (int32_t e : c.elapsed) advance_flat(p, e, nullptr);
    EXPECT_EQ(frame_of(p), c.want_frame) << c.name;
    EXPECT_EQ(p.elapsed, c.want_elapsed) << c.name;
  }
}

TEST(FlatStepping, ControlKeysFireOncePerEntryAndGotoWinsOverStop) {
  FlatDocument d = simple_doc(10, 10);
  // Frame 2 jumps to 5 (and says stop, which the jump overrides); frame 6 stops.
  d.layers.push_back(control_layer({{std::nullopt, 2, 5, true, true}, stop_key(6)}));
  FlatPlayer p = installed(d);
  std::vector<int32_t> frames;
  for (int i = 0; i < 6; ++i) {
    advance_flat(p, 100, nullptr);
    frames.push_back(frame_of(p));
  }
  // At 10 frames a second each advance of 100 ms is one frame. The third one enters frame 2 and
  // lands on 5 in the same call, so 2 is not seen from outside; the stop key then holds frame 6.
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 5, 6, 6, 6}));
  EXPECT_TRUE(p.root_state()->stopped);
  // A jump back into the span of the key at 6 makes it fire again.
  ASSERT_TRUE(go_flat_frame(p, 0));
  // No time passes here, so the jump back is settled without a step. Going back also lifts the
  // stop from frame 6, without which the two advances below would not move.
  advance_flat(p, 0, nullptr);
  EXPECT_EQ(frame_of(p), 0);
  for (int i = 0; i < 2; ++i) advance_flat(p, 100, nullptr);
  EXPECT_EQ(frame_of(p), 5) << "the key at 2 fires again after the jump back";
}

TEST(FlatStepping, JumpingKeysSettleWithinABoundedStep) {
  FlatDocument d = simple_doc(10, 20);
  // The two keys send the timeline to each other for ever, so an advance has to give up after a
  // bounded number of jumps. Which of the two frames it gives up on is not fixed, and the test
  // accepts both.
  d.layers.push_back(control_layer({goto_key(0, 10), goto_key(10, 0)}));
  FlatPlayer p = installed(d);
  advance_flat(p, 0, nullptr);
  const int32_t f = frame_of(p);
  EXPECT_TRUE(f == 0 || f == 10) << f;
  // Nothing is checked after this call; the test needs it to return.
  advance_flat(p, 100, nullptr);
}

TEST(FlatStepping, GoFrameForwardStepsPendingFramesEvenWhenStopped) {
  FlatDocument d = simple_doc(10, 20);
  d.layers.push_back(control_layer({stop_key(3)}));
  FlatPlayer p = installed(d);
  advance_flat(p, 0, nullptr);
  // This is the player's own stop flag, apart from the one a stop key sets on the root state. It
  // holds back time, but not the steps a seek has asked for.
  p.stopped = true;
  ASSERT_TRUE(go_flat_frame(p, 5));
  EXPECT_EQ(flat_current_frame(p), 5) << "pending frames count at once";
  advance_flat(p, 0, nullptr);
  // Five steps were pending and the stop key at 3 ends them after three. The remaining two are
  // dropped, not kept for a later start.
  EXPECT_EQ(frame_of(p), 3) << "the key stop holds the timeline on its frame";
  EXPECT_EQ(p.pending_steps, 0);
  ASSERT_TRUE(go_flat_frame(p, 3));
  EXPECT_EQ(p.pending_steps, 0) << "to the current frame only resets the time";
  // A backward seek moves at once, with no advance in between, and also clears the stop that the
  // key had set.
  ASSERT_TRUE(go_flat_frame(p, -7));
  EXPECT_EQ(frame_of(p), 0) << "backwards is clamped";
  EXPECT_FALSE(p.root_state()->stopped);
}

// A forward GoFrame lands on its target at the next update, also when the
// timeline has not been evaluated yet (fresh from a load, stopped from a
// load, rewound, or sought back), and stays there until time moves it.
TEST(FlatStepping, GoFrameForwardLandsOnItsTargetBeforeAnyUpdate) {
  // The cases differ in how the player got to its state before the seek; what follows is the same
  // for each. An unevaluated timeline must not spend one of the pending steps on showing its first
  // frame, or the seek would end one short of its target.
  struct Case {
    const char* name;
    void (*prepare)(FlatPlayer&);
    int32_t target;
  } cases[] = {
      {"fresh from a load", [](FlatPlayer&) {}, 5},
      {"loaded and stopped",
       [](FlatPlayer& p) {
         p.stopped = true;
         p.refresh = false;
       },
       5},
      {"played, then rewound",
       [](FlatPlayer& p) {
         for (int i = 0; i < 4; ++i) advance_flat(p, 100, nullptr);
         rewind_flat(p);
       },
       3},
      {"sought back, then forward",
       [](FlatPlayer& p) {
         // Eight advances reach frame 7, the seek goes back to 2, and the forward seek to 6 then
         // has four steps to make.
         for (int i = 0; i < 8; ++i) advance_flat(p, 100, nullptr);
         go_flat_frame(p, 2);
       },
       6},
      {"already evaluated", [](FlatPlayer& p) { advance_flat(p, 0, nullptr); }, 5},
  };
  for (const Case& c : cases) {
    FlatPlayer p = installed(simple_doc(10, 20));
    c.prepare(p);
    ASSERT_TRUE(go_flat_frame(p, c.target)) << c.name;
    EXPECT_EQ(flat_current_frame(p), c.target) << c.name;
    advance_flat(p, 0, nullptr);
    EXPECT_EQ(frame_of(p), c.target) << c.name;
    EXPECT_EQ(p.pending_steps, 0) << c.name;
    advance_flat(p, 50, nullptr);
    EXPECT_EQ(frame_of(p), c.target) << c.name << ": half a frame's time moves nothing";
  }
}

TEST(FlatStepping, HugeRatesAndSeeksStepABoundedNumberPerAdvance) {
  // The length is the largest int32_t so that the step bound, and not the end of the animation, is
  // what stops an advance.
  FlatDocument d = simple_doc(60, std::numeric_limits<int32_t>::max());
  FlatPlayer p = installed(d);
  advance_flat(p, 0, nullptr);
  // 16 ms at this rate is far more than an integer can hold, so the time has to be limited before
  // it is turned into frames.
  p.rate = 1e30f;
  advance_flat(p, 16, nullptr);
  EXPECT_EQ(frame_of(p), kMaxFlatStepsPerAdvance);
  EXPECT_GT(p.pending_steps, 0) << "the rest stays pending";

  FlatPlayer q = installed(d);
  advance_flat(q, 0, nullptr);
  ASSERT_TRUE(go_flat_frame(q, std::numeric_limits<int32_t>::max()));
  // The root still stands on 0 with the whole distance pending: 0 + 2147483647 just fits an
  // int32_t. After the next advance the frame has grown by the bound and the pending steps have
  // shrunk by as much, so the sum is the same.
  EXPECT_EQ(flat_current_frame(q), std::numeric_limits<int32_t>::max());
  advance_flat(q, 16, nullptr);
  EXPECT_EQ(frame_of(q), kMaxFlatStepsPerAdvance);
  EXPECT_EQ(flat_current_frame(q), std::numeric_limits<int32_t>::max()) << "pending keeps the target";

  FlatPlayer r = installed(d);
  r.rate = std::numeric_limits<float>::quiet_NaN();
  advance_flat(r, 0, nullptr);
  advance_flat(r, 16, nullptr);
  EXPECT_EQ(frame_of(r), 0) << "a NaN rate adds no time";
}

TEST(FlatStepping, SoundKeysPlayOnceWhenTheirKeyIsEntered) {
  FlatDocument d = simple_doc(10, 10);
  FlatLibraryItem sound;
  sound.name = str("se");
  sound.kind = FlatItemKind::Sound;
  sound.sound = {1, 2, 3};
  d.library.push_back(sound);
  FlatLayer layer;
  layer.item_name = str("se");
  layer.type = FlatLayerType::Sound;
  layer.begin = 2;
  layer.frame_count = 5;
  // Key frames count from the start of the layer, 2, so these keys lie on frames 2, 4 and 5. The
  // two floats are handed to the sound player as they are, and the last flag makes a key silent.
  layer.sound_keys = {{0, 0.5f, 0.25f, false}, {2, 1, 1, true}, {3, 0.75f, 0, false}};
  d.layers.push_back(layer);
  FlatPlayer p = installed(d);
  RecordingSounds rec;
  // The first advance shows frame 0, so nine of them end on frame 8, past the layer's last frame,
  // 6. That gives a key every chance to sound a second time.
  for (int i = 0; i < 9; ++i) advance_flat(p, 100, &rec);
  ASSERT_EQ(rec.calls.size(), 2u) << "frames 2 and 5; the silent key at 4 plays nothing";
  EXPECT_EQ(rec.calls[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(rec.calls[0].key);
  EXPECT_EQ(rec.calls[0].a, 0.5f);
  EXPECT_EQ(rec.calls[0].b, 0.25f);
  EXPECT_EQ(rec.calls[1].a, 0.75f);
}

TEST(FlatStepping, NestedTimelinesStepInTheirSpanAndRestartOnReentry) {
  FlatDocument d;
  d.fps = 10;
  d.library.push_back(cg_item("img", cg_file(2, 2)));
  FlatLibraryItem inner;
  inner.name = str("inner");
  inner.kind = FlatItemKind::Timeline;
  inner.layers.push_back(object_layer("img", 0, 100));
  d.library.push_back(inner);
  d.layers.push_back(object_layer("inner", 2, 3));
  // This layer keeps the root ten frames long. Without it the animation would end on frame 4 and
  // hold there, inside the span of the nested timeline.
  d.layers.push_back(object_layer("img", 0, 10));
  FlatPlayer p = installed(d);
  std::vector<int32_t> inner_frames;
  for (int i = 0; i < 8; ++i) {
    advance_flat(p, 100, nullptr);
    // There is one child slot for each layer of the root, holding an index into states, or -1
    // while the frame lies outside the layer's span.
    const int32_t child = p.root_state()->children[0];
    inner_frames.push_back(child < 0 ? -1 : p.states[static_cast<std::size_t>(child)].frame);
  }
  // The span covers frames 2 to 4. The nested timeline begins at its own frame 0 when the root
  // enters frame 2, and its state is gone from frame 5 on.
  EXPECT_EQ(inner_frames, (std::vector<int32_t>{-1, -1, 0, 1, 2, -1, -1, -1}));
}

// A timeline that shows itself: once on one layer, then on ten layers. The
// first nests to the bound of levels, the second to the bound of states.
TEST(FlatStepping, ATimelineShowingItselfStopsAtTheBounds) {
  for (int layers : {1, 10}) {
    FlatDocument d;
    d.fps = 10;
    FlatLibraryItem self;
    self.name = str("self");
    self.kind = FlatItemKind::Timeline;
    // The timeline's layers show the timeline itself. With ten of them each level would hold ten
    // times the states of the one above, so a bound on depth alone would not hold the work down.
    for (int i = 0; i < layers; ++i) self.layers.push_back(object_layer("self", 0, 10));
    d.library.push_back(self);
    d.layers.push_back(object_layer("self", 0, 10));
    FlatPlayer p = installed(d);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) advance_flat(p, 100, nullptr);
    // The limit is wide enough for a slow machine and is there to catch growth without bound, not
    // to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Released states stay in the vector and are listed in free_states for reuse, so the
    // difference is the number in use.
    const std::size_t live = p.states.size() - p.free_states.size();
    if (layers == 1)
      EXPECT_EQ(live, static_cast<std::size_t>(kMaxFlatNesting) + 1) << "root and 32 nested levels";
    else
      EXPECT_EQ(live, kMaxFlatTimelineStates);
    ASSERT_TRUE(rewind_flat(p));
    EXPECT_EQ(p.states.size() - p.free_states.size(), 1u) << "a rewind drops every nested state";
  }
}

TEST(FlatStepping, LabelsRewindsAndTheFinalFrame) {
  FlatDocument d = simple_doc(10, 10);
  // The label at 40 lies past the last frame, 9, and still has to be found. The stop key at 5
  // stands between "mid" and the end for the steps below.
  d.layers.push_back(control_layer({label_key(4, "mid"), stop_key(5), label_key(40, "far")}));
  FlatPlayer p = installed(d);
  EXPECT_EQ(flat_label_frame(p, str("mid")), 4);
  EXPECT_EQ(flat_label_frame(p, str("far")), 9) << "clamped to the last frame";
  EXPECT_EQ(flat_label_frame(p, str("none")), -1);
  EXPECT_FALSE(jump_flat_to_label(p, str("none")));
  ASSERT_TRUE(jump_flat_to_label(p, str("mid")));
  advance_flat(p, 0, nullptr);
  EXPECT_EQ(frame_of(p), 4);
  advance_flat(p, 100, nullptr);
  advance_flat(p, 100, nullptr);
  // The first of the two advances reaches 5, where the stop key holds the second.
  EXPECT_EQ(frame_of(p), 5);
  // The way to the final frame starts on the stop key's own frame. That key has already fired on
  // entry and does not hold the timeline back again.
  ASSERT_TRUE(step_flat_to_final_frame(p));
  advance_flat(p, 0, nullptr);
  EXPECT_EQ(frame_of(p), 9);
  ASSERT_TRUE(rewind_flat(p));
  advance_flat(p, 0, nullptr);
  EXPECT_EQ(frame_of(p), 0);

  // A player without a document answers false to these calls instead of reaching for a root state
  // it does not have.
  FlatPlayer empty;
  EXPECT_FALSE(rewind_flat(empty));
  EXPECT_FALSE(go_flat_frame(empty, 3));
  EXPECT_FALSE(advance_flat(empty, 100, nullptr));
}

// ---------------------------------------------------------------- build

TEST(FlatBuild, PlaceholdersTakeAtlasImagesAndRegionsCrop) {
  struct Case {
    const char* name;
    int32_t w, h;
    int32_t want_w, want_h;
  };
  // An atlas with no regions of these names: a small item takes the atlas
  // image at the cursor, a larger one keeps its own.
  const Case cases[] = {{"16 x 16 is a placeholder", 16, 16, 30, 20}, {"17 x 16 is not", 17, 16, 17, 16}};
  for (const Case& c : cases) {
    FlatDocument d = simple_doc(10, 1);
    d.library[0] = cg_item("img", cg_file(c.w, c.h));
    FlatAtlas atlas;
    atlas.image = cg_file(30, 20);
    // The region is there because an atlas without regions has no image to offer. Its name fits no
    // item, so "img" cannot take it as its own region and has to go to the cursor.
    atlas.regions.push_back({{'z'}, 0, 0, 1, 1});
    d.atlases.push_back(atlas);
    FlatPlayer p = installed(d);
    EXPECT_EQ(p.textures[0].width, c.want_w) << c.name;
    EXPECT_EQ(p.textures[0].height, c.want_h) << c.name;
  }

  // The cursor: two items without data take the two atlases in turn; a third
  // finds no atlas left and is transparent.
  FlatDocument d = simple_doc(10, 1);
  d.library = {cg_item("a", {}), cg_item("b", {}), cg_item("c", {})};
  for (int32_t w : {5, 7}) {
    FlatAtlas atlas;
    atlas.image = cg_file(w, 3);
    // The widths 5 and 7 tell the two atlases apart, and the empty region serves just to give each
    // atlas an image.
    atlas.regions.push_back({{'q'}, 0, 0, 0, 0});
    d.atlases.push_back(atlas);
  }
  FlatPlayer p = installed(d);
  EXPECT_EQ(p.textures[0].width, 5);
  EXPECT_EQ(p.textures[1].width, 7);
  EXPECT_EQ(p.textures[2].width, 1);
}

// A placeholder item takes its own region before the atlas cursor, and an
// atlas without regions has no image, so the cursor stops on it.
TEST(FlatBuild, OwnRegionsComeBeforeTheCursorWhichStopsOnAnAtlasWithoutRegions) {
  // Region names are stored scrambled. Scrambling undoes itself, so the reader's function turns
  // the plain name into the stored form.
  const auto scrambled = [](std::string_view s) {
    const VexlonString plain =
        data::flat::unscramble_string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    return std::vector<uint8_t>(plain.bytes().begin(), plain.bytes().end());
  };
  // An item's own region comes before the cursor, which the next item takes.
  FlatDocument d = simple_doc(10, 1);
  d.library = {cg_item("a", {}), cg_item("b", {}), cg_item("c", cg_file(3, 3))};
  FlatAtlas first;
  first.image = cg_file(8, 6);
  first.regions = {{scrambled("a"), 1, 1, 2, 2}};
  FlatAtlas second;
  second.image = cg_file(9, 5);
  // The region is 9 high in an image 5 high, so it crops nothing and adds no item of its own.
  second.regions = {{scrambled("zz"), 0, 0, 9, 9}};
  d.atlases = {first, second};
  FlatPlayer p = installed(d);
  EXPECT_EQ(p.textures[0].width, 2) << "its own region";
  // "a" was served from its own region and did not move the cursor, so "b" still finds the first
  // atlas there.
  EXPECT_EQ(p.textures[1].width, 8) << "the atlas at the cursor";
  EXPECT_EQ(p.textures[2].width, 9) << "a small image takes the next atlas";
  // An atlas without regions has no image: the cursor stops on it.
  FlatDocument e = simple_doc(10, 1);
  e.library = {cg_item("a", {}), cg_item("b", {})};
  FlatAtlas bare;
  bare.image = cg_file(8, 6);
  e.atlases = {bare, second};
  FlatPlayer q = installed(e);
  EXPECT_EQ(q.textures[0].width, 1);
  // A width of 9 here would mean that the cursor had passed over the bare atlas to the second one.
  EXPECT_EQ(q.textures[1].width, 1);
}

TEST(FlatBuild, RegionsNamedForNoItemBecomeItemsAndCropsStayInside) {
  const auto scrambled = [](std::string_view s) {
    // The descramble is its own inverse.
    const VexlonString plain =
        data::flat::unscramble_string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    return std::vector<uint8_t>(plain.bytes().begin(), plain.bytes().end());
  };
  std::vector<uint8_t> rgba(40 * 20 * 4);
  // Neighbouring bytes differ, so a crop that is off by a pixel or a row does not match.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  FlatDocument d = simple_doc(10, 1);
  FlatAtlas atlas;
  atlas.image = testing_support::qnt_file(40, 20, rgba);
  // "wide" is built to wrap: in 32 bits 0xFFFFFFF0 + 0x20 is 0x10, which would seem to lie inside
  // the 40 pixels. "edge" ends exactly on the border, 36 + 4 = 40 and 17 + 3 = 20, and is kept;
  // "over" ends at 41 and is dropped.
  atlas.regions = {{scrambled("icon"), 10, 5, 4, 3},
                   {scrambled("wide"), 0xFFFFFFF0u, 0, 0x20, 1},
                   {scrambled("edge"), 36, 17, 4, 3},
                   {scrambled("over"), 37, 17, 4, 3}};
  d.atlases.push_back(atlas);
  FlatPlayer p = installed(d);
  const auto& lib = p.document->library;
  ASSERT_EQ(lib.size(), 3u) << "icon and edge become items; wide and over crop nothing";
  EXPECT_EQ(lib[1].name, str("icon"));
  EXPECT_EQ(lib[2].name, str("edge"));
  ASSERT_EQ(p.textures.size(), 3u);
  const gfx::Texture& icon = p.textures[1];
  ASSERT_EQ(icon.width, 4);
  ASSERT_EQ(icon.height, 3);
  // The crop's first pixel is the atlas pixel 5 * 40 + 10 = 210, at byte 840.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(icon.pixels[static_cast<std::size_t>((y * 4 + x) * 4 + c)],
                  rgba[static_cast<std::size_t>(((5 + y) * 40 + 10 + x) * 4 + c)]);

  // The decoded images run parallel to the atlases: entry 0 belongs to atlas 0.
  std::vector<std::optional<cg::CgImage>> images(1);
  images[0] = cg::decode(atlas.image).value();
  EXPECT_FALSE(flat_atlas_region_texture(images, d.atlases, str("wide"))) << "x = 0xFFFFFFF0 does not wrap";
}

// The decoded images of an animation, own ones and cuts from an atlas alike,
// count in the run's image budget: one past it is refused with the budget's
// warning and taken as one that does not decode (the next atlas, if any, or
// a transparent pixel stands for it), the animation still installs, and a
// player let go gives the bytes back.
TEST(FlatBuild, ImagesPastTheRunsImageBudgetAreRefusedAndComeBackWithThePlayer) {
  FlatDocument d = simple_doc(10, 1);
  // Above the placeholder side, so that an atlas stands in only for a refused one.
  d.library = {cg_item("img", cg_file(17, 1)), cg_item("big", cg_file(18, 2)), cg_item("cut", {})};
  FlatAtlas atlas;
  atlas.image = cg_file(6, 2);
  // The descramble is its own inverse.
  const VexlonString cut =
      data::flat::unscramble_string(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("cut"), 3));
  atlas.regions.push_back({std::vector<uint8_t>(cut.bytes().begin(), cut.bytes().end()), 1, 0, 2, 2});
  d.atlases.push_back(atlas);
  const auto budget = core::ImageBudget::create();
  const auto refused = [](std::string_view size, uint64_t limit) {
    return testing_support::budget_refusal("FLAT image", size, limit);
  };
  // The atlas is decoded first. At 132 bytes it leaves 84: "img" takes 68, "big" does not fit and
  // shows the atlas, and the cut takes the last 16. At 116 the cut is refused as well. At 60 "img"
  // is refused and uses up the atlas, which leaves "big" one transparent pixel; that pixel is not
  // counted. With 1024 no texture shows the atlas, so its 48 bytes are given back after the
  // install.
  struct Row {
    uint64_t limit;
    std::vector<int32_t> widths;  // of the three textures
    uint64_t in_use;              // while the player lives
    std::vector<std::string> warnings;
  };
  // Bytes: the atlas 48 (counted while the install cuts from it, and while a
  // texture shows it), "img" 68, "big" 144, the cut 16.
  const Row rows[] = {
      {1024, {17, 18, 2}, 68 + 144 + 16, {}},
      {48 + 68 + 16, {17, 6, 2}, 68 + 48 + 16, {refused("18 x 2", 132)}},
      {48 + 68, {17, 6, 1}, 68 + 48, {refused("18 x 2", 116), refused("2 x 2", 116)}},
      {60, {6, 1, 1}, 48, {refused("17 x 1", 60), refused("18 x 2", 60), refused("2 x 2", 60)}},
  };
  testing_support::LogCapture log;
  for (const Row& r : rows) {
    budget->set_limit(r.limit);
    {
      FlatPlayer p;
      install_flat_document(p, str("anim"), d, budget.get());
      ASSERT_EQ(p.textures.size(), 3u) << r.limit;
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.textures[i].width, r.widths[i]) << r.limit << " texture " << i;
      EXPECT_EQ(budget->in_use(), r.in_use) << r.limit;
      // take also empties the log, so each row sees its own warnings and none from the row before.
      EXPECT_EQ(log.take(), r.warnings) << r.limit;
    }
    // The player ended with the inner block, and its images must have returned their bytes before
    // the next row sets a new limit.
    EXPECT_EQ(budget->in_use(), 0u) << r.limit;
  }
}

// An animation of many full-screen layers is held to the run's image budget
// alone: 33 images of 1920 x 1080 (over 256 MiB decoded) all show, and
// nothing is refused.
TEST(FlatBuild, FullScreenLayersPastAQuarterGigabyteAllShow) {
  // 33 is the smallest number past the mark: 32 images are 265420800 bytes, under the 268435456 of
  // 256 MiB, and 33 are 273715200.
  constexpr int kLayers = 33;
  FlatDocument d = simple_doc(10, 1);
  // PNG, which decodes quickest.
  const std::vector<uint8_t> screen =
      cg::encode_png(testing_support::cg_image(1920, 1080, solid_rgba(1920, 1080, 0xFF0000FFu))).value();
  d.library.clear();
  for (int i = 0; i < kLayers; ++i) d.library.push_back(cg_item("layer" + std::to_string(i), screen));
  const auto budget = core::ImageBudget::create();
  testing_support::LogCapture log;
  FlatPlayer p;
  install_flat_document(p, str("anim"), d, budget.get());
  ASSERT_EQ(p.textures.size(), static_cast<std::size_t>(kLayers));
  for (int i = 0; i < kLayers; ++i) {
    EXPECT_EQ(p.textures[i].width, 1920) << i;
    EXPECT_EQ(p.textures[i].height, 1080) << i;
  }
  EXPECT_EQ(log.take(), std::vector<std::string>{});
  // The screens have identical bytes but are counted once per item, so nothing is shared between
  // them. The sum is made in 64 bits.
  EXPECT_EQ(budget->in_use(), uint64_t{kLayers} * 1920 * 1080 * 4);
}

TEST(FlatBuild, SequencesFindNumberedImagesAndTheViewSizeFallsBack) {
  FlatDocument d = simple_doc(10, 1);
  // One side that is not positive is enough to discard the whole size, so the height of 480 is
  // lost too.
  d.width = 0;
  d.height = 480;
  // fx_3 is left out to make a gap before fx_4, and fx_0 is there to show that the numbers start
  // at 1. The order fixes the texture indices expected below.
  d.library = {cg_item("fx.png", cg_file(3, 9)),   cg_item("fx_1.png", cg_file(2, 2)),
               cg_item("fx_2.png", cg_file(2, 2)), cg_item("fx_4.png", cg_file(2, 2)),
               cg_item("fx_0.png", cg_file(2, 2)), cg_item("plain", cg_file(11, 2))};
  const auto seq = [&](std::string_view name, std::string_view base) {
    FlatLibraryItem s;
    s.name = str(name);
    s.kind = FlatItemKind::Sequence;
    s.sequence_base = str(base);
    return s;
  };
  d.library.push_back(seq("s1", "fx.png"));
  d.library.push_back(seq("s2", "plain"));
  d.library.push_back(seq("s3", "missing.png"));
  FlatPlayer p;
  const auto size = install_flat_document(p, str("a"), d);
  // Sequences are indexed by library position, so the three added after six images are 6, 7 and 8.
  // Their entries are texture indices, the base image first.
  EXPECT_EQ(p.sequences[6], (std::vector<uint32_t>{0, 1, 2})) << "stops at the first gap; _0 is never looked for";
  EXPECT_EQ(p.sequences[7], (std::vector<uint32_t>{5}));
  EXPECT_TRUE(p.sequences[8].empty());
  // The sides are taken separately: the width 11 comes from "plain" and the height 9 from
  // "fx.png".
  EXPECT_EQ(size, (std::pair<int32_t, int32_t>{11, 9})) << "(0, 480) becomes the largest texture size";
}

}  // namespace flat_player_test
