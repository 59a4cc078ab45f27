// The flash player: loading, frames and sprites, actions, sounds, the bounds
// that end self-placing sprites, and the frame drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/image_budget.h"
#include "formats/data/swf.h"
#include "parts/flash.h"
#include "testing/budget_refusal.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace flash_player_test {

using namespace parts;
namespace swf = data::swf;
using core::VexlonString;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

swf::SwfTag show() { return {swf::SwfShowFrame{}}; }
swf::SwfTag end() { return {swf::SwfEnd{}}; }
swf::SwfTag bitmap(uint16_t id, uint16_t w, uint16_t h) {
  swf::SwfBitmap b;
  b.tag_code = swf::kDefineBitsLossless2;
  b.character_id = id;
  b.width = w;
  b.height = h;
  b.format = 5;
  b.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0xFF);
  return {b};
}
swf::SwfTag shape(uint16_t id, uint16_t bitmap_id, swf::SwfRect bounds) {
  swf::SwfShape s;
  s.tag_code = swf::kDefineShape;
  s.shape_id = id;
  s.bounds = bounds;
  s.fill.bitmap_id = bitmap_id;
  s.fill.smoothed = true;
  return {s};
}
swf::SwfTag place(uint16_t depth, std::optional<uint16_t> character, std::optional<swf::SwfMatrix> m = std::nullopt,
                  std::optional<swf::SwfColorTransform> ct = std::nullopt) {
  swf::SwfPlaceObject p;
  p.depth = depth;
  if (character) {
    p.flags |= swf::kHasCharacter;
    p.character_id = *character;
  }
  if (m) {
    p.flags |= swf::kHasMatrix;
    p.matrix = *m;
  }
  if (ct) {
    p.flags |= swf::kHasColorTransform;
    p.color_transform = *ct;
  }
  if (!character) p.flags |= swf::kMove;
  return {p};
}
swf::SwfTag sprite(uint16_t id, uint16_t frames, std::vector<swf::SwfTag> tags) {
  return {swf::SwfSprite{id, frames, std::move(tags)}};
}
swf::SwfTag actions(std::vector<swf::SwfAction> list) {
  list.push_back({});
  return {swf::SwfDoAction{std::move(list)}};
}
swf::SwfAction go_to(uint16_t frame) {
  swf::SwfAction a;
  a.kind = swf::SwfActionKind::GotoFrame;
  a.code = 0x81;
  a.frame = frame;
  return a;
}
swf::SwfAction stop_action() {
  swf::SwfAction a;
  a.kind = swf::SwfActionKind::Stop;
  a.code = 0x07;
  return a;
}

std::vector<uint8_t> movie(std::vector<swf::SwfTag> tags, uint16_t frames, uint16_t rate = 24 * 256) {
  swf::SwfFile f;
  f.version = 10;
  f.frame_size = {0, 2560, 0, 1290};
  f.frame_rate = rate;
  f.frame_count = frames;
  f.tags = std::move(tags);
  return testing_support::swf_file(f);
}

class RecordingSounds final : public FlatSoundPlayer {
 public:
  std::vector<std::vector<uint8_t>> wavs;
  void play_sound_data(std::span<const uint8_t> bytes) override { wavs.emplace_back(bytes.begin(), bytes.end()); }
  void play_key_sound(std::span<const uint8_t>, float, float) override {}
};

// Ten frames, each placing the shape one pixel further right.
std::vector<swf::SwfTag> ten_frames() {
  std::vector<swf::SwfTag> tags{bitmap(1, 4, 4), shape(2, 1, {0, 80, 0, 80})};
  for (int i = 0; i < 10; ++i) {
    swf::SwfMatrix m;
    m.translate_x = i * 20;
    tags.push_back(place(1, i == 0 ? std::optional<uint16_t>(2) : std::nullopt, m));
    tags.push_back(show());
  }
  tags.push_back(end());
  return tags;
}

