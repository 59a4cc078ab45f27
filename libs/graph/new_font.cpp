// NewFont: one character at a time drawn at a pen the script places, in a
// text style and a shadow style of the library's own.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "gfx/font.h"
#include "gfx/sprite.h"
#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// How one glyph is drawn: its weight class, colour, thickening, face, size
// and whether the colour is blended over the target.
struct GlyphStyle {
  int32_t weight_class = 0;
  gfx::font::Color color{255, 255, 255, 255};
  float edge_width = 0.0f;
  int32_t face = 0;
  float size = 16.0f;
  bool blend_over = false;
};

struct NewFontState {
  GlyphStyle text_style;
  GlyphStyle shadow_style;
  int32_t pen_x = 0;
  int32_t pen_y = 0;
};

// The metrics struct's members: text colour, size, weight, face, four edge
// sizes and the edge colour.
constexpr std::size_t kMetricsMembers = 13;

// The character a script code names: its one or two bytes (the first in the
// low byte) read in the game's encoding. A custom bitmap face is indexed by
// Shift-JIS numbers, so for one the code goes back to that form.
uint32_t char_of_code(const gfx::font::FontManager& m, uint32_t code, bool custom) {
  const uint8_t first = static_cast<uint8_t>(code & 0xFF), second = static_cast<uint8_t>((code >> 8) & 0xFF);
  const bool two = (code & 0xFFFF) >= 0x100;
  const std::array<uint8_t, 2> bytes{first, second};
  const std::span<const uint8_t> text(bytes.data(), two ? 2 : 1);
  if (custom) {
    if (m.encoding == core::TextEncoding::ShiftJis)
      return two && core::encoding::is_lead_byte(first, core::TextEncoding::ShiftJis) ? uint32_t{first} << 8 | second
                                                                                      : first;
    const uint32_t cp = core::encoding::decode_char(text, m.encoding).first;
    const bool scalar = cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
    return scalar ? gfx::font::to_script_code(cp) : cp;
  }
  // A regular face draws what the bytes decode to, with the manager's two
  // substitutions as its text drawing makes them, in every encoding.
  uint32_t cp = core::encoding::decode_char(text, m.encoding).first;
  if (cp == '^' && m.caret_as_e_acute) cp = 0xE9;
  if (cp == 0xFF89 && m.kana_no_as_e_acute) cp = 0xE9;
  return cp;
}

// DrawChar and DrawShadowChar: one glyph at the pen, the pen's y the top of
// the line; the pen does not move.
vm::HllFunction char_drawer(const hll::StateHandle& state, PrivateHandle<NewFontState> p, bool shadow) {
  return body([state, p, shadow](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 2));
    const int32_t n = TRY(arg::to_int(args[0]));
    const uint32_t code = static_cast<uint32_t>(TRY(arg::to_int(args[1])));
    const auto [style, pen_x, pen_y] = p->with([&](NewFontState& s) {
      return std::tuple{shadow ? s.shadow_style : s.text_style, s.pen_x, s.pen_y};
    });
    return state->with([&](hll::HllState& s) -> vm::VmResult<vm::HllRet> {
      if (n < -1) return int_ret(0);
      if ((code & 0xFF) == 0 || !s.gfx) return int_ret(1);
      gfx::font::FontManager& m = s.gfx->fonts;
      const uint32_t face = static_cast<uint32_t>(style.face);
      const bool custom = gfx::font::bitmap_mode(m, face);
      const uint32_t ch = char_of_code(m, code, custom);
      const gfx::font::GlyphRef g = gfx::font::rasterise_glyph(m, face, ch, style.weight_class, custom, style.size);
      if (!g.image) return int_ret(1);
      gfx::Sprite* sprite = nullptr;
      gfx::Texture* target = &s.gfx->screen;
      if (n >= 0) {
        // A new sprite past the run's budget is not made: nothing is drawn.
        sprite = hll::state::make_sprite(s, n);
        if (!sprite) return int_ret(0);
        target = &gfx::scene::sprite_texture(*sprite);
      }
      const float x = static_cast<float>(int64_t{pen_x} - g.origin_x);
      const int32_t y =
          static_cast<int32_t>(static_cast<uint32_t>(pen_y) + static_cast<uint32_t>(g.baseline_shift - g.origin_y));
      gfx::draw::draw_char(*target, *g.image, x, y, m.x_scale, style.color.packed(), style.blend_over,
                           style.edge_width);
      if (sprite) gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
      return int_ret(1);
    });
  });
}

}  // namespace

