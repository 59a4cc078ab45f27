// The ADV scene keeper: finding the screen struct, keeping and giving back
// scenes, the cap on kept scenes, and the saved history's words and refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "hll/adv_scene.h"
#include "hll/state.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace adv_scene_test {

using script::AinDataType;
using hll::AdvSceneKeeper;
using testing_support::error_text;

namespace {

constexpr std::string_view kScreen = "画面保管_t";

std::string name_in(core::TextEncoding enc) {
  const auto b = core::encoding::encode(kScreen, enc);
  return std::string(b.begin(), b.end());
}

// Struct 0 "Other" {int x}; struct 1 the screen struct {int n; string s;
// array<int> a} under its name in `enc` (or without it).
script::Ain image(std::optional<core::TextEncoding> enc) {
  testing_support::AinBuilder b(14);
  b.structure("Other").member("x", AinDataType::Int);
  const std::string name = enc ? name_in(*enc) : std::string("Screen");
  b.structure(name)
      .member("n", AinDataType::Int)
      .member("s", AinDataType::String)
      .member("a", testing_support::type(AinDataType::ArrayInt, -1, 1));
  b.function("main").emit("RETURN");
  script::Ain ain = *b.finish();
  // A loaded image has its name maps built; the builder leaves that to us.
  ain.rebuild_struct_index();
  return ain;
}

struct Fixture {
  script::Ain ain;
  vm::Heap heap{nullptr};
  AdvSceneKeeper keeper;

  // The struct names written in `enc`; the game runs in `game` (by default
  // the same encoding).
  explicit Fixture(std::optional<core::TextEncoding> enc = core::TextEncoding::ShiftJis,
                   std::optional<core::TextEncoding> game = std::nullopt)
      : ain(image(enc)) {
    ain.text_encoding = game.value_or(enc.value_or(core::TextEncoding::ShiftJis));
    heap.set_ain(&ain);
    vm::heap::install_global_page(heap, 0);
  }
  int32_t ints(std::vector<int32_t> v) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(v);
    return vm::heap::alloc_page(heap, std::move(p));
  }
  int32_t screen(int32_t n, const char* s, std::vector<int32_t> a) {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 1, 3));
    p->values = {n, vm::heap::alloc_string(heap, core::VexlonString::from_raw(s)), ints(std::move(a))};
    return vm::heap::alloc_page(heap, std::move(p));
  }
  int32_t other(int32_t x) {
    auto p = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 1));
    p->values = {x};
    return vm::heap::alloc_page(heap, std::move(p));
  }
  // (n, s, a) of the screen struct in a slot.
  std::tuple<int32_t, std::string, std::vector<int32_t>> read(int32_t slot) {
    const vm::Page* p = heap.live_page(slot);
    if (!p || p->index != 1) return {-999, "<not a screen>", {}};
    auto s = vm::heap::string_at(heap, p->values[1]);
    const vm::Page* a = heap.live_page(p->values[2]);
    return {p->values[0], s ? std::string((*s)->view()) : "<no string>", a ? a->values : std::vector<int32_t>{}};
  }
  std::size_t live() const {
    std::size_t n = 0;
    for (const auto& s : heap.slots()) n += s.live() ? 1 : 0;
    return n;
  }
};

std::vector<int32_t> scn(std::vector<int32_t> body) {
  std::vector<int32_t> w = {'S', 'C', 'N', 0};
  w.insert(w.end(), body.begin(), body.end());
  return w;
}

std::vector<int32_t> scs(std::vector<int32_t> rest) {
  std::vector<int32_t> w = {'S', 'C', 'S', 0};
  w.insert(w.end(), rest.begin(), rest.end());
  return w;
}

