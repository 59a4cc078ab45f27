// The record stream: the container, every part type, state content and
// command code, the lists after the parts, and damaged streams.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "core/zlib.h"
#include "parts/activity_stream.h"
#include "testing/activity_writers.h"

namespace activity_stream_test {

using core::TextEncoding;
using core::VexlonString;
using testing_support::ActivityStreamWriter;
namespace stream = parts::activity_stream;
using Style = ActivityStreamWriter::Style;

// Reads the bare payload. The container around it, with its declared size and compressed data, is
// tested through stream::parse instead.
std::optional<parts::ActivityDesc> read(const ActivityStreamWriter& w) {
  return stream::read_activity(w.payload(), TextEncoding::ShiftJis);
}

// A stream of one part of `type` whose record `body` writes.
template <typename Body>
std::optional<parts::ActivityDesc> one_part(int32_t type, Body body, ActivityStreamWriter::PartHead head = {}) {
  // The head declares one part, so body has to write exactly one record that fits the type. The
  // lists follow in any case, so a malformed body is followed by bytes the reader could mistake
  // for more of the record.
  ActivityStreamWriter w;
  w.head(7, 1);
  if (head.name.empty()) head.name = "p";
  w.part(head, type);
  body(w);
  w.tail();
  return read(w);
}

// Reads one part and returns a copy of its widget of kind K, so the result outlives the
// description it came from. A failed read or another kind is recorded as a test failure and gives
// a default widget, which lets the caller's checks go on without a null pointer.
template <parts::GuiWidgetKind K, typename Body>
auto widget_of(int32_t type, Body body) {
  auto d = one_part(type, body);
  EXPECT_TRUE(d);
  using T = std::remove_cvref_t<decltype(*std::declval<parts::GuiWidget>().get<K>())>;
  // ASSERT_TRUE can be used only in functions returning void, so the failed read is reported by
  // EXPECT_TRUE and left by hand before d is dereferenced.
  if (!d) return T{};
  auto* w = std::get<parts::GuiWidget>(d->parts.at(0).kind).template get<K>();
  EXPECT_TRUE(w);
  return w ? *w : T{};
}

TEST(ActivityStream, PartRecordAndLists) {
  ActivityStreamWriter w;
  w.head(6, 1);
  ActivityStreamWriter::PartHead h;
  h.name = "root";
  h.children = {"a", "b"};
  // A missing link and a link with an empty name are different values. Link 1 is left unset and
  // must read as no value, while link 3 is set to an empty string and must read as present but
  // empty.
  h.links[0] = "clip";
  h.links[3] = "";
  h.delegate_index = 4;
  h.saved = false;
  h.x = 1.5f;
  h.z = 9;
  h.alpha = 300;
  // Part colours keep the low byte of each component and are not clamped: 256 becomes 0, 511 and
  // 65535 become 255, 300 becomes 300 - 256 = 44, and -1 becomes 255.
  h.add = {256, 511, 65535};
  h.multiply = {300, -1, 7};
  h.margin = {1, 2, 3, 4};
  h.clickable = true;
  w.part(h, 10);
  w.plain_part(0);
  // The lists come in a fixed order after the parts: close parts, intents, functions by group and
  // state, then end keys.
  w.tail({"root"}, {{"x", {"a", "b"}, 2}}, {{"g", {{3, {{"k1", "Func"}}}}}}, {27, 13});
  auto d = read(w);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->version, 6);
  ASSERT_EQ(d->parts.size(), 1u);
  const auto& p = d->parts[0];
  EXPECT_EQ(p.name.view(), "root");
  EXPECT_EQ(p.children.size(), 2u);
  ASSERT_TRUE(p.links[0]);
  EXPECT_EQ(p.links[0]->view(), "clip");
  EXPECT_FALSE(p.links[1]);
  ASSERT_TRUE(p.links[3]);
  EXPECT_TRUE(p.links[3]->is_empty());
  EXPECT_EQ(p.delegate_index, 4);
  EXPECT_FALSE(p.saved);
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.z, 9);
  // The reader keeps alpha as stored. Limiting it to 0..255 is left to the builder, so a check for
  // 255 here would be wrong.
  EXPECT_EQ(p.alpha, 300);
  EXPECT_EQ((std::array<int, 4>{p.add_color.r, p.add_color.g, p.add_color.b, p.add_color.a}),
            (std::array<int, 4>{0, 255, 255, 255}));
  EXPECT_EQ((std::array<int, 3>{p.multiply_color.r, p.multiply_color.g, p.multiply_color.b}),
            (std::array<int, 3>{44, 255, 7}));
  EXPECT_EQ(p.margin, (std::array<int32_t, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(p.clickable);
  EXPECT_TRUE(p.on_cursor_sound.is_empty());
  EXPECT_FALSE(p.position_as_rate);
  // The part declares no state records, yet the description still has its three state slots, so
  // code that indexes them need not check the size.
  EXPECT_EQ(std::get<parts::StatesDesc>(p.kind).states.size(), 3u);
  ASSERT_EQ(d->close_parts.size(), 1u);
  ASSERT_EQ(d->intents.size(), 1u);
  EXPECT_EQ(d->intents[0].destinations.size(), 2u);
  EXPECT_EQ(d->intents[0].intent_type, 2);
  ASSERT_EQ(d->functions.size(), 1u);
  EXPECT_EQ(d->functions[0].states[0].state, 3);
  EXPECT_EQ(d->functions[0].states[0].pairs[0].map_id.view(), "k1");
  EXPECT_EQ(d->functions[0].states[0].pairs[0].function.view(), "Func");
  EXPECT_EQ(d->end_keys, (std::vector<int32_t>{27, 13}));

  // Version 7 reads alike.
  auto payload = w.payload();
  // The version is a little-endian integer at the start of the payload, so replacing the lowest
  // byte turns 6 into 7 and leaves the rest of the stream as it was.
  payload[0] = 7;
  auto d7 = stream::read_activity(payload, TextEncoding::ShiftJis);
  ASSERT_TRUE(d7);
  EXPECT_EQ(d7->version, 7);
  EXPECT_EQ(d7->parts[0].name, d->parts[0].name);
  EXPECT_EQ(d7->end_keys, d->end_keys);
  // 5 and 8 are the nearest values on either side of the accepted versions, 6 and 7.
  for (uint8_t v : {5, 8}) {
    payload[0] = v;
    EXPECT_FALSE(stream::read_activity(payload, TextEncoding::ShiftJis)) << int(v);
  }
  // The container around it.
  auto bytes = w.container();
  ASSERT_TRUE(stream::parse(bytes, TextEncoding::ShiftJis));
}

TEST(ActivityStream, Widgets) {
  Style s;
  // These style values are unusable or need converting: face -3 reads as 0, size 0 as 1.0, and
  // weight 0.7 as 700. Edge 1.5 passes through unchanged.
  s.face = -3;
  s.size = 0;
  s.weight = 0.7f;
  s.edge = 1.5f;
  auto b = widget_of<parts::GuiWidgetKind::Button>(0, [&](ActivityStreamWriter& w) {
    w.button(120, 40, false, {10, 20, 30}, s, "btn", "", "OK", 5);
  });
  EXPECT_EQ(b.width, 120);
  EXPECT_FALSE(b.enable);
  EXPECT_EQ(b.color.g, 20);
  EXPECT_EQ(b.ts.face, 0u);
  EXPECT_EQ(b.ts.size, 1.0f);
  EXPECT_EQ(b.ts.weight, 700);
  EXPECT_EQ(b.ts.edge_down, 1.5f);
  EXPECT_EQ(b.text.view(), "OK");
  // The record stores one base name and the reader derives the names of the separate looks from
  // it: slot 1 adds a suffix to "btn". The expected text is converted to Shift-JIS, the encoding
  // given to the reader. An empty base gives empty names, as the flat name below shows.
  EXPECT_EQ(b.cg_names[1], VexlonString::from_str_in("btn／オン", TextEncoding::ShiftJis));
  EXPECT_TRUE(b.flat_names[0].is_empty());
  // NaN compares false with every number, so a range check alone would not catch it. The weight
  // has to fall back to 400.
  s.weight = NAN;
  b = widget_of<parts::GuiWidgetKind::Button>(0, [&](ActivityStreamWriter& w) {
    w.button(120, 40, false, {10, 20, 30}, s, "btn", "", "OK", 5);
  });
  EXPECT_EQ(b.ts.weight, 400);

  auto c = widget_of<parts::GuiWidgetKind::CheckBox>(1, [&](ActivityStreamWriter& w) {
    w.check_box(20, 20, true, {1, 2, 3}, s, "", "f", "", 4, true);
  });
  EXPECT_TRUE(c.checked);
  EXPECT_TRUE(c.enable);
  EXPECT_TRUE(c.button_mode);
  // Slot 3 holds the base name itself, with no suffix.
  EXPECT_EQ(c.flat_names[3].view(), "f");

  struct Row {
    int32_t code;
    int32_t view;
    float rate;
    int32_t width, height, pos;
  };
  // The position is the hidden length times the rate: (500 - 100) * 0.5 = 200. A rate of 1.7 is
  // held at 1 and gives 400, and -1 is held at 0. A view of 600 is longer than the content of 500,
  // so nothing is hidden and the position is 0.
  for (const Row& r : {Row{2, 100, 0.5f, 16, 200, 200}, Row{2, 100, 1.7f, 16, 200, 400}, Row{2, 600, 0.5f, 16, 200, 0},
                       Row{2, 100, -1, 16, 200, 0}, Row{3, 100, 0.5f, 200, 16, 200}}) {
    // The writer is given length 200 and thickness 16 for both codes. The reader turns them into
    // width and height by direction, so code 2 is 16 wide and 200 high, and code 3 the reverse.
    auto d = one_part(
        r.code, [&](ActivityStreamWriter& w) { w.scrollbar(200, 16, 16, 16, 500, r.view, 10, r.rate, 20, "bar", ""); });
    ASSERT_TRUE(d);
    auto& gw = std::get<parts::GuiWidget>(d->parts[0].kind);
    EXPECT_EQ(gw.is(parts::GuiWidgetKind::VScrollbar), r.code == 2);
    // scrollbar() serves both directions, unlike get, which needs the exact kind.
    const auto* sb = gw.scrollbar();
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->width, r.width);
    EXPECT_EQ(sb->height, r.height);
    EXPECT_EQ(sb->scroll_pos, r.pos);
    EXPECT_EQ(sb->move_size_by_wheel, 20);
    EXPECT_EQ(sb->cg_name.view(), "bar");
  }

  Style spaced;
  spaced.line_spacing = 6;
  auto m = widget_of<parts::GuiWidgetKind::MultiTextBox>(7, [&](ActivityStreamWriter& w) {
    w.multi_text_box(300, 100, spaced, true, "t", 50, {300, -5, 128});
  });
  // This colour is clamped, where the part colours wrap: 300 becomes 255 and -5 becomes 0. Three
  // components are stored, and the alpha of 180 is supplied by the reader.
  EXPECT_EQ((std::array<int, 4>{m.select_color.r, m.select_color.g, m.select_color.b, m.select_color.a}),
            (std::array<int, 4>{255, 0, 128, 180}));
  EXPECT_EQ(m.line_space, 6);
  EXPECT_TRUE(m.read_only);
  EXPECT_EQ(m.max_length, 50);

  // The wrap size is stored as a float and held as an integer. 120.5 loses its fraction, and NaN,
  // which has no integer value, becomes 0.
  for (auto [size, want] : {std::pair{120.5f, 120}, std::pair{NAN, 0}}) {
    auto d = one_part(8, [&](ActivityStreamWriter& w) { w.layout_box(3, true, size, true, 2, {1, 2, 3, 4}); });
    ASSERT_TRUE(d);
    const auto& lb = std::get<parts::LayoutBoxDesc>(d->parts[0].kind);
    EXPECT_EQ(lb.layout_type, 0);
    EXPECT_EQ(lb.wrap_size, want);
    EXPECT_EQ(lb.padding, (std::array<int32_t, 4>{1, 2, 3, 4}));
  }
  auto radio = one_part(9, [&](ActivityStreamWriter& w) { w.radio_group({"A", "B"}); });
  ASSERT_TRUE(radio);
  EXPECT_EQ(std::get<parts::RadioButtonBoxDesc>(radio->parts[0].kind).members.size(), 2u);
  // A negative number at the start of the record makes the read fail; it is not taken as an empty
  // group.
  EXPECT_FALSE(one_part(9, [&](ActivityStreamWriter& w) {
    w.i32(-1);
    w.strings({"A"});
  }));
  // 4 to 6 are a gap between the known types, and 11 and -1 lie just outside them. The record
  // behind the code is one that type 10 accepts, so the refusal comes from the type alone.
  for (int32_t bad : {4, 5, 6, 11, -1})
    EXPECT_FALSE(one_part(bad, [&](ActivityStreamWriter& w) { w.plain_part(0); })) << bad;
}

