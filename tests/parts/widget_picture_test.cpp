// The state images the component refresh gives each kind of widget, drawn
// with a real font and with CGs by state name, laid out as sheets (a row per
// widget: normal, on-cursor, key-down) against committed pictures; and the
// same sheets from the engine saved and loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/refresh.h"
#include "parts/save_image.h"
#include "parts/widget.h"
#include "parts/widget_names.h"
#include "tests/gfx/font_util.h"
#include "tests/render/frame_golden.h"

namespace widget_picture_test {

namespace {

using namespace parts;
using core::TextEncoding;
using core::VexlonString;

constexpr TextEncoding kSjis = TextEncoding::ShiftJis;

VexlonString sj(std::string_view utf8) { return VexlonString::from_str_in(utf8, kSjis); }

// A CG of w x h in one colour with a one-pixel frame in another, so that
// where a piece lands and how far it reaches both show.
std::shared_ptr<const cg::CgImage> framed(int32_t w, int32_t h, std::array<uint8_t, 4> fill,
                                          std::array<uint8_t, 4> frame) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 4], edge ? frame.data() : fill.data(), 4);
    }
  return std::make_shared<const cg::CgImage>(testing_support::cg_image(w, h, std::move(px)));
}

void add_cg(PartsEngineState& e, const VexlonString& name, std::shared_ptr<const cg::CgImage> image) {
  e.cg_name_table[{name.bytes().begin(), name.bytes().end()}] = std::move(image);
}

// Gives part n the widget and refreshes it, as a setter does.
template <GuiWidgetKind K>
auto& widget(PartsEngineState& e, int32_t n) {
  get_or_create_part(e, n).widget = make_widget(K);
  return *e.find(n)->widget->get<K>();
}

// The three state images of each part, a row per part, 4 pixels apart, on a
// transparent sheet; the images' bytes are copied as they are.
gfx::Texture sheet(const PartsEngineState& e, std::span<const int32_t> numbers) {
  constexpr int32_t kGap = 4;
  int32_t width = 0, height = kGap;
  for (int32_t n : numbers) {
    int32_t w = kGap, h = 0;
    for (const PartState& s : e.find(n)->states) {
      w += s.texture.width + kGap;
      h = std::max(h, s.texture.height);
    }
    width = std::max(width, w);
    height += h + kGap;
  }
  gfx::Texture t = gfx::texture::new_transparent(width, height);
  int32_t y = kGap;
  for (int32_t n : numbers) {
    int32_t x = kGap, h = 0;
    for (const PartState& s : e.find(n)->states) {
      for (int32_t r = 0; r < s.texture.height; ++r)
        std::memcpy(t.row(y + r) + x * 4, s.texture.row(r), static_cast<std::size_t>(s.texture.width) * 4);
      x += s.texture.width + kGap;
      h = std::max(h, s.texture.height);
    }
    y += h + kGap;
  }
  return t;
}

// The engine saved and loaded into a new one with the same fonts and CG
// table: its widgets get their images built again.
PartsEngineState reloaded(PartsEngineState& e) {
  const auto words = save_image(e, kSjis);
  PartsEngineState back = new_engine(e.screen_width, e.screen_height, font_test::manager());
  back.cg_name_table = e.cg_name_table;
  EXPECT_TRUE(load_image(back, words, nullptr, kSjis));
  return back;
}

void expect_sheet(PartsEngineState& e, std::span<const int32_t> numbers, const std::string& name) {
  for (int32_t n : numbers)
    for (const PartState& s : e.find(n)->states) ASSERT_FALSE(s.texture.empty()) << "part " << n;
  render_test::expect_matches_rgba_picture_in(sheet(e, numbers), "parts", name);
  SCOPED_TRACE("saved and loaded");
  PartsEngineState back = reloaded(e);
  render_test::expect_matches_rgba_picture_in(sheet(back, numbers), "parts", name);
}

