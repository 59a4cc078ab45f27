// The title demo stepped by a host whose clock moves on with every pump and
// whose input follows a script: loading the pictures, the opening sequence
// with its skip, the finale, the menu's pages, choices and sounds.
#include <functional>
#include <map>
#include <set>

#include "assets/asset_manager.h"
#include "core/image_budget.h"
#include "gfx/context.h"
#include "media_fixture.h"
#include "testing/archive_writers.h"
#include "testing/budget_refusal.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"

namespace media_lib_test {
namespace demo_test {

// Sounds opened through the loader, by number: the menu's hover and click
// sounds are seen here.
class CountingLoader final : public assets::SoundLoader {
 public:
  explicit CountingLoader(std::shared_ptr<testing_support::MemorySoundLoader> inner) : m_inner(std::move(inner)) {}
  bool exists(uint8_t kind, int32_t number) const override { return m_inner->exists(kind, number); }
  bool exists_named(uint8_t kind, core::Bytes name) const override { return m_inner->exists_named(kind, name); }
  std::optional<assets::SoundFile> open(uint8_t kind, int32_t number) const override {
    ++opened[{kind, number}];
    return m_inner->open(kind, number);
  }
  std::optional<assets::SoundFile> open_named(uint8_t kind, core::Bytes name) const override {
    return m_inner->open_named(kind, name);
  }
  mutable std::map<std::pair<uint8_t, int32_t>, int> opened;

 private:
  std::shared_ptr<testing_support::MemorySoundLoader> m_inner;
};

// Each pump moves the clock `pump_ms` on and runs the input script for that
// pump; sleeping moves the clock too. The host's side holds the keys of
// `host_down`; the sleeps and the keys asked are recorded.
struct DemoHost : testing_support::RecordingHost {
  hll::StateHandle state;
  uint32_t pump_ms = 500;
  int pumps = 0;
  std::function<void(int pump, hll::HllState&)> script;
  std::set<int32_t> host_down;
  std::vector<int32_t> asked;
  std::vector<int32_t> sleeps;

  void peek() override {
    clock_ms += pump_ms;
    if (script) state->with([&](hll::HllState& s) { script(pumps, s); });
    ++pumps;
  }
  void sleep(int32_t ms) override {
    sleeps.push_back(ms);
    locked_waits += state->mutex().held_by_this_thread();
    clock_ms += static_cast<uint32_t>(ms);
  }
  uint32_t time_ms() override {
    locked_waits += state->mutex().held_by_this_thread();
    return clock_ms;
  }
  // The demo asks for keys while it holds the state, as the pump's copy of
  // the keys needs no lock.
  bool key_state(int32_t key) override {
    asked.push_back(key);
    unlocked_questions += !state->mutex().held_by_this_thread();
    return host_down.count(key) != 0;
  }
  // Sleeps and clock reads made under the state's lock; key questions outside it.
  int locked_waits = 0;
  int unlocked_questions = 0;
};

// In the menu (once the pointer has been read), a click on the upper item.
void click_upper_item_in_menu(hll::HllState& s) {
  if (s.input.update_counter == 0) return;
  s.input.pointer_y = 100;
  s.input.keys[1] = s.input.update_counter == 1;
}

// Solid pictures: colour (10 * n, 255 - n, n) for entry n, opaque.
uint32_t colour_of(int32_t n) { return uint32_t(10 * n) | uint32_t(255 - n) << 8 | uint32_t(n) << 16 | 0xFF000000u; }

std::vector<uint8_t> solid_qnt(int32_t n, int32_t w, int32_t h) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t p = 0; p < rgba.size(); p += 4)
    for (int c = 0; c < 4; ++c) rgba[p + c] = static_cast<uint8_t>(colour_of(n) >> (8 * c));
  return testing_support::qnt_file(w, h, rgba, true);
}

// The sizes of the 24 pictures: the first sequence picture fills the screen;
// the others, the backgrounds and the overlay are small, which keeps the
// frames cheap; the menu pictures have sizes the menu's layout shows.
std::pair<int32_t, int32_t> size_of(int32_t n) {
  if (n == 0) return {640, 480};
  if (n == 12) return {8, 8};
  if (n == 16) return {64, 64};
  if (n == 17) return {200, 100};
  if (n == 18 || n == 19) return {80, 30};
  if (n >= 20) return {100, 20};
  if (n >= 13) return {160, 120};
  return {64, 48};
}

