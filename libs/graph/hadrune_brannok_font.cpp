// HadruneBrannokFont: text settings kept per sprite number, and one
// library-wide set for the width query; the text sprites drawn with them.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/font.h"
#include "gfx/sprite_ops.h"
#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;
using gfx::font::Color;
using gfx::font::TextStyle;

struct SpriteTextSettings {
  float pen_x = 0;
  int32_t pen_y = 0;
  float home_x = 0;
  int32_t home_y = 0;
  int32_t line_space = 0;
  int32_t last_char_code = -1;
  TextStyle style;
};

struct FontState {
  // Keyed by the script's sprite number taken as unsigned. An entry is made
  // by the first function that asks for a number and only removed by
  // SP_ClearState; the map is never walked, so its order does not matter.
  std::unordered_map<uint32_t, SpriteTextSettings> sprites;
  SpriteTextSettings global;

  SpriteTextSettings& of(int32_t sprite) { return sprites[static_cast<uint32_t>(sprite)]; }
};

using Handle = PrivateHandle<FontState>;

// The argument readers, one letter per argument: 'i' int, 'f' float.
struct Args {
  std::array<int32_t, 4> i{};
  std::array<float, 4> f{};
};
vm::VmResult<Args> read(std::span<vm::HllValue> args, std::string_view pattern) {
  TRY(need(args, pattern.size()));
  Args out;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] == 'f')
      out.f[k] = TRY(arg::to_float(args[k]));
    else
      out.i[k] = TRY(arg::to_int(args[k]));
  }
  return out;
}

Color color_of(const Args& a, std::size_t first) {
  return Color{color_byte(a.i[first]), color_byte(a.i[first + 1]), color_byte(a.i[first + 2]), 255};
}

// A global setter: the pattern's arguments, then `set` on the library-wide settings.
template <typename Set>
vm::HllFunction global_setter(Handle p, std::string_view pattern, Set set) {
  return body([p, pattern, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    const Args a = TRY(read(args, pattern));
    p->with([&](FontState& s) { set(s.global, a); });
    return none();
  });
}
// A per-sprite setter: the sprite number first, its record made when missing.
template <typename Set>
vm::HllFunction sprite_setter(Handle p, std::string_view pattern, Set set) {
  return body([p, pattern, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    const Args a = TRY(read(args, pattern));
    p->with([&](FontState& s) { set(s.of(a.i[0]), a); });
    return none();
  });
}
template <typename Get>
vm::HllFunction sprite_int(Handle p, Get get) {
  return body([p, get](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    const Args a = TRY(read(args, "i"));
    return int_ret(p->with([&](FontState& s) { return static_cast<int32_t>(get(s.of(a.i[0]))); }));
  });
}
template <typename Get>
vm::HllFunction sprite_float(Handle p, Get get) {
  return body([p, get](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    const Args a = TRY(read(args, "i"));
    return float_ret(p->with([&](FontState& s) { return static_cast<float>(get(s.of(a.i[0]))); }));
  });
}
// Writes a colour's r, g and b into the three by-reference arguments after the sprite.
template <typename Get>
vm::HllFunction sprite_color(Handle p, Get get) {
  return body([p, get](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 4));
    const int32_t sprite = TRY(arg::to_int(args[0]));
    std::array<int32_t*, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = TRY(arg::to_ref_int(args[k + 1]));
    const Color c = p->with([&](FontState& s) { return get(s.of(sprite)); });
    *out[0] = c.r;
    *out[1] = c.g;
    *out[2] = c.b;
    return none();
  });
}

uint32_t face_of(int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); }
void set_edges(TextStyle& t, float w) { t.edge_left = t.edge_up = t.edge_right = t.edge_down = w; }

// The largest edge width; a NaN among them is passed over.
float widest_edge(const TextStyle& t) {
  float out = NAN;
  for (float e : {t.edge_left, t.edge_up, t.edge_right, t.edge_down})
    if (!std::isnan(e) && (std::isnan(out) || e > out)) out = e;
  return std::isnan(out) ? t.edge_left : out;
}

