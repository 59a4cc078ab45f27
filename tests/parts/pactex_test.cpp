// The pactex reader: key encodings, the part walk and its limits, the common
// properties, the part kinds and the construction-process commands, over
// trees made with the EX writers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "parts/pactex.h"
#include "testing/activity_writers.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"

namespace pactex_test {

using core::TextEncoding;
using core::VexlonString;
using data::ex::ExValue;
using testing_support::ex_float;
using testing_support::ex_int;
using testing_support::ex_list;
using testing_support::ex_string;
using testing_support::PactexBuilder;

// Shared by nearly every test below. It spells keys and text in Shift_JIS, which is also the
// default current encoding of read, so a test that says nothing about encodings runs with the two
// in agreement.
const PactexBuilder sj{TextEncoding::ShiftJis};

// The result is a copy of the raw bytes in the file's own encoding, not UTF-8. Japanese names must
// therefore be compared with sj.text(...), while ASCII names such as "B1" compare directly.
std::string name_of(const parts::ActivityPartDesc& p) { return std::string(p.name.view()); }

// Writes the tree to bytes and parses them again, so the EX loader runs as well as the activity
// reader. `extra` holds blocks beside the activity, `key` names the activity node, and `current`
// is passed to the parser independently of the encoding the builder wrote with. An empty optional
// means the parse failed.
std::optional<parts::ActivityDesc> read(const PactexBuilder& b, ExValue root, std::vector<data::ex::ExBlock> extra = {},
                                       TextEncoding current = TextEncoding::ShiftJis,
                                       std::string_view key = "アクティビティ") {
  auto bytes = b.bytes(std::move(root), std::move(extra), key);
  return parts::pactex::parse(bytes, current);
}

// One part with the given common properties and a plain CG kind.
parts::ActivityPartDesc one_part(std::vector<ExValue> props) {
  // A failed parse or an empty part list is recorded or answered with a default part, so a caller
  // can go on checking without indexing an empty vector.
  auto d = read(sj, sj.part("ルートパーツ", std::move(props), sj.cg_kind("bg")));
  EXPECT_TRUE(d);
  if (!d || d->parts.empty()) return {};
  return d->parts[0];
}

// The kind of a root part whose kind node holds `kind`.
std::optional<parts::PartKindDesc> kind_of(std::vector<ExValue> kind, const PactexBuilder& b = sj) {
  // A missing value here means the whole parse failed, since an unusable kind on the root takes
  // the activity down with it. The root must not be hidden: its part list would be empty and at(0)
  // would throw.
  auto d = read(b, b.part("ルートパーツ", {}, std::move(kind)));
  if (!d) return std::nullopt;
  return std::move(d->parts.at(0).kind);
}

TEST(Pactex, WalkIsPreOrderAndSkipsHiddenSubtrees) {
  // H has a child of its own, so the expected names also show that hiding a part drops HC beneath
  // it.
  auto hidden = sj.part("H", {sj.leaf("エディタ上表示", ex_int(0))}, sj.cg_kind("h"), {sj.part("HC", {}, sj.cg_kind("x"))});
  auto b = sj.part("B", {sj.leaf("閉じている", ex_int(1))}, sj.cg_kind("b"), {sj.part("B1", {}, sj.cg_kind("x"))});
  auto a = sj.part("A", {sj.leaf("遷移先", sj.strs({"next", "other"})), sj.leaf("遷移方法", ex_float(2.9f))},
                   sj.cg_kind("a"));
  // The child list is [B, 5, H, A]: the number is passed over and H is hidden.
  auto root = sj.branch("ルートパーツ",
                        {sj.leaf("子パーツリスト", ex_list({ex_string("B"), ex_int(5), ex_string("H"), ex_string("A")})),
                         sj.branch("子パーツ", {a, hidden, b}), sj.branch("種類別情報", sj.cg_kind("root")),
                         sj.leaf("閉じている", ex_int(1))});
  // The end keys mix types: 27 is kept, the string is passed over and 13.0 becomes 13. The version
  // 3.5 is likewise cut to 3.
  auto d = read(sj, root, {testing_support::ex_block(sj.text("終了キー"), ex_list({ex_int(27), ex_string("x"), ex_float(13.0f)})),
                           testing_support::ex_block(sj.text("バージョン"), ex_float(3.5f))});
  ASSERT_TRUE(d);
  std::vector<std::string> names;
  for (const auto& p : d->parts) names.push_back(name_of(p));
  // The order comes from 子パーツリスト, not from the order of the nodes under 子パーツ, where A stands
  // first. B precedes A, and B1 follows its parent B before the walk returns to A.
  EXPECT_EQ(names, (std::vector<std::string>{sj.text("ルートパーツ"), "B", "B1", "A"}));
  // The stored child names match the parts that were really produced: neither the number 5 nor the
  // hidden H remains, so a consumer can look up each name listed here.
  ASSERT_EQ(d->parts[0].children.size(), 2u);
  EXPECT_EQ(d->parts[0].children[0].view(), "B");
  EXPECT_EQ(d->parts[0].children[1].view(), "A");
  // Closed parts are listed in walk order. The root comes first although its 閉じている leaf is the
  // last entry of its node.
  ASSERT_EQ(d->close_parts.size(), 2u);
  EXPECT_EQ(d->close_parts[0].view(), sj.text("ルートパーツ"));
  EXPECT_EQ(d->close_parts[1].view(), "B");
  ASSERT_EQ(d->intents.size(), 1u);
  EXPECT_EQ(d->intents[0].name.view(), "A");
  // The transition method 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(d->intents[0].intent_type, 2);
  ASSERT_EQ(d->intents[0].destinations.size(), 2u);
  EXPECT_EQ(d->intents[0].destinations[1].view(), "other");
  EXPECT_EQ(d->end_keys, (std::vector<int32_t>{27, 13}));
  EXPECT_EQ(d->version, 3);
  EXPECT_TRUE(d->functions.empty());
}

TEST(Pactex, FailuresOfTheWalk) {
  // A child list naming C when 子パーツ has no C fails the whole parse.
  auto unknown = sj.branch("ルートパーツ", {sj.leaf("子パーツリスト", sj.strs({"A", "C"})),
                                           sj.branch("子パーツ", {sj.part("A", {}, sj.cg_kind("a"))}),
                                           sj.branch("種類別情報", sj.cg_kind("r"))});
  // A resolves and C does not. One unresolved name is enough to lose the activity; the good
  // sibling is not returned on its own.
  EXPECT_FALSE(read(sj, unknown));
  // Child names without 子パーツ, and a part without a kind node.
  EXPECT_FALSE(read(sj, sj.branch("ルートパーツ", {sj.leaf("子パーツリスト", sj.strs({"A"})),
                                                   sj.branch("種類別情報", sj.cg_kind("r"))})));
  EXPECT_FALSE(read(sj, sj.branch("ルートパーツ", {})));
  // No root part, no activity, an activity that is no branch.
  EXPECT_FALSE(read(sj, sj.part("ほか", {}, sj.cg_kind("x"))));
  // アクティビ is a prefix of the real key, so this also shows that the activity node is matched by its
  // full name.
  EXPECT_FALSE(read(sj, sj.part("ルートパーツ", {}, sj.cg_kind("x")), {}, TextEncoding::ShiftJis, "アクティビ"));
  const std::vector<uint8_t> not_ex{'H', 'E', 'A', 'D', 1, 2, 3};
  EXPECT_FALSE(parts::pactex::parse(not_ex, TextEncoding::ShiftJis));
  // A hidden root gives an empty activity.
  auto d = read(sj, sj.part("ルートパーツ", {sj.leaf("エディタ上表示", ex_float(0.4f))}, sj.cg_kind("x")));
  // The flag 0.4 is cut to 0 and so counts as hidden. The outcome differs from the failures above:
  // the optional holds a value and its part list is empty.
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->parts.empty());
}