// The archive of `count` pictures, entry `broken` not an image; made once.
const std::vector<uint8_t>& demo_archive(int32_t count, int32_t broken = -1) {
  static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> made;
  auto& bytes = made[{count, broken}];
  if (bytes.empty()) {
    std::vector<testing_support::SlotSpec> slots;
    for (int32_t n = 0; n < count; ++n) {
      const auto [w, h] = size_of(n);
      slots.push_back({n == broken ? std::vector<uint8_t>{'x', 'y'} : solid_qnt(n, w, h), {}, {}});
    }
    bytes = testing_support::write_alk(slots);
  }
  return bytes;
}

bool any_music(const audio::AudioSystem& a) {
  for (int32_t c = 0; c < 8; ++c)
    if (audio::music_is_playing(a, c)) return true;
  return false;
}

uint32_t pixel(const hll::HllState& s, int32_t x, int32_t y) { return gfx::texture::get_pixel(s.gfx->screen, x, y); }

struct DemoFixture {
  testing_support::TempDir dir;
  std::unique_ptr<MediaFixture> media;
  gfx::WorkerPool pool{1};  // the caller's thread only
  DemoHost host;
  std::shared_ptr<CountingLoader> sounds;

  // The demo draws for a 640 x 480 screen; the sequence tests use a smaller
  // one, which keeps the transitions' frames cheap.
  explicit DemoFixture(std::optional<std::vector<uint8_t>> archive, int32_t width = 640, int32_t height = 480) {
    if (archive) dir.write("FQDEMO.ALK", *archive);
    media = std::make_unique<MediaFixture>(dir.path().string());
    media->loader->add(1, 451, "hover", testing_support::make_ramp_wav(44100, 1, 441));
    media->loader->add(1, 454, "click", testing_support::make_ramp_wav(44100, 1, 441));
    sounds = std::make_shared<CountingLoader>(media->loader);
    audio::set_sound_loader(media->audio(), sounds);
    media->state->unlocked().gfx = *gfx::new_context(width, height, pool);
    host.state = media->state;
  }
  hll::HllState& s() { return media->state->unlocked(); }

  std::string call(const std::string& fn) {
    vm::HllContext ctx{*media->machine, host};
    std::vector<HllValue> none;
    return show((*media->lib("FENDRYDemo").functions.at(fn))(ctx, none));
  }
  int opened(int32_t sound) { return sounds->opened[{1, sound}]; }
  int opened_music(int32_t number) { return sounds->opened[{0, number}]; }
};

TEST(DemoPlayer, InitLoadsTheTwentyFourPictures) {
  struct Case {
    const char* what;
    std::optional<std::vector<uint8_t>> archive;
    const char* result;
    std::string log;  // the line's end, "" when nothing is written
  };
  const Case cases[] = {
      {"no archive", std::nullopt, "Int(0)", ": failed to open .alk"},
      {"not an archive", std::vector<uint8_t>(64, 0), "Int(0)", ": failed to open .alk"},
      {"23 pictures", demo_archive(23), "Int(0)", "[HLL:FENDRYDemo] WARNING: fqDemo.alk: cannot load CG 23"},
      {"a picture that does not decode", demo_archive(24, 5), "Int(0)",
       "[HLL:FENDRYDemo] WARNING: fqDemo.alk: cannot load CG 5"},
      {"all there, more ignored", demo_archive(26), "Int(1)", ""},
  };
  for (const Case& c : cases) {
    DemoFixture f(c.archive);
    LogCapture log;
    EXPECT_EQ(f.call("Init"), c.result) << c.what;
    if (c.log.empty()) {
      EXPECT_TRUE(log.lines().empty()) << c.what;
    } else {
      ASSERT_EQ(log.lines().size(), 1u) << c.what;
      EXPECT_TRUE(log.lines().front().ends_with(c.log)) << c.what << ": " << log.lines().front();
    }
    // Nothing loaded: Run and Run2 answer 0 at once, without music or pumping.
    if (std::string(c.result) == "Int(0)") {
      EXPECT_EQ(f.call("Run"), "Int(0)") << c.what;
      EXPECT_EQ(f.call("Run2"), "Int(0)") << c.what;
      EXPECT_EQ(f.host.pumps, 0) << c.what;
      EXPECT_EQ(f.sounds->opened.size(), 0u) << c.what;
    }
  }
}