TEST(FlashPlayer, LoadingSizesAndFrames) {
  FlashPlayer p;
  const auto size = load_flash(p, str("m.swf"), movie(ten_frames(), 10), true, nullptr);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (std::pair<int32_t, int32_t>{128, 65})) << "1290 twips round half away to 65";
  EXPECT_EQ(p.frame(), 1);
  EXPECT_FALSE(flash_go_to_frame(p, 1, nullptr)) << "the current frame does nothing";
  EXPECT_TRUE(flash_go_to_frame(p, 20, nullptr));
  EXPECT_EQ(p.frame(), 10);
  EXPECT_TRUE(p.main().movie_stop) << "the End tag stops the movie";
  EXPECT_TRUE(flash_go_to_frame(p, -3, nullptr));
  EXPECT_EQ(p.frame(), 0);
  EXPECT_TRUE(p.main().display.empty()) << "frame 0 shows nothing";

  FlashPlayer stopped;
  ASSERT_TRUE(load_flash(stopped, str("m"), testing_support::aff_file(movie(ten_frames(), 10)), false, nullptr));
  EXPECT_EQ(stopped.frame(), 0);
  EXPECT_TRUE(stopped.main().script_stop);
  EXPECT_TRUE(flash_go_to_frame(stopped, 1, nullptr));
  EXPECT_EQ(stopped.main().display.size(), 1u);

  FlashPlayer bad;
  EXPECT_FALSE(load_flash(bad, str("x"), std::vector<uint8_t>{'F', 'W', 'S'}, true, nullptr));
  EXPECT_FALSE(bad.document);
}

TEST(FlashPlayer, TimeBaseCarriesTheRemainder) {
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(ten_frames(), 10, 12 * 256), true, nullptr));
  std::vector<int32_t> frames;
  for (int i = 0; i < 4; ++i) {
    advance_flash(p, 50, nullptr);
    frames.push_back(p.frame());
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 2, 3}));
  EXPECT_EQ(p.elapsed, 34u);

  FlashPlayer q;
  std::vector<swf::SwfTag> many;
  for (int i = 0; i < 40; ++i) many.push_back(show());
  ASSERT_TRUE(load_flash(q, str("m"), movie(many, 40, 0x1800), true, nullptr));
  for (int i = 0; i < 25; ++i) advance_flash(q, 40, nullptr);
  EXPECT_EQ(q.frame(), 1 + 24) << "1000 ms at 24 fps";
}

TEST(FlashPlayer, SpritesLoopAndGotoActionsJump) {
  // A sprite of 4 frames placed in frame 2 of the main timeline.
  std::vector<swf::SwfTag> inner{show(), show(), show(), show()};
  std::vector<swf::SwfTag> tags{
      sprite(5, 4, inner), show(), place(1, 5), show(), show(), show(), show(), show(), show()};
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(tags, 7), true, nullptr));
  std::vector<int32_t> sprite_frames;
  for (int32_t f = 2; f <= 7; ++f) {
    flash_go_to_frame(p, f, nullptr);
    sprite_frames.push_back(p.states[static_cast<std::size_t>(p.main().display[0].instance)].frame);
  }
  EXPECT_EQ(sprite_frames, (std::vector<int32_t>{2, 3, 4, 1, 2, 3}));

  // Frame 3 jumps back to frame 1 (and stops there).
  std::vector<swf::SwfTag> jumping{show(), show(), actions({stop_action(), go_to(1)}), show(), show()};
  FlashPlayer j;
  ASSERT_TRUE(load_flash(j, str("j"), movie(jumping, 4), true, nullptr));
  EXPECT_TRUE(flash_go_to_frame(j, 4, nullptr));
  EXPECT_EQ(j.frame(), 1);
  EXPECT_FALSE(j.main().movie_stop) << "the jump back restarts the timeline, which clears the stop";
}

