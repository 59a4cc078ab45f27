// The numbered operations: both numberings, the list lengths each one needs,
// and where the answers go.
#include <gtest/gtest.h>

#include "parts/activity.h"
#include "parts/engine.h"
#include "parts/flat_control.h"
#include "parts/motion.h"
#include "parts/parts_func.h"
#include "parts/text_settings.h"

namespace parts_func_test {

using core::VexlonString;
namespace gui_api = parts::gui_api;

VexlonString s(std::string_view raw) { return VexlonString::from_raw(raw); }

// Answers come back in the same lists the arguments went in, so the lists are owned vectors that a
// call can overwrite. The defaults let a row leave out trailing lists: {{5, 9}} is two ints, no
// floats and no strings.
struct Lists {
  Lists(std::vector<int32_t> i = {}, std::vector<float> f = {}, std::vector<VexlonString> s = {})
      : ints(std::move(i)), floats(std::move(f)), strings(std::move(s)) {}
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<VexlonString> strings;
};

bool call(parts::PartsEngineState& e, int32_t number, bool shifted, Lists& l) {
  return gui_api::parts_func(e, number, shifted, l.ints, l.floats, l.strings, {}, nullptr);
}

// Gives the table a known activity "act": parts "a" and "b" in that order, one end key, and one
// intent of type 2 on "a" leading to "next". The check in here is an EXPECT because an ASSERT
// needs a function returning void.
parts::PartsEngineState engine_with_activity() {
  auto e = parts::new_engine(640, 480);
  parts::ActivityDesc d;
  for (auto name : {"a", "b"}) {
    parts::ActivityPartDesc p;
    p.name = s(name);
    p.kind = parts::StatesDesc{};
    d.parts.push_back(std::move(p));
  }
  d.end_keys = {27};
  d.intents.push_back({s("a"), {s("next")}, 2});
  EXPECT_TRUE(gui_api::build_activity(e, s("act"), std::move(d), nullptr));
  return e;
}

TEST(PartsFunc, TableOfCalls) {
  struct Row {
    const char* what;
    int32_t number;
    bool shifted;
    Lists in;
    bool result;
    Lists out;
  };
  const int32_t first = parts::kFirstSystemPartNumber;
  // A failing row repeats its input as its output, because a refused call must leave the lists
  // alone. A lookup that finds nothing still succeeds and answers 0 or an empty string, as for
  // "zz". The shifted numbering lies three below the index: shifted 7 is index 10, and shifted 164
  // is 167, already past the table.
  const std::vector<Row> rows = {
      {"copy", 3, false, {{5, 9}}, true, {{5, 5}}},
      {"copy needs two ints", 3, false, {{5}}, false, {{5}}},
      {"system controller", 0, false, {{10000}}, true, {{10000}}},
      {"controller past the list", 0, false, {{1}}, false, {{1}}},
      {"controller count", 5, false, {{0}}, true, {{1}}},
      {"no system root", 2, false, {{0}}, true, {{10000}}},
      {"shifted 7 is index 10", 7, true, {{0}, {}, {s("act")}}, true, {{1}, {}, {s("act")}}},
      {"index 10 needs a string", 10, false, {{0}}, false, {{0}}},
      {"part count", 15, false, {{0}, {}, {s("act")}}, true, {{2}, {}, {s("act")}}},
      {"part count unknown", 15, false, {{7}, {}, {s("zz")}}, true, {{0}, {}, {s("zz")}}},
      {"part at 2 of 2", 16, false, {{2, 5, 5}, {}, {s("act"), s("x")}}, true, {{2, 0, 0}, {}, {s("act"), s("")}}},
      {"part at 1", 16, false, {{1, 0, 0}, {}, {s("act"), s("")}}, true, {{1, first + 1, 1}, {}, {s("act"), s("b")}}},
      {"number of b", 19, false, {{0}, {}, {s("act"), s("b")}}, true, {{first + 1}, {}, {s("act"), s("b")}}},
      {"intent type", 29, false, {{0}, {}, {s("act"), s("a")}}, true, {{2}, {}, {s("act"), s("a")}}},
      {"destination", 28, false, {{0}, {}, {s("act"), s("a"), s("")}}, true, {{0}, {}, {s("act"), s("a"), s("next")}}},
      {"end key past the end", 42, false, {{1, 9}, {}, {s("act")}}, true, {{1, 0}, {}, {s("act")}}},
      {"end key", 42, false, {{0, 9}, {}, {s("act")}}, true, {{0, 27}, {}, {s("act")}}},
      {"absolute x needs a float", 43, false, {{first}}, false, {{first}}},
      {"unreachable shifted index 4", 1, true, {{0}}, true, {{0}}},
      {"no such index", 9, false, {{0}}, false, {{0}}},
      {"past the table", 167, false, {{0}}, false, {{0}}},
      {"shifted past the table", 164, true, {{0}}, false, {{0}}},
      {"negative", -1, false, {{0}}, false, {{0}}},
      {"text style of a state without text", 114, false, {std::vector<int32_t>(10, 0), {0, 0}}, false,
       {std::vector<int32_t>(10, 0), {0, 0}}},
  };
  for (const Row& r : rows) {
    // A new engine for each row keeps what one operation changes away from the next row.
    auto e = engine_with_activity();
    // The call writes into its lists, so it works on a copy and the row stays as declared.
    Lists l = r.in;
    EXPECT_EQ(call(e, r.number, r.shifted, l), r.result) << r.what;
    EXPECT_EQ(l.ints, r.out.ints) << r.what;
    EXPECT_EQ(l.floats, r.out.floats) << r.what;
    EXPECT_EQ(l.strings, r.out.strings) << r.what;
  }
}

TEST(PartsFunc, SavedAndBackSceneFlags) {
  auto e = parts::new_engine(640, 480);
  Lists l{{7, 0}};
  ASSERT_TRUE(call(e, 4, true, l));  // index 7 with the shifted numbering: the saved flag
  EXPECT_EQ(e.find(7)->saved, 0);
  EXPECT_EQ(e.find(7)->want_save_back_scene, 1);
  // The list is filled again because calls write into it. Plain 7 must reach the other flag: the
  // shifted call above cleared only the saved one.
  l = {{7, 0}};
  ASSERT_TRUE(call(e, 7, false, l));
  EXPECT_EQ(e.find(7)->want_save_back_scene, 0);
  // The 9 is a marker: reading 0 afterwards shows that the slot was really written.
  l = {{7, 9}};
  ASSERT_TRUE(call(e, 5, true, l));  // index 8, saved flag
  EXPECT_EQ(l.ints[1], 0);

  // Text settings read back.
  parts::FontSettings font;
  font.size = 30;
  font.edge_weight = 2.5f;
  ASSERT_TRUE(parts::set_font(e, 9, font, 1));
  ASSERT_TRUE(parts::set_text_char_space(e, 9, 4, 1));
  // Index 114 takes ten ints and at least two floats. The part number goes in slot 0 and the state
  // in slot 9; the slots between them are for answers.
  Lists t{std::vector<int32_t>(10, 0), {0, 0}};
  t.ints[0] = 9;
  t.ints[9] = 1;
  ASSERT_TRUE(call(e, 114, false, t));
  EXPECT_EQ(t.ints[2], 30);
  EXPECT_EQ(t.floats[1], 2.5f);
  Lists c{{9, 1, 0}};
  ASSERT_TRUE(call(e, 115, false, c));
  EXPECT_EQ(c.ints[2], 4);
}

// The operations that act on parts: exact list lengths, the tree, layout
// padding, the lock flag, movies, FLAT rates, texts and surface areas.
TEST(PartsFunc, OperationsOnParts) {
  auto e = parts::new_engine(128, 128);
  std::vector<int32_t> i;
  std::vector<float> f;
  std::vector<VexlonString> strings;
  // Every call shares i, f and strings, so a list not assigned again still holds what the previous
  // call left in it.
  const auto call = [&](int32_t n, bool shifted = false) {
    return gui_api::parts_func(e, n, shifted, i, f, strings, {}, nullptr);
  };
  i = {0, 0};
  EXPECT_FALSE(call(1)) << "exactly one int";
  // The position must lie in the controller list: -1 is refused, while 0 names the one controller
  // a new engine has.
  i = {-1};
  EXPECT_FALSE(call(0));
  i = {0};
  EXPECT_TRUE(call(0));
  i = {10, 20};
  EXPECT_TRUE(call(60));
  EXPECT_EQ(e.find(20)->parent, 10);
  // Parent, position, child: position 0 puts 30 ahead of 20, which is already a child of 10.
  i = {10, 0, 30};
  EXPECT_TRUE(call(64));
  EXPECT_EQ(e.find(30)->parent, 10);
  EXPECT_EQ(*e.find(10)->children.begin(), 30);
  i = {10, 30};
  EXPECT_TRUE(call(62));
  EXPECT_EQ(e.find(30)->parent, -1);
  i = {40, 1, 2, 3, 4};
  EXPECT_TRUE(call(94));
  i = {40, 0};
  EXPECT_TRUE(call(75));
  EXPECT_EQ(i[1], 1);
  // Reads back the last of the four paddings set by 94, hence 4.
  i = {40, 0};
  EXPECT_TRUE(call(98));
  EXPECT_EQ(i[1], 4);
  i = {41, 1};
  EXPECT_TRUE(call(48));
  EXPECT_EQ(e.find(41)->lock_input_state, 1);
  // The return value only says that the call was carried out; the operation's own result goes in
  // the last slot, over the 9. Here that is 1, even with 300 and -5 among the arguments, and with
  // 5 in the seventh slot further down it is 0.
  i = {42, 4, 3, 300, -5, 128, 1, 9};
  EXPECT_TRUE(call(165));
  EXPECT_EQ(i[7], 1);
  i = {42, 1, 7};
  EXPECT_TRUE(call(166));
  EXPECT_EQ(i[2], -1);
  i = {42, 4, 3, 0, 0, 0, 5, 9};
  EXPECT_TRUE(call(165));
  EXPECT_EQ(i[7], 0);
  i = {43, 1};
  f = {2.0f};
  EXPECT_TRUE(call(158));
  EXPECT_EQ(parts::get_flat_fps_rate(e, 43, 1), 2.0f);
  // Without a string slot for the answer the call fails. With one, "zz" is replaced by an empty
  // string, as part 44 has no text.
  i = {44, 1};
  strings = {};
  EXPECT_FALSE(call(112));
  strings = {s("zz")};
  EXPECT_TRUE(call(112));
  EXPECT_TRUE(strings[0].is_empty());
  i = {45, 0, 0, 0, 0, 1};
  EXPECT_TRUE(call(106));
}

// The text-style read-back: the size saturated, the widest edge with NaN
// left out; a state without text fails with the lists unchanged.
TEST(PartsFunc, TextStyleReadBack) {
  auto e = parts::new_engine(128, 128);
  parts::FontSettings font;
  font.face = 2;
  font.size = 30;
  font.r = 10, font.g = 20, font.b = 30;
  font.edge_r = 40, font.edge_g = 50, font.edge_b = 60;
  font.bold_weight = 0.5f;
  ASSERT_TRUE(parts::set_font(e, 9, font, 2));
  // The text is reached as const, so the cast lets the test write four different edges and an
  // extreme size straight into the style.
  auto* t = const_cast<parts::TextContent*>(parts::text_content(e, 9, 2));
  t->style.edge_left = 1;
  // The NaN stands before the widest edge on purpose: comparisons with NaN are false, so a maximum
  // that picked it up could stay stuck on it and miss 3.5.
  t->style.edge_up = std::nanf("");
  t->style.edge_right = 3.5f;
  t->style.edge_down = 2;
  // Above INT32_MAX (2147483647), where a plain conversion to int32_t is undefined, so the answer
  // has to be clamped.
  t->style.size = 3e9f;
  std::vector<int32_t> i(10, 0);
  // One float more than is answered: the third must still be 0 after the call.
  std::vector<float> f(3, 0);
  std::vector<VexlonString> strings;
  i[0] = 9;
  i[9] = 2;
  ASSERT_TRUE(gui_api::parts_func(e, 114, false, i, f, strings, {}, nullptr));
  // In order: part, face, size, three text colours, three edge colours, state. The floats are the
  // bold weight and the widest edge.
  EXPECT_EQ(i, (std::vector<int32_t>{9, 2, INT32_MAX, 10, 20, 30, 40, 50, 60, 2}));
  EXPECT_EQ(f, (std::vector<float>{0.5f, 3.5f, 0}));
  t->line_spacing = 7;
  std::vector<int32_t> j{9, 2, 0};
  ASSERT_TRUE(gui_api::parts_func(e, 116, false, j, f, strings, {}, nullptr));
  EXPECT_EQ(j[2], 7);
  // The font was set on state 2 only, so asking for state 1 must fail and keep the 0.
  std::vector<int32_t> k{9, 1, 0};
  EXPECT_FALSE(gui_api::parts_func(e, 115, false, k, f, strings, {}, nullptr)) << "state 1 has no text";
  EXPECT_EQ(k, (std::vector<int32_t>{9, 1, 0}));
  // With the shifted numbering, number 3 is index 6: the motion pause.
  parts::begin_motion(e);
  std::vector<int32_t> m{1};
  ASSERT_TRUE(gui_api::parts_func(e, 3, true, m, f, strings, {}, nullptr));
  EXPECT_TRUE(e.motion_paused);
  // The table has a gap: 164 is refused although 165 and 166 exist.
  std::vector<int32_t> q{5, 0};
  EXPECT_FALSE(gui_api::parts_func(e, 164, false, q, f, strings, {}, nullptr)) << "index 164 names nothing";
}

}  // namespace parts_func_test