// A failed Init after a good one empties the slot; Release does too.
TEST(DemoPlayer, FailedInitAndReleaseEmptyTheSlot) {
  DemoFixture f(demo_archive(24));
  ASSERT_EQ(f.call("Init"), "Int(1)");
  EXPECT_EQ(f.call("Release"), "Void");
  EXPECT_EQ(f.call("Run2"), "Int(0)");
  ASSERT_EQ(f.call("Init"), "Int(1)");
  f.dir.write("FQDEMO.ALK", demo_archive(24, 0));
  EXPECT_EQ(f.call("Init"), "Int(0)");
  EXPECT_EQ(f.call("Run2"), "Int(0)");
}

// The 24 pictures count in the run's image budget while the demo holds them.
// One past it fails Init as a picture that does not decode, after the
// budget's warning; the game goes on without the demo. Init again lets the
// old pictures go before it reserves the new ones, and Release gives them
// back, so that the next Init succeeds.
TEST(DemoPlayer, PicturesPastTheRunsImageBudgetFailInitAndComeBackWithRelease) {
  DemoFixture f(demo_archive(24));
  const auto assets = std::make_shared<const assets::AssetManager>(
      assets::AssetManager::empty(f.dir.path().string(), core::TextEncoding::ShiftJis));
  core::ImageBudget& budget = *assets->image_budget();
  f.s().assets = assets;
  uint64_t all = 0;
  for (int32_t n = 0; n < 24; ++n) all += uint64_t{4} * size_of(n).first * size_of(n).second;
  struct Row {
    uint64_t limit;
    const char* fn;
    const char* result;
    uint64_t in_use;  // after the call
    std::vector<std::string> warnings;
  };
  const std::string past_one = testing_support::budget_refusal("demo picture", "100 x 20", all - 1);
  const Row rows[] = {
      {all, "Init", "Int(1)", all, {}},
      {all, "Init", "Int(1)", all, {}},
      {all - 1, "Init", "Int(0)", 0, {past_one, "[HLL:FENDRYDemo] WARNING: fqDemo.alk: cannot load CG 23"}},
      {all - 1, "Run2", "Int(0)", 0, {}},
      {all, "Init", "Int(1)", all, {}},
      {all, "Release", "Void", 0, {}},
      {all, "Init", "Int(1)", all, {}},
  };
  LogCapture log;
  for (const Row& r : rows) {
    budget.set_limit(r.limit);
    EXPECT_EQ(f.call(r.fn), r.result) << r.fn << " at " << r.limit;
    EXPECT_EQ(budget.in_use(), r.in_use) << r.fn << " at " << r.limit;
    EXPECT_EQ(log.take(), r.warnings) << r.fn << " at " << r.limit;
  }
}

// The menu alone: pointer positions and button presses by pump.
TEST(DemoPlayer, MenuPagesAndChoices) {
  struct Input {
    int32_t x, y;
    bool left, right;
  };
  struct Case {
    const char* what;
    std::vector<Input> frames;  // one per pump; the last repeats
    const char* result;
    int hover_sounds;
    int clicks;
  };
  const Case cases[] = {
      {"upper item", {{300, 100, true, false}, {300, 100, false, false}}, "Int(1)", 0, 1},
      {"lower item opens page 1, its left side answers 2",
       {{300, 450, false, false},
        {300, 450, true, false},
        {300, 450, false, false},
        {100, 450, true, false},
        {100, 450, false, false}},
       "Int(2)",
       2,
       2},
      {"page 1's right side returns to page 0",
       {{300, 450, true, false},
        {300, 450, false, false},
        {400, 450, true, false},
        {400, 450, false, false},
        {400, 100, true, false},
        {400, 100, false, false}},
       "Int(1)",
       2,
       3},
      {"the right button returns to page 0",
       {{300, 450, true, false},
        {300, 450, false, false},
        {100, 100, false, true},
        {100, 100, false, false},
        {100, 100, true, false},
        {100, 100, false, false}},
       "Int(1)",
       2,
       2},
  };
  for (const Case& c : cases) {
    DemoFixture f(demo_archive(24));
    ASSERT_EQ(f.call("Init"), "Int(1)");
    f.host.script = [&](int pump, hll::HllState& s) {
      const Input& in = c.frames[std::min<std::size_t>(pump, c.frames.size() - 1)];
      s.input.pointer_x = in.x;
      s.input.pointer_y = in.y;
      s.input.keys[1] = in.left;
      s.input.keys[2] = in.right;
    };
    EXPECT_EQ(f.call("Run2"), c.result) << c.what;
    EXPECT_EQ(f.host.pumps, static_cast<int>(c.frames.size())) << c.what;
    EXPECT_EQ(f.opened(451), c.hover_sounds) << c.what;
    EXPECT_EQ(f.opened(454), c.clicks) << c.what;
    EXPECT_EQ(f.opened_music(1), 0) << c.what << ": the menu alone plays no music";
  }
}

