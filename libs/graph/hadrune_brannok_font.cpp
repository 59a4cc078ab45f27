// HadruneBrannokFont: text settings kept per sprite number, and one
// library-wide set for the width query; the text sprites drawn with them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/log.h"
#include "core/numeric.h"
#include "gfx/font.h"
#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"
#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"
#include "vm/heap.h"
#include "vm/vm.h"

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
  // The entries count in the run's budget of native tables. Past it a new
  // number's settings are not kept: the call works on fresh defaults that
  // the next such call starts again from.
  core::TableBudget::Lease lease;
  SpriteTextSettings unkept;

  SpriteTextSettings& of(int32_t sprite) {
    const auto key = static_cast<uint32_t>(sprite);
    if (auto it = sprites.find(key); it != sprites.end()) return it->second;
    if (!lease.grow(kEntryBytes)) {
      lease.warn_refused("HadruneBrannokFont's settings of sprite {}", sprite);
      unkept = SpriteTextSettings{};
      return unkept;
    }
    return sprites[key];
  }
  void clear(int32_t sprite) {
    if (sprites.erase(static_cast<uint32_t>(sprite)) != 0) lease.give_back(kEntryBytes);
  }

  // An entry's settings, its hash node and its bucket, rounded up.
  static constexpr uint64_t kEntryBytes = sizeof(SpriteTextSettings) + 64;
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

// The smallest size a text draw uses; a smaller size in a record is raised
// to it and stays raised. A NaN size is no size below it and stays as the
// script set it: the font layer draws it at its own smallest size.
constexpr float kMinDrawSize = 8.0f;
// The members of the metrics and style structs the setters read.
constexpr std::size_t kStyleMembers = 13;

// The code of the last character of game text: the walk stops at the end or
// where a character would start with a NUL; -1 for no character. A lead byte
// with a byte after it makes a two-byte code, whatever that byte is.
int32_t last_char_code(std::span<const uint8_t> text, core::TextEncoding enc) {
  int32_t last = -1;
  for (std::size_t i = 0; i < text.size() && text[i] != 0;) {
    if (core::encoding::is_lead_byte(text[i], enc) && i + 1 < text.size()) {
      last = text[i] * 256 + text[i + 1];
      i += 2;
    } else {
      last = text[i];
      i += 1;
    }
  }
  return last;
}

// SP_TextDraw: the text at the record's pen into the sprite's text texture,
// made on first use; the pen moves by the rounded advance.
void draw_sprite_text(hll::HllState& s, SpriteTextSettings& r, int32_t n, std::span<const uint8_t> text) {
  if (n < -1 || !s.gfx) return;
  if (r.style.size < kMinDrawSize) r.style.size = kMinDrawSize;
  gfx::font::FontManager& m = s.gfx->fonts;
  r.style.sr_fallback = gfx::font::bitmap_mode(m, r.style.face);
  gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
  if (!sprite) {
    core::logging::warn("[HLL:HadruneBrannokFont] WARNING: Failed to get sprite {}", n);
    return;
  }
  // Past the run's image budget the text image is refused with its warning
  // and nothing is drawn.
  if (!gfx::scene::ensure_sprite_text_texture(*sprite, m, std::max(sprite->width, 1), std::max(sprite->height, 1)))
    return;
  r.last_char_code = last_char_code(text, m.encoding);
  const float before = r.pen_x;
  const float advance = gfx::font::draw_text_advance(m, *sprite->text_texture, r.pen_y, text, r.style, r.pen_x, 0);
  const int32_t step = gfx::font::round_i32(advance);
  std::string utf8 = core::encoding::decode(text, m.encoding);
  if (!utf8.empty())
    gfx::scene::record_sprite_text_run(*sprite, std::move(utf8), r.style, gfx::font::round_i32(before), r.pen_y);
  r.pen_x = r.pen_x + static_cast<float>(step);
  gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
}