// Buttons and check boxes: drawn bodies with captions at several origin
// modes, a disabled body, and CG looks by state name under a caption.
TEST(WidgetPicture, ButtonsAndCheckBoxesWithCaptionsMatchTheCommittedPicture) {
  PartsEngineState e = new_engine(640, 480, font_test::manager());
  ButtonWidget& ok = widget<GuiWidgetKind::Button>(e, 1);
  ok.text = sj("OK");
  ButtonWidget& decide = widget<GuiWidgetKind::Button>(e, 2);
  decide.width = 120;
  decide.height = 36;
  decide.color = {60, 90, 160, 255};
  decide.text = sj("決定");
  decide.ts.size = 20;
  decide.text_origin_mode = 7;  // bottom left
  ButtonWidget& off = widget<GuiWidgetKind::Button>(e, 3);
  off.enable = false;
  off.text = sj("Off");
  off.text_origin_mode = 3;  // top right
  ButtonWidget& pictured = widget<GuiWidgetKind::Button>(e, 4);
  pictured.cg_names = pactex::button_state_names(VexlonString::from_raw("btn"), kSjis, 0);
  pictured.text = sj("Go");
  add_cg(e, pictured.cg_names[1], framed(60, 24, {200, 120, 40, 255}, {255, 230, 160, 255}));
  add_cg(e, pictured.cg_names[2], framed(60, 24, {120, 60, 20, 255}, {255, 230, 160, 255}));

  CheckBoxWidget& sound = widget<GuiWidgetKind::CheckBox>(e, 5);
  sound.text = sj("Sound");
  CheckBoxWidget& voice = widget<GuiWidgetKind::CheckBox>(e, 6);
  voice.checked = true;
  voice.text = sj("音声");
  CheckBoxWidget& bgm = widget<GuiWidgetKind::CheckBox>(e, 7);
  bgm.checked = true;
  bgm.text = sj("BGM");
  const auto names = pactex::check_box_state_names(VexlonString::from_raw("cb"), kSjis, 0);
  bgm.cg_names[1] = names[1];
  add_cg(e, names[1], framed(20, 20, {40, 160, 90, 255}, {230, 255, 230, 255}));
  CheckBoxWidget& mode = widget<GuiWidgetKind::CheckBox>(e, 8);
  mode.button_mode = true;
  mode.width = 90;
  mode.height = 24;
  // Its caption is blended over the whole image and keeps the image's
  // alpha: it shows over the box only.
  mode.text = sj("Mode");
  mode.text_origin_mode = 4;  // middle left

  const int32_t numbers[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t n : numbers) gui_api::refresh_component(e, n, nullptr);
  expect_sheet(e, numbers, "widget_buttons.png");
}