// What the menu draws: page 0's items change with the hover; page 1 turns
// the frame grey under its own pictures.
TEST(DemoPlayer, MenuDrawsItsPages) {
  DemoFixture f(demo_archive(24));
  ASSERT_EQ(f.call("Init"), "Int(1)");
  std::vector<uint32_t> upper, lower, page1_left;
  bool grey = true;
  f.host.script = [&](int pump, hll::HllState& s) {
    // What the frame before this pump drew.
    if (pump == 1 || pump == 2) {
      upper.push_back(pixel(s, 320, 400));  // upper item: bottom at 412, 100 x 20, centred
      lower.push_back(pixel(s, 320, 460));  // lower item: bottom at 473
    }
    if (pump == 6) {
      page1_left.push_back(pixel(s, 230, 470));  // left item at x 223, bottom at the screen's
      page1_left.push_back(pixel(s, 10, 400));   // menu picture at x 0
      const uint32_t p = pixel(s, 10, 10);
      grey = (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF);
    }
    s.input.pointer_x = 100;
    s.input.pointer_y = pump == 0 ? 100 : 450;
    s.input.keys[1] = pump == 3 || pump == 6;
  };
  EXPECT_EQ(f.call("Run2"), "Int(2)");
  EXPECT_EQ(upper, (std::vector<uint32_t>{colour_of(21), colour_of(20)}));
  EXPECT_EQ(lower, (std::vector<uint32_t>{colour_of(22), colour_of(23)}));
  EXPECT_EQ(page1_left, (std::vector<uint32_t>{colour_of(18), colour_of(17)}));
  EXPECT_TRUE(grey) << "page 1 shows the frame in grey";
}

// The pumps the steps before `step` take when every pump moves the clock
// `pump_ms` on: one per started `pump_ms` of a step's length.
int pumps_before_step(int step, int pump_ms = 500) {
  static constexpr int kMs[] = {1500, 1000, 1500, 3000, 3000, 3000, 3000, 3000, 4000, 1000, 3000,
                                3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 4000, 1000,
                                3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 4000, 1000,
                                3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000};
  int pumps = 0;
  for (int k = 0; k < step; ++k) pumps += (kMs[k] + pump_ms - 1) / pump_ms;
  return pumps;
}

// A left button pressed and released during step 5 ends the sequence: no
// finale, the music stops, the menu follows. The screen showed picture 0
// after the first step.
TEST(DemoPlayer, ReleasedButtonSkipsToTheMenu) {
  DemoFixture f(demo_archive(24), 160, 120);
  ASSERT_EQ(f.call("Init"), "Int(1)");
  const int press = pumps_before_step(5) + 1;
  std::optional<bool> music_during;
  uint32_t after_first_step = 0;
  int menu_from = -1;
  f.host.script = [&](int pump, hll::HllState& s) {
    if (pump == pumps_before_step(1)) after_first_step = pixel(s, 40, 40);
    if (pump == 2) music_during = any_music(s.audio);
    s.input.keys[1] = pump == press;
    if (pump == press + 1) menu_from = pump + 1;
    // In the menu: click the upper item.
    if (menu_from >= 0 && pump >= menu_from) {
      s.input.pointer_y = 100;
      s.input.keys[1] = pump == menu_from + 1;
    }
  };
  const uint32_t start = f.host.clock_ms;
  EXPECT_EQ(f.call("Run"), "Int(1)");
  EXPECT_EQ(after_first_step, colour_of(0));
  EXPECT_EQ(music_during, true);
  EXPECT_EQ(f.opened_music(1), 1) << "music number 1 was prepared";
  EXPECT_FALSE(any_music(f.media->audio())) << "the music stopped";
  EXPECT_LT(f.host.clock_ms - start, 30000u) << "no finale";
  EXPECT_FALSE(f.s().gfx->transition.active);
}

