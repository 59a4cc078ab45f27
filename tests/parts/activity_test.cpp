// Activities: the map and its queries, the builder over descriptions, and the
// loader with its diagnostic switches.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "parts/activity.h"
#include "parts/construction.h"
#include "parts/gui_api.h"
#include "parts/layout_box.h"
#include "parts/pactex.h"
#include "testing/activity_writers.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace activity_test {

using core::TextEncoding;
using core::VexlonString;
using parts::ActivityDesc;
using parts::ActivityPartDesc;
using testing_support::ex_int;
using testing_support::PactexBuilder;
namespace gui_api = parts::gui_api;

VexlonString s(std::string_view raw) { return VexlonString::from_raw(raw); }

// Gives the part a states component without content, so that it builds with no image or text.
// Tests that need another component assign kind afterwards.
ActivityPartDesc part(std::string_view name, std::vector<std::string_view> children = {}) {
  ActivityPartDesc p;
  p.name = s(name);
  for (auto c : children) p.children.push_back(s(c));
  p.kind = parts::StatesDesc{};
  return p;
}

ActivityDesc desc_of(std::vector<ActivityPartDesc> parts) {
  ActivityDesc d;
  d.parts = std::move(parts);
  return d;
}

TEST(Activity, MapAndQueries) {
  auto e = parts::new_engine(640, 480);
  // Creating reports whether the name was free. The second call leaves the existing activity in
  // place.
  EXPECT_TRUE(gui_api::create_activity(e, s("a")));
  EXPECT_FALSE(gui_api::create_activity(e, s("a")));
  EXPECT_TRUE(gui_api::activity_exists(e, s("a")));

  ActivityDesc d = desc_of({part("root", {"kid"}), part("kid")});
  d.intents.push_back({s("kid"), {s("x"), s("y")}, 3});
  d.end_keys = {27, 13};
  // Both ids lead to the same function, so the reverse lookup from "f" has two candidates and must
  // return the first, "id1".
  d.functions.push_back({s("g"), {{2, {{s("id1"), s("f")}, {s("id2"), s("f")}}}}});
  ASSERT_TRUE(gui_api::build_activity(e, s("menu"), d, nullptr));
  const VexlonString m = s("menu");
  EXPECT_EQ(gui_api::activity_part_count(e, m), 2);
  EXPECT_EQ(gui_api::activity_part_count(e, s("none")), 0);
  // Indexes on both sides of the range give no value: the list has two parts, so 2 is the first
  // one past the end.
  EXPECT_FALSE(gui_api::activity_part_at(e, m, -3));
  EXPECT_FALSE(gui_api::activity_part_at(e, m, 2));
  auto first = gui_api::activity_part_at(e, m, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name.view(), "root");
  const int32_t kid = gui_api::activity_part_number(e, m, s("kid"));
  // Numbers are handed out in list order, one after another, so the second part follows the first.
  EXPECT_EQ(kid, first->number + 1);
  EXPECT_EQ(gui_api::activity_part_name(e, m, kid).view(), "kid");
  EXPECT_TRUE(gui_api::activity_part_name(e, m, 5).is_empty());
  // 0 is the answer for an unknown name, so it cannot be mistaken for a part of the activity.
  EXPECT_EQ(gui_api::activity_part_number(e, m, s("zz")), 0);
  EXPECT_TRUE(gui_api::activity_has_part_number(e, m, kid));
  EXPECT_TRUE(gui_api::activity_has_part_name(e, m, s("root")));
  // The parent comes from the child name in the root's description, turned into a part number by
  // the builder.
  EXPECT_EQ(e.find(kid)->parent, first->number);
  EXPECT_TRUE(gui_api::activity_has_intent(e, m, s("kid")));
  EXPECT_EQ(gui_api::activity_intent_type(e, m, s("kid")), 3);
  // An unknown intent also gives 0, which is a valid type for an existing one. Use
  // activity_has_intent to tell them apart.
  EXPECT_EQ(gui_api::activity_intent_type(e, m, s("no")), 0);
  EXPECT_EQ(gui_api::activity_intent_destination_count(e, m, s("kid")), 2);
  EXPECT_EQ(gui_api::activity_intent_destination(e, m, s("kid"), 1).view(), "y");
  EXPECT_TRUE(gui_api::activity_intent_destination(e, m, s("kid"), 2).is_empty());
  EXPECT_TRUE(gui_api::activity_intent_destination(e, m, s("kid"), -1).is_empty());
  EXPECT_EQ(gui_api::activity_end_key_count(e, m), 2);
  EXPECT_EQ(gui_api::activity_end_key(e, m, 1), 13);
  EXPECT_EQ(gui_api::activity_end_key(e, m, 2), 0);
  EXPECT_EQ(gui_api::activity_function_map_id(e, m, s("g"), 2, s("f")).view(), "id1");
  EXPECT_TRUE(gui_api::activity_function_map_id(e, m, s("g"), 1, s("f")).is_empty());
  EXPECT_TRUE(gui_api::activity_function_map_id(e, m, s("h"), 2, s("f")).is_empty());
}