TEST(AdvSceneKeeperTest, FindsTheScreenStructInShiftJisOrTheGameEncoding) {
  using enum core::TextEncoding;
  struct Row {
    const char* what;
    core::TextEncoding names, game;
  };
  const Row rows[] = {
      {"a Shift-JIS game", ShiftJis, ShiftJis},
      {"a UTF-8 image in a UTF-8 game", Utf8, Utf8},
      // Games run in another encoding still carry the Japanese names their
      // images were compiled with.
      {"Shift-JIS names in a GBK game", ShiftJis, Gbk},
      {"Shift-JIS names in a UTF-8 game", ShiftJis, Utf8},
      {"Shift-JIS names in a CP949 game", ShiftJis, Cp949},
      {"GBK names in a GBK game", Gbk, Gbk},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(r.names, r.game);
    EXPECT_EQ(f.keeper.resolve_struct(f.ain).value_or(-1), 1);
    // Found once and kept, even if the image no longer has it under that name.
    f.ain.structs[1].name = core::VexlonString::from_raw("renamed");
    f.ain.rebuild_struct_index();
    EXPECT_EQ(f.keeper.resolve_struct(f.ain).value_or(-1), 1);
  }
  Fixture missing(std::nullopt);
  const int32_t slot = missing.screen(1, "", {});
  const std::string text = "VM error: Missing definition for struct 画面保管_t";
  EXPECT_EQ(error_text(missing.keeper.resolve_struct(missing.ain)), text);
  EXPECT_EQ(error_text(missing.keeper.add_scene(missing.ain, missing.heap, slot)), text);
  EXPECT_EQ(error_text(missing.keeper.get_scene(missing.ain, missing.heap, 0, slot)), text);
  // Adding checks the struct before the slot; loading and saving need no struct.
  EXPECT_EQ(error_text(missing.keeper.add_scene(missing.ain, missing.heap, 9999)), text);
  EXPECT_TRUE(missing.keeper.load(scs({0, 1, 2, 7, 8})));
  EXPECT_EQ(missing.keeper.count(), 1);
  EXPECT_TRUE(missing.keeper.save(missing.heap, missing.ints({})));
}

TEST(AdvSceneKeeperTest, KeepsACopyAndGivesItBack) {
  Fixture f;
  const int32_t slot = f.screen(7, "ab", {3, -4});
  ASSERT_TRUE(f.keeper.add_scene(f.ain, f.heap, slot).value_or(false));
  ASSERT_EQ(f.keeper.count(), 1);
  EXPECT_EQ(f.keeper.scenes[0], scn({7, 'a', 'b', 0, 2, 3, -4}));

  // The kept copy does not follow later changes to the script's struct.
  f.heap.live_page(slot)->values[0] = 99;
  const int32_t dest = f.other(5);
  ASSERT_TRUE(f.keeper.get_scene(f.ain, f.heap, 0, dest).value_or(false));
  EXPECT_EQ(f.read(dest), std::make_tuple(7, std::string("ab"), std::vector<int32_t>{3, -4}));
  EXPECT_EQ(std::get<0>(f.read(slot)), 99);
  // Filling the same struct again releases what it held: nothing is left over.
  const std::size_t filled = f.live();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.keeper.get_scene(f.ain, f.heap, 0, dest).value_or(false));
  EXPECT_EQ(f.live(), filled);
  EXPECT_EQ(f.read(dest), std::make_tuple(7, std::string("ab"), std::vector<int32_t>{3, -4}));

  // A negative destination reports success and leaves the heap as it was.
  const std::size_t before = f.live();
  EXPECT_TRUE(f.keeper.get_scene(f.ain, f.heap, 0, -1).value_or(false));
  EXPECT_EQ(f.live(), before);
}

TEST(AdvSceneKeeperTest, RefusesSlotsThatAreNotTheScreenStruct) {
  Fixture f;
  const int32_t other = f.other(1);
  const int32_t array = f.ints({1});
  const int32_t text = vm::heap::alloc_string(f.heap, core::VexlonString::from_raw("x"));
  const int32_t freed = f.other(2);
  vm::heap::unref(f.heap, freed);
  struct Case {
    int32_t slot;
    std::string error;  // "" for a plain false
  };
  const std::vector<Case> cases = {
      {other, ""},
      {array, ""},
      {-1, "invalid page index: -1"},
      {text, fmt::format("invalid page index: {}", text)},
      {freed, fmt::format("invalid page index: {}", freed)},
      {100000, "invalid page index: 100000"},
  };
  for (const auto& c : cases) {
    auto r = f.keeper.add_scene(f.ain, f.heap, c.slot);
    EXPECT_EQ(error_text(r), c.error) << c.slot;
    if (r) {
      EXPECT_FALSE(*r) << c.slot;
    }
    EXPECT_EQ(f.keeper.count(), 0) << c.slot;
  }
}

