// Layout boxes: the arrangement of a box's shown children, the settings
// setters and getters, component margins and the component links.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "parts/engine.h"

namespace parts {

struct LayoutBoxItem {
  int32_t margin_top = 0, margin_bottom = 0, margin_left = 0, margin_right = 0;
  int32_t part = 0;
  int32_t width = 0, height = 0;
};
struct LayoutBoxPlacement {
  int32_t x = 0, y = 0, part = 0, origin_mode = 0;
  bool operator==(const LayoutBoxPlacement&) const = default;
};
struct LayoutBoxResult {
  int32_t width = 0, height = 0;
  std::vector<LayoutBoxPlacement> placements;
};

// None for layout type 0; otherwise the box's size and one placement per item
// (positions relative to the box's position). Sums wrap as 32-bit values.
std::optional<LayoutBoxResult> arrange_layout_box(const LayoutBoxSettings& settings, int32_t box_origin_mode,
                                                  const std::vector<LayoutBoxItem>& items);

// Setters turn state 0 into a layout box when it is not one, then mark the
// part dirty and run the pass; getters answer 0 for a part without one
// (which they do not create).
void set_layout_box_layout_type(PartsEngineState& e, int32_t n, int32_t type);
void set_layout_box_return(PartsEngineState& e, int32_t n, bool flag, int32_t size);
void set_layout_box_align(PartsEngineState& e, int32_t n, int32_t align);
void set_layout_box_padding(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right);
int32_t layout_box_layout_type(const PartsEngineState& e, int32_t n);
int32_t layout_box_return_size(const PartsEngineState& e, int32_t n);
bool is_layout_box_return(const PartsEngineState& e, int32_t n);
int32_t layout_box_align(const PartsEngineState& e, int32_t n);
std::array<int32_t, 4> layout_box_padding(const PartsEngineState& e, int32_t n);

void set_component_margin(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right);
int32_t component_margin_top(PartsEngineState& e, int32_t n);
int32_t component_margin_bottom(PartsEngineState& e, int32_t n);
int32_t component_margin_left(PartsEngineState& e, int32_t n);
int32_t component_margin_right(PartsEngineState& e, int32_t n);

void set_scroll_pos_x_link(PartsEngineState& e, int32_t n, int32_t link);
void set_scroll_pos_y_link(PartsEngineState& e, int32_t n, int32_t link);
void set_scroll_alpha_link(PartsEngineState& e, int32_t n, int32_t link);
void set_check_box_show_link(PartsEngineState& e, int32_t n, int32_t link);

}  // namespace parts