TEST(ActivityStream, StateContents) {
  // An empty vector is returned when the read fails. The size check in the second use stops the
  // test before any state is indexed.
  auto states = [](auto body) {
    auto d = one_part(10, body);
    EXPECT_TRUE(d);
    return d ? std::get<parts::StatesDesc>(d->parts[0].kind).states : std::vector<parts::StateContentDesc>{};
  };
  // The first record is read and thrown away, so a part whose single record is an image ends up
  // with three empty states.
  auto empty3 = states([](ActivityStreamWriter& w) {
    w.plain_part(1);
    w.cg_state("dropped", 0, {0, 0, 1, 1});
  });
  for (const auto& s : empty3) EXPECT_TRUE(std::holds_alternative<std::monostate>(s));

  Style ts;
  ts.size = 30;
  ts.letter_spacing = 2;
  auto all = states([&](ActivityStreamWriter& w) {
    // Of the five records the first and the last are dropped. Records 1, 2 and 3 become states 0,
    // 1 and 2, which is why the image is expected at index 0 and not at index 1.
    w.plain_part(5);
    w.rect_state({0, 0, 5, 5});
    w.cg_state("bg", 2, {0, 0, 640, 480});
    w.text_state(ts, Style{}, {1, 2, 3, 4}, "hello", true, 3);
    w.flat_state("anim", {0, 0, 100, 100}, 30.0f);
    w.rect_state({9, 9, 9, 9});  // past the key-down state: dropped
  });
  ASSERT_EQ(all.size(), 3u);
  const auto& cg = std::get<parts::CgStateDesc>(all[0]);
  EXPECT_EQ(cg.cg_name.view(), "bg");
  EXPECT_EQ(cg.transform, 2);
  EXPECT_EQ(cg.area, (parts::AreaDesc{0, 0, 640, 480}));
  const auto& text = std::get<parts::TextStateDesc>(all[1]);
  EXPECT_EQ(text.text.view(), "hello");
  EXPECT_TRUE(text.tag_processing);
  EXPECT_EQ(text.style.size, 30);
  EXPECT_EQ(text.style.letter_spacing, 2);
  const auto& flat = std::get<parts::FlatStateDesc>(all[2]);
  EXPECT_EQ(flat.flat_name.view(), "anim");
  EXPECT_EQ(flat.fps, 30.0f);

  // A dropped first record must still be well formed.
  EXPECT_FALSE(one_part(10, [](ActivityStreamWriter& w) {
    // Two records are declared. A bare 12 stands in place of the first and a good image record
    // follows, so the failure comes from the record whose content would have been thrown away.
    w.plain_part(2);
    w.i32(12);
    w.cg_state("x", 0, {0, 0, 1, 1});
  }));
  // A text record without its spare byte.
  ActivityStreamWriter t;
  t.head(7, 1);
  t.part({.name = "p"}, 10);
  t.plain_part(2);
  t.rect_state({0, 0, 1, 1});
  // The text record is written last, so that shortening the payload from its end reaches this
  // record before any other state.
  t.text_state(ts, ts, {0, 0, 1, 1}, "x", false);
  t.tail();
  auto payload = t.payload();
  ASSERT_TRUE(stream::read_activity(payload, TextEncoding::ShiftJis));
  // Cut the spare byte and the lists after it: the spare byte is missing.
  payload.resize(payload.size() - 21);
  EXPECT_FALSE(stream::read_activity(payload, TextEncoding::ShiftJis));
}

