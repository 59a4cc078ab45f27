// The JSON extension of the engine image: the records' written form, reading
// back every widget kind, activity and construction record to the same text,
// the rules' error texts, records that drop alone, and documents held to jq.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/json_read.h"
#include "parts/engine.h"
#include "parts/json_records.h"
#include "parts/widget.h"
#include "testing/command.h"

namespace json_records_test {

namespace {

using namespace parts;
using core::TextEncoding;
using core::VexlonString;
namespace jr = core::json_read;

// One encoding serves both writing and reading in these tests; a round trip with two different
// ones could change the strings although the records are right.
constexpr TextEncoding kSjis = TextEncoding::ShiftJis;

// The span borrows the characters. A temporary string may be passed inside a call, since it lives
// until the full expression ends, but the span must not be stored past that.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

VexlonString vs(std::string_view utf8) { return VexlonString::from_str_in(utf8, kSjis); }

std::string widget_text(const GuiWidget& w) {
  JsonOut o(kSjis);
  w.write_json(o);
  return o.text();
}

// A syntax error from the parser and a rule error from the record reader come back through the
// same error string, so a table row can expect either without saying which stage refused the text.
std::expected<GuiWidget, std::string> widget_from(std::string_view text) {
  auto j = jr::parse(bytes(text), jr::DeepValues::Fail, jr::Numbers::Float32);
  if (!j) return std::unexpected(j.error());
  return GuiWidget::read_json(*j, kSjis);
}

// A read held to a row: it reads (no error given) or fails with exactly the
// error text.
template <typename T>
void expect_read(const std::expected<T, std::string>& got, const char* what, const char* error) {
  // A null error means the row must read. The middle branch reports the failure itself, because
  // asking for error() on a result that holds a value is undefined.
  if (!error) {
    EXPECT_TRUE(got.has_value()) << what << ": " << got.error();
  } else if (got.has_value()) {
    ADD_FAILURE() << what << ": read, expected " << error;
  } else {
    EXPECT_EQ(got.error(), error) << what;
  }
}

// One widget of every kind, with values away from the defaults where a
// field could be lost.
std::vector<GuiWidget> every_widget() {
  std::vector<GuiWidget> out;
  // Kinds count from 1 and the vector from 0, so out[k - 1] holds kind k. The std::get calls below
  // rely on the variant listing its alternatives in the same order; one out of place throws
  // std::bad_variant_access.
  for (int k = 1; k <= 13; ++k) out.push_back(make_widget(static_cast<GuiWidgetKind>(k)));
  auto& b = std::get<ButtonWidget>(out[1].value);
  // Non-ASCII text, quotes and a line break together pass through both the encoding change and the
  // JSON escapes.
  b.text = vs("決定 \"ok\"\n");
  b.cg_names = {vs("ボタン／通常"), vs("ボタン／オン"), VexlonString()};
  // 0.1f has no exact decimal of a few digits, so the round trip holds if the written digits lead
  // back to the same float.
  b.ts.size = 0.1f;
  b.ts.sr_fallback = true;
  auto& c = std::get<2>(out[2].value);
  c.checked = true;
  c.flat_names[3] = vs("flat");
  auto& v = std::get<3>(out[3].value);
  // This field is null in a new scrollbar, so a value is needed to show that the number survives
  // as well.
  v.notified_scroll_pos = 7;
  v.state_names = StateNames::Chinese;
  v.override_bar_cg_name = vs("bar");
  auto& l = std::get<6>(out[6].value);
  l.items = {vs("一"), vs("two"), VexlonString()};
  // Index 5 lies past the three items. A reader that clamped it to the list would change the text
  // of the second writing.
  l.select_index = 5;
  std::get<8>(out[8].value).padding = BoxEdges{-3, 1, 2, 3};
  std::get<11>(out[11].value).members = {4, 9};
  auto& m = std::get<12>(out[12].value);
  // These components lie outside a byte on purpose: read_rgb keeps 300 and -5, unlike the colours
  // with an alpha, which refuse 256.
  m.read_rgb = Rgb{300, -5, 128};
  // A new window writes null for ruby_font, so a default font is set here to have the nested
  // record written and read.
  m.ruby_font = MessageWindowFont{};
  m.speed_rate = 2;
  m.marks[2].pos = {1, 2, 3};
  m.marks[2].show = true;
  return out;
}

// Builds the document shared by the round trip, jq and refusal tests: 13 widget parts numbered 1
// to 13, then part 100 without a widget. Those tests look up positions and exact pieces of its
// text, so a change to the order or to the keys here must be carried over to them.
XpeV8Ext full_ext() {
  XpeV8Ext ext;
  int32_t n = 1;
  for (GuiWidget& w : every_widget()) {
    XpeV8PartExt r;
    r.no = n++;
    // The widgets can be moved out because the loop owns the temporary vector, which lives until
    // the loop ends.
    r.gui_widget = std::move(w);
    ext.part_exts.push_back(std::move(r));
  }
  XpeV8PartExt plain;
  plain.no = 100;
  plain.clip_enabled = true;
  plain.clip_area = {1, -2, 30, 40};
  plain.user_component = "\x83\x7b\x83\x5e\x83\x93";  // game-encoded bytes
  // The key k appears twice with different values. The data is a list of pairs, so duplicates and
  // their order have to survive; a map would keep one of them.
  plain.user_component_data = {{"k", "v"}, {"k", "w"}};
  ext.part_exts.push_back(plain);
  Activity a;
  ActivityPartEntry entry;
  entry.name = vs("親");
  entry.number = 1000000000;
  entry.children = {vs("子")};
  entry.links[0] = vs("子");
  // A link set to the empty string has to stay distinct from null, which the text uses for a link
  // that is not set.
  entry.links[3] = VexlonString();
  a.parts.push_back(entry);
  a.close_parts = {vs("子")};
  a.intents.push_back(ActivityIntent{vs("親"), {vs("次")}, 2});
  a.functions.push_back(ActivityFunctions{vs("表"), {ActivityFunctionState{1, {{vs("id"), vs("Func")}}}}});
  a.end_keys = {27, 13};
  a.ex_id = 5;
  a.ex_text = vs("テキスト");
  // An activity's name is raw bytes, not text, and is written as an array of numbers: 0x82, 0xa0,
  // 0xff become [130,160,255]. That way a byte such as 0xff needs no valid encoding.
  ext.activities.emplace_back(std::vector<uint8_t>{0x82, 0xa0, 0xff}, a);
  // The empty name followed by an activity object gives the text "[[],{", which the refusal test
  // below searches for and edits.
  ext.activities.emplace_back(std::vector<uint8_t>{}, Activity{});
  CpRecord r{{5, 6}, {0.5f, -1e20f}, {vs("線")}, {1, 2}};
  // The key holds two numbers and the value a list of records. An empty record follows the filled
  // one, so that empty lists are read back too.
  ext.cp_records.push_back({{12, 1}, {r, CpRecord{}}});
  // Both flags are the opposite of what an empty document writes, so a reader that left them at
  // their defaults would be noticed.
  ext.message_window_show = false;
  ext.input_disabled = true;
  return ext;
}

TEST(JsonRecords, EmptyEngineDocument) {
  EXPECT_EQ(XpeV8Ext{}.to_json(kSjis),
            R"({"part_exts":[],"activities":[],"cp_records":[],"message_window_show":true,"input_disabled":false})");
}

TEST(JsonRecords, NewRecordsWriteTheirFieldsInOrder) {
  // The literals fix the key names, their order and the number forms. Float fields keep a fraction
  // even when whole, as in 16.0, while integer fields such as width do not, so a field that
  // changes type changes the text.
  EXPECT_EQ(widget_text(make_widget(GuiWidgetKind::Button)),
            R"({"Button":{"enable":true,"width":100,"height":28,"text":"","ts":{"face":0,"size":16.0,)"
            R"("bold_width":0.0,"weight":400,"edge_left":0.0,"edge_up":0.0,"edge_right":0.0,"edge_down":0.0,)"
            R"("color":{"r":255,"g":255,"b":255,"a":255},"edge_color":{"r":0,"g":0,"b":0,"a":255},"scale_x":1.0,)"
            R"("space_scale_x":1.0,"font_spacing":0.0,"sr_fallback":false},"line_space":0,"text_origin_mode":5,)"
            R"("cg_names":["","",""],"flat_names":["","",""],"alpha":255,"color":{"r":64,"g":68,"b":82,"a":255}}})");
  EXPECT_EQ(widget_text(make_widget(GuiWidgetKind::VScrollbar)),
            R"({"VScrollbar":{"vertical":true,"enable":true,"width":16,"height":120,"up_size":16,"down_size":16,)"
            R"("total_size":100,"view_size":20,"scroll_pos":0,"notified_scroll_pos":null,"move_size_by_button":10,)"
            R"("move_size_by_wheel":20,"cg_name":"","flat_name":"","override_up_cg_name":"",)"
            R"("override_down_cg_name":"","override_bar_cg_name":"","override_bg_cg_name":"",)"
            R"("override_up_flat_name":"","override_down_flat_name":"","override_bar_flat_name":"",)"
            R"("override_bg_flat_name":"","color":{"r":72,"g":76,"b":92,"a":255},"thumb_length":0,)"
            R"("state_names":"Japanese","slider":false}})");
  // The comparison covers the end of the window's text. The two closing braces are part of the
  // pattern, so a field added after ruby_line_space fails here.
  const std::string mw = widget_text(make_widget(GuiWidgetKind::MessageWindow));
  EXPECT_NE(mw.find(R"("read":false,"speed_rate":1.0,"read_rgb":null,"brightness":0,"text_wrapping":false,)"
                    R"("ruby_font":null,"ruby_char_space":0,"ruby_line_space":0}})"),
            std::string::npos)
      << mw;
  JsonOut o(kSjis);
  Part p;
  p.number = 3;
  // The record is taken from a new part with just its number set, so the text also records the
  // defaults: -1 for the links and ids, and null for the widget and the user component.
  write_part_ext(o, XpeV8PartExt::from_part(p));
  EXPECT_EQ(o.text(),
            R"({"no":3,"event_unique_id":-1,"input_enabled":true,"pixel_decide":false,"scrollable":false,)"
            R"("focusable":false,"drop_target":false,"scroll_link_x":-1,"scroll_link_y":-1,"scroll_link_alpha":-1,)"
            R"("checkbox_show_link":-1,"group_no":-1,"swipe_type":0,"clip_enabled":false,"clip_area":[0,0,0,0],)"
            R"("gui_widget":null,"user_component":null,"user_component_data":[]})");
}

TEST(JsonRecords, EveryRecordReadsBackToTheSameText) {
  const XpeV8Ext ext = full_ext();
  const std::string first = ext.to_json(kSjis);
  auto back = XpeV8Ext::from_json(bytes(first), kSjis);
  // An ASSERT is needed, because the lines after it dereference the result, which is undefined
  // when it holds an error.
  ASSERT_TRUE(back.has_value()) << back.error();
  // Comparing texts covers every field that is written without an equality operator on the
  // widgets. The checks that follow look at the values in memory: the variant index, and the name
  // and component bytes.
  EXPECT_EQ(back->to_json(kSjis), first);
  ASSERT_EQ(back->part_exts.size(), 14u);
  for (std::size_t k = 0; k < 13; ++k) EXPECT_EQ(back->part_exts[k].gui_widget->value.index(), k);
  EXPECT_EQ(back->activities[0].second, ext.activities[0].second);
  EXPECT_EQ(back->part_exts[13].user_component, ext.part_exts[13].user_component);
}

// Every document the writer makes is JSON to an outside reader, with the
// keys in declaration order.
TEST(JsonRecords, DocumentsHoldUpInJq) {
  const std::string text = full_ext().to_json(kSjis);
  FILE* f = std::fopen("json_records_test.json", "wb");
  ASSERT_TRUE(f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  // keys_unsorted returns keys in document order, whereas keys would sort them and hide a wrong
  // order. The last item of the filter fetches an activity name to show its bytes as numbers.
  const auto jq = testing_support::run_command(
      "jq -c '[keys_unsorted, (.part_exts[0].gui_widget.Panel | keys_unsorted), "
      "(.cp_records[0][1][0] | keys_unsorted), .activities[0][0]]' json_records_test.json 2>/dev/null");
  // The file goes before the skip below, so neither way out of the test leaves it in the working
  // directory.
  std::remove("json_records_test.json");
  if (!jq.ok() && jq.out.empty()) GTEST_SKIP() << "jq is not available";
  EXPECT_EQ(jq.out, R"([["part_exts","activities","cp_records","message_window_show","input_disabled"],)"
                    R"(["size","rgba","gradient"],["ints","floats","strings","pos"],[130,160,255]])"
                    "\n");
}

TEST(JsonRecords, RuleTable) {
  struct Row {
    const char* what;
    std::string text;
    const char* error;  // nullptr: reads
  };
  const std::string style = widget_text(make_widget(GuiWidgetKind::Label));
  // A record can be an object or an array of its values in declaration order, and both forms are
  // held to the same types. Trailing values may be left off where they are optional: a scrollbar
  // has 26, the three after color can go, so 23 values read and 22 do not. A text style has 14 and
  // may drop its last, so 13 read and 12 do not. A whole number written as 1.0 or 400.0 is still
  // refused for an integer field.
  const Row rows[] = {
      {"missing field", R"({"Panel":{"size":[1,2],"rgba":[1,2,3,4]}})", "missing field `gradient`"},
      {"duplicate field", R"({"Panel":{"size":[1,2],"size":[1,2],"rgba":[1,2,3,4],"gradient":[0,0,0,0]}})",
       "duplicate field `size`"},
      {"1.0 as an integer",
       R"({"CgBox":{"width":1.0,"height":1,"cg_name":"","view_mode":0,"scroll_x":0,"scroll_y":0}})",
       "invalid type: floating point `1`, expected i32"},
      {"out of range",
       R"({"CgBox":{"width":4294967296,"height":1,"cg_name":"","view_mode":0,"scroll_x":0,"scroll_y":0}})",
       "invalid value: 4294967296, expected i32"},
      {"0/1 as bool", R"({"RadioButtonBox":[[],0]})", nullptr},
      {"1 as a boolean", R"({"TextBox":[1]})", "invalid length 1, expected struct TextBoxWidget with 14 elements"},
      {"short array", R"({"RadioButtonBox":[[]]})",
       "invalid length 1, expected struct RadioButtonBoxWidget with 2 elements"},
      {"fixed array", R"({"Panel":{"size":[1,2,3],"rgba":[1,2,3,4],"gradient":[0,0,0,0]}})",
       "invalid length 3, expected an array of length 2"},
      {"unknown variant", R"({"button":{}})",
       "unknown variant `button`, expected one of `Panel`, `Button`, `CheckBox`, `VScrollbar`, `HScrollbar`, "
       "`TextBox`, `ListBox`, `ComboBox`, `MultiTextBox`, `CgBox`, `Label`, `RadioButtonBox`, `MessageWindow`"},
      {"bare tag", R"("Panel")", "invalid type: string \"Panel\", expected enum GuiWidget"},
      {"second member", R"({"Panel":[[1,2],[1,2,3,4],[0,0,0,0]],"Label":1})", "trailing characters"},
      {"scrollbar ends after color",
       R"({"HScrollbar":[true,true,1,2,3,4,5,6,500,null,1,1,"a","b","","","","","","","","",[1,2,3,4]]})", nullptr},
      {"scrollbar too short", R"({"HScrollbar":[true,true,1,2,3,4,5,6,500,null,1,1,"a","b","","","","","","","",""]})",
       "invalid length 22, expected struct ScrollbarWidget with 26 elements"},
      {"state names in lower case",
       R"({"HScrollbar":[true,true,1,2,3,4,5,6,500,null,1,1,"a","b","","","","","","","","",[1,2,3,4],0,"chinese"]})",
       "unknown variant `chinese`, expected one of `Japanese`, `Chinese`"},
      {"mark count", R"({"MessageWindow":{"marks":[]}})", "missing field `active`"},
      {"colour byte",
       R"({"Button":[true,1,1,"",[0,16,0,400,0,0,0,0,[256,0,0,0],[0,0,0,0],1,1,0],0,5,["","",""],["","",""],255,[1,2,3,4]]})",
       "invalid value: 256, expected u8"},
      {"style without sr_fallback", R"({"Label":[1,1,"",[0,16,0,400,0,0,0,0,[0,0,0,0],[0,0,0,0],1,1,0],0]})", nullptr},
      {"style of 12 values", R"({"Label":[1,1,"",[0,16,0,400,0,0,0,0,[0,0,0,0],[0,0,0,0],1,1],0]})",
       "invalid length 12, expected struct TextStyle with 14 elements"},
      {"weight as a float", R"({"Label":[1,1,"",[0,16,0,400.0,0,0,0,0,[0,0,0,0],[0,0,0,0],1,1,0],0]})",
       "invalid type: floating point `400`, expected u32"},
      {"enable as 1", R"({"CheckBox":[1]})", "invalid length 1, expected struct CheckBoxWidget with 12 elements"},
  };
  for (const Row& r : rows) expect_read(widget_from(r.text), r.what, r.error);
  // A boolean given as 0 or 1 is refused.
  std::string text = widget_text(make_widget(GuiWidgetKind::Button));
  // The first "true" in a button's text is the value of enable, so this edit touches one field and
  // leaves the rest valid.
  text.replace(text.find("true"), 4, "1");
  EXPECT_EQ(widget_from(text).error(), "invalid type: integer `1`, expected a boolean");
  // The document's object and 127 arrays under a key it does not know make
  // 128 levels, which fail the document; 127 levels read (the unknown key
  // is skipped).
  const auto nested = [](int levels) {
    // The known keys follow the deep one with valid values, so the nesting is the one thing that
    // can make this document fail.
    return R"({"deep":)" + std::string(levels, '[') + std::string(levels, ']') +
           R"(,"part_exts":[],"activities":[],"cp_records":[],"message_window_show":true,"input_disabled":false})";
  };
  auto deep = XpeV8Ext::from_json(bytes(nested(127)), kSjis);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
  auto read = XpeV8Ext::from_json(bytes(nested(126)), kSjis);
  EXPECT_TRUE(read.has_value()) << read.error();
}

// The diagnostics name the record, the pair or the fixed array that did not
// read, in the words of the reader's table, and the forms a record may take
// where its fields are optional.
TEST(JsonRecords, ErrorTextsNameWhatDidNotRead) {
  // Closes a document after its activities list, so the rows that use it spell out just the part
  // that is wrong.
  const std::string tail = R"(,"cp_records":[],"message_window_show":true,"input_disabled":false})";
  // The brace is left open and ex_text is missing. The row that uses it closes the object at once,
  // so the missing key is the error it meets.
  const std::string empty_activity =
      R"({"parts":[],"close_parts":[],"intents":[],"functions":[],"end_keys":[],"ex_id":0)";
  struct Row {
    const char* what;
    std::string text;
    const char* error;  // nullptr: reads
  };
  // Lists of pairs need exactly two values per pair, and an activity name must be an array of
  // bytes, so "a" is refused as text. Within an object the order of keys is free: function may
  // come before map_id. A list of links has six places, and null fills a place without removing
  // it, so five nulls are still too short.
  const Row documents[] = {
      {"four values", "[[],[],[],true]", "invalid length 4, expected struct XpeV8Ext with 5 elements"},
      {"a number", "5", "invalid type: integer `5`, expected struct XpeV8Ext"},
      {"a pair of one", R"({"part_exts":[],"activities":[[[97]]])" + tail,
       "invalid length 1, expected a tuple of size 2"},
      {"a name as text", R"({"part_exts":[],"activities":[["a",[[],[],[],[],[],0,""]]])" + tail,
       "invalid type: string \"a\", expected a sequence"},
      {"no ex_text", R"({"part_exts":[],"activities":[[[97],)" + empty_activity + "}]]" + tail,
       "missing field `ex_text`"},
      {"five links",
       R"({"part_exts":[],"activities":[[[97],[[["a",1,[],[null,null,null,null,null]]],[],[],[],[],0,""]]])" + tail,
       "invalid length 5, expected an array of length 6"},
      {"the pair's fields in either order",
       R"({"part_exts":[],"activities":[[[97],[[],[],[],[{"name":"t","states":[{"state":1,"pairs":[{"function":"F","map_id":"m"}]}]}],[],0,""]]])" +
           tail,
       nullptr},
      {"a construction key of one number",
       R"({"part_exts":[],"activities":[],"cp_records":[[[1],[]]],"message_window_show":true,"input_disabled":false})",
       "invalid length 1, expected a tuple of size 2"},
  };
  for (const Row& r : documents) expect_read(XpeV8Ext::from_json(bytes(r.text), kSjis), r.what, r.error);
  const std::string mark =
      R"({"cg_name":"","flat_name":"","start_no":0,"nr_cg":0,"time_per_cg":0,"pos":[0,0,0],"show":false})";
  // Takes the marks and the font as ready JSON text so that one of them can be wrong at a time. It
  // writes 16 of the window's 21 fields, leaving out read_rgb, text_wrapping and the three ruby
  // fields, which an object may omit.
  const auto window = [](const std::string& marks, const std::string& font) {
    return R"({"MessageWindow":{"active":false,"inactive_color":[255,255,255],"cg_name":"","flat_name":"",)"
           R"("flat_show_wait_frame":0,"marks":)" +
           marks + R"(,"text":"","text_area":[10,15,0,0],"origin_mode":1,"font":)" + font +
           R"(,"speed":23,"letter_space":0,"line_space":3,"read":false,"speed_rate":1,"brightness":0}})";
  };
  const std::string font = R"([1,20,[0,0,0],0.5,[255,255,255],1])";
  // The object stays open so that rows can add an optional key before closing it. The text must
  // end with the colour: one row cuts off the last 9 characters, the length of [1,2,3,4], to put a
  // shorter colour there.
  const std::string scrollbar =
      R"({"vertical":true,"enable":true,"width":1,"height":2,"up_size":3,"down_size":4,"total_size":5,)"
      R"("view_size":6,"scroll_pos":500,"move_size_by_button":1,"move_size_by_wheel":1,"cg_name":"","flat_name":"",)"
      R"("color":[1,2,3,4])";
  // Leaving out an optional key is not the same as giving it null: thumb_length may be absent, but
  // null is refused as an integer. A state name may be a string or an object with one key whose
  // value is null; another value, such as 0, is an error.
  const Row widgets[] = {
      {"a window without its optional keys", window("[" + mark + "," + mark + "," + mark + "]", font), nullptr},
      {"two marks", window("[" + mark + "," + mark + "]", font), "invalid length 2, expected an array of length 3"},
      {"a mark with rgb for pos",
       window(
           "[" + mark + "," + mark +
               R"(,{"cg_name":"","flat_name":"","start_no":0,"nr_cg":0,"time_per_cg":0,"rgb":[0,0,0],"show":false}])",
           font),
       "missing field `pos`"},
      {"a font of five values", window("[" + mark + "," + mark + "," + mark + "]", "[1,20,[0,0,0],0.5,[255,255,255]]"),
       "invalid length 5, expected struct MessageWindowFont with 6 elements"},
      {"a scrollbar of its required keys", R"({"HScrollbar":)" + scrollbar + "}}", nullptr},
      {"state names as an object", R"({"HScrollbar":)" + scrollbar + R"(,"state_names":{"Chinese":null}}})", nullptr},
      {"state names with a value", R"({"HScrollbar":)" + scrollbar + R"(,"state_names":{"Chinese":0}}})",
       "invalid type: map, expected variant identifier"},
      {"null for a length", R"({"HScrollbar":)" + scrollbar + R"(,"thumb_length":null}})",
       "invalid type: null, expected i32"},
      {"a colour of three", R"({"HScrollbar":)" + scrollbar.substr(0, scrollbar.size() - 9) + R"([1,2,3]}})",
       "invalid length 3, expected struct Color with 4 elements"},
  };
  for (const Row& r : widgets) expect_read(widget_from(r.text), r.what, r.error);
  // The table shows that the object form reads; this second reading shows that it also selects the
  // named value and not the default.
  auto chinese = widget_from(R"({"HScrollbar":)" + scrollbar + R"(,"state_names":{"Chinese":null}}})");
  ASSERT_TRUE(chinese.has_value());
  EXPECT_EQ(chinese->scrollbar()->state_names, StateNames::Chinese);
}

TEST(JsonRecords, MessageWindowArrayMayEndAfterBrightness) {
  const std::string full = widget_text(make_widget(GuiWidgetKind::MessageWindow));
  auto j = jr::parse(bytes(full), jr::DeepValues::Fail, jr::Numbers::Float32);
  jr::json arr = jr::json::array();
  // The names must follow the declaration order, since an array's values are matched by position.
  // read_rgb cannot be left out here although an object may omit it, because brightness comes
  // after it.
  static constexpr const char* kOrder[] = {
      "active",     "inactive_color", "cg_name",   "flat_name", "flat_show_wait_frame", "marks",      "text",
      "text_area",  "origin_mode",    "font",      "speed",     "letter_space",         "line_space", "read",
      "speed_rate", "read_rgb",       "brightness"};
  for (const char* k : kOrder) arr.push_back((*j)["MessageWindow"][k]);
  jr::json w = {{"MessageWindow", arr}};
  auto read = GuiWidget::read_json(w, kSjis);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Seventeen values were given, and the four left off take the values of a new window, so the
  // text matches the full one.
  EXPECT_EQ(widget_text(*read), full);
  // Dropping brightness leaves 16 values. The shortest array that reads therefore has 17, and the
  // error still names the full count of 21.
  arr.erase(arr.size() - 1);
  w = {{"MessageWindow", arr}};
  EXPECT_EQ(GuiWidget::read_json(w, kSjis).error(),
            "invalid length 16, expected struct MessageWindowWidget with 21 elements");
}

TEST(JsonRecords, NonFiniteFloatsAreWrittenNullAndReadBackAsNaN) {
  XpeV8Ext ext;
  XpeV8PartExt r;
  r.no = 1;
  GuiWidget label = make_widget(GuiWidgetKind::Label);
  std::get<LabelWidget>(label.value).ts.bold_width = std::numeric_limits<float>::quiet_NaN();
  r.gui_widget = label;
  ext.part_exts.push_back(r);
  // An infinity shares its list with an ordinary number, to show that the null keeps its place and
  // does not shift 1.5 to the front.
  ext.cp_records.push_back({{1, 1}, {CpRecord{{}, {std::numeric_limits<float>::infinity(), 1.5f}, {}, {}}}});
  const std::string text = ext.to_json(kSjis);
  EXPECT_NE(text.find(R"("bold_width":null)"), std::string::npos);
  EXPECT_NE(text.find(R"("floats":[null,1.5])"), std::string::npos);
  auto back = XpeV8Ext::from_json(bytes(text), kSjis);
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->part_exts.size(), 1u);
  EXPECT_TRUE(std::isnan(std::get<LabelWidget>(back->part_exts[0].gui_widget->value).ts.bold_width));
  // Infinity was written as null as well, so it returns as NaN: the text does not say which
  // non-finite value it stood for. isnan is needed because a NaN is unequal even to itself.
  EXPECT_TRUE(std::isnan(back->cp_records[0].second[0].floats[0]));
  EXPECT_EQ(back->cp_records[0].second[0].floats[1], 1.5f);
}

// One refused record anywhere refuses the whole document, whichever list
// holds it: none of the other records is kept.
TEST(JsonRecords, ARefusedRecordRefusesTheWholeDocument) {
  XpeV8Ext ext = full_ext();
  // Keeps the panel, button and check box parts. The damaged button then has a good record on
  // either side of it.
  ext.part_exts.resize(3);
  const std::string good = ext.to_json(kSjis);
  // The unedited text has to read first; otherwise a later failure could not be put down to the
  // edit.
  ASSERT_TRUE(XpeV8Ext::from_json(bytes(good), kSjis).has_value());
  struct Row {
    const char* what;
    const char* find;
    const char* put;
    const char* error;
  };
  // Each edit damages one list and leaves the JSON syntax intact. A key with a third number fails
  // as trailing characters, while the table above shows that a pair of one value fails by its
  // length.
  const Row rows[] = {
      {"a part's widget with a tag no kind has", "\"Button\"", "\"Slider\"", "unknown variant `Slider`"},
      {"an activity name byte of 256", "[[],{", "[[256],{", "invalid value"},
      {"a construction record key of three numbers", "[12,1]", "[12,1,0]", "trailing characters"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = good;
    // Guards the replacement below: for a piece that is not found, replace would get npos and
    // throw std::out_of_range.
    ASSERT_NE(text.find(r.find), std::string::npos);
    text.replace(text.find(r.find), std::string_view(r.find).size(), r.put);
    auto back = XpeV8Ext::from_json(bytes(text), kSjis);
    ASSERT_FALSE(back.has_value()) << "the other records are not kept";
    // Just a part of the message is searched for, because the full text goes on, for example with
    // the list of known kinds.
    EXPECT_NE(back.error().find(r.error), std::string::npos) << back.error();
  }
}

TEST(JsonRecords, ADocumentThatDoesNotReadGoesWhole) {
  const std::string good = XpeV8Ext{}.to_json(kSjis);
  struct Row {
    const char* what;
    std::string text;
  };
  std::string no_flag = good;
  // The 23 characters include the leading comma, so what remains is valid JSON that merely lacks
  // the key.
  no_flag.replace(no_flag.find(R"(,"input_disabled":false)"), 23, "");
  std::string lists_not_arrays = good;
  // The first empty list in the text belongs to part_exts, so that field becomes an object where a
  // list is expected.
  lists_not_arrays.replace(lists_not_arrays.find("[]"), 2, "{}");
  // The zero byte is built with an explicit length, because a plain literal would end at it. The
  // row shows that the reader goes on to the end of the span and does not stop at a zero.
  const Row rows[] = {
      {"syntax error", good.substr(0, good.size() - 1)},
      {"empty", ""},
      {"missing key", no_flag},
      {"list of another type", lists_not_arrays},
      {"four values", R"([[],[],[],true])"},
      {"text after the document", good + "x"},
      {"a zero byte and text after the document", good + std::string(1, '\0') + "x"},
  };
  for (const Row& r : rows) EXPECT_FALSE(XpeV8Ext::from_json(bytes(r.text), kSjis).has_value()) << r.what;
  EXPECT_TRUE(XpeV8Ext::from_json(bytes(R"([[],[],[],true,false])"), kSjis).has_value());
  // White space around the document and a key the reader does not know are both accepted. The
  // unknown key is put in right after the opening brace, ahead of the known ones.
  EXPECT_TRUE(
      XpeV8Ext::from_json(bytes(" \n" + good.substr(0, 1) + R"("extra":{"x":[1]},)" + good.substr(1) + "\t"), kSjis)
          .has_value());
}

TEST(JsonRecords, ApplyingAndCollectingAnEngine) {
  PartsEngineState e = new_engine(640, 480);
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::Panel);
  get_or_create_part(e, 2).event_unique_id = 9;
  e.cp_records[{1, 1}] = {CpRecord{{1}, {}, {}, {}}};
  e.cp_records[{5, 2}] = {CpRecord{{2}, {}, {}, {}}};
  e.activities[{'a'}] = Activity{};
  // Lists the parts that go into the image. Part 2 is in the engine but not in this list, so it
  // gets no record, and the construction record keyed by part 5 is dropped as well. The activity
  // belongs to no part and is kept.
  const int32_t written[] = {1};
  XpeV8Ext ext = collect_xpe_ext(e, written);
  EXPECT_EQ(xpe_ext_json(e, written, kSjis), ext.to_json(kSjis)) << "the writer's direct form is the same text";
  EXPECT_EQ(ext.part_exts.size(), 1u);
  ASSERT_EQ(ext.cp_records.size(), 1u);  // the record of part 5 is not in the image
  EXPECT_EQ(ext.activities.size(), 1u);
  // Records of parts the engine does not hold change nothing; a later record
  // of the same number wins.
  XpeV8PartExt again = ext.part_exts[0];
  // The later record has no widget, and applying it takes the widget away from part 1. A record
  // thus sets the part's whole state instead of merging with what an earlier one left.
  again.gui_widget.reset();
  again.swipe_type = 4;
  XpeV8PartExt stranger;
  stranger.no = 77;
  ext.part_exts.push_back(again);
  ext.part_exts.push_back(stranger);
  ext.input_disabled = true;
  apply_xpe_ext(e, ext);
  EXPECT_EQ(e.find(77), nullptr);
  EXPECT_FALSE(e.find(1)->widget.has_value());
  EXPECT_EQ(e.find(1)->swipe_type, 4);
  // The engine held two construction records before and the document one, so applying it replaces
  // the whole set and does not add to it.
  EXPECT_EQ(e.cp_records.size(), 1u);
  EXPECT_TRUE(e.input_disabled);
}

// The image takes the document packed four bytes a word as it is written, a
// chunk at a time: every chunk size from one byte on, and texts whose length
// leaves each remainder at each packing, give the words of the whole text
// packed at once, after what the image held before.
TEST(JsonRecords, ThePackedDocumentIsTheTextFourBytesAWord) {
  PartsEngineState e = new_engine(640, 480);
  std::vector<int32_t> written;
  for (int32_t n = 1; n <= 120; ++n) {
    Part& p = get_or_create_part(e, n);
    // Lengths from 0 to 6 shift the text after them by different amounts, so the boundaries
    // between words and chunks fall at varied places in the records.
    p.user_component = std::string(static_cast<std::size_t>(n % 7), 'u');
    if (n % 5 == 0) p.widget = make_widget(GuiWidgetKind::ListBox);
    if (n % 3 == 0) p.user_component_data.emplace_back(std::string(static_cast<std::size_t>(n), 'k'), "\x01");
    written.push_back(n);
  }
  e.activities[{'a'}] = Activity{};
  e.cp_records[{3, 1}] = {CpRecord{{1, 2}, {0.5f}, {vs("s")}, {}}};
  const std::string text = xpe_ext_json(e, written, kSjis);
  // Takes the first 0, 1, 2, 3 or all 120 parts. The activity is written with each of these, so
  // even the document without parts is not bare.
  for (std::size_t parts : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, written.size()}) {
    const std::span<const int32_t> some(written.data(), parts);
    const std::string want_text = xpe_ext_json(e, some, kSjis);
    // Two words stand in the output before the call. They must remain, with the document added
    // after them.
    std::vector<int32_t> want = {-5, 6};
    for (std::size_t i = 0; i < want_text.size(); i += 4) {
      uint32_t v = 0;
      // The first byte goes into the lowest eight bits and missing bytes at the end count as zero.
      // Six bytes "abcdef" give 0x64636261 and then 0x00006665.
      for (std::size_t k = 0; k < 4 && i + k < want_text.size(); ++k)
        v |= uint32_t{static_cast<uint8_t>(want_text[i + k])} << (8 * k);
      want.push_back(static_cast<int32_t>(v));
    }
    // Sizes that are not a multiple of four end a chunk inside a word: after 1021 bytes one byte
    // is left over and has to be carried into the next chunk.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                              std::size_t{7}, std::size_t{64}, std::size_t{1021}, JsonOut::kChunk}) {
      std::vector<int32_t> got = {-5, 6};
      // The result counts the bytes of the text, not the words added, so the zero bytes that fill
      // the last word are not included.
      EXPECT_EQ(append_xpe_ext_words(e, some, kSjis, got, chunk), want_text.size()) << parts << " " << chunk;
      EXPECT_EQ(got, want) << parts << " parts, chunks of " << chunk;
    }
  }
  EXPECT_GT(text.size(), 2 * JsonOut::kChunk) << "the document spans chunks of every size";
}

}  // namespace

}  // namespace json_records_test