// Scrollbars: the default looks, and looks from background, bar and button
// CGs, vertical and horizontal, at both ends of their range.
TEST(WidgetPicture, ScrollbarsMatchTheCommittedPicture) {
  PartsEngineState e = new_engine(640, 480, font_test::manager());
  ScrollbarWidget& plain = widget<GuiWidgetKind::VScrollbar>(e, 1);
  plain.scroll_pos = 40;
  ScrollbarWidget& pieces = widget<GuiWidgetKind::VScrollbar>(e, 2);
  pieces.cg_name = VexlonString::from_raw("sb");
  add_cg(e, sj("sb／背景"), framed(20, 88, {50, 60, 80, 255}, {90, 100, 130, 255}));
  add_cg(e, sj("sb／バー／通常"), framed(14, 30, {150, 160, 190, 255}, {220, 225, 240, 255}));
  add_cg(e, sj("sb／バー／オン"), framed(14, 30, {190, 200, 240, 255}, {255, 255, 255, 255}));
  add_cg(e, sj("sb／上ボタン／無効"), framed(18, 16, {70, 70, 70, 255}, {110, 110, 110, 255}));
  add_cg(e, sj("sb／下ボタン／通常"), framed(18, 16, {200, 90, 60, 255}, {255, 170, 140, 255}));
  widget<GuiWidgetKind::HScrollbar>(e, 3).scroll_pos = 80;  // 120 x 16
  ScrollbarWidget& across = widget<GuiWidgetKind::HScrollbar>(e, 4);
  across.scroll_pos = 80;
  across.cg_name = VexlonString::from_raw("hb");
  // Only the up and down button words: a horizontal bar takes them for its
  // left and right buttons.
  add_cg(e, sj("hb／背景"), framed(88, 12, {40, 70, 60, 255}, {80, 130, 110, 255}));
  add_cg(e, sj("hb／バー／通常"), framed(24, 16, {120, 200, 170, 255}, {200, 255, 230, 255}));
  add_cg(e, sj("hb／上ボタン／通常"), framed(16, 16, {60, 90, 200, 255}, {150, 170, 255, 255}));
  add_cg(e, sj("hb／下ボタン／無効"), framed(16, 16, {70, 70, 70, 255}, {110, 110, 110, 255}));

  const int32_t numbers[] = {1, 2, 3, 4};
  for (int32_t n : numbers) gui_api::refresh_component(e, n, nullptr);
  EXPECT_EQ(gui_api::component_of(e, 2)->scrollbar()->thumb_length, 30) << "the bar CG's length";
  EXPECT_EQ(gui_api::component_of(e, 4)->scrollbar()->thumb_length, 24);
  expect_sheet(e, numbers, "widget_scrollbars.png");
}

// Panels, text and list boxes, a combo box, a multi-line box, CG boxes and a
// label, with their text in the font.
TEST(WidgetPicture, BoxesPanelsAndLabelsMatchTheCommittedPicture) {
  PartsEngineState e = new_engine(640, 480, font_test::manager());
  PanelWidget& panel = widget<GuiWidgetKind::Panel>(e, 1);
  panel.size = {80, 40};
  panel.rgba = {200, 120, 40, 255};
  panel.gradient = {6, 6, 12, 12};
  TextBoxWidget& name = widget<GuiWidgetKind::TextBox>(e, 2);
  name.text = sj("Name: 山田");
  name.selected_all = true;
  ListBoxWidget& list = widget<GuiWidgetKind::ListBox>(e, 3);
  list.width = 120;
  list.height = 70;
  list.items = {sj("Alpha"), sj("Beta"), sj("Gamma"), sj("Delta")};
  list.select_index = 1;
  list.scroll_pos = 10;
  ComboBoxWidget& combo = widget<GuiWidgetKind::ComboBox>(e, 4);
  combo.width = 120;
  combo.text = sj("Easy");
  MultiTextBoxWidget& memo = widget<GuiWidgetKind::MultiTextBox>(e, 5);
  memo.width = 150;
  memo.height = 64;
  memo.text = sj("Line one\r\n\n三行目");
  CgBoxWidget& window = widget<GuiWidgetKind::CgBox>(e, 6);
  window.width = 40;
  window.height = 30;
  window.cg_name = VexlonString::from_raw("view");
  window.scroll_x = 10;
  window.scroll_y = 5;
  CgBoxWidget& stretched = widget<GuiWidgetKind::CgBox>(e, 7);
  stretched.width = 40;
  stretched.height = 30;
  stretched.cg_name = VexlonString::from_raw("view");
  stretched.view_mode = 1;
  add_cg(e, VexlonString::from_raw("view"), framed(60, 40, {90, 40, 140, 160}, {240, 200, 255, 255}));
  LabelWidget& label = widget<GuiWidgetKind::Label>(e, 8);
  label.width = 90;
  label.height = 22;
  label.text = sj("ラベル");
  label.ts.color = {255, 220, 120, 255};

  const int32_t numbers[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t n : numbers) gui_api::refresh_component(e, n, nullptr);
  expect_sheet(e, numbers, "widget_boxes.png");
}

}  // namespace

}  // namespace widget_picture_test
