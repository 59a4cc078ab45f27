// One screen written in both forms of activity data builds the same engine,
// and a built screen drawn against a committed picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "parts/activity.h"
#include "parts/picture.h"
#include "parts/save_image.h"
#include "testing/activity_writers.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"

namespace activity_forms_test {

using core::TextEncoding;
using data::ex::ExValue;
using testing_support::ActivityStreamWriter;
using testing_support::ex_float;
using testing_support::ex_int;
using testing_support::PactexBuilder;
namespace gui_api = parts::gui_api;

// Shared by both writers: the tree takes its keys and text from it, and the stream takes the
// root's name through `sj.text`, so the two forms carry that name in the same encoding.
const PactexBuilder sj{TextEncoding::ShiftJis};

// The common keys of a part at (x, y) with Z `z`.
std::vector<ExValue> placed(int32_t x, int32_t y, int32_t z, std::vector<ExValue> more = {}) {
  // The position goes after the caller's extra keys, so the button's alpha comes before its
  // coordinates.
  more.push_back(sj.leaf("座標", PactexBuilder::ints({x, y, z})));
  return more;
}

// The stream sets no colour for the button's text or the ruby, so the white passed here for those
// two has to agree with the colour a default `Style` writes.
std::vector<ExValue> font_keys(int32_t size, std::array<int32_t, 3> color) {
  return {sj.leaf("フォントサイズ", ex_int(size)),
          sj.leaf("フォント色", PactexBuilder::ints({color[0], color[1], color[2]}))};
}

// Keys and values in the order the stream below writes them.
std::vector<uint8_t> screen_pactex() {
  // The button gives its part type by name while the other parts give a number, so the tree
  // exercises both spellings; the stream writes 0 for the same part.
  auto button_kind = font_keys(18, {255, 255, 255});
  // The temporary vector lives until the loop ends, so its elements can be moved out one by one.
  for (auto& v : std::vector<ExValue>{sj.leaf("パーツタイプ", sj.str("ボタン")), sj.leaf("サイズ", PactexBuilder::ints({120, 36})),
                                      sj.leaf("ボタンの色", PactexBuilder::ints({60, 90, 160})),
                                      sj.leaf("テキスト", sj.str("OK")), sj.leaf("テキスト位置", ex_int(5))})
    button_kind.push_back(std::move(v));
  auto check_kind = font_keys(16, {240, 240, 240});
  for (auto& v : std::vector<ExValue>{sj.leaf("パーツタイプ", ex_int(1)), sj.leaf("サイズ", PactexBuilder::ints({24, 24})),
                                      sj.leaf("ボタンの色", PactexBuilder::ints({90, 90, 90})),
                                      sj.leaf("チェック状態", ex_int(1)), sj.leaf("テキスト", sj.str("Sound")),
                                      sj.leaf("テキスト位置", ex_int(4))})
    check_kind.push_back(std::move(v));
  // The stream's scrollbar call also passes a 20 and two empty strings that have no key here, so
  // the comparison also covers how the loader treats absent keys.
  std::vector<ExValue> bar_kind{sj.leaf("パーツタイプ", ex_int(2)), sj.leaf("長さ", ex_int(120)), sj.leaf("幅", ex_int(16)),
                                sj.leaf("前サイズ", ex_int(16)), sj.leaf("次サイズ", ex_int(16)),
                                sj.leaf("全体スクロール量", ex_int(400)), sj.leaf("表示量", ex_int(100)),
                                sj.leaf("ボタンクリック移動量", ex_int(10)), sj.leaf("スクロールレート", ex_float(0.25f))};
  auto deco = font_keys(20, {255, 220, 120});
  deco.push_back(sj.leaf("文字間隔", ex_int(1)));
  // Type 10 is the outer part and the text itself sits one level down, as type 13 in the normal
  // state.
  std::vector<ExValue> text_kind{
      sj.leaf("パーツタイプ", ex_int(10)),
      sj.branch("通常状態", {sj.leaf("パーツタイプ", ex_int(13)), sj.branch("テキスト装飾", deco),
                             sj.branch("ルビ装飾", font_keys(10, {255, 255, 255})), sj.leaf("テキスト", sj.str("Options")),
                             sj.leaf("サーフェイスエリア", PactexBuilder::ints({-1, -1, 0, 0}))})};
  auto button = sj.part("button", placed(20, 100, 2, {sj.leaf("アルファ", ex_int(230))}), button_kind);
  auto check = sj.part("check", placed(20, 60, 2), check_kind);
  // The bar names its link target before the title part appears, so the name can become a part
  // number only once the title has been given one.
  auto bar = sj.part("bar", placed(280, 20, 2, {sj.leaf("スクロールＹ座標連動", sj.str("title"))}), bar_kind);
  auto title = sj.part("title", placed(20, 16, 3), text_kind);
  std::vector<ExValue> root_kind{sj.leaf("パーツタイプ", ex_int(10))};
  // The children stand in the same order as the names in the stream's root and the parts written
  // after it.
  auto root = sj.part("ルートパーツ", placed(0, 0, 1), root_kind, {button, check, bar, title});
  return sj.bytes(root, {testing_support::ex_block(sj.text("終了キー"), PactexBuilder::ints({27}))});
}

// The calls must follow the layout exactly: each part's head comes first, then the data of its
// kind. Children are not nested as in the tree; the root lists their names and they follow one
// after another.
std::vector<uint8_t> screen_stream() {
  ActivityStreamWriter w;
  w.head(7, 5);
  auto head = [](std::string name, float x, float y, int32_t z) {
    ActivityStreamWriter::PartHead h;
    h.name = std::move(name);
    h.x = x;
    h.y = y;
    h.z = z;
    return h;
  };
  auto root = head(sj.text("ルートパーツ"), 0, 0, 1);
  root.children = {"button", "check", "bar", "title"};
  w.part(root, 10);
  w.plain_part(0);
  auto button = head("button", 20, 100, 2);
  button.alpha = 230;
  w.part(button, 0);
  ActivityStreamWriter::Style s;
  s.size = 18;
  w.button(120, 36, true, {60, 90, 160}, s, "", "", "OK", 5);
  w.part(head("check", 20, 60, 2), 1);
  // The same style object is changed for the check box, so these assignments have to stay after
  // the button has been written.
  s.size = 16;
  s.color = {240, 240, 240};
  w.check_box(24, 24, true, {90, 90, 90}, s, "", "", "Sound", 4, false);
  auto bar = head("bar", 280, 20, 2);
  // Slot 3 is the counterpart of the tree's vertical scroll link key, which the first test reads
  // back as `scroll_link_y`.
  bar.links[3] = "title";
  w.part(bar, 2);
  w.scrollbar(120, 16, 16, 16, 400, 100, 10, 0.25f, 20, "", "");
  w.part(head("title", 20, 16, 3), 10);
  // The root passes 0 here and no state follows; the title passes 2 and two follow, a rectangle
  // and then the text.
  w.plain_part(2);
  w.rect_state({0, 0, 1, 1});
  ActivityStreamWriter::Style deco;
  deco.size = 20;
  deco.color = {255, 220, 120};
  deco.letter_spacing = 1;
  ActivityStreamWriter::Style ruby;
  ruby.size = 10;
  w.text_state(deco, ruby, {-1, -1, 0, 0}, "Options", false);
  w.tail({}, {}, {}, {27});
  return w.container();
}

// `data` views a temporary that ends with the caller's statement, so the returned engine must not
// point into it. The check is an EXPECT because gtest's fatal assertions need a function returning
// void; after a failed load the engine is still returned.
parts::PartsEngineState build(std::span<const uint8_t> data) {
  parts::PartsEngineState e = parts::new_engine(320, 160, font_test::manager());
  EXPECT_TRUE(gui_api::load_activity_ex_text(e, core::VexlonString::from_raw("screen"), data, {}));
  return e;
}

TEST(ActivityForms, BothFormsBuildTheSameEngine) {
  auto from_tree = build(screen_pactex());
  auto from_stream = build(screen_stream());
  // The root and its four children make five. This stops the test if nothing was loaded, since two
  // empty engines could otherwise compare equal.
  ASSERT_EQ(from_tree.parts.size(), 5u);
  EXPECT_EQ(parts::save_image(from_tree, TextEncoding::ShiftJis), parts::save_image(from_stream, TextEncoding::ShiftJis));
  const auto* a = gui_api::find_activity(from_tree, core::VexlonString::from_raw("screen"));
  const auto* b = gui_api::find_activity(from_stream, core::VexlonString::from_raw("screen"));
  ASSERT_TRUE(a && b);
  // The saved images are compared first, then the activity records themselves; the assertion above
  // keeps a missing activity from being dereferenced.
  EXPECT_EQ(*a, *b);
  // The scroll link names the title part by its number.
  const int32_t title = gui_api::activity_part_number(from_tree, core::VexlonString::from_raw("screen"),
                                                      core::VexlonString::from_raw("title"));
  const int32_t bar = gui_api::activity_part_number(from_tree, core::VexlonString::from_raw("screen"),
                                                    core::VexlonString::from_raw("bar"));
  EXPECT_EQ(from_tree.find(bar)->scroll_link_y, title);
}

TEST(ActivityForms, BuiltScreenMatchesTheCommittedPicture) {
  auto e = build(screen_pactex());
  const gfx::Texture t = parts::render_image(e, 1, {});
  const auto png = cg::encode(*gfx::texture::to_cg(t), cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "activity_screen.png";
  // Written before the expected picture is read, so a missing or differing one still leaves the
  // drawn result on disk to look at.
  ASSERT_TRUE(core::file::write_atomic(out.string(), *png));
  const auto expected_file = testing_support::read_file(VEXLON_SOURCE_DIR "/tests/data/parts/activity_screen.png");
  ASSERT_FALSE(expected_file.empty()) << "drawn picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->width, t.width);
  // Decoded pixels are compared instead of PNG bytes, so a change in compression alone does not
  // fail the test.
  EXPECT_EQ(*expected->pixels, t.pixels) << "drawn picture written to " << out;
}

}  // namespace activity_forms_test