// A chain of `levels` parts, each the only child of the one above.
ExValue chain(int levels) {
  // Built from the innermost part outwards, each pass wrapping the node made so far. The outermost
  // wrap gets the root name, so `levels` must be at least 2; with 1 the loop does not run and the
  // single part stays "p".
  ExValue node = sj.part("p", {}, sj.cg_kind("x"));
  for (int i = 1; i < levels; ++i) node = sj.part(i + 1 == levels ? "ルートパーツ" : "p", {}, sj.cg_kind("x"), {node});
  return node;
}

TEST(Pactex, DepthAndPartCountLimits) {
  // The EX loader has a nesting limit of its own, so the trees go to the
  // reader in memory.
  testing_support::LogCapture log;
  // The root counts as level 1, so 64 levels are still accepted and 65 are one too many. The
  // accepted tree must also log nothing, or its message would turn up in the take() at the end of
  // the test.
  auto deep = sj.file(chain(65));
  EXPECT_FALSE(parts::pactex::read_activity(deep, TextEncoding::ShiftJis));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"pactex: part tree deeper than 64 levels"}));
  auto ok = sj.file(chain(64));
  auto d = parts::pactex::read_activity(ok, TextEncoding::ShiftJis);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->parts.size(), 64u);

  // Twenty levels, each naming its one child twice: 2^20 parts described.
  ExValue node = sj.part("c", {}, sj.cg_kind("x"));
  // The data stays small, one child node per level, but the walk doubles at each level: 1 + 2 + 4
  // + ... + 2^19 is 1048575 visits. Twenty levels are well inside the depth limit, so the part
  // count is what stops the read.
  for (int i = 1; i < 20; ++i) {
    node = sj.branch(i + 1 == 20 ? "ルートパーツ" : "c",
                     {sj.leaf("子パーツリスト", ex_list({ex_string("c"), ex_string("c")})),
                      sj.branch("子パーツ", {node}), sj.branch("種類別情報", sj.cg_kind("x"))});
  }
  // The measured span includes sj.file(node), which runs inside the call below. steady_clock keeps
  // the result independent of changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(parts::pactex::read_activity(sj.file(node), TextEncoding::ShiftJis));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"pactex: more than 100000 parts"}));
}

