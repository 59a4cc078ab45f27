// The input entry points: range checks, the records they queue and the cap
// of the queue. No engine runs, so everything stays queued.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

#include "plugin/android_plugin.h"

#include "testing/headless_state.h"
#include "tests/gfx/font_util.h"
#include "tests/plugin/plugin_fixture.h"

namespace input_test {

namespace {

using engine::InputKind;
using plugin_test::Folders;

// A plain copy of one queued input record, comparable as a whole. What `code` and `x` mean depends
// on the kind: for a pad axis `code` is the axis and `x` its value, while for the wheel `code` is
// the amount turned.
struct Queued {
  InputKind kind;
  int32_t code;
  int32_t x;
  int32_t y;
  bool pressed;
  std::string text;
  bool operator==(const Queued&) const = default;
};

// Reads the flag through the status record, the way a host sees it, instead of from the runtime's
// state.
uint32_t status_allow_unread(RuntimeHandle* h) {
  CStatusRecord r;
  pdvexlon_get_status(h, &r);
  return r.allow_unread_skip;
}

// Copies and clears under one hold of the lock, so no record can arrive in between and be lost.
// Clearing also stops the texts from counting towards the cap on waiting text, which the text test
// relies on.
std::vector<Queued> drain(RuntimeHandle* h) {
  std::lock_guard guard(h->runtime->lock);
  std::vector<Queued> out;
  for (const auto& e : h->runtime->state.input_queue) out.push_back({e.kind, e.code, e.x, e.y, e.pressed, e.text});
  h->runtime->state.clear_input();
  return out;
}

std::size_t queued(RuntimeHandle* h) {
  std::lock_guard guard(h->runtime->lock);
  return h->runtime->state.input_queue.size();
}

TEST(Input, EachEntryPointQueuesItsRecordOrNothing) {
  Folders f;
  auto handle = f.create();
  RuntimeHandle* h = handle.get();
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<Queued> queued;
  };
  // Host buttons 0, 1 and 2 become codes 1, 4 and 2, and any nonzero pressed value counts as down.
  // The limits are tested from both sides: key 255 passes and 256 does not, pad button 31 passes
  // and 32 does not. Empty text queues nothing, but an empty composition does queue a record,
  // because it tells the engine that composing has ended.
  const Case cases[] = {
      {"pointer", [&] { pdvexlon_pointer_move(h, -3, 9); }, {{InputKind::PointerMove, 0, -3, 9, false, ""}}},
      {"left button", [&] { pdvexlon_mouse_button(h, 0, 5, 1, 2); }, {{InputKind::MouseButton, 1, 1, 2, true, ""}}},
      {"middle button is key 4",
       [&] { pdvexlon_mouse_button(h, 1, 0, 1, 2); },
       {{InputKind::MouseButton, 4, 1, 2, false, ""}}},
      {"right button is key 2",
       [&] { pdvexlon_mouse_button(h, 2, 1, 0, 0); },
       {{InputKind::MouseButton, 2, 0, 0, true, ""}}},
      {"button 3", [&] { pdvexlon_mouse_button(h, 3, 1, 0, 0); }, {}},
      {"key 255", [&] { EXPECT_EQ(pdvexlon_key(h, 255, 1), 0); }, {{InputKind::Key, 255, 0, 0, true, ""}}},
      {"key 0", [&] { EXPECT_EQ(pdvexlon_key(h, 0, 1), -1); }, {}},
      {"key 256", [&] { EXPECT_EQ(pdvexlon_key(h, 256, 1), -1); }, {}},
      {"wheel", [&] { pdvexlon_wheel(h, -120); }, {{InputKind::Wheel, -120, 0, 0, false, ""}}},
      {"wheel 0", [&] { pdvexlon_wheel(h, 0); }, {}},
      {"pad button 31", [&] { pdvexlon_pad_button(h, 31, 1); }, {{InputKind::PadButton, 31, 0, 0, true, ""}}},
      {"pad button 32", [&] { pdvexlon_pad_button(h, 32, 1); }, {}},
      {"pad axis value kept", [&] { pdvexlon_pad_axis(h, 5, 40000); }, {{InputKind::PadAxis, 5, 40000, 0, false, ""}}},
      {"pad axis 6", [&] { pdvexlon_pad_axis(h, 6, 1); }, {}},
      {"back", [&] { pdvexlon_back(h); }, {{InputKind::Back, 0, 0, 0, false, ""}}},
      {"text", [&] { pdvexlon_text_input(h, "\xe3\x81\x82"); }, {{InputKind::Text, 0, 0, 0, false, "\xe3\x81\x82"}}},
      {"empty text", [&] { pdvexlon_text_input(h, ""); }, {}},
      {"text of invalid UTF-8", [&] { pdvexlon_text_input(h, "\xc3"); }, {}},
      {"composing", [&] { pdvexlon_text_editing(h, "ab"); }, {{InputKind::TextEditing, 0, 0, 0, false, "ab"}}},
      {"composing ends with NULL",
       [&] { pdvexlon_text_editing(h, nullptr); },
       {{InputKind::TextEditing, 0, 0, 0, false, ""}}},
      {"composing of invalid UTF-8 ends it",
       [&] { pdvexlon_text_editing(h, "\xff"); },
       {{InputKind::TextEditing, 0, 0, 0, false, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    // Draining after every call leaves the queue empty for the next case, so a stray record is
    // reported under the case that made it.
    EXPECT_EQ(drain(h), c.queued);
  }
  // Invalid text input sets no error anywhere.
  EXPECT_STREQ(pdvexlon_last_error(h), "");
  // Both slots are checked, the handle's and the thread's, since an error could be reported to
  // either.
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
}

TEST(Input, TheQueueKeepsTheFirst4096InOrder) {
  Folders f;
  auto handle = f.create();
  // Sends x from 0 to 4096, one more than fits. When the queue is full the newest record is
  // dropped, so the move with x 4096 is missing and x 0 is still at the front.
  for (int32_t i = 0; i < 4097; ++i) pdvexlon_pointer_move(handle.get(), i, 0);
  const auto queued = drain(handle.get());
  ASSERT_EQ(queued.size(), 4096u);
  // Stops at the first record out of place instead of reporting thousands of them.
  for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(queued[static_cast<std::size_t>(i)].x, i);
}

// One text holds at most 64 KiB and all waiting texts at most 16 MiB, so a
// host that queues huge texts ahead of a stalled game keeps its memory; the
// set-setting slot answers -1 for a composition it refuses.
TEST(Input, TextsAreCappedOneByOneAndInAll) {
  constexpr std::size_t kOne = engine::RuntimeState::kMaxInputTextBytes;
  constexpr std::size_t kAll = engine::RuntimeState::kMaxQueuedTextBytes;
  // Pins the limits to the figures used in the case names and in the sums below: 16 MiB divided by
  // 64 KiB is 256 full texts.
  static_assert(kOne == 65536 && kAll == 16u << 20);
  Folders f;
  PluginCreateParams params{};
  params.game_root = f.game.c_str();
  params.save_root = f.save.c_str();
  params.cache_root = f.cache.c_str();
  const PluginTable* table = pd_android_engine_plugin_v1();
  // Created through the plugin table because the `set_setting` and `text_input` slots take a
  // plugin handle, not a runtime handle.
  PluginHandle* plugin = table->create(&params, nullptr);
  ASSERT_NE(plugin, nullptr) << pdvexlon_last_error(nullptr);
  // Frees the plugin even when an assertion returns early. It is declared after the folders, so it
  // runs before they are destroyed.
  struct Freer {
    const PluginTable* t;
    PluginHandle* p;
    ~Freer() { t->free(p); }
  } freer{table, plugin};
  // Reads the first field of the plugin handle as the runtime handle, which works only while that
  // field comes first. The pointer is borrowed: `freer` releases the plugin, and nothing here
  // frees `h`.
  RuntimeHandle* h = *reinterpret_cast<RuntimeHandle**>(plugin);

  const std::string at_limit(kOne, 'a');
  const std::string over_limit(kOne + 1, 'b');
  // Three-byte characters, as many as fit.
  const std::string multibyte = [] {
    // 65536 is not a multiple of 3, so 21845 characters fill 65535 bytes and the last byte stays
    // unused.
    std::string s;
    while (s.size() + 3 <= kOne) s += "\xe3\x81\x82";
    return s;
  }();
  struct Case {
    const char* name;
    std::function<void()> call;
    std::size_t queued;
  };
  const Case cases[] = {
      {"text of exactly 64 KiB", [&] { pdvexlon_text_input(h, at_limit.c_str()); }, 1},
      {"text one byte longer", [&] { pdvexlon_text_input(h, over_limit.c_str()); }, 0},
      {"text of whole characters below the limit", [&] { pdvexlon_text_input(h, multibyte.c_str()); }, 1},
      {"composition of exactly 64 KiB", [&] { pdvexlon_text_editing(h, at_limit.c_str()); }, 1},
      {"composition one byte longer", [&] { pdvexlon_text_editing(h, over_limit.c_str()); }, 0},
      {"text slot, one byte longer", [&] { table->text_input(plugin, over_limit.c_str()); }, 0},
      {"setting of exactly 64 KiB", [&] { EXPECT_EQ(table->set_setting(plugin, "text_editing", at_limit.c_str()), 0); },
       1},
      {"setting one byte longer",
       [&] { EXPECT_EQ(table->set_setting(plugin, "text_editing", over_limit.c_str()), -1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const auto got = drain(h);
    ASSERT_EQ(got.size(), c.queued);
    if (c.queued == 1) {
      // An upper bound rather than an exact size, because the text of three-byte characters is one
      // byte shorter than the others.
      EXPECT_LE(got[0].text.size(), kOne);
    }
  }

  // All waiting texts: 256 full ones make 16 MiB exactly; not one byte more
  // of text goes in, though other input still does.
  for (std::size_t i = 0; i < kAll / kOne; ++i) pdvexlon_text_input(h, at_limit.c_str());
  // 256 records are far below the cap of 4096 records, so whatever is refused next is refused for
  // its bytes and not for the number of records.
  ASSERT_EQ(queued(h), kAll / kOne);
  pdvexlon_text_input(h, "x");
  pdvexlon_text_editing(h, "x");
  // The two calls above drop the text without a word; this slot is the one that tells its caller.
  EXPECT_EQ(table->set_setting(plugin, "text_editing", "x"), -1);
  EXPECT_EQ(queued(h), kAll / kOne);
  pdvexlon_text_editing(h, nullptr);  // the empty composition has no bytes
  pdvexlon_key(h, 65, 1);
  // The two extra records are the empty composition and the key, which brings the queue to 258.
  EXPECT_EQ(queued(h), kAll / kOne + 2);
  // The engine takes the queue: its texts stop counting once it has applied
  // them, not before.
  std::deque<engine::InputEvent> taken;
  {
    std::lock_guard guard(h->runtime->lock);
    // Moves the records out of the queue, but their 16 MiB stay charged, so the text sent next is
    // still refused although the queue is empty.
    h->runtime->state.take_input(taken);
  }
  pdvexlon_text_input(h, "x");
  EXPECT_EQ(queued(h), 0u) << "taken but not applied";
  {
    std::lock_guard guard(h->runtime->lock);
    // Holding an empty set says that no taken records are waiting to be applied any more. This
    // releases their bytes, and the same one-byte text is then accepted.
    h->runtime->state.hold_input({});
  }
  pdvexlon_text_input(h, "x");
  EXPECT_EQ(queued(h), 1u);
}

TEST(HostCommands, FlagsVolumeAndMuting) {
  Folders f;
  auto handle = f.create();
  RuntimeHandle* h = handle.get();
  engine::Runtime& rt = *h->runtime;
  // Takes the lock for a single read and lets it go before the next host command is sent.
  auto skip = [&] {
    std::lock_guard guard(rt.lock);
    return rt.state.skip_held;
  };
  // Command 1 toggles on -1, switches on for 9 and off for 0.
  EXPECT_EQ(pdvexlon_host_command(h, 1, -1), 0);
  EXPECT_TRUE(skip());
  EXPECT_EQ(pdvexlon_host_command(h, 1, -1), 0);
  EXPECT_FALSE(skip()) << "two toggles leave it as it was";
  EXPECT_EQ(pdvexlon_host_command(h, 1, 9), 0);
  EXPECT_TRUE(skip());
  EXPECT_EQ(pdvexlon_host_command(h, 1, 0), 0);
  EXPECT_FALSE(skip());

  EXPECT_EQ(pdvexlon_host_command(h, 2, 3), 0);
  {
    std::lock_guard guard(rt.lock);
    EXPECT_TRUE(rt.state.allow_unread_skip);
  }
  // The status reports 1 although the command was given 3, so hosts see a plain flag.
  EXPECT_EQ(status_allow_unread(h), 1u);

  struct Volume {
    int32_t percent;
    float volume;
  };
  // The percentage is held between 0 and 100 and then divided by 100: 150 gives 1.0, -5 gives 0.0
  // and 50 gives 0.5. These values are exact in a float, so they can be compared for equality.
  for (const Volume v : {Volume{150, 1.0f}, Volume{-5, 0.0f}, Volume{50, 0.5f}, Volume{100, 1.0f}}) {
    EXPECT_EQ(pdvexlon_host_command(h, 10, v.percent), 0);
    EXPECT_EQ(rt.output_volume.load(), v.volume) << v.percent;
  }

  // Muted exactly while mute-on-unfocus is on and the focus is lost.
  struct Mute {
    int32_t command;
    int32_t value;
    bool muted;
  };
  // The steps build on each other and their order matters. Command 7 carries the focus and command
  // 8 the mute-on-unfocus setting: losing the focus alone does not mute, switching the setting on
  // then does, regaining the focus ends it, losing it again mutes, and switching the setting off
  // ends it once more.
  for (const Mute m : {Mute{7, 0, false}, Mute{8, 1, true}, Mute{7, 1, false}, Mute{7, 0, true}, Mute{8, 0, false}}) {
    EXPECT_EQ(pdvexlon_host_command(h, m.command, m.value), 0);
    EXPECT_EQ(rt.audio_muted.load(), m.muted) << m.command << " " << m.value;
  }
  // Dropping caches needs no engine.
  EXPECT_EQ(pdvexlon_host_command(h, 0, 0), 0);
}

TEST(HostCommands, DropCachesEmptiesTheStateUnlessItIsPoisoned) {
  Folders f;
  auto handle = f.create();
  engine::Runtime& rt = *handle->runtime;
  // A library state as a run leaves it: one character file kept.
  hll::StateHandle state = testing_support::headless_shared(16, 16);
  const std::vector<uint8_t> chr = {'C', 'H', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Also used after the state has been poisoned, so it relies on `with` still running its callback
  // then.
  const auto kept = [&] { return state->with([](hll::HllState& s) { return s.chr_cache.kept(); }); };
  // An `ASSERT` in this lambda leaves only the lambda, not the test.
  state->with([&](hll::HllState& s) {
    s.chr_cache.init("Portraits", f.game);
    ASSERT_NE(s.chr_cache.keep(1, chr), nullptr);
    // A size of glyphs kept by the screen's fonts and one by the parts
    // engine's.
    ASSERT_TRUE(s.gfx.has_value());
    // The screen and the parts engine each get their own font manager, so the drop has to reach
    // both.
    s.gfx->fonts = font_test::manager();
    s.parts.fonts = font_test::manager();
    (void)gfx::font::face_glyph(s.gfx->fonts.gothic, 'A', 0, false, 16);
    (void)gfx::font::face_glyph(s.parts.fonts.mincho, 'A', 0, false, 16);
    // Proves that the caches hold something first; without this the checks for emptiness below
    // would pass even if the drop did nothing.
    ASSERT_EQ(s.gfx->fonts.gothic.caches->sizes(), std::vector<float>{16});
    ASSERT_EQ(s.parts.fonts.mincho.caches->sizes(), std::vector<float>{16});
  });
  {
    std::lock_guard guard(rt.hll_lock);
    // The runtime now shares this state with the test, so what the command drops can be seen
    // through `state`.
    rt.hll = state;
  }
  EXPECT_EQ(pdvexlon_host_command(handle.get(), 0, 0), 0);
  EXPECT_EQ(kept(), 0u);
  EXPECT_TRUE(state->with([](hll::HllState& s) { return s.parts.fonts.mincho.caches->sizes().empty(); }));
  EXPECT_TRUE(state->with([](hll::HllState& s) { return s.gfx->fonts.gothic.caches->sizes().empty(); }));
  // The loader's folder settings stay.
  EXPECT_EQ(state->with([](hll::HllState& s) { return s.chr_cache.dir; }), "Portraits");

  // A library call that unwinds while it holds the state poisons it; the
  // next drop leaves it alone and still answers 0.
  state->with([&](hll::HllState& s) { s.chr_cache.keep(2, chr); });
  try {
    // The exception has to pass out through `with`, since leaving that call by unwinding is what
    // marks the mutex as poisoned.
    state->with([](hll::HllState&) -> int { throw std::runtime_error("a library call failed"); });
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state->mutex().poisoned());
  EXPECT_EQ(pdvexlon_host_command(handle.get(), 0, 0), 0);
  // The one file left is the one kept under 2 after the first drop. The count would be 0 if the
  // command had touched the poisoned state.
  EXPECT_EQ(kept(), 1u);
}

}  // namespace

}  // namespace input_test
