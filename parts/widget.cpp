// Widget builders, type codes, state-name localisation and scrollbar geometry.
#include "parts/widget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace parts {

namespace {

// Saturates instead of wrapping: 3000000000 comes back as 2147483647.
int32_t clamp_i32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Builds the variant by index because ScrollbarWidget fills two alternatives; selecting by type
// would be ambiguous and not compile. The index alone, 3 or 4, fixes which scrollbar kind the
// widget reports.
template <std::size_t I, typename T>
GuiWidget widget_at(T record) {
  return GuiWidget{GuiWidgetValue(std::in_place_index<I>, std::move(record))};
}

}  // namespace

// The variant index must be a compile-time constant, so each kind needs its own case; the index is
// the kind's number minus one. None, Panel and any value outside the enum end up as a Panel.
GuiWidget make_widget(GuiWidgetKind kind) {
  using namespace gui_api;
  switch (kind) {
    case GuiWidgetKind::Button: return widget_at<1>(new_button_widget());
    case GuiWidgetKind::CheckBox: return widget_at<2>(new_check_box_widget());
    case GuiWidgetKind::VScrollbar: return widget_at<3>(new_scrollbar_widget(true));
    case GuiWidgetKind::HScrollbar: return widget_at<4>(new_scrollbar_widget(false));
    case GuiWidgetKind::TextBox: return widget_at<5>(new_text_box_widget());
    case GuiWidgetKind::ListBox: return widget_at<6>(new_list_box_widget());
    case GuiWidgetKind::ComboBox: return widget_at<7>(new_combo_box_widget());
    case GuiWidgetKind::MultiTextBox: return widget_at<8>(new_multi_text_box_widget());
    case GuiWidgetKind::CgBox: return widget_at<9>(CgBoxWidget{});
    case GuiWidgetKind::Label: return widget_at<10>(LabelWidget{});
    case GuiWidgetKind::RadioButtonBox: return widget_at<11>(RadioButtonBoxWidget{});
    case GuiWidgetKind::MessageWindow: return widget_at<12>(new_message_window_widget());
    case GuiWidgetKind::None:
    case GuiWidgetKind::Panel: break;
  }
  return widget_at<0>(new_panel_widget());
}