TEST(Activity, BuilderCases) {
  auto e = parts::new_engine(1280, 720);
  // Takes the first two system numbers in advance. The builder has to step over them, so its parts
  // get 1000001002 and 1000001003.
  parts::get_or_create_part(e, 1000001000);
  parts::get_or_create_part(e, 1000001001);
  ActivityDesc d = desc_of({part("a"), part("b")});
  d.parts[0].x = 0.5f;
  d.parts[0].y = 0.25f;
  // With this flag x and y are fractions of the screen: 0.5 * 1280 = 640 and 0.25 * 720 = 180.
  d.parts[0].position_as_rate = true;
  // Alpha is clamped here, not in the reader: 300 becomes 255, and -4 on the other part becomes 0.
  d.parts[0].alpha = 300;
  d.parts[1].alpha = -4;
  d.parts[1].x = 3.9f;
  d.parts[1].links[3] = s("a");  // scroll Y link
  // A link to an unknown name is tolerated and leaves the clipper at 0, whereas an unknown child
  // name fails the whole build.
  d.parts[1].links[0] = s("nobody");
  ASSERT_TRUE(gui_api::build_activity(e, s("act"), d, nullptr));
  const auto* act = gui_api::find_activity(e, s("act"));
  ASSERT_TRUE(act);
  ASSERT_EQ(act->parts.size(), 2u);
  EXPECT_EQ(act->parts[0].number, 1000001002);
  EXPECT_EQ(act->parts[1].number, 1000001003);
  EXPECT_EQ(e.next_system_part_number, 1000001004);
  const parts::Part& a = *e.find(1000001002);
  EXPECT_EQ(a.own.x, 640);
  EXPECT_EQ(a.own.y, 180);
  EXPECT_EQ(a.own.alpha, 255);
  const parts::Part& b = *e.find(1000001003);
  EXPECT_EQ(b.own.alpha, 0);
  EXPECT_EQ(b.own.x, 3);
  // The float position keeps the fraction that the integer position drops, so 3.9 is held beside
  // 3.
  EXPECT_EQ(b.own.fx, 3.9f);
  EXPECT_EQ(b.scroll_link_y, 1000001002);
  EXPECT_EQ(b.own.alpha_clipper, 0);
  ASSERT_TRUE(act->parts[1].links[0]);  // kept by name, though it names nothing

  // An unknown child fails the build and leaves none of its parts behind.
  const std::size_t before = e.parts.size();
  // The part count must be back at its earlier value, so whatever was created before the missing
  // child was noticed has to be released again.
  EXPECT_FALSE(gui_api::build_activity(e, s("bad"), desc_of({part("r", {"ghost"}), part("x")}), nullptr));
  EXPECT_EQ(e.parts.size(), before);
  EXPECT_FALSE(gui_api::activity_exists(e, s("bad")));
}