// A sprite's runs count their go-to jumps from 1 whatever its parent jumped
// before placing and stepping it: a sprite whose every frame jumps to the
// frame after next reaches the same frame after k jumps of the main timeline.
TEST(FlashPlayer, ASpriteJumpsAsOftenWhateverItsParentJumped) {
  // Frame 1, then frames 2, 3, ... each jumping on to the next but one.
  std::vector<swf::SwfTag> chain{show()};
  for (uint16_t f = 3; f <= 40; ++f) {
    chain.push_back(actions({go_to(f)}));
    chain.push_back(show());
  }
  for (const int k : {0, 1, 5, 10}) {
    SCOPED_TRACE(k);
    // The main timeline's frame 2 begins with k jumps to frame 2 (each one
    // level deeper), then places the sprite and shows.
    std::vector<swf::SwfTag> tags{sprite(5, 40, chain), show()};
    for (int i = 0; i < k; ++i) tags.push_back(actions({go_to(2)}));
    tags.push_back(place(1, 5));
    tags.push_back(show());
    tags.push_back(end());
    FlashPlayer p;
    ASSERT_TRUE(load_flash(p, str("m"), movie(tags, 2), true, nullptr));
    ASSERT_TRUE(flash_go_to_frame(p, 2, nullptr));
    ASSERT_EQ(p.frame(), 2);
    ASSERT_EQ(p.main().display.size(), 1u);
    // Placed at frame 1, stepped by the main ShowFrame: the step's run at
    // jump depth 1 follows jumps up to depth 16 and shows frame 16.
    EXPECT_EQ(p.states[static_cast<std::size_t>(p.main().display[0].instance)].frame, 16);
  }
}

// Sprites that place themselves: directly, through another sprite, and at
// ten depths. Every case ends, with the instances bounded; a chain of
// distinct sprites ends at the nesting bound.
TEST(FlashPlayer, SelfPlacingSpritesEndAtTheBounds) {
  struct Case {
    const char* name;
    std::vector<swf::SwfTag> tags;
  };
  std::vector<swf::SwfTag> ten;
  for (uint16_t d = 1; d <= 10; ++d) ten.push_back(place(d, 7));
  ten.push_back(show());
  const Case cases[] = {
      {"directly", {sprite(7, 1, {place(1, 7), show()}), place(1, 7), show(), show(), show()}},
      {"through another",
       {sprite(7, 1, {place(1, 8), show()}), sprite(8, 1, {place(1, 7), show()}), place(1, 7), show(), show(), show()}},
      {"at ten depths", {sprite(7, 1, ten), place(1, 7), show(), show(), show()}},
  };
  for (const Case& c : cases) {
    FlashPlayer p;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(load_flash(p, str("s"), movie(c.tags, 3), true, nullptr)) << c.name;
    flash_go_to_frame(p, 3, nullptr);
    EXPECT_LE(flash_instance_count(p), kMaxFlashTimelineStates) << c.name;
    const auto cmds = flash_draw_list(p, {});
    EXPECT_TRUE(cmds.empty()) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;
  }
  // A chain of twenty sprites, each placing the next: sixteen levels run, the
  // seventeenth gets its instance but is not run, so places nothing.
  std::vector<swf::SwfTag> chain;
  for (uint16_t id = 20; id >= 1; --id)
    chain.push_back(sprite(id, 1, id == 20 ? std::vector<swf::SwfTag>{show()} : std::vector{place(1, id + 1), show()}));
  chain.push_back(place(1, 1));
  chain.push_back(show());
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("c"), movie(chain, 1), true, nullptr));
  EXPECT_EQ(flash_instance_count(p), static_cast<std::size_t>(kMaxFlashSpriteNesting) + 1);
}