void add_global_settings(vm::HllLibrary& lib, const Handle& p, const hll::StateHandle& state) {
  using S = SpriteTextSettings;
  lib.add("SetFontType", global_setter(p, "i", [](S& g, const Args& a) { g.style.face = face_of(a.i[0]); }));
  lib.add("SetFontSize", global_setter(p, "f", [](S& g, const Args& a) { g.style.size = a.f[0]; }));
  lib.add("SetFontColor", global_setter(p, "iii", [](S& g, const Args& a) { g.style.color = color_of(a, 0); }));
  lib.add("SetBoldWidth", global_setter(p, "f", [](S& g, const Args& a) { g.style.bold_width = a.f[0]; }));
  lib.add("SetEdgeColor", global_setter(p, "iii", [](S& g, const Args& a) { g.style.edge_color = color_of(a, 0); }));
  lib.add("SetEdgeWidth", global_setter(p, "f", [](S& g, const Args& a) { set_edges(g.style, a.f[0]); }));
  lib.add("SetTextX", global_setter(p, "f", [](S& g, const Args& a) { g.pen_x = a.f[0]; }));
  lib.add("SetTextY", global_setter(p, "i", [](S& g, const Args& a) { g.pen_y = a.i[0]; }));
  lib.add("SetTextPos", global_setter(p, "fi", [](S& g, const Args& a) {
            g.pen_x = a.f[0];
            g.pen_y = a.i[1];
          }));
  lib.add("SetScaleX", global_setter(p, "f", [](S& g, const Args& a) { g.style.scale_x = a.f[0]; }));
  lib.add("SetSpaceScaleX", global_setter(p, "f", [](S& g, const Args& a) { g.style.space_scale_x = a.f[0]; }));
  lib.add("SetCharacterSpacing", global_setter(p, "f", [](S& g, const Args& a) { g.style.font_spacing = a.f[0]; }));
  // Reduce descender is not a setting here: a request for it is only logged.
  lib.add("SetReduceDescender", body([](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "i"));
            if (a.i[0] != 0)
              core::logging::warn("[HLL:HadruneBrannokFont] WARNING: HadruneBrannokFont_SetReduceDescender({})",
                                  a.i[0]);
            return none();
          }));
  // The width in the library-wide style; both locks held, the shared state's first.
  lib.add("GetTextWidth", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const core::VexlonString text = *TRY(arg::to_string(args[0]));
            return float_ret(state->with([&](hll::HllState& s) {
              return p->with([&](FontState& f) {
                if (!s.gfx) return 0.0f;
                f.global.style.sr_fallback = gfx::font::bitmap_mode(s.gfx->fonts, f.global.style.face);
                return gfx::font::text_width(s.gfx->fonts, f.global.style, text.bytes());
              });
            }));
          }));
  // The size the font layer really draws at; its clamp takes NaN, infinite
  // and huge sizes from the script.
  const auto actual = [state](auto size_of) {
    return body([state, size_of](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
      const Args a = TRY(read(args, "if"));
      return float_ret(
          state->with([&](hll::HllState& s) { return s.gfx ? size_of(s.gfx->fonts, face_of(a.i[0]), a.f[1]) : 1.0f; }));
    });
  };
  lib.add("GetActualFontSize", actual([](const gfx::font::FontManager& m, uint32_t face, float size) {
            return gfx::font::actual_font_size(m, face, size);
          }));
  lib.add("GetActualFontSizeRoundDown", actual([](const gfx::font::FontManager& m, uint32_t face, float size) {
            return gfx::font::actual_font_size_round_down(m, face, size);
          }));
}