TEST(ActivityStream, ConstructionCommands) {
  struct Row {
    int32_t code;
    std::vector<int32_t> values;
    const char* text;
    std::array<int32_t, 6> destination;
    std::array<int32_t, 4> color1;
  };
  // Values are listed in stored order, with the places they must land in. A position and size go
  // to destination slots 0, 1, 4 and 5, so code 3 turns 10, 20, 100, 50 into 10, 20, 0, 0, 100,
  // 50. Codes 0 and 1 have a size alone, and code 18 fills slots 0 to 3 instead. A colour of three
  // values leaves the fourth at 0, while the single value of code 5 goes into the fourth.
  const std::vector<Row> rows = {
      {0, {320, 240}, "", {0, 0, 0, 0, 320, 240}, {}},
      {1, {1, 2}, "", {0, 0, 0, 0, 1, 2}, {}},
      {2, {}, "cg", {}, {}},
      {3, {10, 20, 100, 50, 255, 0, 0}, "", {10, 20, 0, 0, 100, 50}, {255, 0, 0, 0}},
      {4, {1, 2, 3, 4, 5, 6, 7, 8}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 8}},
      {5, {1, 2, 3, 4, 9}, "", {1, 2, 0, 0, 3, 4}, {0, 0, 0, 9}},
      {6, {1, 2, 3, 4, 5, 6, 7, 8}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 8}},
      {7, {5, 6, 1, 24, 9, 9, 9, 0, 0, 0, 3, 4}, "text", {5, 6, 0, 0, 0, 0}, {}},
      {8, {5, 6, 1, 24, 9, 9, 9, 0, 0, 0, 3, 4}, "text", {5, 6, 0, 0, 0, 0}, {}},
      {9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 0}},
      {10, {1, 2, 3, 4, 5, 6, 7}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 0}},
      {11, {1, 2, 3, 4, 5, 6, 7, 8, 2}, "cg", {1, 2, 0, 0, 3, 4}, {}},
      {12, {1, 2, 3, 4, 5, 6, 7, 8, 2}, "cg", {1, 2, 0, 0, 3, 4}, {}},
      {13, {1, 2, 3, 4, 5, 6, 7, 8, 2}, "cg", {1, 2, 0, 0, 3, 4}, {}},
      {14, {1, 2, 3, 4, 5, 6, 7, 8, 2}, "cg", {1, 2, 0, 0, 3, 4}, {}},
      {15, {1, 2, 3, 4, 200}, "", {1, 2, 0, 0, 3, 4}, {}},
      {16, {1, 2, 3, 4, 5, 6, 7, 201}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 0}},
      {17, {1, 2, 3, 4, 5, 6, 7, 202}, "", {1, 2, 0, 0, 3, 4}, {5, 6, 7, 0}},
      {18, {1, 2, 3, 4, 5, 6, 7, 8}, "", {1, 2, 3, 4, 0, 0}, {5, 6, 7, 8}},
  };
  for (const Row& r : rows) {
    auto d = one_part(10, [&](ActivityStreamWriter& w) {
      w.plain_part(2);
      // This fills the first record, which the reader drops, so that the construction record
      // becomes state 0.
      w.rect_state({0, 0, 1, 1});
      // The 1 is the number of commands that follow. The area is written after them, so a command
      // that took too many or too few values would also spoil the area checked below.
      w.construction_state(1);
      w.command(r.code, r.values, r.text);
      w.construction_end({0, 0, 8, 8});
    });
    ASSERT_TRUE(d) << r.code;
    const auto& cp = std::get<parts::ConstructionStateDesc>(std::get<parts::StatesDesc>(d->parts[0].kind).states[0]);
    ASSERT_EQ(cp.commands.size(), 1u) << r.code;
    // The stream yields commands without records. Records come with the tree form of an activity,
    // and the builder must cope with either.
    EXPECT_TRUE(cp.records.empty());
    const auto& c = cp.commands[0];
    EXPECT_EQ(c.command, r.code);
    EXPECT_EQ(c.destination, r.destination) << r.code;
    EXPECT_EQ(c.color1, r.color1) << r.code;
    EXPECT_EQ(cp.area, (parts::AreaDesc{0, 0, 8, 8}));
    // Of the twelve stored values, the one at index 3 is the font size and the last is the line
    // spacing. Other commands must leave the font size at 0, because the field is shared by all
    // codes.
    if (r.code == 7 || r.code == 8) {
      EXPECT_EQ(c.font_size, 24);
      EXPECT_EQ(c.text.view(), "text");
      EXPECT_EQ(c.weight, 1.0f);
      EXPECT_EQ(c.line_space, 4);
    } else {
      EXPECT_EQ(c.font_size, 0) << r.code;
    }
    // Ten values split into a position and size, then two colours of three: 5, 6, 7 and 8, 9, 10.
    if (r.code == 9) {
      EXPECT_EQ(c.color2, (std::array<int32_t, 3>{8, 9, 10}));
    }
    // The copy commands store the source rectangle after the destination, and the interpolation
    // type as the ninth value.
    if (r.code == 11) {
      EXPECT_EQ(c.source, (std::array<int32_t, 4>{5, 6, 7, 8}));
      EXPECT_EQ(c.interpolation_type, 2);
      EXPECT_EQ(c.cg_name.view(), "cg");
    }
    if (r.code >= 15 && r.code <= 17) {
      EXPECT_EQ(c.whole, r.values.back());
    }
  }
  // The codes run from 0 to 18. The good command written first shows that one unknown code fails
  // the whole stream, and that the commands before it are not kept as a partial result.
  for (int32_t bad : {19, -1}) {
    EXPECT_FALSE(one_part(10, [&](ActivityStreamWriter& w) {
      w.plain_part(2);
      w.rect_state({0, 0, 1, 1});
      w.construction_state(2);
      w.command(0, {320, 240});
      w.command(bad, {});
      w.construction_end({0, 0, 8, 8});
    })) << bad;
  }
}

