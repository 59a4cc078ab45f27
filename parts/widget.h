// GUI widget records: the thirteen component variants a part can carry, their
// builders and defaults, the component type codes, and the scrollbar geometry.
//
// A part owns at most one `GuiWidget`. The variants keep a fixed order (the
// order the engine image's extension names them in); `GuiWidgetKind` names
// them (0 = none, then the variants in order), so `kind()` is the variant's
// index plus one. Both scrollbar orientations share `ScrollbarWidget` and are
// told apart by the variant index, never by the record. Widgets are plain
// values: copying one copies every list and shares every game string.
//
// Scrollbar and list arithmetic is done in 64 bits and clamped back to i32:
// sizes come from scripts and activity data, and their products overflow 32
// bits easily.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/encoding.h"
#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "parts/message_window_types.h"

namespace parts {

// The widget kinds, in their fixed order (0 = none).
enum class GuiWidgetKind : int32_t {
  None = 0,
  Panel,
  Button,
  CheckBox,
  VScrollbar,
  HScrollbar,
  TextBox,
  ListBox,
  ComboBox,
  MultiTextBox,
  CgBox,
  Label,
  RadioButtonBox,
  MessageWindow,
};

using WidgetColor = gfx::font::Color;
using TextStyle = gfx::font::TextStyle;

struct BoxEdges {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  bool operator==(const BoxEdges&) const = default;
};

struct PanelWidget {
  std::array<int32_t, 2> size{200, 200};
  std::array<int32_t, 4> rgba{220, 220, 220, 255};
  std::array<int32_t, 4> gradient{0, 0, 0, 0};
};

struct ButtonWidget {
  bool enable = true;
  int32_t width = 100, height = 28;
  core::VexlonString text;
  TextStyle ts;
  int32_t line_space = 0;
  int32_t text_origin_mode = 5;  // centre
  std::array<core::VexlonString, 3> cg_names;
  std::array<core::VexlonString, 3> flat_names;
  int32_t alpha = 255;
  WidgetColor color{64, 68, 82, 255};
};

struct CheckBoxWidget {
  bool enable = true;
  bool checked = false;
  bool button_mode = false;
  int32_t width = 24, height = 24;
  core::VexlonString text;
  TextStyle ts;
  int32_t line_space = 0;
  int32_t text_origin_mode = 4;  // middle left
  std::array<core::VexlonString, 4> cg_names;
  std::array<core::VexlonString, 4> flat_names;
  WidgetColor color{64, 68, 82, 255};
};

// Which language the state words appended to a scrollbar's names are in.
enum class StateNames : int32_t { Japanese = 0, Chinese = 1 };

struct ScrollbarWidget {
  bool vertical = true;
  bool enable = true;
  int32_t width = 16, height = 120;
  int32_t up_size = 16, down_size = 16;
  int32_t total_size = 100, view_size = 20;
  int32_t scroll_pos = 0;
  // The position last reported to the script; none until the first report.
  std::optional<int32_t> notified_scroll_pos;
  int32_t move_size_by_button = 10, move_size_by_wheel = 20;
  core::VexlonString cg_name, flat_name;
  core::VexlonString override_up_cg_name, override_down_cg_name, override_bar_cg_name, override_bg_cg_name;
  core::VexlonString override_up_flat_name, override_down_flat_name, override_bar_flat_name, override_bg_flat_name;
  WidgetColor color{72, 76, 92, 255};
  int32_t thumb_length = 0;  // 0 = proportional thumb
  StateNames state_names = StateNames::Japanese;
  bool slider = false;
};

struct TextBoxWidget {
  bool enable = true;
  bool read_only = false;
  int32_t width = 160, height = 24;
  core::VexlonString text;
  int32_t max_length = 256;
  TextStyle ts;
  WidgetColor bg_color{32, 34, 42, 255};
  WidgetColor select_color{60, 110, 190, 180};
  core::VexlonString cg_name;
  int32_t width_margin = 4, height_margin = 2;
  bool selected_all = false;
  bool ime_open = false;
};

struct ListBoxWidget {
  bool enable = true;
  int32_t width = 160, height = 120;
  int32_t line_height = 20;
  int32_t width_margin = 4, height_margin = 2;
  std::vector<core::VexlonString> items;
  int32_t select_index = -1;
  int32_t on_cursor_index = -1;
  int32_t scroll_pos = 0;
  TextStyle ts;
  core::VexlonString cg_name;
  WidgetColor bg_color{28, 30, 38, 255};
  WidgetColor select_color{70, 120, 200, 200};
};

struct ComboBoxWidget {
  bool enable = true;
  bool open = false;
  int32_t width = 160, height = 24;
  int32_t width_margin = 4, height_margin = 2;
  core::VexlonString text;
  std::vector<core::VexlonString> items;
  int32_t select_index = -1;
  TextStyle ts;
  core::VexlonString cg_name;
};

struct MultiTextBoxWidget {
  bool enable = true;
  bool read_only = false;
  int32_t width = 240, height = 120;
  core::VexlonString text;
  int32_t max_length = 4096;
  int32_t line_space = 2;
  BoxEdges padding{4, 4, 4, 4};
  TextStyle ts;
  WidgetColor bg_color{28, 30, 38, 255};
  WidgetColor select_color{60, 110, 190, 180};
  core::VexlonString cg_name;
  int32_t scroll_x = 0, scroll_y = 0;
};

struct CgBoxWidget {
  int32_t width = 0, height = 0;
  core::VexlonString cg_name;
  int32_t view_mode = 0, scroll_x = 0, scroll_y = 0;
};

struct LabelWidget {
  int32_t width = 0, height = 0;
  core::VexlonString text;
  TextStyle ts;
  int32_t line_space = 0;
};

struct RadioButtonBoxWidget {
  std::vector<int32_t> members;  // no duplicates
  int32_t selected_part_no = 0;  // 0 = none
};

// The message window: the settings scripts change (saved with the engine
// image, in this order) and the working state of its display, which starts
// empty in a new or reloaded window. The update (parts/message_window.h)
// reads the settings and owns the working state.
struct MessageWindowWidget {
  bool active = false;
  Rgb inactive_color{255, 255, 255};
  core::VexlonString cg_name;
  core::VexlonString flat_name;
  int32_t flat_show_wait_frame = 0;
  std::array<ModeMark, 3> marks;
  core::VexlonString text;
  std::array<int32_t, 4> text_area{10, 15, 0, 0};
  int32_t origin_mode = 1;
  MessageWindowFont font;
  int32_t speed = 23;
  int32_t letter_space = 0;
  int32_t line_space = 3;
  bool read = false;
  float speed_rate = 1;
  std::optional<Rgb> read_rgb;
  int32_t brightness = 0;
  bool text_wrapping = false;
  std::optional<MessageWindowFont> ruby_font;
  int32_t ruby_char_space = 0;
  int32_t ruby_line_space = 0;