// System numbers that wrap, positions truncated toward zero and saturated,
// components that make their part clickable (not a message window), radio
// members and links found by name, layout boxes and rectangle areas.
TEST(Activity, NumbersPositionsComponentsAndLinks) {
  {
    auto e = parts::new_engine(640, 480);
    // 5 lies below the range of system numbers, so numbering starts at 1000001000 and not at 5.
    e.next_system_part_number = 5;
    ActivityDesc d;
    d.parts = {part("a"), part("b")};
    // -3.9 becomes -3, where rounding down would give -4. Converting 3e9 or NaN straight to a
    // 32-bit integer is undefined in C++, so both need handling before the cast: they end as
    // INT32_MAX and 0.
    d.parts[0].x = -3.9f;
    d.parts[0].y = 3e9f;
    d.parts[1].x = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const auto* act = gui_api::find_activity(e, s("x"));
    EXPECT_EQ(act->parts[0].number, 1000001000);
    EXPECT_EQ(act->parts[1].number, 1000001001);
    EXPECT_EQ(e.find(1000001000)->own.x, -3);
    EXPECT_EQ(e.find(1000001000)->own.y, INT32_MAX);
    EXPECT_EQ(e.find(1000001001)->own.x, 0);
  }
  {
    auto e = parts::new_engine(640, 480);
    // The largest number is still usable, but adding one to it would overflow. The next part
    // therefore starts again at 1000001000, which leaves 1000001001 as the following number.
    e.next_system_part_number = INT32_MAX;
    ActivityDesc d;
    d.parts = {part("a"), part("b")};
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const auto* act = gui_api::find_activity(e, s("x"));
    EXPECT_EQ(act->parts[0].number, INT32_MAX);
    EXPECT_EQ(act->parts[1].number, 1000001000);
    EXPECT_EQ(e.next_system_part_number, 1000001001);
  }
  {
    auto e = parts::new_engine(640, 480);
    ActivityDesc d;
    d.parts = {part("btn"), part("box"), part("c1"), part("win")};
    d.parts[0].kind = parts::GuiWidget{gui_api::new_button_widget()};
    // "c1" stands later in the part list than the box, so members can be resolved only once the
    // parts have numbers. The unknown name is dropped and the repeated one is kept once, leaving a
    // single member.
    d.parts[1].kind = parts::RadioButtonBoxDesc{{s("c1"), s("nobody"), s("c1")}};
    d.parts[3].kind = parts::GuiWidget{gui_api::new_message_window_widget()};
    // Link 0 is the alpha clipper, resolved from the name to the button's number.
    d.parts[2].links[0] = s("btn");
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const int32_t btn = gui_api::activity_part_number(e, s("x"), s("btn"));
    const int32_t box = gui_api::activity_part_number(e, s("x"), s("box"));
    const int32_t c1 = gui_api::activity_part_number(e, s("x"), s("c1"));
    const int32_t win = gui_api::activity_part_number(e, s("x"), s("win"));
    EXPECT_TRUE(e.find(btn)->clickable);
    EXPECT_FALSE(e.find(win)->clickable);
    const auto* rb = gui_api::component_of(e, box)->get<parts::GuiWidgetKind::RadioButtonBox>();
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->members, std::vector<int32_t>{c1});
    EXPECT_EQ(e.find(c1)->own.alpha_clipper, btn);
  }
  {
    auto e = parts::new_engine(640, 480);
    ActivityDesc d;
    d.parts = {part("lb")};
    parts::LayoutBoxDesc lb;
    lb.layout_type = 2;
    lb.alignment = 3;
    lb.padding = {1, 2, 3, 4};
    d.parts[0].kind = lb;
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const int32_t n = gui_api::activity_part_number(e, s("x"), s("lb"));
    EXPECT_EQ(parts::layout_box_layout_type(e, n), 2);
    EXPECT_EQ(parts::layout_box_align(e, n), 3);
  }
  {
    auto e = parts::new_engine(640, 480);
    ActivityDesc d;
    d.parts = {part("r")};
    parts::RectangleStateDesc rect;
    // The last two values are the size, so the content is 30 wide whatever the position; -1 is not
    // subtracted from it.
    rect.area = {-1, 0, 30, 20};
    d.parts[0].kind = parts::StatesDesc{{rect}};
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const int32_t n = gui_api::activity_part_number(e, s("x"), s("r"));
    EXPECT_EQ(e.find(n)->states[0].kind, parts::PartContentKind::RectDetection);
    EXPECT_EQ(e.find(n)->states[0].content_width, 30);
  }
  {
    // Layout boxes of an activity loaded after the engine's first pass are
    // arranged and sized like any other: a row of two children, and a free
    // box centred on its child.
    auto e = parts::new_engine(640, 480);
    parts::get_or_create_part(e, 1);
    // Runs the first pass before the build, so the boxes below cannot depend on that pass to be
    // arranged.
    parts::update_matrix(e);
    // Makes a part whose size comes from a rectangle area, which gives the layout known sizes
    // without loading an image.
    auto rect = [](std::string_view name, int32_t w, int32_t h) {
      ActivityPartDesc r = part(name);
      parts::RectangleStateDesc area;
      area.area = {-1, -1, w, h};
      r.kind = parts::StatesDesc{{area}};
      return r;
    };
    ActivityDesc d;
    d.parts = {part("row", {"a", "b"}), rect("a", 10, 20), rect("b", 30, 5), part("free", {"c"}), rect("c", 10, 6)};
    // In the row, b starts where a ends, at x = 10. The row is 10 + 30 = 40 wide and as high as
    // its tallest child, max(20, 5) = 20.
    parts::LayoutBoxDesc row;
    row.layout_type = 2;
    row.alignment = 1;
    d.parts[0].kind = row;
    d.parts[3].kind = parts::LayoutBoxDesc{};
    // Origin mode 5 centres the box on content of 10 by 6, so its vertical origin is -6 / 2 = -3.
    d.parts[3].origin_mode = 5;
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    auto number = [&](std::string_view name) { return gui_api::activity_part_number(e, s("x"), s(name)); };
    EXPECT_EQ(e.find(number("b"))->own.x, 10);
    EXPECT_EQ(e.find(number("row"))->states[0].content_width, 40);
    EXPECT_EQ(e.find(number("row"))->states[0].content_height, 20);
    EXPECT_EQ(e.find(number("free"))->states[0].content_width, 10);
    EXPECT_EQ(e.find(number("free"))->states[0].origin_y, -3);
  }
  {
    // A scroll link found by name follows its scrollbar, at the build and at
    // every recomposition after it.
    auto e = parts::new_engine(640, 480);
    ActivityDesc d;
    d.parts = {part("bar"), part("list")};
    parts::GuiWidget bar = parts::make_widget(parts::GuiWidgetKind::VScrollbar);
    bar.scrollbar()->scroll_pos = 40;
    d.parts[0].kind = bar;
    // The link makes the list move against the scrollbar: a position of 40 puts its y at -40.
    d.parts[1].links[3] = s("bar");
    ASSERT_TRUE(gui_api::build_activity(e, s("x"), d, nullptr));
    const int32_t b = gui_api::activity_part_number(e, s("x"), s("bar"));
    const int32_t list = gui_api::activity_part_number(e, s("x"), s("list"));
    EXPECT_EQ(e.find(list)->own.y, -40);
    // The position is written straight into the widget, so the change has to be announced before
    // update_matrix recomputes the linked part.
    e.find(b)->widget->scrollbar()->scroll_pos = 60;
    parts::note_scrollbar_changed(e, b);
    parts::update_matrix(e);
    EXPECT_EQ(e.find(list)->own.y, -60);
  }
}