TEST(Pactex, KeyEncodingIsFoundUnderEveryCurrentEncoding) {
  // Code pages 949 and 1251 cannot spell the Japanese keys, so trees keyed
  // in them cannot exist; the three that can are read under all five.
  for (TextEncoding keys : {TextEncoding::ShiftJis, TextEncoding::Gbk, TextEncoding::Utf8}) {
    const PactexBuilder b{keys};
    // The bound is the number of encodings, cast from their values 0 to 4. An encoding added to
    // the enum is not covered until this bound is raised.
    for (uint8_t cur = 0; cur < 5; ++cur) {
      auto d = read(b, b.part("ルートパーツ", {b.leaf("座標", PactexBuilder::ints({7, 8, 9}))}, b.cg_kind("bg")), {},
                    static_cast<TextEncoding>(cur));
      ASSERT_TRUE(d) << int(keys) << " under " << int(cur);
      ASSERT_EQ(d->parts.size(), 1u);
      // Reading 7 shows that the key 座標 was recognised and not just that the parse succeeded; a
      // coordinate that is not taken leaves x at 0.
      EXPECT_EQ(d->parts[0].x, 7.0f);
      // The name keeps the bytes it had in the file. It is not converted to the current encoding,
      // so the expected text comes from the builder that wrote it.
      EXPECT_EQ(d->parts[0].name.view(), b.text("ルートパーツ"));
    }
  }
  // Chinese keys in GBK, with the activity node named 活动: the flag makes
  // the button's state names Chinese.
  const PactexBuilder gb{TextEncoding::Gbk};
  // Only the name of the activity node varies between the two calls; the part and property keys
  // stay Chinese in both. The widget is returned by value because the parsed activity ends with
  // the lambda.
  auto button = [&](std::string_view act) {
    auto d = read(gb,
                  gb.branch("根部件", {gb.leaf("坐标", PactexBuilder::ints({1, 2, 3})),
                                       gb.branch("种类别情报", {gb.leaf("部件类型", gb.str("按钮")),
                                                                gb.leaf("CG名", gb.str("btn"))})}),
                  {}, TextEncoding::ShiftJis, act);
    EXPECT_TRUE(d);
    return d ? std::get<parts::GuiWidget>(d->parts.at(0).kind) : parts::GuiWidget{};
  };
  const parts::GuiWidget zh_widget = button("活动");
  auto* zh = zh_widget.get<parts::GuiWidgetKind::Button>();
  ASSERT_TRUE(zh);
  // The state name is joined to the base name with a full-width slash. 活动 gives btn／开 and アクティビティ
  // gives btn／オン, so the activity key decides the language, not the GBK encoding or the Chinese
  // property keys.
  EXPECT_EQ(zh->cg_names[1], VexlonString::from_str_in("btn／开", TextEncoding::Gbk));
  const parts::GuiWidget ja_widget = button("アクティビティ");
  auto* ja = ja_widget.get<parts::GuiWidgetKind::Button>();
  ASSERT_TRUE(ja);
  EXPECT_EQ(ja->cg_names[1], VexlonString::from_str_in("btn／オン", TextEncoding::Gbk));
}