// Without input the whole sequence and the 15-second finale run before the
// menu; the finale starts from black.
TEST(DemoPlayer, WholeSequenceThenFinaleThenMenu) {
  DemoFixture f(demo_archive(24), 160, 120);
  ASSERT_EQ(f.call("Init"), "Int(1)");
  // Long pumps keep the frames few: 2.5 s each.
  f.host.pump_ms = 2500;
  const int finale = pumps_before_step(43, 2500);
  std::vector<uint32_t> finale_pixels;
  int menu_from = -1;
  f.host.script = [&](int pump, hll::HllState& s) {
    if (pump >= finale && pump < finale + 3) finale_pixels.push_back(pixel(s, 5, 5));
    if (menu_from < 0 && pump >= finale + 15000 / 2500) menu_from = pump;
    if (menu_from >= 0) {
      s.input.pointer_y = 100;
      s.input.keys[1] = pump == menu_from + 1;
    }
  };
  const uint32_t start = f.host.clock_ms;
  EXPECT_EQ(f.call("Run"), "Int(1)");
  EXPECT_GE(f.host.clock_ms - start, 110500u + 15000u);
  // The finale rises from black: its frames at 0 s and 2.5 s are multiplied by
  // grey 0 and 127 (the background, colour 14, at full strength), the one at
  // 5 s is not multiplied.
  ASSERT_EQ(finale_pixels.size(), 3u);
  const uint32_t green = (colour_of(14) >> 8) & 0xFF;
  EXPECT_EQ(finale_pixels[0] & 0xFFFFFFu, 0u);
  EXPECT_EQ((finale_pixels[1] >> 8) & 0xFF, (green * 127 + 127) / 255);
  EXPECT_EQ((finale_pixels[2] >> 8) & 0xFF, green);
}

// An Init that cannot open the archive keeps the demo loaded before; a new
// build of the family starts with none. Each menu frame reads the pointer
// once and asks the host for the buttons not down in the key table.
TEST(DemoPlayer, FailedOpenKeepsTheDemoAndMenuFramesAskTheHost) {
  DemoFixture f(demo_archive(24));
  ASSERT_EQ(f.call("Init"), "Int(1)");
  std::filesystem::remove(f.dir.path() / "FQDEMO.ALK");
  {
    LogCapture log;
    EXPECT_EQ(f.call("Init"), "Int(0)");
    EXPECT_EQ(log.leveled_lines(),
              std::vector<std::string>{"1 [HLL:FENDRYDemo] WARNING: " + (f.dir.path() / "fqDemo.alk").string() +
                                       ": failed to open .alk"});
  }
  f.host.script = [&](int pump, hll::HllState& s) {
    s.input.pointer_y = 100;
    s.input.keys[1] = pump == 1;
  };
  EXPECT_EQ(f.call("Run2"), "Int(1)");
  EXPECT_EQ(f.host.pumps, 3);
  EXPECT_EQ(f.s().input.update_counter, 3u);
  EXPECT_EQ(f.host.asked, (std::vector<int32_t>{1, 2, 2, 1, 2}));
  EXPECT_EQ(f.host.sleeps, (std::vector<int32_t>{16, 16})) << "the choosing frame ends the menu before its sleep";

  auto again = libs::media_lib::register_media_libraries(f.media->state);
  vm::HllContext ctx{*f.media->machine, f.host};
  std::vector<HllValue> none;
  EXPECT_EQ(show((*testing_support::library_named(again, "FENDRYDemo").functions.at("Run2"))(ctx, none)), "Int(0)");
  EXPECT_EQ(f.host.pumps, 3);
}

