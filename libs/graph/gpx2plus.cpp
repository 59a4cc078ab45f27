// Gpx2Plus's registration table and its pixel operations between surfaces,
// and the family builder.
#include <algorithm>
#include <memory>
#include <string>

#include "core/try.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "hll/registry.h"
#include "libs/graph/frame.h"
#include "libs/graph/gpx_functions.h"
#include "libs/graph/graph_lib.h"
#include "libs/graph/plugin_libraries.h"
#include "libs/graph/text_functions.h"

namespace libs::graph_lib {

namespace {

namespace draw = gfx::draw;
using draw::CopyArea;
using gfx::Texture;

// Registers the drawing functions that write into a numbered surface. Three local helpers fix the
// argument layout, so each entry adds only its own drawing call and the number of extra integers
// it reads. Extras follow the shared arguments: they begin at index 8 for a copy and at index 5
// for a fill, and a stretch has none. An index used in a lambda has to stay below the shared count
// plus `extra`.
void add_pixel_operations(vm::HllLibrary& lib, const hll::StateHandle& state) {
  const auto copy = [&](std::string_view name, std::size_t extra, auto op, SourceCopy how = SourceCopy::CopyRect) {
    lib.add(name, source_draw(
                      state, Side::Gpx2Plus, copy_pattern(extra), 0, 3,
                      [op](Texture& d, const Texture& s, const Values& v) { op(d, s, copy_area(v), v); }, how));
  };
  // Ten integers, with the destination surface number at index 0 and the source at index 5.
  // CopyStretchReduceAMap below resolves the same two positions by hand.
  const auto stretch = [&](std::string_view name, auto op) {
    lib.add(name, source_draw(state, Side::Gpx2Plus, std::string(10, 'i'), 0, 5,
                              [op](Texture& d, const Texture& s, const Values& v) {
                                op(d, stretch_dest(v), s, stretch_source(v));
                              }));
  };
  // The surface number and the rectangle take the first five integers. Fill therefore passes 3 for
  // its colour channels at 5 to 7, and FillAlphaColor passes 4 to reach index 8.
  const auto fill = [&](std::string_view name, std::size_t extra, auto op) {
    lib.add(name, dest_draw(state, Side::Gpx2Plus, std::string(5 + extra, 'i'), 0,
                            [op](Texture& d, const Values& v) { op(d, fill_rect(v), v); }));
  };
  const auto unit = [](int32_t v) { return draw::unit_byte(v); };

  copy("Copy", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) {
    draw::copy(d, a.dx, a.dy, s, a.sx, a.sy, a.w, a.h);
  });
  copy("CopyBright", 1,
       [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::copy_bright(d, s, a, v.i(8)); });
  copy("CopyAMap", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_amap(d, s, a); });
  copy("CopySprite", 3, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    // Each channel is clamped before packing, so an out-of-range value cannot spill into its
    // neighbour. The first channel goes into the lowest byte: 255, 128, 0 becomes 0x0080FF, and
    // 300 counts as 255.
    const auto byte = [](int32_t c) { return static_cast<uint32_t>(std::clamp(c, 0, 255)); };
    draw::copy_sprite(d, s, a, byte(v.i(8)) | byte(v.i(9)) << 8 | byte(v.i(10)) << 16);
  });
  copy("Blend", 1, [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend(d, s, a, v.i(8)); });
  copy("BlendAMap", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_amap(d, s, a); });
  copy("BlendAMapAlpha", 1,
       [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend_amap_alpha(d, s, a, v.i(8)); });
  fill("Fill", 3, [unit](Texture& d, gfx::Rect r, const Values& v) {
    draw::fill(d, r, unit(v.i(5)), unit(v.i(6)), unit(v.i(7)));
  });
  fill("FillAlphaColor", 4, [unit](Texture& d, gfx::Rect r, const Values& v) {
    draw::fill_alpha_color(d, r, unit(v.i(5)), unit(v.i(6)), unit(v.i(7)), unit(v.i(8)));
  });
  // The value at index 5 goes through as the plain integer, unlike the colour channels above,
  // which pass through `unit` first.
  fill("FillAMap", 1, [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_amap(d, r, v.i(5)); });
  stretch("CopyStretch",
          [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr) { draw::copy_stretch(d, dr, s, sr); });
  stretch("CopyStretchBlendAMap",
          [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr) { draw::copy_stretch_amap(d, dr, s, sr); });
  // Draws exactly as CopyStretch does; only the name that scripts call differs.
  stretch("CopyStretchReduce",
          [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr) { draw::copy_stretch(d, dr, s, sr); });
  // Some games' profiles read half the source width here.
  lib.add("CopyStretchReduceAMap",
          vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            // Written out by hand because the source rectangle depends on a profile option that
            // lives in the shared state, which the `stretch` helper does not hand to its lambdas.
            // Bad arguments return here, before the lock is taken.
            const Values v = TRY(read_args(args, std::string(10, 'i')));
            state->with([&](hll::HllState& s) {
              const bool half = s.options[kGpxReduceAmapHalfWidthOption] != 0;
              const auto src = resolve(s, Side::Gpx2Plus, v.i(5));
              // A missing source or destination draws nothing, and the call still returns
              // normally.
              if (!src) return;
              // The source is copied before the destination is resolved, so `src` is not needed
              // afterwards and both numbers may name one surface.
              const Texture copy = snapshot(*src->texture);
              const auto dst = resolve(s, Side::Gpx2Plus, v.i(0));
              if (!dst) return;
              gfx::Rect sr = stretch_source(v);
              // Only the source narrows; the destination rectangle keeps its size. A width of 101
              // becomes 50, and those 50 columns are stretched across the full destination.
              if (half) sr.w /= 2;
              draw::copy_stretch_amap(*dst->texture, stretch_dest(v), copy, sr);
            });
            return void_ret();
          }));
  // The mirrored copies pass this in place of the helper's default, CopyRect.
  constexpr SourceCopy whole = SourceCopy::Whole;
  copy(
      "CopyReverseLR", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_lr(d, s, a); }, whole);
  copy(
      "CopyReverseUD", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_ud(d, s, a); }, whole);
  copy(
      "CopyReverseAMapLR", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_amap_lr(d, s, a); }, whole);
}

}  // namespace