namespace gui_api {

ButtonWidget new_button_widget() { return ButtonWidget{}; }
CheckBoxWidget new_check_box_widget() { return CheckBoxWidget{}; }
TextBoxWidget new_text_box_widget() { return TextBoxWidget{}; }
ListBoxWidget new_list_box_widget() { return ListBoxWidget{}; }
ComboBoxWidget new_combo_box_widget() { return ComboBoxWidget{}; }
MultiTextBoxWidget new_multi_text_box_widget() { return MultiTextBoxWidget{}; }
MessageWindowWidget new_message_window_widget() { return MessageWindowWidget{}; }
PanelWidget new_panel_widget() { return PanelWidget{}; }

ScrollbarWidget new_scrollbar_widget(bool vertical) {
  ScrollbarWidget s;
  s.vertical = vertical;
  s.width = vertical ? 16 : 120;
  s.height = vertical ? 120 : 16;
  return s;
}

// Without end buttons the track spans the whole bar: 120 long by default, against 88 for a plain
// scrollbar.
ScrollbarWidget new_slider_widget(bool vertical) {
  ScrollbarWidget s = new_scrollbar_widget(vertical);
  s.up_size = 0;
  s.down_size = 0;
  s.slider = true;
  return s;
}

// The enum has a fixed underlying type, so casting an unknown code is well defined; it matches no
// case and falls through to the result with `known` false.
WidgetForCode widget_for_type_code(int32_t code) {
  // The index is fixed at 3, the vertical variant, so only vertical codes go through this helper;
  // the horizontal cases name index 4 themselves.
  auto bar = [](bool vertical, bool slider) {
    return slider ? widget_at<3>(new_slider_widget(vertical)) : widget_at<3>(new_scrollbar_widget(vertical));
  };
  switch (static_cast<ComponentType>(code)) {
    case ComponentType::Button: return {true, make_widget(GuiWidgetKind::Button)};
    case ComponentType::CheckBox: return {true, make_widget(GuiWidgetKind::CheckBox)};
    case ComponentType::VScrollbar: return {true, bar(true, false)};
    case ComponentType::HScrollbar: return {true, widget_at<4>(new_scrollbar_widget(false))};
    case ComponentType::TextBox: return {true, make_widget(GuiWidgetKind::TextBox)};
    case ComponentType::ListBox: return {true, make_widget(GuiWidgetKind::ListBox)};
    case ComponentType::ComboBox: return {true, make_widget(GuiWidgetKind::ComboBox)};
    case ComponentType::MultiTextBox: return {true, make_widget(GuiWidgetKind::MultiTextBox)};
    case ComponentType::User: return {true, std::nullopt};
    case ComponentType::RadioButtonBox: return {true, make_widget(GuiWidgetKind::RadioButtonBox)};
    case ComponentType::MessageWindow: return {true, make_widget(GuiWidgetKind::MessageWindow)};
    case ComponentType::Panel: return {true, make_widget(GuiWidgetKind::Panel)};
    case ComponentType::VSlider: return {true, bar(true, true)};
    case ComponentType::HSlider: return {true, widget_at<4>(new_slider_widget(false))};
  }
  return {};
}

// Sliders share the scrollbar variants, so only the record's `slider` flag separates code 1012
// from 2 and 1013 from 3.
std::optional<int32_t> type_code_of(const GuiWidget& w) {
  auto code = [](ComponentType t) { return std::optional<int32_t>(static_cast<int32_t>(t)); };
  switch (w.kind()) {
    case GuiWidgetKind::Button: return code(ComponentType::Button);
    case GuiWidgetKind::CheckBox: return code(ComponentType::CheckBox);
    case GuiWidgetKind::VScrollbar:
      return code(w.scrollbar()->slider ? ComponentType::VSlider : ComponentType::VScrollbar);
    case GuiWidgetKind::HScrollbar:
      return code(w.scrollbar()->slider ? ComponentType::HSlider : ComponentType::HScrollbar);
    case GuiWidgetKind::TextBox: return code(ComponentType::TextBox);
    case GuiWidgetKind::ListBox: return code(ComponentType::ListBox);
    case GuiWidgetKind::ComboBox: return code(ComponentType::ComboBox);
    case GuiWidgetKind::MultiTextBox: return code(ComponentType::MultiTextBox);
    case GuiWidgetKind::RadioButtonBox: return code(ComponentType::RadioButtonBox);
    case GuiWidgetKind::MessageWindow: return code(ComponentType::MessageWindow);
    case GuiWidgetKind::Panel: return code(ComponentType::Panel);
    case GuiWidgetKind::CgBox:
    case GuiWidgetKind::Label:
    case GuiWidgetKind::None: break;
  }
  return std::nullopt;
}

// Matches the whole piece only and returns an unknown one unchanged. The result may then view the
// caller's own characters, so it must not outlive them.
std::string_view chinese_state_name_part(std::string_view piece) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"オン", "开"}, {"ダウン", "击倒"},     {"無効", "无效"},       {"チェック", "Check"},
      {"バー", "条"}, {"上ボタン", "上按钮"}, {"下ボタン", "下按钮"},
  };
  for (const auto& [ja, zh] : kTable)
    if (piece == ja) return zh;
  return piece;
}

// Translates each piece between separators and keeps the separators: "X／オン" becomes "X／开". Empty
// pieces pass through unchanged.
std::string localize_cg_name(bool chinese, std::string_view name) {
  if (!chinese) return std::string(name);
  static constexpr std::string_view kSeparator = "／";
  std::string out;
  while (true) {
    const std::size_t at = name.find(kSeparator);
    // On the last piece `at` is npos, and substr then takes all that remains.
    out += chinese_state_name_part(name.substr(0, at));
    if (at == std::string_view::npos) break;
    out += kSeparator;
    // The separator is several bytes long, so its full size is skipped, not one character.
    name.remove_prefix(at + kSeparator.size());
  }
  return out;
}

namespace {

// The track and thumb lengths along the bar, in 64 bits.
struct TrackGeometry {
  int64_t up = 0, track = 0, thumb = 0;
};

// With the defaults (height 120, ends 16 and 16, total 100, view 20) the track is 88 and the thumb
// 88 * 20 / 100 = 17.
TrackGeometry track_geometry(const ScrollbarWidget& s) {
  TrackGeometry g;
  g.up = std::max<int64_t>(s.up_size, 0);
  const int64_t ends = g.up + (s.down_size > 0 ? s.down_size : 0);
  // This can go negative when the ends outgrow the bar. The floor that follows keeps the track at
  // 4 or more, so the lower bound of the thumb's clamp never exceeds its upper one.
  g.track = int64_t{s.vertical ? s.height : s.width} - ends;
  // A track too short to hold a thumb still gets a small one.
  if (g.track < 5) g.track = 4;
  // At least 1, as it divides below.
  const int64_t total = std::max<int64_t>(s.total_size, 1);
  const int64_t view = s.view_size <= 0 ? 1 : std::min<int64_t>(s.view_size, total);
  // A set thumb length replaces the proportion but still passes through the clamp below.
  const int64_t length = s.thumb_length > 0 ? s.thumb_length : g.track * view / total;
  // The thumb stays at least 8 long (or the whole track when shorter) so it can be grabbed.
  g.thumb = std::clamp<int64_t>(length, std::min<int64_t>(g.track, 8), g.track);
  return g;
}

// Negative when the view is larger than the total; callers test the sign or clamp at 0.
int64_t range64(const ScrollbarWidget& s) { return int64_t{s.total_size} - s.view_size; }

}  // namespace