// Part names answer to the GBK form of their Shift-JIS full-width
// characters: in the queries and when the builder resolves child names.
TEST(Activity, FullWidthFallbackInQueriesAndChildNames) {
  auto e = parts::new_engine(640, 480);
  const std::string sjis = "b\x82\x50", gbk = "b\xA3\xB1";
  // The root names its child in GBK while the part itself has the Shift-JIS name. Without the
  // rewrite the child would count as unknown and the build would fail.
  ASSERT_TRUE(gui_api::build_activity(e, s("a"), desc_of({part("root", {gbk}), part(sjis)}), nullptr));
  const int32_t child = gui_api::activity_part_number(e, s("a"), s(sjis));
  // 0 means not found, so this check is needed first: two failed lookups would otherwise compare
  // equal.
  ASSERT_NE(child, 0);
  EXPECT_EQ(gui_api::activity_part_number(e, s("a"), s(gbk)), child);
  EXPECT_TRUE(gui_api::activity_has_part_name(e, s("a"), s(gbk)));
  EXPECT_EQ(e.find(child)->parent, gui_api::activity_part_number(e, s("a"), s("root")));
  // No second form the other way round.
  EXPECT_EQ(gui_api::activity_part_number(e, s("a"), s("x\x82\x51")), 0);
}