vm::HllLibrary register_new_font(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("NewFont");
  auto p = std::make_shared<Private<NewFontState>>();
  lib.add_unimplemented("AlphaComposite");
  lib.add("SetTextMetrics", body([p](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t slot = TRY(arg::to_heap_slot(args[0]));
            const vm::Page* page = TRY(vm::heap::page_at(ctx.vm.heap, slot));
            if (page->values.size() < kMetricsMembers)
              return std::unexpected(vm::VmError::message("NewFont.SetTextMetrics: struct has < 13 fields"));
            const auto& m = page->values;
            const auto color = [&](std::size_t at) {
              return gfx::font::Color{color_byte(m[at]), color_byte(m[at + 1]), color_byte(m[at + 2]), 255};
            };
            const float size = static_cast<float>(m[3] < 2 ? 1 : m[3]);
            const int32_t weight = gfx::font::weight_class(m[4]);
            const int32_t face = std::max(m[5], 0);
            const int32_t edge = std::max({m[6], m[7], m[8], m[9]});
            p->with([&](NewFontState& s) {
              s.text_style = {weight, color(0), 0.0f, face, size, edge > 0};
              s.shadow_style = {weight, color(10), static_cast<float>(edge), face, size, false};
            });
            return int_ret(1);
          }));
  lib.add("SetTextX", int_setter(p, [](NewFontState& s, int32_t v) { s.pen_x = v; }));
  lib.add("SetTextY", int_setter(p, [](NewFontState& s, int32_t v) { s.pen_y = v; }));
  lib.add("GetTextX", int_getter(p, [](const NewFontState& s) { return s.pen_x; }));
  lib.add("GetTextY", int_getter(p, [](const NewFontState& s) { return s.pen_y; }));
  lib.add("SetTextPos", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t x = TRY(arg::to_int(args[0]));
            const int32_t y = TRY(arg::to_int(args[1]));
            p->with([&](NewFontState& s) {
              s.pen_x = x;
              s.pen_y = y;
            });
            return none();
          }));
  lib.add("GetTextPos", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            for (std::size_t k = 0; k < 2; ++k)
              if (args.size() <= k)
                return std::unexpected(vm::VmError::message("missing HLL argument " + std::to_string(k)));
            int32_t* x = TRY(arg::to_ref_int(args[0]));
            int32_t* y = TRY(arg::to_ref_int(args[1]));
            const NewFontState s = p->with([](NewFontState& st) { return st; });
            *x = s.pen_x;
            *y = s.pen_y;
            return none();
          }));
  lib.add("DrawChar", char_drawer(state, p, false));
  lib.add("DrawShadowChar", char_drawer(state, p, true));
  // The codes are taken as they are: Unicode code points for the default faces.
  lib.add("MeasureChar", body([state, p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const uint32_t code = static_cast<uint32_t>(TRY(arg::to_int(args[0])));
            const uint32_t next = static_cast<uint32_t>(TRY(arg::to_int(args[1])));
            const auto [face, size] = p->with([](NewFontState& s) {
              return std::pair{s.text_style.face, s.text_style.size};
            });
            return int_ret(state->with([&](hll::HllState& s) {
              if (!s.gfx) return 0;
              return core::saturating_i32(std::ceil(
                  gfx::font::pair_advance(s.gfx->fonts, static_cast<uint32_t>(face), code, next, false, size)));
            }));
          }));
  lib.add_unimplemented("MultiplyAlphaByOriginalImageAlpha");
  return lib;
}

}  // namespace libs::graph_lib
