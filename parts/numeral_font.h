// The numeral-font record: the twelve cell images a numeral is drawn from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "gfx/texture.h"

namespace parts {

// How a font's cells are made.
enum class NumeralFontKind : int32_t {
  ConsecutiveCgs = 0,  // CG number + cell index
  LinkedCg = 1,        // one CG cut into cells of listed widths
  CgPerCell = 2,       // a CG number per cell, else the name pattern expanded with the index
  TextStyle = 3,       // drawn with a text font
};

// Cells 0 to 9 are the digits, 10 the minus sign, 11 the comma.
inline constexpr int kNumeralCells = 12;
inline constexpr int kMinusCell = 10;
inline constexpr int kCommaCell = 11;

struct NumeralFont {
  std::array<gfx::Texture, kNumeralCells> cells;
  std::optional<gfx::font::TextStyle> style;
  core::VexlonString name;
  // Kind 1: the cell widths; kind 2: a CG number per cell (negative: the
  // pattern); kind 3: the measured widths.
  std::array<int32_t, kNumeralCells> cell_values{};
  NumeralFontKind kind = NumeralFontKind::ConsecutiveCgs;
  int32_t cg_number = 0;
  bool full_pitch = false;
  // Kind 3: the font manager's text scale when the cells were drawn, so a
  // font set again after the scale changed is built anew.
  float text_scale = 1;
};

// Twelve 1 x 1 transparent cells and every other field at its default.
NumeralFont new_numeral_font();

}  // namespace parts