// Enter, Space and the right button skip as the left one does, whether the
// key table or the host reports them; the skip asks 1, 2, 13, 32 in turn.
// The music channel the demo takes is a free one: another's is left alone.
TEST(DemoPlayer, EachSkipKeyEndsTheSequence) {
  for (int32_t key : {13, 32, 2, -32}) {
    DemoFixture f(demo_archive(24), 160, 120);
    ASSERT_EQ(f.call("Init"), "Int(1)");
    ASSERT_EQ(show(f.media->call("DaskelSoundEngine", "Music_Prepare", {cell::Int{0}, cell::Int{1}})), "Int(1)");
    ASSERT_EQ(show(f.media->call("DaskelSoundEngine", "Music_Play", {cell::Int{0}})), "Int(1)");
    uint32_t menu_at = 0;
    std::vector<int32_t> first_frame_asked;
    f.host.script = [&](int pump, hll::HllState& s) {
      if (pump == 1) first_frame_asked = f.host.asked;
      // Down in the middle frame of the first step, up in its last.
      if (key < 0)
        f.host.host_down = pump == 1 ? std::set<int32_t>{-key} : std::set<int32_t>{};
      else
        s.input.keys[key] = pump == 1;
      if (s.input.update_counter >= 1 && !menu_at) menu_at = f.host.clock_ms;
      click_upper_item_in_menu(s);
    };
    const uint32_t start = f.host.clock_ms;
    EXPECT_EQ(f.call("Run"), "Int(1)") << key;
    EXPECT_EQ(first_frame_asked, (std::vector<int32_t>{1, 2, 13, 32})) << key;
    EXPECT_LT(menu_at - start, 3000u) << key;
    EXPECT_TRUE(audio::music_is_playing(f.media->audio(), 0)) << key;
  }
}

// The sequence's frames are paced to 16 ms of its clock: a pump that takes
// 5 ms sleeps 11, a pump slower than a frame does not sleep; the menu sleeps
// 16 a frame whatever the pump takes.
TEST(DemoPlayer, FramesArePacedToSixteenMilliseconds) {
  const std::pair<uint32_t, std::vector<int32_t>> cases[] = {
      {0, {16, 16, 16, 16}},
      {5, {11, 11, 16, 16}},
      {500, {16, 16}},
  };
  for (const auto& [pump_ms, sleeps] : cases) {
    DemoFixture f(demo_archive(24), 160, 120);
    f.host.pump_ms = pump_ms;
    ASSERT_EQ(f.call("Init"), "Int(1)");
    f.host.script = [&](int pump, hll::HllState& s) {
      s.input.keys[13] = pump == 1;
      click_upper_item_in_menu(s);
    };
    EXPECT_EQ(f.call("Run"), "Int(1)") << pump_ms;
    EXPECT_EQ(f.host.sleeps, sleeps) << pump_ms;
    EXPECT_EQ(f.host.locked_waits, 0) << pump_ms;
    EXPECT_EQ(f.host.unlocked_questions, 0) << pump_ms;
  }
}

// The right button does nothing on page 0; on page 1 a click while hovering
// on the right returns to page 0.
TEST(DemoPlayer, RightButtonOnPageZeroAndHoverOnPageOne) {
  DemoFixture f(demo_archive(24));
  ASSERT_EQ(f.call("Init"), "Int(1)");
  struct In {
    int32_t x, y;
    bool left, right;
  };
  const std::vector<In> frames = {{100, 100, false, true},  {100, 100, false, false}, {100, 450, true, false},
                                  {100, 450, false, false}, {400, 450, false, false}, {400, 450, true, false},
                                  {400, 450, false, false}, {100, 450, false, false}, {100, 450, true, false},
                                  {100, 450, false, false}, {100, 450, true, false},  {100, 450, false, false}};
  f.host.script = [&](int pump, hll::HllState& s) {
    const In& in = frames[std::min<std::size_t>(pump, frames.size() - 1)];
    s.input.pointer_x = in.x;
    s.input.pointer_y = in.y;
    s.input.keys[1] = in.left;
    s.input.keys[2] = in.right;
  };
  EXPECT_EQ(f.call("Run2"), "Int(2)");
  EXPECT_EQ(f.host.pumps, 12);
}

}  // namespace demo_test
}  // namespace media_lib_test