TEST(FlashPlayer, StartSoundPlaysTheWavOnceAndNotWithoutAContext) {
  swf::SwfSound sound;
  sound.sound_id = 9;
  sound.format = swf::kSoundUncompressedLe;
  sound.sound_format = {22050, 16, 1};
  sound.sample_count = 2;
  sound.data = {1, 0, 2, 0};
  swf::SwfStartSound start;
  start.sound_id = 9;
  std::vector<swf::SwfTag> tags{{sound}, {start}, show(), show(), end()};
  RecordingSounds rec;
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("s"), movie(tags, 2), true, &rec));
  flash_go_to_frame(p, 2, &rec);
  ASSERT_EQ(rec.wavs.size(), 1u);
  EXPECT_EQ(rec.wavs[0], swf::sound_to_wav(sound).value());

  // Replaying the first frame starts it again.
  flash_go_to_frame(p, 0, &rec);
  flash_go_to_frame(p, 1, &rec);
  EXPECT_EQ(rec.wavs.size(), 2u);
}

TEST(FlashPlayer, BackToBeginRebuildsTheFirstFrame) {
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(ten_frames(), 10), true, nullptr));
  ASSERT_EQ(p.main().display.size(), 1u);
  EXPECT_TRUE(flash_back_to_begin(p, nullptr));
  EXPECT_EQ(p.frame(), 1);
  EXPECT_EQ(p.main().display.size(), 1u) << "a movie at frame 1 is rebuilt, not left blank";
  EXPECT_EQ(flash_draw_list(p, {}).size(), 1u);
  // A stopped movie sent back to its beginning runs again.
  FlashPlayer stopped;
  ASSERT_TRUE(load_flash(stopped, str("m"), movie(ten_frames(), 10), false, nullptr));
  ASSERT_TRUE(stopped.main().script_stop);
  EXPECT_TRUE(flash_back_to_begin(stopped, nullptr));
  EXPECT_FALSE(stopped.main().script_stop);
  advance_flash(stopped, 1000, nullptr);
  EXPECT_GT(stopped.frame(), 1);
}