void add_sprite_settings(vm::HllLibrary& lib, const Handle& p) {
  using S = SpriteTextSettings;
  lib.add("SP_SetFontType", sprite_setter(p, "ii", [](S& r, const Args& a) { r.style.face = face_of(a.i[1]); }));
  lib.add("SP_SetFontSize", sprite_setter(p, "if", [](S& r, const Args& a) { r.style.size = a.f[1]; }));
  lib.add("SP_SetFontColor", sprite_setter(p, "iiii", [](S& r, const Args& a) { r.style.color = color_of(a, 1); }));
  lib.add("SP_SetBoldWidth", sprite_setter(p, "if", [](S& r, const Args& a) { r.style.bold_width = a.f[1]; }));
  lib.add("SP_SetEdgeColor",
          sprite_setter(p, "iiii", [](S& r, const Args& a) { r.style.edge_color = color_of(a, 1); }));
  lib.add("SP_SetEdgeWidth", sprite_setter(p, "if", [](S& r, const Args& a) { set_edges(r.style, a.f[1]); }));
  lib.add("SP_SetScaleX", sprite_setter(p, "if", [](S& r, const Args& a) { r.style.scale_x = a.f[1]; }));
  lib.add("SP_SetSpaceScaleX", sprite_setter(p, "if", [](S& r, const Args& a) { r.style.space_scale_x = a.f[1]; }));
  lib.add("SP_SetTextCharSpace", sprite_setter(p, "if", [](S& r, const Args& a) { r.style.font_spacing = a.f[1]; }));
  lib.add("SP_SetTextLineSpace", sprite_setter(p, "ii", [](S& r, const Args& a) { r.line_space = a.i[1]; }));
  lib.add("SP_SetTextHome", sprite_setter(p, "ifi", [](S& r, const Args& a) {
            r.home_x = a.f[1];
            r.home_y = a.i[2];
          }));
  lib.add("SP_SetTextPos", sprite_setter(p, "ifi", [](S& r, const Args& a) {
            r.pen_x = a.f[1];
            r.pen_y = a.i[2];
          }));
  lib.add("SP_SetTextLastCharCode", sprite_setter(p, "ii", [](S& r, const Args& a) { r.last_char_code = a.i[1]; }));
  lib.add("SP_SetReduceDescender", body([](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "ii"));
            if (a.i[1] != 0)
              core::logging::warn("[HLL:HadruneBrannokFont] WARNING: HadruneBrannokFont.SP_SetReduceDescender({}, {})",
                                  a.i[0], a.i[1]);
            return none();
          }));
  lib.add_unimplemented("SP_SetTextMetricsClassic");
  lib.add_unimplemented("SP_SetTextStyle");
  lib.add("SP_GetFontType", sprite_int(p, [](const S& r) { return r.style.face; }));
  lib.add("SP_GetFontSize", sprite_float(p, [](const S& r) { return r.style.size; }));
  lib.add("SP_GetFontColor", sprite_color(p, [](const S& r) { return r.style.color; }));
  lib.add("SP_GetBoldWidth", sprite_float(p, [](const S& r) { return r.style.bold_width; }));
  lib.add("SP_GetEdgeColor", sprite_color(p, [](const S& r) { return r.style.edge_color; }));
  lib.add("SP_GetEdgeWidth", sprite_float(p, [](const S& r) { return widest_edge(r.style); }));
  lib.add("SP_GetScaleX", sprite_float(p, [](const S& r) { return r.style.scale_x; }));
  lib.add("SP_GetSpaceScaleX", sprite_float(p, [](const S& r) { return r.style.space_scale_x; }));
  lib.add("SP_GetTextCharSpace", sprite_float(p, [](const S& r) { return r.style.font_spacing; }));
  lib.add("SP_GetTextLineSpace", sprite_int(p, [](const S& r) { return r.line_space; }));
  lib.add("SP_GetTextHomeX", sprite_float(p, [](const S& r) { return r.home_x; }));
  lib.add("SP_GetTextHomeY", sprite_int(p, [](const S& r) { return r.home_y; }));
  lib.add("SP_GetTextPosX", sprite_float(p, [](const S& r) { return r.pen_x; }));
  lib.add("SP_GetTextPosY", sprite_int(p, [](const S& r) { return r.pen_y; }));
  lib.add("SP_GetTextLastCharCode", sprite_int(p, [](const S& r) { return r.last_char_code; }));
  lib.add("SP_GetReduceDescender", body([](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(read(args, "i"));
            return int_ret(0);
          }));
}

}  // namespace

vm::HllLibrary register_hadrune_brannok_font(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("HadruneBrannokFont");
  auto p = std::make_shared<Private<FontState>>();
  add_global_settings(lib, p, state);
  add_sprite_settings(lib, p);
  for (std::string_view drawing : {"SP_TextDraw", "SP_TextDrawClassic", "SP_TextCopy"}) lib.add_unimplemented(drawing);
  // The size is checked but the pen goes home whatever it is.
  lib.add("SP_TextHome", sprite_setter(p, "if", [](SpriteTextSettings& r, const Args&) {
            r.pen_x = r.home_x;
            r.pen_y = r.home_y;
          }));
  lib.add("SP_TextNewLine", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "if"));
            const float scale = state->with([](hll::HllState& s) { return s.gfx ? s.gfx->fonts.text_scale : 1.0f; });
            const float line = a.f[1] * scale;
            // A NaN line counts as the smallest step.
            const int32_t step = core::saturating_i32(std::ceil(line > 1.0f ? line : 1.0f));
            p->with([&](FontState& s) {
              SpriteTextSettings& r = s.of(a.i[0]);
              r.pen_x = r.home_x;
              r.pen_y = static_cast<int32_t>(static_cast<uint32_t>(r.pen_y) + static_cast<uint32_t>(step));
            });
            return none();
          }));
  lib.add("SP_TextClear", body([state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "i"));
            if (a.i[0] < -1) return none();
            state->with([&](hll::HllState& s) {
              if (!s.gfx) return;
              if (gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(a.i[0])))
                gfx::scene::clear_sprite_text(*sprite, s.gfx->scene);
            });
            return none();
          }));
  lib.add("SP_ClearState", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "i"));
            p->with([&](FontState& s) { s.sprites.erase(static_cast<uint32_t>(a.i[0])); });
            return none();
          }));
  hll::registry::add_warn_noop(lib, "SP_TextDrawPreload");
  lib.add("_ModuleInit", body([p](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            p->with([](FontState& s) { s.global = {}; });
            return none();
          }));
  return lib;
}

}  // namespace libs::graph_lib