// A stream with a part of every type.
ActivityStreamWriter every_type() {
  ActivityStreamWriter w;
  // The 8 must equal the number of parts written below. Change both together, or the reader will
  // take list bytes for a part or a part for a list.
  w.head(7, 8);
  Style s;
  w.part({.name = "b", .children = {"c"}}, 0);
  w.button(100, 30, true, {1, 2, 3}, s, "btn", "", "OK", 5);
  w.part({.name = "c"}, 1);
  w.check_box(24, 24, true, {1, 2, 3}, s, "chk", "", "on", 4, false);
  w.part({.name = "v"}, 2);
  w.scrollbar(200, 16, 16, 16, 500, 100, 10, 0.5f, 20, "bar", "");
  w.part({.name = "h"}, 3);
  w.scrollbar(200, 16, 16, 16, 500, 100, 10, 0.5f, 20, "bar", "");
  w.part({.name = "m"}, 7);
  w.multi_text_box(100, 50, s, false, "t", 10, {1, 2, 3});
  w.part({.name = "l"}, 8);
  w.layout_box(1, true, 10, false, 0, {0, 0, 0, 0});
  w.part({.name = "r"}, 9);
  w.radio_group({"c"});
  w.part({.name = "p"}, 10);
  // The three records are the dropped first one, a text state and a construction state, so the
  // damage tests also pass through nested commands.
  w.plain_part(3);
  w.rect_state({0, 0, 1, 1});
  w.text_state(s, s, {0, 0, 10, 10}, "x", false, 1);
  w.construction_state(1);
  w.command(3, {0, 0, 4, 4, 255, 0, 0});
  w.construction_end({0, 0, 4, 4});
  w.tail({"b"}, {{"b", {"next"}, 1}}, {{"g", {{1, {{"k", "f"}}}}}}, {27});
  return w;
}

