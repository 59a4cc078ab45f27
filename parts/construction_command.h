// The commands of a construction process: what a script appends to a part
// state's list, one drawing step each, in the order their tags number them.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "gfx/font.h"

namespace parts::construction {

struct Create {
  int32_t width = 0, height = 0;
};
struct CreatePixelOnly {
  int32_t width = 0, height = 0;
};
struct CreateCg {
  core::VexlonString cg_name;
  uint8_t number_flag = 0;
  int32_t cg_number = 0;
};
struct Fill {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0;
};
struct FillAlphaColor {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0, a = 0;
};
struct FillAMap {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t a = 0;
};
struct FillWithAlpha {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0, a = 0;
};
struct FillGradationHorizon {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r0 = 0, g0 = 0, b0 = 0, r1 = 0, g1 = 0, b1 = 0;
};
struct DrawRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0;
};
// A version-14 record, drawn by construction_v14::draw_record.
struct Shape {
  core::VexlonString cg_name;
  std::vector<int32_t> ints;
  std::vector<float> floats;
};
struct SmoothLine {
  uint8_t round_cap = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t color = 0;  // r in the low byte, then g, b, a
  int32_t width = 0;
  int32_t mode = 30;  // 30 colour and alpha, 31 alpha only, 32 colour only, 33 alpha towards 255
};
struct DrawLine {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t r = 0, g = 0, b = 0, a = 0;
};
struct CutCg {
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  core::VexlonString cg_name;
  uint8_t number_flag = 0;
  int32_t cg_number = 0;
};
struct DrawCutCg : CutCg {};
struct CopyCutCg : CutCg {};
struct GrayFilter {
  uint8_t whole = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
};
struct ColorFilter {
  uint8_t whole = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t r = 0, g = 0, b = 0;
};
struct AddFilter : ColorFilter {};
struct MulFilter : ColorFilter {};
struct TextCommand {
  int32_t x = 0, y = 0, line_space = 0;
  core::VexlonString text;  // game encoding
  gfx::font::TextStyle style;
};
struct DrawText : TextCommand {};
struct CopyText : TextCommand {};
struct AlphaBlendText : TextCommand {};

// The variant's index is the command's tag.
using Command = std::variant<Create, CreatePixelOnly, CreateCg, Fill, FillAlphaColor, FillAMap, FillWithAlpha,
                             FillGradationHorizon, DrawRect, Shape, SmoothLine, DrawLine, DrawCutCg, CopyCutCg,
                             GrayFilter, AddFilter, MulFilter, DrawText, CopyText, AlphaBlendText>;

inline uint8_t tag_of(const Command& c) { return static_cast<uint8_t>(c.index()); }

}  // namespace parts::construction

namespace parts {
using ConstructionCommand = construction::Command;
}