TEST(Pactex, CommonProperties) {
  // No property leaves at all, so these are the values a part has when its file is silent. The
  // later checks build a fresh part each time and start from the same defaults.
  auto p = one_part({});
  EXPECT_EQ(p.origin_mode, 1);
  EXPECT_TRUE(p.show);
  EXPECT_EQ(p.alpha, 255);
  EXPECT_EQ(p.scale_x, 1.0f);
  EXPECT_EQ(p.delegate_index, -1);
  EXPECT_TRUE(p.saved);
  EXPECT_FALSE(p.input_locked);
  EXPECT_EQ(p.multiply_color.r, 255);
  EXPECT_EQ(p.add_color.a, 255);

  // Coordinates need three numbers. A list of two is ignored as a whole, so x stays 0 instead of
  // becoming 10.
  p = one_part({sj.leaf("座標", PactexBuilder::ints({10, 20}))});
  EXPECT_EQ(p.x, 0.0f);
  // Integers and floats may be mixed. x and y keep their fraction, while z is an integer and 3.7
  // is cut to 3.
  p = one_part({sj.leaf("座標", ex_list({ex_float(1.9f), ex_int(2), ex_float(3.7f)}))});
  EXPECT_EQ(p.x, 1.9f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3);
  // Text is not converted to a number: "128" leaves alpha at 255 and "no" leaves the part shown. A
  // float in an integer property is accepted and cut, 2.9 to 2.
  p = one_part({sj.leaf("アルファ", sj.str("128")), sj.leaf("表示", sj.str("no")), sj.leaf("描画フィルタ", ex_float(2.9f))});
  EXPECT_EQ(p.alpha, 255);
  EXPECT_TRUE(p.show);
  EXPECT_EQ(p.draw_filter, 2);
  p = one_part({sj.leaf("表示", ex_int(0)), sj.leaf("アルファ", ex_int(7)), sj.leaf("アルファ", ex_int(9))});
  EXPECT_FALSE(p.show);
  EXPECT_EQ(p.alpha, 7);  // the first of two leaves counts

  struct ClipRow {
    std::initializer_list<int32_t> list;
    bool enabled;
    parts::AreaDesc area;
  };
  // With five numbers the first is the enable flag and the area follows. With four there is no
  // flag and the area itself decides: 0, 0, 5, 5 enables clipping and four zeros do not. Two
  // numbers leave the default.
  const ClipRow clips[] = {{{0, 1, 2, 3, 4}, false, {1, 2, 3, 4}},
                           {{0, 0, 5, 5}, true, {0, 0, 5, 5}},
                           {{0, 0, 0, 0}, false, {0, 0, 0, 0}},
                           {{1, 2}, false, {0, 0, 0, 0}}};
  for (const ClipRow& c : clips) {
    p = one_part({sj.leaf("クリップ領域", PactexBuilder::ints(c.list))});
    EXPECT_EQ(p.clip_enabled, c.enabled);
    EXPECT_EQ(p.clip_area, c.area);
  }
  // Colour channels are cut to integers and limited to 0..255, so 300, -5 and 20.7 become 255, 0
  // and 20. Three numbers are enough and leave alpha at 255; two are not, and the multiply colour
  // stays white.
  p = one_part({sj.leaf("加算色", ex_list({ex_int(300), ex_int(-5), ex_float(20.7f)})),
                sj.leaf("乗算色", PactexBuilder::ints({1, 2}))});
  EXPECT_EQ((std::array<int, 4>{p.add_color.r, p.add_color.g, p.add_color.b, p.add_color.a}),
            (std::array<int, 4>{255, 0, 20, 255}));
  EXPECT_EQ((std::array<int, 4>{p.multiply_color.r, p.multiply_color.g, p.multiply_color.b, p.multiply_color.a}),
            (std::array<int, 4>{255, 255, 255, 255}));
  // An empty link name means no link, not a link to a part with an empty name. Flags are cut to
  // integers before the test against zero, so a click permission of 0.5 is false and a drag value
  // of 3 is true.
  p = one_part({sj.leaf("アルファクリッパー", sj.str("")), sj.leaf("スクロールＹ座標連動", sj.str("bar")),
                sj.leaf("マージン", PactexBuilder::ints({1, 2, 3, 4})), sj.leaf("クリック許可", ex_float(0.5f)),
                sj.leaf("ドラッグ", ex_int(3)), sj.leaf("座標をレートとして認識する", ex_int(1)),
                sj.leaf("クリック効果音", sj.str("click"))});
  EXPECT_FALSE(p.links[0]);
  ASSERT_TRUE(p.links[3]);
  EXPECT_EQ(p.links[3]->view(), "bar");
  EXPECT_EQ(p.margin, (std::array<int32_t, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(p.clickable);
  EXPECT_TRUE(p.drag);
  EXPECT_TRUE(p.position_as_rate);
  EXPECT_EQ(p.click_sound.view(), "click");
}

TEST(Pactex, KindsAndTheirDefaults) {
  auto panel = kind_of({sj.leaf("パーツタイプ", sj.str("パネル"))});
  ASSERT_TRUE(panel);
  auto* pw = std::get<parts::GuiWidget>(*panel).get<parts::GuiWidgetKind::Panel>();
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->size, (std::array<int32_t, 2>{200, 200}));
  EXPECT_EQ(pw->rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));

  // The part type may be a number or a name; 0 and ボタン both give a button. Without a base CG name
  // the state names stay empty, so no bare suffix such as ／ダウン is looked up.
  auto button = kind_of({sj.leaf("パーツタイプ", ex_int(0))});
  auto* bw = std::get<parts::GuiWidget>(*button).get<parts::GuiWidgetKind::Button>();
  ASSERT_TRUE(bw);
  EXPECT_EQ(bw->width, 100);
  EXPECT_EQ(bw->height, 28);
  EXPECT_EQ(bw->color.r, 200);
  EXPECT_EQ(bw->text_origin_mode, 5);
  EXPECT_TRUE(bw->enable);
  EXPECT_TRUE(bw->cg_names[0].is_empty());

  // The CG name gets a suffix per state, but the flat name is used as written. The font weight is
  // the thickness times 1000, so 0.7 gives 700, and a font size of 0 is raised to 1.
  button = kind_of({sj.leaf("パーツタイプ", sj.str("ボタン")), sj.leaf("ＣＧ名", sj.str("base")),
                    sj.leaf("フラット名", sj.str("anim")), sj.leaf("フォント太さ", ex_float(0.7f)),
                    sj.leaf("フォントサイズ", ex_int(0))});
  bw = std::get<parts::GuiWidget>(*button).get<parts::GuiWidgetKind::Button>();
  ASSERT_TRUE(bw);
  EXPECT_EQ(bw->cg_names[2], VexlonString::from_str_in("base／ダウン", TextEncoding::ShiftJis));
  EXPECT_EQ(bw->flat_names[1].view(), "anim");
  EXPECT_FLOAT_EQ(bw->ts.bold_width, 0.7f);
  EXPECT_EQ(bw->ts.weight, 700);
  EXPECT_EQ(bw->ts.size, 1.0f);
  // A weight past the unsigned range keeps its largest value, as every text style's does.
  button = kind_of({sj.leaf("パーツタイプ", sj.str("ボタン")), sj.leaf("フォント太さ", ex_float(5e6f))});
  bw = std::get<parts::GuiWidget>(*button).get<parts::GuiWidgetKind::Button>();
  ASSERT_TRUE(bw);
  EXPECT_EQ(static_cast<uint32_t>(bw->ts.weight), 4294967295u);

  // 10.7 is cut to 10, the low-level part with three states. The one branch given fills index 1;
  // states without a branch stay empty and do not fail the part.
  auto low = kind_of({sj.leaf("パーツタイプ", ex_float(10.7f)),
                      sj.branch("オンカーソル状態", {sj.leaf("パーツタイプ", ex_int(11)), sj.leaf("ＣＧ名", sj.str("on"))})});
  ASSERT_TRUE(low);
  const auto& states = std::get<parts::StatesDesc>(*low).states;
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(states[0]));
  EXPECT_EQ(std::get<parts::CgStateDesc>(states[1]).cg_name.view(), "on");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(states[2]));

  testing_support::LogCapture log;
  // Type 11, or its name ＣＧパーツ, is valid inside a state but not as the type of a part. An unknown
  // name and a missing type fail too, but without a message, which is why the log below has two
  // such lines for four failures.
  EXPECT_FALSE(kind_of({sj.leaf("パーツタイプ", ex_int(11))}));
  EXPECT_FALSE(kind_of({sj.leaf("パーツタイプ", sj.str("ＣＧパーツ"))}));
  EXPECT_FALSE(kind_of({sj.leaf("パーツタイプ", sj.str("なにか"))}));
  EXPECT_FALSE(kind_of({}));
  // An unsupported type inside a state is milder than one on the part: it is logged and the part
  // still parses.
  auto state0 = kind_of({sj.leaf("パーツタイプ", ex_int(10)), sj.branch("通常状態", {sj.leaf("パーツタイプ", ex_int(0))})});
  ASSERT_TRUE(state0);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"pactex: unsupported part type 11", "pactex: unsupported part type 11",
                                                  "pactex: unsupported sprite type 0"}));

  // The data list is read as pairs, so "a" and "1" make one entry and the unpaired "b" is dropped.
  auto user = kind_of({sj.leaf("パーツタイプ", sj.str("ユーザコンポーネント")), sj.leaf("データ", sj.strs({"a", "1", "b"}))});
  ASSERT_TRUE(user);
  ASSERT_EQ(std::get<parts::UserComponentDesc>(*user).data.size(), 1u);
  // Layout type 3 falls back to 0. The wrap size is kept twice, as the float 120.5 and cut to 120.
  auto layout = kind_of({sj.leaf("パーツタイプ", ex_int(8)), sj.leaf("レイアウトタイプ", ex_int(3)),
                         sj.leaf("折り返しサイズ", ex_float(120.5f))});
  ASSERT_TRUE(layout);
  EXPECT_EQ(std::get<parts::LayoutBoxDesc>(*layout).layout_type, 0);
  EXPECT_EQ(std::get<parts::LayoutBoxDesc>(*layout).wrap_size_float, 120.5f);
  EXPECT_EQ(std::get<parts::LayoutBoxDesc>(*layout).wrap_size, 120);
}