TEST(ActivityStream, DamagedStreamsFailCleanly) {
  const auto w = every_type();
  const auto& payload = w.payload();
  // The undamaged payload has to read first. Otherwise each refusal below would pass for the wrong
  // reason.
  ASSERT_TRUE(stream::read_activity(payload, TextEncoding::ShiftJis));
  // Every proper prefix ends before the end keys do.
  for (std::size_t n = 0; n < payload.size(); ++n)
    EXPECT_FALSE(stream::read_activity(std::span(payload).first(n), TextEncoding::ShiftJis)) << n;
  // Every byte flipped: any answer, in bounded time.
  const auto start = std::chrono::steady_clock::now();
  auto copy = payload;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    // The second flip undoes the first, so each round tests a single damaged byte and not an
    // accumulation of them.
    copy[i] ^= 0xFF;
    (void)stream::read_activity(copy, TextEncoding::ShiftJis);
    copy[i] ^= 0xFF;
  }
  // A flipped high byte can turn a small count into one of billions. The generous limit catches a
  // reader that loops over such a count after its bytes have run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // The container.
  const auto bytes = w.container();
  ASSERT_TRUE(stream::parse(bytes, TextEncoding::ShiftJis));
  // Four bytes are the declared size alone, with no compressed data behind it.
  EXPECT_FALSE(stream::parse(std::span(bytes).first(4), TextEncoding::ShiftJis));
  // A declared size of zero is refused even though the data behind it is intact.
  auto zero = bytes;
  zero[0] = zero[1] = zero[2] = zero[3] = 0;
  EXPECT_FALSE(stream::parse(zero, TextEncoding::ShiftJis));
  auto huge = bytes;
  huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;  // 4 GiB declared: refused before inflating
  EXPECT_FALSE(stream::parse(huge, TextEncoding::ShiftJis));
  auto longer = bytes;
  // The declared size must equal the inflated size exactly. If the low byte were FF it would wrap
  // to 0, and the size would still be wrong.
  longer[0] += 1;  // one byte more than the data holds
  EXPECT_FALSE(stream::parse(longer, TextEncoding::ShiftJis));
}

