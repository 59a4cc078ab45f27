// The text style of the construction text commands, read from their
// arguments 4 to 13.
#include <algorithm>
#include <cmath>

#include "hll/args.h"
#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

namespace {

// The first and the last argument of the style in a command's list.
constexpr std::size_t kFirstStyleArgument = 4;
// The weight of a text that asks for no bold width.
constexpr int32_t kNormalWeight = 400;
// A bold width of 1.0 is a weight of 1000.
constexpr float kWeightPerBoldWidth = 1000.0f;

uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

int32_t weight_of(float bold_width) {
  if (!(bold_width > 0.0f)) return kNormalWeight;
  const float w = bold_width * kWeightPerBoldWidth;
  const double limited = std::min(static_cast<double>(w), 4294967295.0);
  return static_cast<int32_t>(static_cast<uint32_t>(limited));
}

vm::VmResult<gfx::font::TextStyle> read_text_style_args(std::span<const vm::HllValue> args, float font_spacing) {
  namespace arg = hll::hll_arg;
  constexpr std::size_t a = kFirstStyleArgument;
  const int32_t face = TRY(arg::int_at(args, a));
  const int32_t size = TRY(arg::int_at(args, a + 1));
  const int32_t r = TRY(arg::int_at(args, a + 2));
  const int32_t g = TRY(arg::int_at(args, a + 3));
  const int32_t b = TRY(arg::int_at(args, a + 4));
  const float bold_width = TRY(arg::float_at(args, a + 5));
  const int32_t er = TRY(arg::int_at(args, a + 6));
  const int32_t eg = TRY(arg::int_at(args, a + 7));
  const int32_t eb = TRY(arg::int_at(args, a + 8));
  const float edge = TRY(arg::float_at(args, a + 9));

  gfx::font::TextStyle style;
  style.face = static_cast<uint32_t>(std::max(face, 0));
  style.size = static_cast<float>(std::max(size, 1));
  style.bold_width = bold_width;
  style.weight = weight_of(bold_width);
  style.edge_left = style.edge_up = style.edge_right = style.edge_down = edge;
  style.color = {channel(r), channel(g), channel(b), 255};
  style.edge_color = {channel(er), channel(eg), channel(eb), 255};
  style.scale_x = 1.0f;
  style.space_scale_x = 1.0f;
  style.font_spacing = font_spacing;
  style.sr_fallback = false;
  return style;
}

}  // namespace libs::parts_lib
