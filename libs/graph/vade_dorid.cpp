// VadeDorid's registration table, in the library's own order, and the
// bodies of its pixel operations: each a setting of the shared frame around
// one drawing operation of gfx/.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/try.h"
#include "gfx/affine.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"
#include "hll/registry.h"
#include "libs/graph/frame.h"
#include "libs/graph/graph_lib.h"
#include "libs/graph/text_functions.h"

namespace libs::graph_lib {

namespace {

namespace draw = gfx::draw;
using draw::CopyArea;
using gfx::Texture;

// The key colour of the colour-keyed copies: r | g << 8 | b << 16, each clamped into 0..255.
uint32_t key_color(int32_t r, int32_t g, int32_t b) {
  // Clamping comes before the shifts, so one component cannot spill into its neighbour's byte. For
  // (300, -5, 16) the parts are 255, 0 and 16, which pack to 0x1000FF.
  const auto byte = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return byte(r) | byte(g) << 8 | byte(b) << 16;
}

// Turns each family of operations into one argument layout, so a table entry needs only its name,
// the number of extra ints and the drawing call. It holds references to the state and the library,
// so it must not outlive either; it is meant for the time of registration only.
struct Builder {
  const hll::StateHandle& state;
  vm::HllLibrary& lib;

  void add(std::string_view name, vm::HllFunction fn) { lib.add(name, std::move(fn)); }