TEST(ActivityStream, HugeCountsOverFewBytes) {
  // Counts of 2^31 - 1 with a few bytes behind them fail when the bytes run out.
  const int32_t big = 0x7FFFFFFF;
  // Four zero integers follow each body, so a reader can get through the first few elements and
  // must then stop at the end of the data, not just at the first read.
  auto run = [](auto body) {
    ActivityStreamWriter w;
    body(w);
    for (int k = 0; k < 4; ++k) w.i32(0);
    return stream::read_activity(w.payload(), TextEncoding::ShiftJis);
  };
  EXPECT_FALSE(run([&](ActivityStreamWriter& w) { w.head(7, big); }));
  // A negative count is an error, not another way of writing an empty list.
  EXPECT_FALSE(run([&](ActivityStreamWriter& w) { w.head(7, -1); }));
  EXPECT_FALSE(run([&](ActivityStreamWriter& w) {
    w.head(7, 0);
    w.i32(big);  // close parts
  }));
  EXPECT_FALSE(run([&](ActivityStreamWriter& w) {
    // The three zeros are empty close parts, intents and functions, which bring the reader to the
    // end keys.
    w.head(7, 0);
    w.i32(0);
    w.i32(0);
    w.i32(0);
    w.i32(big);  // end keys
  }));
  EXPECT_FALSE(one_part(10, [&](ActivityStreamWriter& w) { w.plain_part(big); }));
  EXPECT_FALSE(one_part(9, [&](ActivityStreamWriter& w) { w.i32(big); }));
  // An empty activity, with bytes after the end keys.
  ActivityStreamWriter e;
  e.head(6, 0);
  e.tail();
  // Bytes left over after the end keys are ignored, so success does not mean that the whole
  // payload was used.
  e.i32(99);
  auto d = read(e);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->parts.empty());
}