TEST(AdvSceneKeeperTest, GetSceneRefusals) {
  Fixture f;
  ASSERT_TRUE(f.keeper.add_scene(f.ain, f.heap, f.screen(1, "x", {})).value_or(false));
  f.keeper.scenes.push_back(scn({1, 'x'}));              // runs out inside the string
  f.keeper.scenes.push_back({'S', 'C', 'X', 0, 1, 0, 0});  // another tag
  f.keeper.scenes.push_back(scn({1, 0, 5, 1}));          // array count beyond the words
  const int32_t dest = f.other(3);
  struct Case {
    int32_t index;
    int32_t dest;
    std::string error;
  };
  const int32_t text = vm::heap::alloc_string(f.heap, core::VexlonString::from_raw("t"));
  const std::vector<Case> cases = {
      {-1, dest, ""},
      {4, dest, ""},
      {1, dest, ""},
      {2, dest, ""},
      {0, 100000, "invalid page index: 100000"},
      {0, text, fmt::format("invalid page index: {}", text)},
  };
  for (const auto& c : cases) {
    const std::size_t before = f.live();
    auto r = f.keeper.get_scene(f.ain, f.heap, c.index, c.dest);
    EXPECT_EQ(error_text(r), c.error) << c.index;
    if (r) {
      EXPECT_FALSE(*r) << c.index;
    }
    // Nothing half-built is left behind, and the destination is untouched.
    EXPECT_EQ(f.live(), before) << c.index;
    EXPECT_EQ(f.heap.live_page(dest)->values, std::vector<int32_t>{3}) << c.index;
  }
  // A record the struct reader refuses passes the reader's error on.
  EXPECT_EQ(error_text(f.keeper.get_scene(f.ain, f.heap, 3, dest)),
            "VM error: iarray: array of 5 values in a record of 1 words");
}

TEST(AdvSceneKeeperTest, KeepsAtMostTheNewest499) {
  Fixture f;
  for (int32_t i = 0; i < 500; ++i) {
    const int32_t slot = f.screen(i, "", {});
    ASSERT_TRUE(f.keeper.add_scene(f.ain, f.heap, slot).value_or(false));
  }
  ASSERT_EQ(f.keeper.count(), 499);
  const int32_t dest = f.other(0);
  ASSERT_TRUE(f.keeper.get_scene(f.ain, f.heap, 0, dest).value_or(false));
  EXPECT_EQ(std::get<0>(f.read(dest)), 1);
  ASSERT_TRUE(f.keeper.get_scene(f.ain, f.heap, 498, dest).value_or(false));
  EXPECT_EQ(std::get<0>(f.read(dest)), 499);
  EXPECT_EQ(f.keeper.pop_oldest(), scn({1, 0, 0}));
  EXPECT_EQ(f.keeper.count(), 498);
}

TEST(AdvSceneKeeperTest, SavesTheHistoryIntoAScriptArray) {
  Fixture f;
  ASSERT_TRUE(f.keeper.add_scene(f.ain, f.heap, f.screen(2, "q", {8})).value_or(false));
  ASSERT_TRUE(f.keeper.add_scene(f.ain, f.heap, f.screen(3, "", {})).value_or(false));
  const auto first = scn({2, 'q', 0, 1, 8});
  const auto second = scn({3, 0, 0});
  std::vector<int32_t> expected = scs({0, 2, static_cast<int32_t>(first.size())});
  expected.insert(expected.end(), first.begin(), first.end());
  expected.push_back(static_cast<int32_t>(second.size()));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(f.keeper.record(), expected);

  const int32_t target = f.ints({42});
  EXPECT_TRUE(f.keeper.save(f.heap, target));
  EXPECT_EQ(f.heap.live_page(target)->values, expected);

  AdvSceneKeeper again;
  ASSERT_TRUE(again.load(expected));
  EXPECT_EQ(again.scenes, f.keeper.scenes);

  // Saving an empty keeper gives the bare header.
  f.keeper.clear();
  EXPECT_EQ(f.keeper.record(), scs({0, 0}));
}