  // dst, dx, dy, src, sx, sy, w, h and `extra` ints, whole-pixel reads.
  template <typename Op>
  void copy(std::string_view name, std::size_t extra, Op op, SourceCopy how = SourceCopy::CopyRect) {
    // The 0 and 3 are the argument positions of the destination and source handles. The eight
    // common ints fill positions 0 to 7, so an operation finds its extras from v.i(8) on. If an
    // entry's extra count is changed, the indices its lambda reads must change with it.
    add(name, source_draw(
                  state, Side::VadeDorid, copy_pattern(extra), 0, 3,
                  [op](Texture& d, const Texture& s, const Values& v) { op(d, s, copy_area(v), v); }, how));
  }
  // dst, dx, dy, dw, dh, src, sx, sy, sw, sh and `extra` ints.
  template <typename Op>
  void stretch(std::string_view name, std::size_t extra, Op op) {
    // Ten common ints, with the source handle at position 5 because the destination rectangle has
    // its own size here. The extras start at v.i(10).
    add(name, source_draw(state, Side::VadeDorid, std::string(10 + extra, 'i'), 0, 5,
                          [op](Texture& d, const Texture& s, const Values& v) {
                            op(d, stretch_dest(v), s, stretch_source(v), v);
                          }));
  }
  // dst, x, y, w, h and `extra` ints.
  template <typename Op>
  void fill(std::string_view name, std::size_t extra, Op op) {
    // No source is read, so only the destination position 0 is given. The five common ints put the
    // first extra at v.i(5).
    add(name, dest_draw(state, Side::VadeDorid, std::string(5 + extra, 'i'), 0,
                        [op](Texture& d, const Values& v) { op(d, fill_rect(v), v); }));
  }
  // dst, src, sx, sy, w, h (int); angle, zoom (float).
  template <typename Op>
  void rot_zoom(std::string_view name, Op op) {
    // The letters give each argument's type by position, and the accessors have to agree with
    // them: i(0) to i(5) are ints, f(6) and f(7) floats. The source handle follows the destination
    // directly, at position 1.
    add(name,
        source_draw(state, Side::VadeDorid, "iiiiiiff", 0, 1, [op](Texture& d, const Texture& s, const Values& v) {
          op(d, s, v.i(2), v.i(3), v.i(4), v.i(5), v.f(6), v.f(7));
        }));
  }
  // dst, front, back, sx, sy, w, h (int); angle, zoom (float).
  template <typename Op>
  void turn(std::string_view name, Op op) {
    // Three handles come first, so everything after them sits one place further along than in
    // rot_zoom: the rectangle is at 3 to 6, the angle at 7 and the zoom at 8.
    add(name, two_source_draw(state, "iiiiiiiff",
                              [op](Texture& d, const Texture& front, const Texture& back, const Values& v) {
                                op(d, front, back, v.i(3), v.i(4), v.i(5), v.i(6), v.f(7), v.f(8));
                              }));
  }
};

// Converts a script colour or alpha int to the float form that some of the fill operations take.
// Other fills below are given the ints directly, so check the drawing function's parameters before
// using it in a new entry.
float unit(int32_t v) { return draw::unit_byte(v); }

// Each entry pairs a script name with a drawing call. The helper chosen for the entry fixes the
// argument layout, and the lambda picks the extras out by index and puts them in the order the
// drawing function expects.
void add_pixel_operations(Builder& b, const hll::StateHandle& state) {
  // Copies.
  b.copy("Copy", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) {
    // This operation takes its coordinates one by one, so the area is unpacked, destination
    // position first, then source position and size. Most of the other copies take the CopyArea as
    // it is.
    draw::copy(d, a.dx, a.dy, s, a.sx, a.sy, a.w, a.h);
  });
  b.copy("CopyBright", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::copy_bright(d, s, a, v.i(8)); });
  b.copy("CopyAMap", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_amap(d, s, a); });
  b.copy("CopySprite", 3, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    // The three extras at 8, 9 and 10 are packed into one key, so out-of-range components from the
    // script are clamped before the copy compares anything with them.
    draw::copy_sprite(d, s, a, key_color(v.i(8), v.i(9), v.i(10)));
  });
  b.copy("CopyColorReverse", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_color_reverse(d, s, a); });
  b.copy("CopyGrayscale", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_grayscale(d, s, a); });
  b.copy("CopyWithAlphaMap", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) {
    // Like the plain copy, this one takes the area unpacked.
    draw::copy_with_alpha_map(d, a.dx, a.dy, s, a.sx, a.sy, a.w, a.h);
  });
  b.copy("CopyUseAMapUnder", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::copy_use_amap_under(d, s, a, v.i(8)); });
  b.copy("CopyUseAMapBorder", 1, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    // The single extra at position 8 is passed on unclamped, as it is in CopyUseAMapUnder.
    draw::copy_use_amap_border(d, s, a, v.i(8));
  });
  b.copy("CopyAMapMax", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_amap_max(d, s, a); });
  b.copy("CopyAMapMin", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_amap_min(d, s, a); });

  // Mirrored copies read mirrored positions: the whole source is copied.
  constexpr SourceCopy whole = SourceCopy::Whole;
  // The last argument replaces the default CopyRect mode. The four mirrored entries all need it,
  // and so would a new operation that reads source pixels from somewhere other than straight
  // across the given rectangle.
  b.copy(
      "CopyReverseLR", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_lr(d, s, a); }, whole);
  b.copy(
      "CopyReverseUD", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_ud(d, s, a); }, whole);
  b.copy(
      "CopyReverseAMapLR", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_amap_lr(d, s, a); }, whole);
  b.copy(
      "CopyReverseLRWithAMap", 0,
      [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::copy_reverse_lr_with_amap(d, s, a); }, whole);

  // Stretches and reductions; the Interp and Reduce names draw as their plain forms.
  const auto stretch = [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr, const Values&) {
    // Note the argument order: destination texture and rectangle, then source texture and
    // rectangle. This lambda and the two after it capture nothing and are shared by several names,
    // so a change to one alters every entry that uses it.
    draw::copy_stretch(d, dr, s, sr);
  };
  const auto stretch_amap = [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr, const Values&) {
    draw::copy_stretch_amap(d, dr, s, sr);
  };
  const auto stretch_with_amap = [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr, const Values&) {
    draw::copy_stretch_with_alpha_map(d, dr, s, sr);
  };
  b.stretch("CopyStretch", 0, stretch);
  // The blend amount is the eleventh argument, v.i(10), right after the two rectangles and their
  // handles. The entry therefore declares one extra.
  b.stretch("CopyStretchBlend", 1, [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr, const Values& v) {
    draw::copy_stretch_blend(d, dr, s, sr, v.i(10));
  });
  b.stretch("CopyStretchBlendAMap", 0, [](Texture& d, gfx::Rect dr, const Texture& s, gfx::Rect sr, const Values&) {
    draw::copy_stretch_blend_amap(d, dr, s, sr);
  });
  b.stretch("CopyStretchAMap", 0, stretch_amap);
  b.stretch("CopyStretchInterp", 0, stretch);
  b.stretch("CopyStretchAMapInterp", 0, stretch_amap);
  b.stretch("CopyStretchWithAlphaMap", 0, stretch_with_amap);
  b.stretch("CopyStretchBilinearWithAlphaMap", 0, stretch_with_amap);
  b.stretch("CopyReduce", 0, stretch);
  b.stretch("CopyReduceAMap", 0, stretch_amap);

  // Rotation, zoom and deformation.
  b.rot_zoom("CopyRotZoom", draw::copy_rot_zoom);
  b.rot_zoom("CopyRotZoomAMap", draw::copy_rot_zoom_amap);
  b.rot_zoom("CopyRotZoomUseAMap", draw::copy_rot_zoom_use_amap);
  // Registered by hand because its layout fits none of the helpers: two floats stand between the
  // destination at 0 and the source at 3, and four more follow. The lambda skips index 3, which is
  // the source handle and already arrives as s.
  b.add("CopyRotZoom2Bilinear",
        source_draw(state, Side::VadeDorid, "iffiffff", 0, 3, [](Texture& d, const Texture& s, const Values& v) {
          draw::copy_rot_zoom2_bilinear(d, s, v.f(1), v.f(2), v.f(4), v.f(5), v.f(6), v.f(7));
        }));
  // The four turning entries take a front and a back texture; which of the two is drawn is left to
  // the drawing function.
  b.turn("CopyRotateX", draw::copy_rotate_x);
  b.turn("CopyRotateXUseAMap", draw::copy_rotate_x_use_amap);
  b.turn("CopyRotateY", draw::copy_rotate_y);
  b.turn("CopyRotateYUseAMap", draw::copy_rotate_y_use_amap);
  // Two handles and then twenty floats, five for each of the four corners, making 22 arguments in
  // all.
  b.add("DrawDeformedSpriteBilinear",
        source_draw(state, Side::VadeDorid, "ii" + std::string(20, 'f'), 0, 1,
                    [](Texture& d, const Texture& s, const Values& v) {
                      const auto corner = [&v](std::size_t k) {
                        // Corner k starts after the two handles and k groups of five. Corner 0
                        // reads 2 to 6 and corner 3 starts at 2 + 15 = 17 and reads up to 21, the
                        // last argument.
                        const std::size_t at = 2 + 5 * k;
                        // The script gives five values but the vertex takes six: the fourth is
                        // fixed at 1.0, and the group's last two values follow it.
                        return gfx::Vertex{v.f(at), v.f(at + 1), v.f(at + 2), 1.0f, v.f(at + 3), v.f(at + 4)};
                      };
                      // The corners go into the quad in script order, with no sorting here.
                      draw::draw_deformed_bilinear(d, s, draw::Quad{corner(0), corner(1), corner(2), corner(3)});
                    }));

  // Blurs.
  b.copy("CopyWidthBlur", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::copy_width_blur(d, s, a, v.i(8)); });
  b.copy("CopyHeightBlur", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::copy_height_blur(d, s, a, v.i(8)); });
  b.copy("CopyAMapWidthBlur", 1, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::copy_amap_width_blur(d, s, a, v.i(8));
  });
  b.copy("CopyAMapHeightBlur", 1, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::copy_amap_height_blur(d, s, a, v.i(8));
  });

  // Blends.
  b.copy("Blend", 1, [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend(d, s, a, v.i(8)); });
  // Two extras, at 8 and 9, passed on in script order. Compare BlendAMapAlphaSrcBright below,
  // where they are swapped.
  b.copy("BlendSrcBright", 2, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::blend_src_bright(d, s, a, v.i(8), v.i(9));
  });
  b.copy("BlendAddSatur", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_add_satur(d, s, a); });
  b.copy("BlendAMap", 0, [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_amap(d, s, a); });
  b.copy("BlendAMapSrcOnly", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_amap_src_only(d, s, a); });
  b.copy("BlendAMapColor", 3, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::blend_amap_color(d, s, a, v.i(8), v.i(9), v.i(10));
  });
  // Four extras, 8 to 11, go on as plain ints; no clamping or scaling is done here, unlike the key
  // of CopySprite.
  b.copy("BlendAMapColorAlpha", 4, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::blend_amap_color_alpha(d, s, a, v.i(8), v.i(9), v.i(10), v.i(11));
  });
  b.copy("BlendAMapAlpha", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend_amap_alpha(d, s, a, v.i(8)); });
  b.copy("BlendAMapBright", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend_amap_bright(d, s, a, v.i(8)); });
  // Script order alpha, bright; the operation takes bright first.
  b.copy("BlendAMapAlphaSrcBright", 2, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::blend_amap_alpha_src_bright(d, s, a, v.i(9), v.i(8));
  });
  b.copy("BlendUseAMapColor", 4, [](Texture& d, const Texture& s, CopyArea a, const Values& v) {
    draw::blend_use_amap_color(d, s, a, v.i(8), v.i(9), v.i(10), v.i(11));
  });
  b.copy("BlendScreen", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_screen(d, s, a); });
  b.copy("BlendMultiply", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_multiply(d, s, a); });
  b.copy("BlendScreenAlpha", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::blend_screen_alpha(d, s, a, v.i(8)); });
  // Has the layout of a fill with one extra: the rectangle comes from the common ints and the
  // amount is v.i(5).
  b.add("BrightDestOnly", dest_draw(state, Side::VadeDorid, "iiiiii", 0, [](Texture& d, const Values& v) {
          draw::bright_dest_only(d, fill_rect(v), v.i(5));
        }));

  // Alpha-map arithmetic.
  b.copy("SaturDP_DPxSA", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::satur_dp_dpxsa(d, s, a); });
  b.copy("ScreenDA_DAxSA", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::screen_da_daxsa(d, s, a); });
  b.copy("AddDA_DAxSA", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::add_da_daxsa(d, s, a); });
  b.copy("BlendDA_DAxSA", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::blend_da_daxsa(d, s, a); });
  b.copy("SubDA_DAxSA", 0,
         [](Texture& d, const Texture& s, CopyArea a, const Values&) { draw::sub_da_daxsa(d, s, a); });
  b.copy("SpriteCopyAMap", 1,
         [](Texture& d, const Texture& s, CopyArea a, const Values& v) { draw::sprite_copy_amap(d, s, a, v.i(8)); });

  // Fills.
  b.fill("Fill", 3,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill(d, r, unit(v.i(5)), unit(v.i(6)), unit(v.i(7))); });
  // All four extras go through unit, the alpha at v.i(8) included, because the drawing function is
  // given floats.
  b.fill("FillAlphaColor", 4, [](Texture& d, gfx::Rect r, const Values& v) {
    draw::fill_alpha_color(d, r, unit(v.i(5)), unit(v.i(6)), unit(v.i(7)), unit(v.i(8)));
  });
  // Built apart from the helpers because its body does more than draw: it also looks at an option
  // and may clear the sprite's text, for which it needs the whole state.
  b.add("FillAMap", fill_amap_function(state));
  b.fill("FillAMapOverBorder", 2,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_amap_over_border(d, r, v.i(5), v.i(6)); });
  b.fill("FillAMapUnderBorder", 2,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_amap_under_border(d, r, v.i(5), v.i(6)); });
  b.fill("FillAMapGradationUD", 2,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_amap_gradation_ud(d, r, v.i(5), v.i(6)); });
  // FillScreen and FillMultiply pass the colour as ints, where Fill converts each component with
  // unit. The two forms are not interchangeable.
  b.fill("FillScreen", 3,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_screen(d, r, v.i(5), v.i(6), v.i(7)); });
  b.fill("FillMultiply", 3,
         [](Texture& d, gfx::Rect r, const Values& v) { draw::fill_multiply(d, r, v.i(5), v.i(6), v.i(7)); });
  b.fill("FillWithAlpha", 4, [](Texture& d, gfx::Rect r, const Values& v) {
    draw::fill_with_alpha(d, r, unit(v.i(5)), unit(v.i(6)), unit(v.i(7)), unit(v.i(8)));
  });

  // Lines: dst, x0, y0, x1, y1 and the colour or the alpha.
  b.add("DrawLine", dest_draw(state, Side::VadeDorid, "iiiiiiii", 0, [](Texture& d, const Values& v) {
          // Positions 1 to 4 are the two end points, not a rectangle, so fill_rect must not be
          // used here. The colour follows at 5 to 7.
          draw::draw_line(d, v.i(1), v.i(2), v.i(3), v.i(4), v.i(5), v.i(6), v.i(7));
        }));
  b.add("DrawLineToAMap", dest_draw(state, Side::VadeDorid, "iiiiii", 0, [](Texture& d, const Values& v) {
          draw::draw_line_to_amap(d, v.i(1), v.i(2), v.i(3), v.i(4), v.i(5));
        }));
}

}  // namespace