TEST(Activity, ConstructionStatesOfBothForms) {
  // Commands alone (the record stream) and records (the pactex tree) give
  // the state the same commands.
  parts::CpCommand fill;  // a create command: an 8 x 8 surface
  fill.command = 0;
  // Slots 4 and 5 hold the size. The record below carries the same 8 by 8 in its integers 10 and
  // 11.
  fill.destination = {0, 0, 0, 0, 8, 8};
  fill.font_size = 0;  // as the stream leaves it
  parts::ConstructionStateDesc by_command;
  by_command.commands = {fill};
  parts::ConstructionStateDesc by_record;
  by_record.commands = {fill};
  by_record.records.push_back({});
  by_record.records[0].ints.assign(40, 0);
  by_record.records[0].ints[10] = 8;
  by_record.records[0].ints[11] = 8;
  by_record.records[0].ints[34] = 1;
  by_record.records[0].floats = {0, 0};
  by_record.records[0].strings = {s(""), s("")};
  std::vector<std::vector<int32_t>> stored;
  // Each form gets its own engine, so part numbers and stored records of the first cannot affect
  // the second.
  for (const auto& content : {by_command, by_record}) {
    auto e = parts::new_engine(64, 64);
    ActivityDesc d = desc_of({part("c")});
    d.parts[0].kind = parts::StatesDesc{{content, {}, {}}};
    ASSERT_TRUE(gui_api::build_activity(e, s("a"), d, nullptr));
    const int32_t n = gui_api::activity_part_number(e, s("a"), s("c"));
    // The call and the record key count states from 1, while the states array counts from 0, so 1
    // here and states[0] below are the same state.
    EXPECT_EQ(parts::construction_command_count(e, n, 1), 1);
    EXPECT_EQ(e.find(n)->states[0].texture.width, 8);
    ASSERT_EQ(e.cp_records.at({n, 1}).size(), 1u);
    stored.push_back(e.cp_records.at({n, 1})[0].ints);
  }
  // The builder has to make a record for the form that came without one, and its integers must
  // equal those written by hand above.
  EXPECT_EQ(stored[0], stored[1]);
}