  // Working state. The sub-parts are the background, text, auto-mode,
  // skip-mode and key-wait mark parts; the core releases them with the window.
  std::optional<MessageLayout> cached_layout;
  bool sub_parts_exist = false;
  std::array<int32_t, 5> sub_parts{};
  std::optional<std::array<core::VexlonString, 2>> cached_background;
  std::array<std::optional<ModeMarkKey>, 3> cached_marks;
  int32_t background_width = 0, background_height = 0;
  float text_clock = 0;
  bool settled = false;        // an update has applied the current settings
  bool text_complete = false;  // the text texture shows every character fully
};

// The variants in their saved order; index i is GuiWidgetKind(i + 1).
using GuiWidgetValue = std::variant<PanelWidget, ButtonWidget, CheckBoxWidget, ScrollbarWidget, ScrollbarWidget,
                                    TextBoxWidget, ListBoxWidget, ComboBoxWidget, MultiTextBoxWidget, CgBoxWidget,
                                    LabelWidget, RadioButtonBoxWidget, MessageWindowWidget>;

class JsonOut;  // parts/json_records.h

struct GuiWidget {
  GuiWidgetValue value;

  // The JSON form of the engine image's extension (parts/json_records.cpp):
  // an object whose one key is the kind's tag and whose value is the record.
  void write_json(JsonOut& out) const;
  static std::expected<GuiWidget, std::string> read_json(const nlohmann::json& j, core::TextEncoding enc);
  // The variant index (0 = Panel) of a tag, compared byte for byte.
  static std::optional<std::size_t> variant_from_tag(std::string_view tag);

