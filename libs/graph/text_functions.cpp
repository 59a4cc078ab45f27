// Font settings, text drawing and the pixel and colour queries of both libraries.
#include "libs/graph/text_functions.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "core/try.h"
#include "gfx/font.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "vm/vm.h"

namespace libs::graph_lib {

namespace {

using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

template <typename Fn>
vm::HllFunction fn(Fn f) {
  return vm::make_hll_function(std::move(f));
}

// Runs `op` on the graphics context's font manager under the lock; nothing
// when the run has no graphics context.
template <typename Op>
void with_fonts(const hll::StateHandle& state, Op op) {
  state->with([&](hll::HllState& s) {
    if (s.gfx) op(s.gfx->fonts);
  });
}

HllRet int_ret(int32_t v) { return HllRet{vm::ret::Int{v}}; }

// A one-integer setter: "missing HLL argument 0" without one.
template <typename Set>
vm::HllFunction int_setter(const hll::StateHandle& state, Set set) {
  return fn([state, set](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need_at_least(args, 1));
    const int32_t v = TRY(arg::to_int(args[0]));
    with_fonts(state, [&](gfx::font::FontManager& m) { set(m, v); });
    return void_ret();
  });
}

template <typename Get>
vm::HllFunction int_getter(const hll::StateHandle& state, Get get) {
  return fn([state, get](vm::HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    int32_t v = 0;
    with_fonts(state, [&](gfx::font::FontManager& m) { v = get(m); });
    return int_ret(v);
  });
}

// Writes the values into the reference arguments from `first` on, each
// checked just before it is written.
VmResult<void> write_refs(std::span<HllValue> args, std::size_t first, std::initializer_list<int32_t> values) {
  std::size_t k = first;
  for (int32_t v : values) {
    if (k >= args.size()) return std::unexpected(VmError::message("missing HLL arg"));
    int32_t* cell = TRY(arg::to_ref_int(args[k]));
    *cell = v;
    ++k;
  }
  return {};
}

// The reference arguments are counted with the others before anything is
// read; their kinds are checked as each is written.
VmResult<void> refs_present(std::span<const HllValue> args, std::size_t count) {
  if (args.size() < count) return std::unexpected(VmError::message("missing HLL arg"));
  return {};
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void add_font_functions(vm::HllLibrary& lib, const hll::StateHandle& state, Side side) {
  using gfx::font::FontManager;
  lib.add("SetFontSize", int_setter(state, [](FontManager& m, int32_t v) { m.draw_size = v; }));
  lib.add("SetFontWeight", int_setter(state, [](FontManager& m, int32_t v) { m.draw_weight = v; }));
  lib.add("SetFontUnderline", int_setter(state, [](FontManager& m, int32_t v) { m.draw_underline = v != 0; }));
  lib.add("SetFontStrikeOut", int_setter(state, [](FontManager& m, int32_t v) { m.draw_strike_out = v != 0; }));
  lib.add("SetFontSpace", int_setter(state, [](FontManager& m, int32_t v) { m.draw_space = v; }));
  lib.add("SetFontColor", fn([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(need_at_least(args, 3));
            const int32_t r = TRY(arg::to_int(args[0]));
            const int32_t g = TRY(arg::to_int(args[1]));
            const int32_t b = TRY(arg::to_int(args[2]));
            const auto byte = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
            with_fonts(state, [&](FontManager& m) { m.draw_color = {byte(r), byte(g), byte(b), 255}; });
            return void_ret();
          }));
  lib.add("GetFontSize", int_getter(state, [](const FontManager& m) { return m.draw_size; }));
  lib.add("GetFontWeight", int_getter(state, [](const FontManager& m) { return m.draw_weight; }));
  lib.add("GetFontUnderline", int_getter(state, [](const FontManager& m) { return m.draw_underline ? 1 : 0; }));
  lib.add("GetFontStrikeOut", int_getter(state, [](const FontManager& m) { return m.draw_strike_out ? 1 : 0; }));
  lib.add("GetFontSpace", int_getter(state, [](const FontManager& m) { return m.draw_space; }));
  lib.add("SetFontName", fn([state, side](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(need_at_least(args, 1));
            const core::VexlonString name = *TRY(arg::to_string(args[0]));
            // Gpx2Plus knows the Japanese names of the two faces in any
            // spelling that contains them; the text is decoded before the lock.
            int32_t face = -1;
            if (side == Side::Gpx2Plus) {
              const std::string text = core::encoding::decode(name.bytes(), ctx.vm.options.encoding());
              if (contains(text, "ゴシック"))
                face = 0;
              else if (contains(text, "明朝"))
                face = 1;
            }
            with_fonts(state, [&](FontManager& m) {
              if (face >= 0)
                m.draw_face = face;
              else
                gfx::font::set_face_by_name(m, name.bytes());
            });
            return void_ret();
          }));
  if (side == Side::VadeDorid) hll::registry::add_warn_const_string(lib, "GetFontName", core::VexlonString::empty());
}

void add_text_drawing(vm::HllLibrary& lib, const hll::StateHandle& state, Side side) {
  const auto drawing = [&](bool alpha) {
    return fn([state, side, alpha](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
      TRY(need_at_least(args, 4));
      const int32_t number = TRY(arg::to_int(args[0]));
      const int32_t x = TRY(arg::to_int(args[1]));
      const int32_t y = TRY(arg::to_int(args[2]));
      const core::VexlonString text = *TRY(arg::to_string(args[3]));
      state->with([&](hll::HllState& s) {
        if (!s.gfx) return;
        const auto target = resolve(s, side, number);
        if (!target) return;
        if (alpha)
          gfx::font::draw_text_to_amap(s.gfx->fonts, *target->texture, x, y, text.bytes());
        else
          gfx::font::draw_text_to_pmap(s.gfx->fonts, *target->texture, x, y, text.bytes());
        touched(s, *target);
      });
      return void_ret();
    });
  };
  lib.add(side == Side::Gpx2Plus ? "DrawText" : "DrawTextToPMap", drawing(false));
  lib.add("DrawTextToAMap", drawing(true));
}

void add_query_functions(vm::HllLibrary& lib, const hll::StateHandle& state, Side side) {
  lib.add("GetFontColor", fn([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(refs_present(args, 3));
            gfx::font::Color c{};
            with_fonts(state, [&](gfx::font::FontManager& m) { c = m.draw_color; });
            TRY(write_refs(args, 0, {c.r, c.g, c.b}));
            return void_ret();
          }));
  if (side != Side::VadeDorid) return;
  lib.add("GetPixelColor", fn([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const Values v = TRY(read_args(args, "iii"));
            TRY(refs_present(args, 6));
            const std::optional<uint32_t> pixel = state->with([&](hll::HllState& s) -> std::optional<uint32_t> {
              if (v.i(0) < -1 || !s.gfx) return std::nullopt;
              gfx::Texture* t = nullptr;
              if (v.i(0) == -1) {
                t = &s.gfx->screen;
              } else {
                gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(v.i(0)));
                if (!sprite) return std::nullopt;
                t = &gfx::scene::sprite_texture(*sprite);
              }
              gfx::texture::sync_from_gpu(*t);
              return gfx::texture::get_pixel(*t, v.i(1), v.i(2));
            });
            if (!pixel) return int_ret(0);
            TRY(write_refs(args, 3,
                           {static_cast<int32_t>(*pixel & 0xFF), static_cast<int32_t>(*pixel >> 8 & 0xFF),
                            static_cast<int32_t>(*pixel >> 16 & 0xFF)}));
            return int_ret(1);
          }));
  lib.add("GetAlphaColor", fn([state](vm::HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const Values v = TRY(read_args(args, "iii"));
            TRY(refs_present(args, 4));
            if (v.i(0) < -1)
              return std::unexpected(VmError::message("Invalid sprite index: " + std::to_string(v.i(0))));
            const int32_t x = v.i(1), y = v.i(2);
            const std::optional<int32_t> value = state->with([&](hll::HllState& s) -> std::optional<int32_t> {
              if (!s.gfx) return std::nullopt;
              gfx::Texture* t = nullptr;
              int32_t w = 0, h = 0;
              bool has_alpha = false;
              if (v.i(0) == -1) {
                t = &s.gfx->screen;
                w = t->width;
                h = t->height;
                has_alpha = t->has_alpha;
              } else {
                // A new sprite past the run's budget is not made: no pixel.
                gfx::Sprite* sprite = hll::state::make_sprite(s, v.i(0));
                if (!sprite) return std::nullopt;
                w = sprite->width;
                h = sprite->height;
                has_alpha = sprite->node.has_alpha;
                if (x >= 0 && y >= 0 && x < w && y < h) t = &gfx::scene::sprite_texture(*sprite);
              }
              if (x < 0 || y < 0 || x >= w || y >= h) return std::nullopt;
              if (!has_alpha) return -1;
              gfx::texture::sync_from_gpu(*t);
              return static_cast<int32_t>(gfx::texture::get_pixel(*t, x, y) >> 24);
            });
            if (!value) return HllRet{vm::ret::Bool{false}};
            TRY(write_refs(args, 3, {*value}));
            return HllRet{vm::ret::Bool{true}};
          }));
}

}  // namespace libs::graph_lib
