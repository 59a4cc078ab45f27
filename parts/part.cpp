// New parts, fresh state contents and gauge drawing.
#include "parts/part.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/numeric.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "parts/compose.h"

namespace parts {

// Fills in new part records, switches the content a state holds, and paints gauges into state
// textures. reset_state_content sets a state's kind and its content variant together, and
// ensure_state_kind goes through it only when the kind differs. A gauge starts in set_gauge_image,
// which stores the source picture and sizes the state's texture to it, then hands over to
// redraw_gauge. That second step works from the stored source and rate alone, so it can be
// repeated without loading the picture again.
const char* content_kind_name(PartContentKind kind) {
  switch (kind) {
#define VEXLON_KIND_NAME(name, value, text) \
  case PartContentKind::name: return text;
    VEXLON_PART_CONTENT_KINDS(VEXLON_KIND_NAME)
#undef VEXLON_KIND_NAME
  }
  return "uninitialized";
}

namespace {
// Compares bits because == would call a NaN different from itself, and a composed NaN would then
// look changed on every comparison. The price is that 0.0 and -0.0 count as different.
bool same_float(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_color(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
}  // namespace

// The fields are listed by hand: one added to PartParams must be added here too, or a change in it
// alone goes unnoticed.
bool same_bits(const PartParams& a, const PartParams& b) {
  return a.x == b.x && a.y == b.y && same_float(a.fx, b.fx) && same_float(a.fy, b.fy) &&
         same_float(a.mag_x, b.mag_x) && same_float(a.mag_y, b.mag_y) && a.z == b.z &&
         same_float(a.rotate_x, b.rotate_x) && same_float(a.rotate_y, b.rotate_y) &&
         same_float(a.rotate_z, b.rotate_z) && same_color(a.add_color, b.add_color) &&
         same_color(a.multiply_color, b.multiply_color) && a.alpha_clipper == b.alpha_clipper &&
         a.color_offset == b.color_offset && a.alpha == b.alpha && a.pos_as_rate == b.pos_as_rate &&
         a.show == b.show && a.sub_color_mode == b.sub_color_mode;
}

PartParams screen_root_params() {
  PartParams p;
  p.z = 0;
  return p;
}

gfx::Texture PartState::empty_texture() {
  gfx::Texture t;
  t.has_alpha = true;
  t.pixels.dirty = false;
  return t;
}

void init_new_part(Part& p, int32_t number, int32_t controller_index, const PartParams& screen, int32_t screen_width,
                   int32_t screen_height) {
  p.number = number;
  p.controller_index = controller_index;
  // Composes from p.own as it stands, so a reused record would carry its old own values into the
  // result.
  p.composed = compose(screen, p.own, screen_width, screen_height);
}

Part new_part(int32_t number, int32_t controller_index, const PartParams& screen, int32_t screen_width,
              int32_t screen_height) {
  Part p;
  init_new_part(p, number, controller_index, screen, screen_width, screen_height);
  return p;
}

// The old content is destroyed or overwritten, so a pointer taken earlier with as<T>() must be
// fetched again afterwards.
void reset_state_content(PartState& state, PartContentKind kind) {
  state.texture = PartState::empty_texture();
  state.cached_image.reset();
  state.overlay = {};
  state.origin_x = state.origin_y = 0;
  state.draw_rect = {};
  state.surface_area = {};
  state.content_width = state.content_height = 0;
  switch (kind) {
    case PartContentKind::Cg: state.content = CgContent{}; break;
    case PartContentKind::Text: state.content = TextContent{}; break;
    case PartContentKind::Animation: state.content = LoopCgContent{}; break;
    case PartContentKind::Numeral: state.content = NumeralContent{}; break;
    // Both directions share one record type, so only the state's kind tells a horizontal gauge
    // from a vertical one.
    case PartContentKind::HGauge:
    case PartContentKind::VGauge: state.content = GaugeContent{}; break;
    case PartContentKind::ConstructionProcess: state.content = ConstructionContent{}; break;
    case PartContentKind::Flash: state.content = FlashContent{}; break;
    case PartContentKind::Flat: state.content = FlatContent{}; break;
    case PartContentKind::Movie: state.content = MovieContent{}; break;
    case PartContentKind::RectDetection: state.content = RectDetectionContent{}; break;
    case PartContentKind::LayoutBox: state.content = LayoutBoxSettings{}; break;
    case PartContentKind::Layer3d: state.content = Layer3dContent{}; break;
    case PartContentKind::AlphaDetection: state.content = AlphaDetectionContent{}; break;
    default:
      // Rewriting kind keeps the stored kind in agreement with the empty variant: a value of 99 is
      // stored as Uninitialized.
      kind = PartContentKind::Uninitialized;
      state.content = std::monostate{};
      break;
  }
  state.kind = kind;
}

void ensure_state_kind(PartState& state, PartContentKind kind) {
  if (state.kind != kind) reset_state_content(state, kind);
}

void set_gauge_image(GaugeContent& gauge, PartState& state, const cg::CgImage& image, int32_t cg_number,
                     std::optional<core::VexlonString> cg_name, bool vertical, int32_t origin_mode, int32_t x,
                     int32_t y) {
  gauge.source = gfx::texture::from_cg(image);
  gauge.cg_number = cg_number;
  gauge.cg_name = std::move(cg_name);
  state.texture = gfx::texture::new_filled(gauge.source.width, gauge.source.height, 0xFF000000u);
  state.content_width = gauge.source.width;
  state.content_height = gauge.source.height;
  // Needed although redraw_gauge resets it too, because that function returns early when the
  // source has no pixels.
  state.cached_image.reset();
  apply_origin_mode(state, origin_mode, x, y);
  redraw_gauge(gauge, state, vertical);
}

void redraw_gauge(GaugeContent& gauge, PartState& state, bool vertical) {
  const int32_t w = gauge.source.width, h = gauge.source.height;
  if (w < 1 || h < 1 || gauge.source.pixels.empty()) return;
  if (state.texture.width != w || state.texture.height != h) state.texture = gfx::texture::new_filled(w, h, 0);
  const float r = std::clamp(gauge.rate, 0.0f, 1.0f);  // NaN stays NaN and fills nothing
  // The filled length in pixels along the gauge's axis: a source 200 wide at rate 0.375 gives f =
  // 75 and rest = 125. The two always add up to the full length, so the branches below rewrite the
  // whole texture.
  const int32_t f = std::clamp(round_i32(r * static_cast<float>(vertical ? h : w)), 0, vertical ? h : w);
  const int32_t rest = (vertical ? h : w) - f;
  // Source and target positions are the same, so a changing rate uncovers the picture in place and
  // never shifts or scales it.
  const auto copy = [&](int32_t x, int32_t y, int32_t cw, int32_t ch) {
    gfx::draw::copy_with_alpha_map(state.texture, x, y, gauge.source, x, y, cw, ch);
  };
  const auto clear = [&](int32_t x, int32_t y, int32_t cw, int32_t ch) {
    gfx::draw::fill_amap(state.texture, gfx::Rect{x, y, cw, ch}, 0);
  };
  if (!vertical && !gauge.reverse) {
    if (f >= 1) copy(0, 0, f, h);
    if (rest >= 1) clear(f, 0, rest, h);
  } else if (!vertical) {
    // Reversed, the fill is anchored at the right edge: with f = 75 of 200, columns 0 to 124 are
    // cleared and 125 to 199 copied.
    if (rest >= 1) clear(0, 0, rest, h);
    if (f >= 1) copy(rest, 0, f, h);
  } else if (!gauge.reverse) {
    // An unreversed vertical gauge grows upward from the bottom: with f = 30 of 100, rows 0 to 69
    // are cleared and 70 to 99 copied.
    if (rest >= 1) clear(0, 0, w, rest);
    if (f >= 1) copy(0, rest, w, f);
  } else {
    if (f >= 1) copy(0, 0, w, f);
    if (rest >= 1) clear(0, f, w, rest);
  }
  state.cached_image.reset();
}

}  // namespace parts