vm::HllLibrary register_gpx2plus(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("Gpx2Plus");
  // Made before any function: EffectCopy's shakes start from the same seed
  // in every run.
  auto random = std::make_shared<GpxRandom>();
  add_gpx_surfaces(lib, state);
  // Only this group receives the generator. EffectCopy's function object keeps a shared pointer to
  // it, so it outlives this call.
  add_gpx_screen(lib, state, random);
  add_pixel_operations(lib, state);
  add_font_functions(lib, state, Side::Gpx2Plus);
  add_query_functions(lib, state, Side::Gpx2Plus);
  add_text_drawing(lib, state, Side::Gpx2Plus);
  add_gpx_messages(lib, state);
  // Keeps the name callable: a script that uses it gets a warning and no drawing.
  hll::registry::add_warn_noop(lib, "BlendAMapColorAlpha");
  return lib;
}

std::vector<vm::HllLibrary> register_graph_libraries(const hll::StateHandle& state) {
  return register_graph_libraries(state, steady_plugin_clock());
}

// The clock goes to the four libraries that take one, DrawNumeral, DrawRain, DrawRipple and
// DrawSnow, so they all read the same time source and a caller can supply its own.
std::vector<vm::HllLibrary> register_graph_libraries(const hll::StateHandle& state, ClockHandle clock) {
  // Built in the family's order: VadeDorid and Gpx2Plus first, and each
  // library's private state made afresh here at every game start.
  std::vector<vm::HllLibrary> out;
  // The array gives the capacity and the calls below give the contents. Nothing here compares the
  // two, so a library added to one must be added to the other at the same position.
  out.reserve(std::size(kGraphLibraryOrder));
  out.push_back(register_draw_graph(state));
  out.push_back(register_gpx2plus(state));
  out.push_back(register_draw_effect(state));
  out.push_back(register_draw_numeral(state, clock));
  out.push_back(register_draw_plugin_manager());
  out.push_back(register_draw_rain(state, clock));
  out.push_back(register_draw_ripple(state, clock));
  out.push_back(register_draw_simple_text(state));
  out.push_back(register_draw_snow(state, clock));
  out.push_back(register_fill_angle(state));
  out.push_back(register_pixel_restore());
  out.push_back(register_stretch_helper());
  out.push_back(register_new_font(state));
  out.push_back(register_hadrune_brannok_font(state));
  out.push_back(register_text_surface_manager(state));
  out.push_back(register_menu_msg(state));
  return out;
}

}  // namespace libs::graph_lib