// FillAMap, with the text clear some games' profiles ask for.
vm::HllFunction fill_amap_function(const hll::StateHandle& state) {
  return vm::make_hll_function([state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    // Reads dst, x, y, w, h and the alpha. A failed read ends the call before the state is
    // entered.
    const Values v = TRY(read_args(args, "iiiiii"));
    state->with([&](hll::HllState& s) {
      // A handle that does not resolve makes the call do nothing; the script still gets a normal
      // void return, not an error.
      const auto dst = resolve(s, Side::VadeDorid, v.i(0));
      if (!dst) return;
      draw::fill_amap(*dst->texture, fill_rect(v), v.i(5));
      // The destination is reported as changed after the fill, and before the early return below,
      // so this happens whether or not the text option is set.
      touched(s, *dst);
      // The handle's sign is tested before the cast below, since a negative one would become a
      // huge sprite index. With the option at 0 the call ends here with the fill already done.
      if (s.options[kFillAmapClearsTextOption] == 0 || v.i(0) < 0 || !s.gfx) return;
      // The clear takes no rectangle: the sprite's text goes as a whole, even when only a part of
      // its alpha map was filled.
      if (gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(v.i(0))))
        gfx::scene::clear_sprite_text(*sprite, s.gfx->scene);
    });
    return void_ret();
  });
}

// Fills the table in a fixed sequence: pixel operations, queries, fonts, text drawing, then the
// names without a body. The side passed to the shared helpers makes them register this library's
// variants.
vm::HllLibrary register_draw_graph(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("VadeDorid");
  Builder b{state, lib};
  add_pixel_operations(b, state);
  add_query_functions(lib, state, Side::VadeDorid);
  add_font_functions(lib, state, Side::VadeDorid);
  add_text_drawing(lib, state, Side::VadeDorid);
  // Names games declare whose drawing was never part of the library: they
  // link, and a call fails as any name without a body does.
  for (std::string_view name :
       {"CopyReverseUDWithAMap", "DrawDeformedSprite", "BlendDeformedSprite", "BlendAMapDeformedSprite",
        "BlendAMapAlphaDeformedSprite", "BlendAMapDeformedSpriteBilinear"})
    lib.add_unimplemented(name);
  return lib;
}

}  // namespace libs::graph_lib