  GuiWidgetKind kind() const { return static_cast<GuiWidgetKind>(value.index() + 1); }
  bool is(GuiWidgetKind k) const { return kind() == k; }
  bool is_scrollbar() const { return is(GuiWidgetKind::VScrollbar) || is(GuiWidgetKind::HScrollbar); }

  // The record of a kind, or null when the widget is another kind.
  template <GuiWidgetKind K>
  auto* get() {
    constexpr std::size_t i = static_cast<std::size_t>(K) - 1;
    return kind() == K ? &std::get<i>(value) : nullptr;
  }
  template <GuiWidgetKind K>
  const auto* get() const {
    constexpr std::size_t i = static_cast<std::size_t>(K) - 1;
    return kind() == K ? &std::get<i>(value) : nullptr;
  }
  // Either scrollbar's record.
  ScrollbarWidget* scrollbar() {
    if (auto* s = get<GuiWidgetKind::VScrollbar>()) return s;
    return get<GuiWidgetKind::HScrollbar>();
  }
  const ScrollbarWidget* scrollbar() const { return const_cast<GuiWidget*>(this)->scrollbar(); }
  CheckBoxWidget* check_box() { return get<GuiWidgetKind::CheckBox>(); }
  const CheckBoxWidget* check_box() const { return get<GuiWidgetKind::CheckBox>(); }
};

// A widget of a kind with that kind's default record (a scrollbar of the
// kind's orientation); None gives a Panel.
GuiWidget make_widget(GuiWidgetKind kind);

namespace gui_api {

ButtonWidget new_button_widget();
CheckBoxWidget new_check_box_widget();
TextBoxWidget new_text_box_widget();
ListBoxWidget new_list_box_widget();
ComboBoxWidget new_combo_box_widget();
MultiTextBoxWidget new_multi_text_box_widget();
MessageWindowWidget new_message_window_widget();
ScrollbarWidget new_scrollbar_widget(bool vertical);
ScrollbarWidget new_slider_widget(bool vertical);
PanelWidget new_panel_widget();

// The component type codes of SetComponentType and GetComponentType.
enum class ComponentType : int32_t {
  Button = 0,
  CheckBox = 1,
  VScrollbar = 2,
  HScrollbar = 3,
  TextBox = 4,
  ListBox = 5,
  ComboBox = 6,
  MultiTextBox = 7,
  User = 8,  // a script-defined component: no widget
  RadioButtonBox = 9,
  MessageWindow = 10,
  Panel = 12,
  VSlider = 1012,
  HSlider = 1013,
};
// The widget a code creates: none for the user code 8 and for unknown codes
// (`known` then tells them apart).
struct WidgetForCode {
  bool known = false;
  std::optional<GuiWidget> widget;
};
WidgetForCode widget_for_type_code(int32_t code);
// The code a widget reads back as; none for CgBox and Label.
std::optional<int32_t> type_code_of(const GuiWidget& w);

// Japanese CG state-name components to the Chinese convention.
std::string_view chinese_state_name_part(std::string_view piece);
std::string localize_cg_name(bool chinese, std::string_view name);

// Scrollbar geometry, all relative to the bar's top-left corner.
struct ThumbRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ThumbRect&) const = default;
};
ThumbRect scrollbar_thumb_rect(const ScrollbarWidget& s);
// Sets `scroll_pos` from the thumb's start offset along the bar (pointer on
// the track, or the dragged thumb: one rule) and returns it.
int32_t scroll_pos_from_thumb(ScrollbarWidget& s, int32_t offset);
// max(total - view, 0), in 64 bits and clamped to i32.
int32_t scroll_range(const ScrollbarWidget& s);
int32_t clamp_scroll(const ScrollbarWidget& s, int64_t pos);
void set_scroll_pos(ScrollbarWidget& s, int32_t pos);
void set_scroll_rate(ScrollbarWidget& s, float rate);

// The largest list-box scroll position: max(line step x item count - height, 0).
int32_t list_box_scroll_max(const ListBoxWidget& l);

}  // namespace gui_api
}  // namespace parts
