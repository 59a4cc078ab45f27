// What a reader of GUI-editor activity data hands the activity builder: the
// parts in build order with their common properties and what each one is (a
// widget, a layout box, a radio-button box, a user component, or three state
// contents), plus the activity's close parts, transitions, function maps and
// end keys. Both data forms (the pactex value tree and the record stream)
// produce this one description; it names parts only by name, never by
// number, and the builder draws the numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "parts/activity_records.h"
#include "parts/widget.h"

namespace parts {

struct AreaDesc {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AreaDesc&) const = default;
};

// The font keys of a node as the data gives them; a widget's `TextStyle`
// is made from it by `to_text_style`.
struct TextStyleDesc {
  int32_t face = 0;
  int32_t size = 16;
  WidgetColor color{255, 255, 255, 255};
  float weight = 0;
  float edge = 0;
  WidgetColor edge_color{0, 0, 0, 255};
  int32_t letter_spacing = 0;
  int32_t line_spacing = 0;
};
TextStyle to_text_style(const TextStyleDesc& d);

// One construction-process command as the content keeps it; the matching
// `CpRecord` carries the same values as script arrays, with the ones only the
// record has (blur, radius, line width, rounding, angles, coordinates).
struct CpCommand {
  core::VexlonString text, cg_name;
  int32_t command = 0;
  int32_t interpolation_type = 0;
  std::array<int32_t, 4> source{};
  std::array<int32_t, 6> destination{};
  std::array<int32_t, 4> color1{};
  std::array<int32_t, 3> color2{};
  int32_t letter_space = 0, line_space = 0;
  int32_t font_type = 0, font_size = 16;
  std::array<int32_t, 3> font_color{}, edge_color{};
  int32_t whole = 0;
  float weight = 0, edge = 0;
  bool operator==(const CpCommand&) const = default;
};

struct CgStateDesc {
  core::VexlonString cg_name;
  int32_t transform = 0;
  AreaDesc area;
  bool operator==(const CgStateDesc&) const = default;
};
struct NumeralStateDesc {
  core::VexlonString cg_name;
  int32_t display_type = 0;
  std::array<int32_t, 12> widths{};
  TextStyleDesc style;
  bool full_width = false;
  int32_t value = 0;
  bool comma = false;
  int32_t letter_spacing = 0;
  int32_t digits = 0;
  bool zero_padding = false;
  AreaDesc area;
};
struct CgDetectionStateDesc {
  core::VexlonString cg_name;
  AreaDesc area;
  bool operator==(const CgDetectionStateDesc&) const = default;
};
struct GaugeStateDesc {
  core::VexlonString cg_name;
  float numerator = 1, denominator = 1;
  bool reverse = false, vertical = false;
  AreaDesc area;
  bool operator==(const GaugeStateDesc&) const = default;
};
struct TextStateDesc {
  TextStyleDesc style, ruby_style;
  core::VexlonString text;
  bool tag_processing = false;
  AreaDesc area;
};
struct RectangleStateDesc {
  AreaDesc area;
  bool operator==(const RectangleStateDesc&) const = default;
};
struct ConstructionStateDesc {
  std::vector<CpCommand> commands;
  std::vector<CpRecord> records;
  AreaDesc area;
};
struct FlatStateDesc {
  core::VexlonString flat_name;
  float fps = 1;
  AreaDesc area;
  bool operator==(const FlatStateDesc&) const = default;
};

// A state with no content is the monostate.
using StateContentDesc = std::variant<std::monostate, CgStateDesc, NumeralStateDesc, CgDetectionStateDesc,
                                      GaugeStateDesc, TextStateDesc, RectangleStateDesc, ConstructionStateDesc,
                                      FlatStateDesc>;

struct StatesDesc {
  // Normal, on-cursor and key-down state; the record stream may carry more,
  // which the builder offers to the setters (they refuse them).
  std::vector<StateContentDesc> states;
};

struct LayoutBoxDesc {
  float wrap_size_float = 0;
  int32_t wrap_size = 0;
  std::array<int32_t, 4> padding{};  // top, bottom, left, right
  int32_t layout_type = 0;
  bool wrap = false;
  bool wrap_size_as_rate = false;
  int32_t alignment = 0;
  bool operator==(const LayoutBoxDesc&) const = default;
};

struct RadioButtonBoxDesc {
  std::vector<core::VexlonString> members;
};

struct UserComponentDesc {
  core::VexlonString name;
  std::vector<std::pair<core::VexlonString, core::VexlonString>> data;
};

using PartKindDesc = std::variant<StatesDesc, LayoutBoxDesc, GuiWidget, RadioButtonBoxDesc, UserComponentDesc>;

struct ActivityPartDesc {
  core::VexlonString name;
  std::vector<core::VexlonString> children;
  std::array<std::optional<core::VexlonString>, kActivityLinkSlots> links;
  int32_t delegate_index = -1;
  float x = 0, y = 0;
  int32_t z = 0;
  float scale_x = 1, scale_y = 1;
  float rotate_x = 0, rotate_y = 0, rotate_z = 0;
  std::array<int32_t, 4> margin{};  // top, bottom, left, right
  bool clip_enabled = false;
  AreaDesc clip_area;
  int32_t origin_mode = 1;
  bool show = true;
  bool message_window_show_link = false;
  int32_t alpha = 255;
  WidgetColor add_color{0, 0, 0, 255};
  bool subtract_color_mode = false;
  WidgetColor multiply_color{255, 255, 255, 255};
  int32_t draw_filter = 0;
  bool clickable = false;
  bool pass_cursor = false;
  bool drag = false;
  bool pixel_decide = false;
  int32_t swipe_type = 0;
  core::VexlonString on_cursor_sound, click_sound;
  bool position_as_rate = false;
  bool saved = true;
  bool input_locked = false;
  PartKindDesc kind;
};

struct ActivityDesc {
  std::vector<ActivityPartDesc> parts;
  std::vector<core::VexlonString> close_parts;
  std::vector<ActivityIntent> intents;
  std::vector<ActivityFunctions> functions;
  std::vector<int32_t> end_keys;
  int32_t version = 0;
};

}  // namespace parts