TEST(Pactex, ScrollbarsAndSliders) {
  struct Row {
    const char* what;
    int32_t code;
    std::vector<ExValue> extra;
    int32_t width, height, pos, up, move;
  };
  auto f = [](float v) { return ex_float(v); };
  std::vector<Row> rows;
  // The position is the rate times the total less the visible amount: 0.5 x (500 - 100) = 200. The
  // rate is first limited to 0..1, so 1.7 gives 400 and -1 gives 0; NaN also gives 0.
  rows.push_back({"half", 2, {sj.leaf("スクロールレート", f(0.5f))}, 16, 200, 200, 0, 0});
  rows.push_back({"over one", 2, {sj.leaf("スクロールレート", f(1.7f))}, 16, 200, 400, 0, 0});
  rows.push_back({"negative", 2, {sj.leaf("スクロールレート", f(-1))}, 16, 200, 0, 0, 0});
  rows.push_back({"nan", 2, {sj.leaf("スクロールレート", f(NAN))}, 16, 200, 0, 0, 0});
  // Code 3 is horizontal, so length 200 becomes the width and thickness 16 the height, the reverse
  // of code 2.
  rows.push_back({"given sizes", 3, {sj.leaf("前サイズ", ex_int(9)), sj.leaf("ボタンクリック移動量", ex_int(4))}, 200, 16, 0, 9, 4});
  // A slider takes its position from its own rate, 0.25 x 400 = 100. It has no end buttons, so the
  // given size 9 is ignored and up_size is 0, and its move amount defaults to 10 where a scrollbar
  // has 0.
  rows.push_back({"slider", 1013, {sj.leaf("前サイズ", ex_int(9)), sj.leaf("全体スライダー量", ex_int(500)),
                                   sj.leaf("スライダーレート", f(0.25f))}, 200, 16, 100, 0, 10});
  for (Row& r : rows) {
    std::vector<ExValue> kind{sj.leaf("パーツタイプ", ex_int(r.code)), sj.leaf("長さ", ex_int(200)),
                              sj.leaf("幅", ex_int(16)), sj.leaf("全体スクロール量", ex_int(500)),
                              sj.leaf("表示量", ex_int(100))};
    for (auto& e : r.extra) kind.push_back(std::move(e));
    auto k = kind_of(std::move(kind));
    ASSERT_TRUE(k) << r.what;
    auto& w = std::get<parts::GuiWidget>(*k);
    const auto* s = w.scrollbar();
    ASSERT_TRUE(s) << r.what;
    EXPECT_EQ(w.is(parts::GuiWidgetKind::VScrollbar), r.code == 2) << r.what;
    EXPECT_EQ(s->width, r.width) << r.what;
    EXPECT_EQ(s->height, r.height) << r.what;
    EXPECT_EQ(s->scroll_pos, r.pos) << r.what;
    EXPECT_EQ(s->up_size, r.up) << r.what;
    EXPECT_EQ(s->move_size_by_button, r.move) << r.what;
    EXPECT_EQ(s->slider, r.code > 1000) << r.what;
  }
  // Halves round away from zero: 0.25 of 2 is 1, 0.25 of 3 is 1.
  for (auto [view, want] : {std::pair{98, 1}, std::pair{97, 1}, std::pair{600, 0}}) {
    // A visible amount of 600 exceeds the total of 100. The range would be -500, and the position
    // is held at 0 instead of going to -125.
    auto k = kind_of({sj.leaf("パーツタイプ", ex_int(2)), sj.leaf("全体スクロール量", ex_int(100)),
                      sj.leaf("表示量", ex_int(view)), sj.leaf("スクロールレート", f(0.25f))});
    EXPECT_EQ(std::get<parts::GuiWidget>(*k).scrollbar()->scroll_pos, want) << view;
  }
}