// Each primitive reader takes exactly the bytes of its value: over those bytes
// it succeeds and leaves the cursor at their end, over one byte fewer it
// fails. The text styles are 40 and 48 bytes, a colour 12, a rectangle 16.
TEST(ActivityStream, PrimitivesTakeExactlyTheirBytes) {
  // Pairs a writer with the reader meant for its bytes; what names the case in failure messages.
  struct Case {
    const char* what;
    std::function<void(ActivityStreamWriter&)> write;
    std::function<bool(core::Buffer&)> read;
  };
  const Style style;
  const Case cases[] = {
      {"short text style", [&](ActivityStreamWriter& w) { w.style(style, false); },
       [](core::Buffer& b) { return stream::read_text_style(b).has_value(); }},
      {"long text style", [&](ActivityStreamWriter& w) { w.style(style, true); },
       [](core::Buffer& b) { return stream::read_text_style_spaced(b).has_value(); }},
      {"colour",
       [](ActivityStreamWriter& w) {
         w.rgb({1, 2, 3});
       },
       [](core::Buffer& b) { return stream::read_rgb(b).has_value(); }},
      {"rectangle", [](ActivityStreamWriter& w) { w.rect(1, 2, 3, 4); },
       [](core::Buffer& b) { return stream::read_rect(b).has_value(); }},
      {"string list",
       [](ActivityStreamWriter& w) {
         w.i32(3);
         w.str("a");
         w.str("");
         w.str("bc");
       },
       [](core::Buffer& b) {
         // The empty string in the middle must use up its own bytes, or the third string would be
         // read from the wrong place.
         auto l = stream::read_string_list(b);
         return l && l->size() == 3 && (*l)[0].view() == "a" && (*l)[1].is_empty() && (*l)[2].view() == "bc";
       }},
      {"int list",
       [](ActivityStreamWriter& w) {
         w.i32(2);
         w.i32(7);
         w.i32(-8);
       },
       [](core::Buffer& b) {
         // An optional without a value compares unequal to any vector, so a failed read gives
         // false here without a separate check.
         return stream::read_int_list(b) == std::vector<int32_t>{7, -8};
       }},
      {"item-list group, empty", [](ActivityStreamWriter& w) { w.i32(0), w.i32(0); },
       [](core::Buffer& b) { return stream::skip_item_lists(b); }},
      {"item-list group with items and further lists",
       [](ActivityStreamWriter& w) {
         // The letters give the item's layout: two strings, then four integers.
         w.i32(1);  // one item: "ssiiii"
         w.str("x");
         w.str("");
         for (int k = 0; k < 4; ++k) w.i32(k);
         w.i32(1);  // one further list, of no items
         w.i32(0);
       },
       [](core::Buffer& b) { return stream::skip_item_lists(b); }},
      {"signature", [](ActivityStreamWriter& w) { w.u8(1), w.i32(2), w.f32(3), w.str("s"); },
       [](core::Buffer& b) { return stream::skip_signature(b, "bifs"); }},
  };
  for (const Case& c : cases) {
    ActivityStreamWriter w;
    c.write(w);
    const auto& bytes = w.payload();
    core::Buffer whole(bytes);
    EXPECT_TRUE(c.read(whole)) << c.what;
    // Checked after the read, since the reader moves the cursor. A reader that left bytes behind
    // would still report success and would misplace whatever is read next.
    EXPECT_EQ(whole.pos(), bytes.size()) << c.what;
    // Each case writes at least one byte, so the subtraction cannot wrap below zero.
    core::Buffer cut(std::span<const uint8_t>(bytes).first(bytes.size() - 1));
    EXPECT_FALSE(c.read(cut)) << c.what;
  }
}

}  // namespace activity_stream_test