// A movie's bitmaps count in the run's image budget while the player holds
// them. Bitmap 1 (4 x 4, 64 bytes) is defined in frame 1 and bitmap 3 (2 x 2,
// 16 bytes) in frame 2; frame 3 jumps back to frame 1, which defines bitmap 1
// again. The copy of the last pass goes back before the new one is reserved,
// so a loop within 80 bytes never needs 144. One refused is left undrawn with
// the budget's warning and the movie plays on; a player let go gives its
// bytes back.
TEST(FlashPlayer, BitmapsPastTheRunsImageBudgetAreRefusedAndALoopCountsThemOnce) {
  const std::vector<swf::SwfTag> tags{bitmap(1, 4, 4),     shape(2, 1, {0, 80, 0, 80}),
                                      place(1, 2),         show(),
                                      bitmap(3, 2, 2),     shape(4, 3, {0, 40, 0, 40}),
                                      place(2, 4),         show(),
                                      actions({go_to(1)}), show()};
  const std::vector<uint8_t> file = movie(tags, 3);
  const auto budget = core::ImageBudget::create();
  const auto refused = [](std::string_view size, uint64_t limit) {
    return testing_support::budget_refusal("flash bitmap", size, limit);
  };
  struct Row {
    uint64_t limit;
    // After the load (frame 1), frame 2, frame 3 (which jumps to 1), frame 2
    // again, and the move back to the beginning (frame 1, bitmaps rebuilt).
    std::vector<uint64_t> in_use;
    std::vector<std::size_t> drawn;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {80, {64, 80, 80, 80, 64}, {1, 2, 1, 2, 1}, {}},
      {79, {64, 64, 64, 64, 64}, {1, 1, 1, 1, 1}, {refused("2 x 2", 79), refused("2 x 2", 79)}},
      {63, {0, 16, 16, 16, 0}, {0, 1, 0, 1, 0}, {refused("4 x 4", 63), refused("4 x 4", 63), refused("4 x 4", 63)}},
  };
  testing_support::LogCapture log;
  for (const Row& r : rows) {
    budget->set_limit(r.limit);
    std::vector<uint64_t> in_use;
    std::vector<std::size_t> drawn;
    std::vector<int32_t> frames;
    {
      FlashPlayer p;
      const auto note = [&] {
        in_use.push_back(budget->in_use());
        drawn.push_back(flash_draw_list(p, {}).size());
        frames.push_back(p.frame());
      };
      ASSERT_TRUE(load_flash(p, str("m"), file, true, nullptr, budget.get())) << r.limit;
      note();
      for (const int32_t f : {2, 3, 2}) {
        flash_go_to_frame(p, f, nullptr);
        note();
      }
      flash_back_to_begin(p, nullptr);
      note();
      // A copy of the part state shares the bitmaps and counts nothing more.
      const FlashPlayer copy = p;
      EXPECT_EQ(budget->in_use(), r.in_use.back()) << r.limit;
    }
    EXPECT_EQ(in_use, r.in_use) << r.limit;
    EXPECT_EQ(drawn, r.drawn) << r.limit;
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 1, 2, 1})) << r.limit << ": the movie plays on";
    EXPECT_EQ(log.take(), r.warnings) << r.limit;
    EXPECT_EQ(budget->in_use(), 0u) << r.limit;
  }
  // Two players over 64 bytes: the second is refused until the first is let go.
  budget->set_limit(64);
  auto first = std::make_unique<FlashPlayer>();
  FlashPlayer second;
  ASSERT_TRUE(load_flash(*first, str("m"), file, true, nullptr, budget.get()));
  ASSERT_TRUE(load_flash(second, str("m"), file, true, nullptr, budget.get()));
  EXPECT_EQ(flash_draw_list(second, {}).size(), 0u);
  EXPECT_EQ(log.take(), std::vector<std::string>{refused("4 x 4", 64)});
  first.reset();
  EXPECT_EQ(budget->in_use(), 0u);
  ASSERT_TRUE(load_flash(second, str("m"), file, true, nullptr, budget.get()));
  EXPECT_EQ(flash_draw_list(second, {}).size(), 1u);
  EXPECT_EQ(budget->in_use(), 64u);
  EXPECT_TRUE(log.take().empty());
}

TEST(FlashDraw, CommandsComposeMatricesColoursAndBlends) {
  swf::SwfMatrix inner_m;
  inner_m.translate_x = 200;  // 10 px
  swf::SwfColorTransform half;
  half.mult = {128, 128, 128, 128};
  half.add = {16000, 0, 0, 0};  // the file's 4-bit width holds at most 15-bit values
  std::vector<swf::SwfTag> inner{place(1, 2, inner_m, half), show()};
  swf::SwfPlaceObject outer;
  outer.tag_code = swf::kPlaceObject3;
  outer.flags = swf::kHasCharacter | swf::kHasMatrix | swf::kHasColorTransform | swf::kHasBlendMode;
  outer.depth = 1;
  outer.character_id = 5;
  outer.matrix.scale_x = 2 * 65536;
  outer.matrix.translate_y = 100;  // 5 px
  outer.color_transform = half;
  outer.blend_mode = 3;
  std::vector<swf::SwfTag> tags{bitmap(1, 4, 4),
                                shape(2, 1, {20, 100, 40, 80}),
                                shape(3, 99, {0, 20, 0, 20}),
                                sprite(5, 1, inner),
                                {outer},
                                place(2, 3),
                                show()};
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(tags, 1), true, nullptr));
  // Sums beyond 16 bits come from deeper nesting; set them on the entries.
  FlashDisplayEntry& sprite_entry = p.main().display[0];
  sprite_entry.color.add[0] = 30000;
  p.states[static_cast<std::size_t>(sprite_entry.instance)].display[0].color.add[0] = 30000;
  FlashDrawParams params;
  params.x = 3;
  params.y = 4;
  params.alpha = 255;
  params.multiply = 0xFFFFFF;
  const auto cmds = flash_draw_list(p, params);
  ASSERT_EQ(cmds.size(), 1u) << "the shape of an undefined bitmap draws nothing";
  const FlashDrawCommand& c = cmds[0];
  // Root T(3, 4); sprite scale 2 and T(0, 5); child T(10, 0); shape bounds (1, 2)..(5, 4).
  EXPECT_NEAR(c.matrix[0], 2 * 4, 1e-4);
  EXPECT_NEAR(c.matrix[5], 2, 1e-4);
  EXPECT_NEAR(c.matrix[12], 3 + 2 * (10 + 1), 1e-4);
  EXPECT_NEAR(c.matrix[13], 4 + 5 + 2, 1e-4);
  EXPECT_NEAR(c.multiply[0], 0.25f, 1e-6) << "128 on 128 gives a quarter";
  EXPECT_NEAR(c.alpha, 0.25f, 1e-6);
  EXPECT_NEAR(c.add[0], 32767.0f / 255, 1e-3) << "30000 + 30000 saturates";
  EXPECT_EQ(c.blend, 3) << "a child without a blend takes its sprite's";
  EXPECT_EQ(c.bitmap, 1);
}