TEST(AdvSceneKeeperTest, LoadAcceptsAndRefuses) {
  const std::vector<int32_t> one = scn({4, 0, 0});
  // A refused record (kept -1) leaves the two scenes the keeper held.
  struct Case {
    std::string name;
    std::vector<int32_t> words;
    bool ok;
    int32_t kept;
  };
  std::vector<Case> cases = {
      {"tag only", scs({}), true, 0},
      {"tag without its zero", {'S', 'C', 'S'}, true, 0},
      {"ends after the version", scs({0}), true, 0},
      {"no scenes", scs({0, 0}), true, 0},
      {"negative count", scs({0, -3}), true, 0},
      {"two scenes", scs({0, 2, 3, 1, 2, 3, 0}), true, 2},
      {"negative scene length", scs({0, 1, -5}), true, 1},
      {"another tag", {'S', 'C', 'N', 0, 0, 0}, false, -1},
      {"short tag", {'S', 'C'}, false, -1},
      {"empty", {}, false, -1},
      {"version 1", scs({1, 0}), false, -1},
      {"count over the cap", scs({0, 10001}), false, -1},
      {"count at the cap with no scenes", scs({0, 10000}), false, -1},
      {"fewer scenes than counted", scs({0, 3, 1, 7, 1, 8}), false, -1},
      {"scene longer than the record", scs({0, 1, 9, 1, 2}), false, -1},
      {"count word missing", scs({0, 2, 0}), false, -1},
  };
  // A history of three scenes cut anywhere after its count word is refused.
  const std::vector<int32_t> three = scs({0, 3, 2, 5, 6, 0, 3, 7, 8, 9});
  for (std::size_t n = 6; n < three.size(); ++n)
    cases.push_back({"cut to " + std::to_string(n) + " words", {three.begin(), three.begin() + n}, false, -1});
  cases.push_back({"three scenes whole", three, true, 3});
  for (const auto& c : cases) {
    AdvSceneKeeper k;
    k.scenes = {one, scn({5})};
    const std::vector<int32_t> before = k.record();
    EXPECT_EQ(k.load(c.words), c.ok) << c.name;
    if (c.kept < 0)
      EXPECT_EQ(k.record(), before) << c.name;
    else
      EXPECT_EQ(k.count(), c.kept) << c.name;
  }
  AdvSceneKeeper k;
  k.scenes = {one};
  ASSERT_TRUE(k.load(three));
  EXPECT_EQ(k.record(), three);
}

TEST(AdvSceneKeeperTest, LoadingALongHistoryKeepsItsNewest499) {
  std::vector<int32_t> w = scs({0, 600});
  for (int32_t i = 0; i < 600; ++i) w.insert(w.end(), {2, i, -i});
  AdvSceneKeeper k;
  ASSERT_TRUE(k.load(w));
  ASSERT_EQ(k.count(), 499);
  EXPECT_EQ(k.scenes.front(), (std::vector<int32_t>{101, -101}));
  EXPECT_EQ(k.scenes.back(), (std::vector<int32_t>{599, -599}));
}

// A loaded history counts in its budget what it holds, whoever loads it.
TEST(AdvSceneKeeperTest, ALoadedHistoryCountsWhatItHolds) {
  const auto budget = core::TableBudget::create();
  AdvSceneKeeper k(budget);
  const std::vector<int32_t> three = scs({0, 3, 2, 5, 6, 0, 3, 7, 8, 9});
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(k.load(three));
    EXPECT_GT(k.bytes(), 0u) << round;
    EXPECT_EQ(budget->in_use(), k.bytes()) << round;
  }
  k.clear();
  EXPECT_EQ(budget->in_use(), k.bytes());
}

TEST(AdvSceneKeeperTest, LivesInTheSharedState) {
  auto handle = testing_support::headless_shared(640, 480);
  handle->with([](hll::HllState& s) { s.adv_scenes.scenes.push_back(scn({})); });
  EXPECT_EQ(handle->with([](hll::HllState& s) { return s.adv_scenes.count(); }), 1);
}

}  // namespace

}  // namespace adv_scene_test