int32_t scroll_range(const ScrollbarWidget& s) { return clamp_i32(std::max<int64_t>(range64(s), 0)); }

// Takes 64 bits so that a position plus a step can be passed without overflowing first. With a
// range of 80, -5 gives 0 and 95 gives 80.
int32_t clamp_scroll(const ScrollbarWidget& s, int64_t pos) {
  return clamp_i32(std::clamp<int64_t>(pos, 0, std::max<int64_t>(range64(s), 0)));
}

// With the defaults and position 40 of range 80, half of the travel 88 - 17 = 71 rounds to 36, so
// the thumb starts at 16 + 36 = 52.
ThumbRect scrollbar_thumb_rect(const ScrollbarWidget& s) {
  const TrackGeometry g = track_geometry(s);
  int64_t offset = 0;
  // With nothing to scroll the thumb rests at the track's start, and the division by the range is
  // skipped.
  if (range64(s) > 0) {
    // The position is a plain field that may lie outside the range, so the rate is clamped to keep
    // the thumb on the track.
    const double rate = std::clamp(static_cast<double>(s.scroll_pos) / static_cast<double>(range64(s)), 0.0, 1.0);
    offset = core::saturating_i64(std::round(rate * static_cast<double>(std::max<int64_t>(g.track - g.thumb, 0))));
  }
  const int32_t start = clamp_i32(g.up + offset);
  const int32_t thumb = clamp_i32(g.thumb);
  if (s.vertical) return {0, start, std::max(s.width, 1), thumb};
  return {start, 0, thumb, std::max(s.height, 1)};
}

// The offset counts from the bar's corner, up button included. Rounding makes this an approximate
// inverse of scrollbar_thumb_rect: position 40 draws at 52 by default, and 52 reads back as 36 /
// 71 * 80, rounded to 41.
int32_t scroll_pos_from_thumb(ScrollbarWidget& s, int32_t offset) {
  const TrackGeometry g = track_geometry(s);
  // A thumb that fills its track has no travel to divide by, so the position becomes 0.
  if (range64(s) > 0 && g.thumb < g.track) {
    const double rate =
        std::clamp(static_cast<double>(int64_t{offset} - g.up) / static_cast<double>(g.track - g.thumb), 0.0, 1.0);
    s.scroll_pos = core::saturating_i32(std::round(rate * static_cast<double>(range64(s))));
  } else {
    s.scroll_pos = 0;
  }
  return s.scroll_pos;
}

// The limit comes from the sizes at the time of the call, so set total and view first.
void set_scroll_pos(ScrollbarWidget& s, int32_t pos) { s.scroll_pos = clamp_scroll(s, pos); }

void set_scroll_rate(ScrollbarWidget& s, float rate) {
  // In single precision, as scripts see it; NaN counts as 0. A range beyond a
  // float's whole numbers may round past its end, which the position never is.
  const float r = rate > 0 ? std::min(rate, 1.0f) : 0.0f;
  const int32_t range = scroll_range(s);
  // A range of 16777219 becomes 16777220 as a float; at rate 1 the outer min brings it back to
  // 16777219.
  s.scroll_pos = std::min(core::saturating_i32(std::round(static_cast<float>(range) * r)), range);
}

int32_t list_box_scroll_max(const ListBoxWidget& l) {
  // A line height of zero or less counts as 1.
  const int64_t step = std::max(l.line_height, 1);
  const int64_t content = step * static_cast<int64_t>(l.items.size());
  // Ten lines of 20 in a box 120 high give 80; five lines fit and give 0. The height margin is not
  // counted.
  return clamp_i32(std::max<int64_t>(content - l.height, 0));
}

}  // namespace gui_api
}  // namespace parts