// Depths compare unsigned and blend modes past 14 are none; the part's
// alpha, add and multiply colours, rotation and origin reach every command;
// no time or a script stop moves nothing.
TEST(FlashDraw, UnsignedDepthsBlendModesAndThePartsOwnValues) {
  swf::SwfPlaceObject a;
  a.tag_code = swf::kPlaceObject3;
  a.flags = swf::kHasCharacter | swf::kHasBlendMode;
  a.depth = 0xFFFF;
  a.character_id = 2;
  a.blend_mode = 15;
  swf::SwfPlaceObject b = a;
  b.depth = 1;
  b.blend_mode = 14;
  std::vector<swf::SwfTag> tags{
      bitmap(1, 4, 4), shape(2, 1, {0, 80, 0, 80}), shape(3, 7, {0, 20, 0, 20}), {a}, {b}, place(5, 3), show()};
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(tags, 1), true, nullptr));
  ASSERT_EQ(p.main().display.size(), 3u);
  EXPECT_EQ(p.main().display[0].depth, 1);
  EXPECT_EQ(p.main().display[1].depth, 5);
  EXPECT_EQ(p.main().display[2].depth, 0xFFFF);
  EXPECT_EQ(p.main().display[0].blend, 14);
  EXPECT_EQ(p.main().display[2].blend, 0);
  FlashDrawParams q;
  q.alpha = 128;
  q.add = {10, 0, 0};
  q.multiply = 0x0000FF;
  q.rotation = 1.5707964f;
  q.scale_x = 2;
  q.origin_x = 1;
  const auto cmds = flash_draw_list(p, q);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_NEAR(cmds[0].alpha, 128.0f / 255, 1e-6);
  EXPECT_NEAR(cmds[0].add[0], 10.0f / 255, 1e-6);
  EXPECT_NEAR(cmds[0].multiply[0], 1.0f, 1e-6);
  EXPECT_NEAR(cmds[0].multiply[1], 0.0f, 1e-6);
  EXPECT_NEAR(cmds[0].matrix[0], 0, 1e-5);
  EXPECT_NEAR(cmds[0].matrix[1], 2 * 4, 1e-5);
  EXPECT_NEAR(cmds[0].matrix[12], 0, 1e-5);
  EXPECT_NEAR(cmds[0].matrix[13], 2, 1e-5) << "origin x along the first column";
  EXPECT_EQ(cmds[0].source_rect, (std::array<int32_t, 4>{0, 0, 4, 4}));
  EXPECT_EQ(cmds[1].blend, 0);
  FlashPlayer t;
  std::vector<swf::SwfTag> many;
  for (int i = 0; i < 40; ++i) many.push_back(show());
  ASSERT_TRUE(load_flash(t, str("m"), movie(many, 40, 0x1800), true, nullptr));
  advance_flash(t, 0, nullptr);
  advance_flash(t, -100, nullptr);
  EXPECT_EQ(t.elapsed, 0u);
  t.main().script_stop = true;
  advance_flash(t, 1000, nullptr);
  EXPECT_EQ(t.frame(), 1);
  EXPECT_EQ(t.elapsed, 0u);
}