// The members of a script struct as 32-bit words, at least 13 of them.
vm::VmResult<std::array<int32_t, kStyleMembers>> style_members(vm::HllContext& ctx, const vm::HllValue& v,
                                                               std::string_view who) {
  const int32_t slot = TRY(arg::to_heap_slot(v));
  const vm::Page* page = TRY(vm::heap::page_at(ctx.vm.heap, slot));
  if (page->values.size() < kStyleMembers)
    return std::unexpected(vm::VmError::message(fmt::format("HadruneBrannokFont.{}: struct has < 13 fields", who)));
  std::array<int32_t, kStyleMembers> out{};
  std::copy_n(page->values.begin(), kStyleMembers, out.begin());
  return out;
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
  lib.add("SP_SetTextMetricsClassic",
          body([p](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t sp = TRY(arg::to_int(args[0]));
            const auto m = TRY(style_members(ctx, args[1], "SP_SetTextMetricsClassic"));
            p->with([&](FontState& s) {
              TextStyle& t = s.of(sp).style;
              t.color = Color{color_byte(m[0]), color_byte(m[1]), color_byte(m[2]), 255};
              t.size = static_cast<float>(m[3]);
              t.face = face_of(m[5]);
              t.edge_left = static_cast<float>(m[6]);
              t.edge_up = static_cast<float>(m[7]);
              t.edge_right = static_cast<float>(m[8]);
              t.edge_down = static_cast<float>(m[9]);
              t.edge_color = Color{color_byte(m[10]), color_byte(m[11]), color_byte(m[12]), 255};
            });
            return none();
          }));
  lib.add("SP_SetTextStyle", body([p](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t sp = TRY(arg::to_int(args[0]));
            const auto m = TRY(style_members(ctx, args[1], "SP_SetTextStyle"));
            const auto f = [&](std::size_t k) { return std::bit_cast<float>(m[k]); };
            // Widths below 0 (or NaN) are none; scales below 0 are the plain scale.
            const auto width = [](float v) { return v > 0.0f ? v : 0.0f; };
            const auto scale = [](float v) { return v < 0.0f ? 1.0f : v; };
            const auto low_byte = [&](std::size_t k) { return static_cast<uint8_t>(m[k] & 0xFF); };
            p->with([&](FontState& s) {
              TextStyle& t = s.of(sp).style;
              t.face = face_of(m[0]);
              t.size = f(1);
              t.bold_width = width(f(2));
              t.color = Color{low_byte(3), low_byte(4), low_byte(5), 255};
              set_edges(t, width(f(6)));
              t.edge_color = Color{low_byte(7), low_byte(8), low_byte(9), 255};
              t.scale_x = scale(f(10));
              t.space_scale_x = scale(f(11));
              t.font_spacing = f(12);
            });
            return none();
          }));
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
  // The lease is taken before the library's lock: the shared state's lock
  // always comes first.
  auto lease = hll::state::table_budget(state)->lease("HadruneBrannokFont");
  p->with([&](FontState& s) { s.lease = std::move(lease); });
  add_global_settings(lib, p, state);
  add_sprite_settings(lib, p);
  // Both names draw the same way; the shared state and the library state are
  // held together, the shared state's taken first.
  for (std::string_view name : {"SP_TextDraw", "SP_TextDrawClassic"})
    lib.add(name, body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
              TRY(need(args, 2));
              const int32_t sp = TRY(arg::to_int(args[0]));
              const core::VexlonString text = *TRY(arg::to_string(args[1]));
              state->with([&](hll::HllState& s) {
                p->with([&](FontState& f) { draw_sprite_text(s, f.of(sp), sp, text.bytes()); });
              });
              return none();
            }));
  lib.add("SP_TextCopy", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Args a = TRY(read(args, "ii"));
            const int32_t dst = a.i[0], src = a.i[1];
            if (dst < -1 || src < -1) return none();
            const bool copied = state->with([&](hll::HllState& s) {
              if (!s.gfx) return false;
              gfx::Sprite* from = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(src));
              if (!from) return false;
              std::optional<gfx::Texture> image;
              if (from->text_texture) image = gfx::texture::clone(*from->text_texture);
              const auto home = from->text_home, pos = from->text_pos;
              const int32_t char_space = from->text_char_space, line_space = from->text_line_space,
                            line_height = from->text_line_height;
              gfx::SpriteTextRuns layers = from->text_layers;
              gfx::Sprite* to = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(dst));
              if (!to) return false;
              gfx::scene::drop_sprite_text_texture(*to);
              // The source's text image, clipped to the destination's size;
              // none past the run's image budget.
              if (image && gfx::scene::ensure_sprite_text_texture(*to, s.gfx->fonts, std::max(to->width, 1),
                                                                  std::max(to->height, 1))) {
                gfx::Texture& t = *to->text_texture;
                gfx::draw::copy(t, 0, 0, *image, 0, 0, image->width, image->height);
                gfx::draw::copy_amap(t, *image, {0, 0, 0, 0, image->width, image->height});
              }
              to->text_home = home;
              to->text_pos = pos;
              to->text_char_space = char_space;
              to->text_line_space = line_space;
              to->text_line_height = line_height;
              gfx::scene::set_sprite_text_runs(*to, std::move(layers));
              to->text_overlay.reset();
              gfx::scene::update_node(s.gfx->scene, to->node, gfx::SceneKey::table_sprite(dst));
              return true;
            });
            if (copied)
              p->with([&](FontState& f) {
                const SpriteTextSettings from = f.of(src);
                f.of(dst) = from;
              });
            return none();
          }));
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
            p->with([&](FontState& s) { s.clear(a.i[0]); });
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