// The state of a low-level part whose normal state holds `state`.
parts::StateContentDesc state_of(std::vector<ExValue> state) {
  // The state sits at index 0 of a type 10 part. It is returned by value, since the parsed kind
  // ends with this function; callers then pick the expected alternative with std::get, which
  // throws if the type was read as another.
  auto k = kind_of({sj.leaf("パーツタイプ", ex_int(10)), sj.branch("通常状態", std::move(state))});
  EXPECT_TRUE(k);
  return k ? std::get<parts::StatesDesc>(*k).states.at(0) : parts::StateContentDesc{};
}

TEST(Pactex, StateContents) {
  // Eleven widths where twelve are needed: the list is dropped as a whole and every width stays 0,
  // with no partial fill.
  auto numeral = std::get<parts::NumeralStateDesc>(state_of(
      {sj.leaf("パーツタイプ", ex_int(16)), sj.leaf("幅リスト", PactexBuilder::ints({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))}));
  EXPECT_EQ(numeral.widths, (std::array<int32_t, 12>{}));

  // 文字間隔 takes precedence over 字間隔, but a text value there does not count, so the spacing is 3.
  // The ruby style follows the main font size of 40 when it has no branch of its own.
  auto text = std::get<parts::TextStateDesc>(state_of({sj.leaf("パーツタイプ", sj.str("テキストパーツ")),
                                                      sj.leaf("フォントサイズ", ex_int(40)), sj.leaf("字間隔", ex_int(3)),
                                                      sj.leaf("文字間隔", sj.str("x"))}));
  EXPECT_EQ(text.style.size, 40);
  EXPECT_EQ(text.ruby_style.size, 40);
  EXPECT_EQ(text.style.letter_spacing, 3);
  // A numeric 0 in 文字間隔 does count and overrides the 3. Here ルビ装飾 sets the ruby size to 8 without
  // touching the main style's default of 16.
  text = std::get<parts::TextStateDesc>(state_of({sj.leaf("パーツタイプ", ex_int(13)), sj.leaf("字間隔", ex_int(3)),
                                                 sj.leaf("文字間隔", ex_int(0)),
                                                 sj.branch("ルビ装飾", {sj.leaf("フォントサイズ", ex_int(8))})}));
  EXPECT_EQ(text.style.letter_spacing, 0);
  EXPECT_EQ(text.style.size, 16);
  EXPECT_EQ(text.ruby_style.size, 8);

  // An all-zero surface area counts as not given, and the corners are used: 110.9 is cut to 110,
  // then 110 - 10 = 100 wide and 70 - 20 = 50 high.
  auto rect = std::get<parts::RectangleStateDesc>(state_of(
      {sj.leaf("パーツタイプ", ex_int(17)), sj.leaf("サーフェイスエリア", PactexBuilder::ints({0, 0, 0, 0})),
       sj.leaf("左上", PactexBuilder::ints({10, 20})), sj.leaf("右下", ex_list({ex_float(110.9f), ex_int(70)}))}));
  EXPECT_EQ(rect.area, (parts::AreaDesc{10, 20, 100, 50}));

  auto gauge = std::get<parts::GaugeStateDesc>(state_of({sj.leaf("パーツタイプ", ex_int(1021)), sj.leaf("分子", sj.str("x"))}));
  EXPECT_TRUE(gauge.vertical);
  EXPECT_EQ(gauge.numerator, 1.0f);
  auto flat = std::get<parts::FlatStateDesc>(state_of({sj.leaf("パーツタイプ", ex_int(20)), sj.leaf("FPS", ex_int(30))}));
  EXPECT_EQ(flat.fps, 30.0f);
  // An unknown type name in a state leaves that state empty, while the same mistake on a part
  // fails the parse.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state_of({sj.leaf("パーツタイプ", sj.str("謎"))})));
}

TEST(Pactex, ConstructionCommands) {
  // The commands share the name "c" on purpose of the check: a procedure list is a sequence, so
  // equal names are neither merged nor reduced to the first.
  auto cmd = [&](std::vector<ExValue> keys) { return sj.branch("c", std::move(keys)); };
  auto state = std::get<parts::ConstructionStateDesc>(state_of(
      {sj.leaf("パーツタイプ", ex_int(18)),
       sj.branch("手順リスト",
                 {sj.leaf("x", ex_int(1)), cmd({}),
                  cmd({sj.leaf("コマンド", ex_int(5)), sj.leaf("先矩形", PactexBuilder::ints({1, 2, 3, 4, 5, 6, 7})),
                       sj.leaf("色２", PactexBuilder::ints({1, 2, 3, 4})), sj.leaf("フォントサイズ", sj.str("big")),
                       sj.leaf("線の幅", ex_float(2.9f)),
                       sj.leaf("座標リスト", ex_list({ex_int(10), ex_string("a"), ex_float(20.5f), ex_int(-3)})),
                       sj.leaf("フォント太さ", ex_int(1)), sj.leaf("ＣＧ名", sj.str("cg"))}),
                  cmd({sj.leaf("先矩形", PactexBuilder::ints({1, 2, 3, 4, 5})), sj.leaf("色２", PactexBuilder::ints({1, 2, 3}))}),
                  cmd({sj.leaf("色２", PactexBuilder::ints({1, 2}))})})}));
  // Five entries give four records because the leaf x is no command. Records and commands run in
  // parallel, so index 1 in one describes the same step as index 1 in the other.
  ASSERT_EQ(state.records.size(), 4u);
  ASSERT_EQ(state.commands.size(), 4u);
  // An empty command still gives a full record of 40 integers. Slot 23 is the font size, 16 by
  // default, and slot 34 the line width, 1 by default.
  std::vector<int32_t> empty(40, 0);
  empty[23] = 16;
  empty[34] = 1;
  EXPECT_EQ(state.records[0].ints, empty);
  EXPECT_EQ(state.records[0].floats, (std::vector<float>{0, 0}));
  EXPECT_TRUE(state.records[0].strings[0].is_empty());
  // Slots 6 to 11 take the first six of the seven rectangle numbers. The text "big" leaves the
  // font size at 16, the line width 2.9 is cut to 2, and the coordinate list skips "a" and cuts
  // 20.5 to 20.
  const auto& r = state.records[1].ints;
  EXPECT_EQ(r[0], 5);
  EXPECT_EQ(std::vector<int32_t>(r.begin() + 6, r.begin() + 12), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(std::vector<int32_t>(r.begin() + 16, r.begin() + 20), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(r[23], 16);
  EXPECT_EQ(r[34], 2);
  EXPECT_EQ(state.records[1].pos, (std::vector<int32_t>{10, 20, -3}));
  EXPECT_EQ(state.records[1].floats[0], 1.0f);
  EXPECT_EQ(state.commands[1].cg_name.view(), "cg");
  EXPECT_EQ(state.commands[1].destination, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
  // The typed command keeps three colour components, whereas slots 16 to 19 of the raw record keep
  // the fourth as well.
  EXPECT_EQ(state.commands[1].color2, (std::array<int32_t, 3>{1, 2, 3}));
  // A rectangle of five numbers is too short and leaves its six slots at 0. A colour of three is
  // accepted with 0 in the fourth slot; the colour of two in the next record is ignored.
  const auto& r2 = state.records[2].ints;
  EXPECT_EQ(std::vector<int32_t>(r2.begin() + 6, r2.begin() + 12), std::vector<int32_t>(6, 0));
  EXPECT_EQ(std::vector<int32_t>(r2.begin() + 16, r2.begin() + 20), (std::vector<int32_t>{1, 2, 3, 0}));
  const auto& r3 = state.records[3].ints;
  EXPECT_EQ(std::vector<int32_t>(r3.begin() + 16, r3.begin() + 20), std::vector<int32_t>(4, 0));
}

}  // namespace pactex_test