// The frame rectangle's far corner in pixels, rounded half away from zero.
TEST(FlashPlayer, SizesRoundHalfAwayFromZero) {
  for (const auto& [xmax, ymax, w, h] :
       {std::tuple{-30, 29, -2, 1}, std::tuple{30, 10, 2, 1}, std::tuple{9, 50, 0, 3}}) {
    swf::SwfFile f;
    f.version = 10;
    f.frame_size = {0, xmax, 0, ymax};
    f.frame_rate = 256;
    f.frame_count = 1;
    f.tags = {show()};
    FlashPlayer p;
    const auto size = load_flash(p, str("m"), testing_support::swf_file(f), true, nullptr);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (std::pair<int32_t, int32_t>{w, h})) << xmax << " " << ymax;
  }
}

// A place with a character resets matrix and colour transform; a move with a
// matrix replaces the matrix only; removing an empty depth does nothing.
TEST(FlashPlayer, PlacesResetOrKeepWhatTheirRecordLeavesOut) {
  swf::SwfMatrix m;
  m.translate_x = 200;
  m.rotate_skew0 = 65536;
  m.rotate_skew1 = 2 * 65536;
  swf::SwfColorTransform ct;
  ct.mult = {128, 64, 32, 16};
  ct.add = {1, 2, 3, 4};
  swf::SwfMatrix m2;
  m2.translate_y = 40;
  std::vector<swf::SwfTag> tags{bitmap(1, 4, 4),
                                shape(2, 1, {0, 80, 0, 80}),
                                shape(3, 1, {0, 20, 0, 20}),
                                place(1, 2, m, ct),
                                show(),
                                place(1, std::nullopt, m2),
                                show(),
                                place(1, 3),
                                show(),
                                {swf::SwfRemoveObject{5}},
                                show()};
  FlashPlayer p;
  ASSERT_TRUE(load_flash(p, str("m"), movie(tags, 4), true, nullptr));
  const FlashDisplayEntry& e = p.main().display[0];
  EXPECT_EQ(e.matrix[12], 10.0f);
  EXPECT_EQ(e.matrix[1], 1.0f) << "rotate-skew 0 is the first column's y";
  EXPECT_EQ(e.matrix[4], 2.0f) << "rotate-skew 1 is the second column's x";
  EXPECT_EQ(e.color.multiply[1], 64);
  ASSERT_TRUE(flash_go_to_frame(p, 2, nullptr));
  EXPECT_EQ(p.main().display[0].matrix[12], 0.0f) << "a new matrix replaces the whole matrix";
  EXPECT_EQ(p.main().display[0].matrix[13], 2.0f);
  EXPECT_EQ(p.main().display[0].color.multiply[1], 64) << "the colour transform stays";
  EXPECT_EQ(p.main().display[0].character, 2);
  ASSERT_TRUE(flash_go_to_frame(p, 3, nullptr));
  EXPECT_EQ(p.main().display[0].character, 3);
  EXPECT_EQ(p.main().display[0].matrix[13], 0.0f) << "a new character resets the matrix";
  EXPECT_EQ(p.main().display[0].color.multiply[1], 256);
  EXPECT_EQ(p.main().display[0].color.add[2], 0);
  ASSERT_TRUE(flash_go_to_frame(p, 4, nullptr));
  EXPECT_EQ(p.main().display.size(), 1u) << "removing an empty depth is fine";
}

}  // namespace flash_player_test