TEST(Activity, ReleaseKeepsSystemControllerParts) {
  auto e = parts::new_engine(640, 480);
  ActivityDesc d = desc_of({part("a"), part("b")});
  d.parts[0].delegate_index = 4;
  d.parts[1].delegate_index = 9;
  ASSERT_TRUE(gui_api::build_activity(e, s("act"), d, nullptr));
  const int32_t a = gui_api::activity_part_number(e, s("act"), s("a"));
  const int32_t b = gui_api::activity_part_number(e, s("act"), s("b"));
  // A part owned by the system controller outlives its activity, so b can still be found after the
  // release.
  e.find(b)->controller_index = parts::kSystemController;
  parts::release_part(e, a);  // gone before the activity is released
  auto released = gui_api::release_activity(e, s("act"));
  ASSERT_TRUE(released);
  // The result has one entry per part in list order: -1 for the part already gone and the delegate
  // index of the other, even though that one is not released.
  EXPECT_EQ(*released, (std::vector<int32_t>{-1, 9}));
  EXPECT_FALSE(e.find(a));
  EXPECT_TRUE(e.find(b));
  EXPECT_FALSE(gui_api::release_activity(e, s("act")));
}

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened reads as
// an empty string, so comparing with non-empty content also proves that the file exists.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Activity, LoaderAndItsSwitches) {
  testing_support::TempDir dir;
  auto e = parts::new_engine(640, 480);
  std::ostringstream err;
  gui_api::ActivityLoadContext ctx;
  ctx.err = &err;
  const PactexBuilder sj{TextEncoding::ShiftJis};
  const auto good = sj.bytes(sj.part("ルートパーツ", {sj.leaf("座標", PactexBuilder::ints({5, 6, 7}))}, sj.cg_kind("")));

  // Without switches: a load, then the same name refused.
  ASSERT_TRUE(gui_api::load_activity_ex_text(e, s("menu"), good, ctx));
  EXPECT_EQ(gui_api::activity_part_count(e, s("menu")), 1);
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("menu"), good, ctx));

  // Dump-all writes every load, before it is parsed, but not a name in use.
  ctx.diagnostics.dump_all_dir = dir.path().string();
  // The name is checked before anything is written, so a refused duplicate leaves no dump.
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("menu"), good, ctx));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "menu.pactex"));
  // The slash in the activity name becomes an underscore, so the dump is one file in the folder
  // and needs no subfolder.
  ASSERT_TRUE(gui_api::load_activity_ex_text(e, s("menu/top"), good, ctx));
  EXPECT_EQ(read_file(dir.path() / "menu_top.pactex"), std::string(good.begin(), good.end()));
  const std::vector<uint8_t> hea{'H', 'E', 'A'};
  // These three bytes do not parse, yet the dump must exist, since it is written first. Both
  // slashes are replaced and the dots kept, which makes the name a single path component.
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("../../x"), hea, ctx));
  EXPECT_EQ(read_file(dir.path() / ".._.._x.pactex"), "HEA");
  EXPECT_TRUE(err.str().empty());  // no report without the debug switch
  // Switched off so that any file written from here on comes from the switch for failed loads.
  ctx.diagnostics.dump_all_dir.reset();
  // An empty folder is the current one, never the file system's root.
  EXPECT_EQ(gui_api::activity_dump_path("", s("menu/top"), TextEncoding::ShiftJis), "menu_top.pactex");
  EXPECT_EQ(gui_api::activity_dump_path("d/", s("top"), TextEncoding::ShiftJis), "d/top.pactex");

  // The failed dump needs the debug switch.
  ctx.diagnostics.dump_dir = dir.path().string();
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("m2"), hea, ctx));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "failed.pactex"));
  ctx.diagnostics.debug = true;
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("m2"), hea, ctx));
  // With the full four-letter head the bytes are reported as pactex=true, while the three bytes
  // before gave false. Parsing fails in both cases, and the dump ends up holding exactly the six
  // bytes of this one.
  const std::vector<uint8_t> bad_head{'H', 'E', 'A', 'D', 9, 9};
  EXPECT_FALSE(gui_api::load_activity_ex_text(e, s("m3"), bad_head, ctx));
  EXPECT_EQ(read_file(dir.path() / "failed.pactex"), std::string(bad_head.begin(), bad_head.end()));
  EXPECT_FALSE(gui_api::read_activity_file(e, s("m4"), s("missing.pact"), ctx));
  // The first failure of m2 is missing from the report because the debug switch was still off at
  // that time.
  EXPECT_EQ(err.str(),
            "ACT m2: parse failed (3 bytes, pactex=false)\n"
            "ACT m3: parse failed (6 bytes, pactex=true)\n"
            "ACT m4: no pact file missing.pact\n");

  // The activity-file table is looked in first.
  e.activity_files[{'f'}] = good;
  // The last argument is null, so the table has to answer by itself: "f" is in it and "g" is not.
  EXPECT_TRUE(gui_api::activity_file_exists(e, s("f"), nullptr));
  EXPECT_FALSE(gui_api::activity_file_exists(e, s("g"), nullptr));
  EXPECT_TRUE(gui_api::read_activity_file(e, s("m5"), s("f"), ctx));
}

}  // namespace activity_test
