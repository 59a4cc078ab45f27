// Text in sprites: the pen functions of the QLIM libraries with their text
// drawing and copying, the number formatters, and ZorvathSpriteEngine's text
// sprites (one character or one dash per sprite) with their shared style.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/buffer.h"
#include "core/encoding.h"
#include "core/numeric.h"
#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace sc = gfx::scene;
using gfx::font::Color;
using gfx::font::TextStyle;

// A text-metrics structure has these members in this order; later ones are ignored.
enum Metric : std::size_t {
  // The values are indexes into the structure's page, counted from 0: kSize is 3, kEdgeLeft is 6
  // and kEdgeBlue is 12. Reordering them changes which member each style field is read from.
  kRed,
  kGreen,
  kBlue,
  kSize,
  kWeight,
  kFace,
  kEdgeLeft,
  kEdgeUp,
  kEdgeRight,
  kEdgeDown,
  kEdgeRed,
  kEdgeGreen,
  kEdgeBlue,
  // Not a member but their number, 13, so it has to stay last. SP_TextDraw uses it as the smallest
  // page it will read.
  kMetricCount
};
// Stops the build if this list and the count in the shared header drift apart.
static_assert(kMetricCount == kTextMetricsMembers);

// Clamped before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast would wrap them to
// 44 and 251.
uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
Color opaque(int32_t r, int32_t g, int32_t b) { return Color{channel(r), channel(g), channel(b), 255}; }

// The height of a line of text in `size`: the scaled size, at least 1, rounded up.
int32_t line_height(const gfx::font::FontManager& fonts, float size) {
  // Rounding up keeps a fractional size from losing its last row: 23.2 gives 24.
  return core::saturating_i32(std::ceil(gfx::font::effective_size(fonts, size)));
}

// Copies text, pen and spacings of src into dst; dst's text image keeps dst's
// size and counts in the run's budget (none is made past it).
void copy_text(gfx::Sprite& dst, const gfx::Sprite& src, gfx::Scene& scene, const gfx::font::FontManager& fonts) {
  // Dropped first, so the old text pixels of dst are gone even when src has no text image to copy.
  sc::drop_sprite_text_texture(dst);
  // If no image can be made for dst, the pixels are skipped but the pen, spacings and runs below
  // are still copied.
  if (src.text_texture && sc::ensure_sprite_text_texture(dst, fonts, dst.width, dst.height)) {
    gfx::Texture& t = *dst.text_texture;
    const gfx::Texture& from = *src.text_texture;
    // Only the overlap is copied: a 100x50 image and an 80x60 one share 80x50. Both copies below
    // use this rectangle.
    const int32_t w = std::min(t.width, from.width), h = std::min(t.height, from.height);
    gfx::draw::copy(t, 0, 0, from, 0, 0, w, h);
    gfx::draw::copy_amap(t, from, {0, 0, 0, 0, w, h});
  }
  dst.text_home = src.text_home;
  dst.text_pos = src.text_pos;
  dst.text_char_space = src.text_char_space;
  dst.text_line_space = src.text_line_space;
  dst.text_line_height = src.text_line_height;
  sc::set_sprite_text_runs(dst, src.text_layers);
  dst.text_overlay.reset();
  // Comes last, so the scene node is refreshed with all the copied text state already in place.
  sc::update_node(scene, dst.node, gfx::SceneKey::table_sprite(dst.number));
}

VmResult<vm::HllRet> format_number(vm::HllContext& ctx, Args args, bool fullwidth) {
  // Argument 0 is the string reference that receives the result; the value, the width and the
  // zero-padding flag follow it.
  TRY(need_args(args, 4));
  const int32_t value = TRY(arg::int_at(args, 1));
  const int32_t width = TRY(arg::int_at(args, 2));
  const int32_t zero_pad = TRY(arg::int_at(args, 3));
  // The formatter pads up to 65535 characters; wider asks are cut to that,
  // which the 511-byte cap of the full-width form hides anyway.
  const int32_t w = std::clamp(width, 0, 65535);
  std::vector<uint8_t> text = core::encoding::format_int(value, w, zero_pad != 0, fullwidth, ctx.vm.options.encoding());
  // The text was formatted in the run's encoding, so its bytes are stored as they are. The
  // reference is written only after the integers were read without error.
  TRY(arg::set_ref_string_at(args, 0, core::VexlonString::from_bytes(std::move(text))));
  return vm::HllRet{vm::ret::Void{}};
}

// A copy, so that the family mutex is free again before the caller takes the library lock. The
// text sprite bodies take the family mutex inside the library lock, and holding it across that
// step would reverse the order and could deadlock.
TextStyle copy_style(const Handles& h) {
  std::lock_guard<std::mutex> lock(h.qlim->mutex);
  return h.qlim->state.text_sprite_style;
}

// The lease of a text sprite's picture from the run's budget, taken once the
// sprite has its size; none for an empty sprite. A picture past the budget is
// refused with its warning and the sprite left empty, as one over the image
// size limit is, and the call answers false.
std::optional<core::ImageBudget::Lease> text_sprite_lease(const gfx::font::FontManager& fonts, gfx::Sprite& s,
                                                          gfx::Scene& scene) {
  // An empty sprite and a refused picture both give no lease. Callers tell them apart by the size
  // they noted before the call.
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  std::optional<core::ImageBudget::Lease> lease;
  // A reservation can succeed without handing out a lease. An empty Lease then stands in, so that
  // a filled optional means "go ahead and draw".
  if (gfx::font::reserve_text_picture(fonts, s.width, s.height, lease))
    return lease ? std::move(lease) : std::optional<core::ImageBudget::Lease>(core::ImageBudget::Lease{});
  // Recreating the sprite at 0 by 0 takes away the size it was just given, leaving no undrawn
  // picture area.
  sc::create_sprite(s, scene, 0, 0, 0, 0, 0, 0);
  return std::nullopt;
}

}  // namespace

// Reads up to index 12 without a check, so the span needs at least kMetricCount values. Style
// fields with no member in the structure, such as the bold width, keep the defaults of TextStyle.
TextStyle text_style_from_metrics(std::span<const int32_t> m) {
  TextStyle s;
  s.color = opaque(m[kRed], m[kGreen], m[kBlue]);
  s.size = static_cast<float>(m[kSize]);
  s.weight = m[kWeight];
  s.face = static_cast<uint32_t>(m[kFace]);
  s.edge_left = static_cast<float>(m[kEdgeLeft]);
  s.edge_up = static_cast<float>(m[kEdgeUp]);
  s.edge_right = static_cast<float>(m[kEdgeRight]);
  s.edge_down = static_cast<float>(m[kEdgeDown]);
  s.edge_color = opaque(m[kEdgeRed], m[kEdgeGreen], m[kEdgeBlue]);
  return s;
}

// The encoding is set again at every use, so text is always measured and drawn in the context's
// current one. The graphics state must exist; callers test hs.gfx or hold a sprite before they
// come here.
gfx::font::FontManager& fonts_of(hll::HllState& hs) {
  hs.gfx->fonts.encoding = hs.context->encoding();
  return hs.gfx->fonts;
}

void add_text_pen_bodies(Bodies& b, const Handles& h) {
  using V = SetterValues;
  // As in the sprite table, the count includes the sprite number and the values start at v[1].
  b["SP_SetTextHome"] = setter(
      h, 3, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_home(s, scene, v[1], v[2]); });
  b["SP_SetTextPos"] = setter(
      h, 3, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_pos(s, scene, v[1], v[2]); });
  b["SP_SetTextCharSpace"] = setter(
      h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_char_space(s, scene, v[1]); });
  b["SP_SetTextLineSpace"] = setter(
      h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_line_space(s, scene, v[1]); });
  b["SP_TextHome"] =
      setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::sprite_text_home(s, scene, v[1]); });
  b["SP_TextNewLine"] =
      setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::sprite_text_new_line(s, scene, v[1]); });
  b["SP_GetTextHomeX"] = getter(h, [](const gfx::Sprite& s) { return s.text_home[0]; });
  b["SP_GetTextHomeY"] = getter(h, [](const gfx::Sprite& s) { return s.text_home[1]; });
  b["SP_GetTextPosX"] = getter(h, [](const gfx::Sprite& s) { return s.text_pos[0]; });
  b["SP_GetTextPosY"] = getter(h, [](const gfx::Sprite& s) { return s.text_pos[1]; });
  b["SP_GetTextCharSpace"] = getter(h, [](const gfx::Sprite& s) { return s.text_char_space; });
  b["SP_GetTextLineSpace"] = getter(h, [](const gfx::Sprite& s) { return s.text_line_space; });
  b["SP_TextClear"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    h.hll->with([&](hll::HllState& hs) {
      // Clearing makes no sprite: an unused number is passed over, and the script still gets 1.
      if (gfx::Sprite* s = find_sprite(hs, n)) sc::clear_sprite_text(*s, hs.gfx->scene);
    });
    return int_ret(1);
  });
  b["SP_TextDraw"] = fn([h](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 3));
    const int32_t n = TRY(arg::int_at(args, 0));
    const core::VexlonString text = TRY(arg::string_at(args, 1));
    const int32_t slot = TRY(arg::heap_slot_at(args, 2));
    // A slot without a live page is an error, while a live page that is too short just draws
    // nothing and answers 1.
    const vm::Page* page = ctx.vm.heap.live_page(slot);
    if (!page) return std::unexpected(VmError::invalid_page_index(slot));
    if (page->values.size() < kMetricCount) return int_ret(1);
    // The style is taken from the page into a local before the states are entered, so the heap is
    // not consulted under their locks.
    const TextStyle style = text_style_from_metrics(page->values);
    h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, n);
      // The sprite is acquired before its size is tested, so an unused number gets its sprite even
      // though there is no area to draw on.
      if (!s || s->width <= 0 || s->height <= 0) return;
      // Only the bytes before the first NUL are drawn.
      sc::sprite_text_draw(*s, hs.gfx->scene, fonts_of(hs), core::cut_at_nul(text.bytes()), style);
    });
    return int_ret(1);
  });
  b["SP_TextCopy"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t dst = TRY(arg::int_at(args, 0));
    const int32_t src = TRY(arg::int_at(args, 1));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      if (dst < kBackdropSprite || !hs.gfx) return 0;
      // A missing destination is made as a 1x1 sprite before the source is looked up. It therefore
      // remains even when the source turns out not to exist and the call answers 0.
      if (!find_sprite(hs, dst)) {
        gfx::Sprite* d = acquire_sprite(hs, qs, dst);
        // Past the run's budget no sprite is made, as for a number below the
        // backdrop.
        if (!d) return 0;
        sc::create_sprite(*d, hs.gfx->scene, 1, 1, 0, 0, 0, 0);
      }
      // Looked up only now, because making the destination can change the sprite table. It also
      // means that an unused number copied onto itself finds the sprite just made.
      const gfx::Sprite* s = find_sprite(hs, src);
      if (!s) return 0;
      // copy_text begins by dropping the destination's text image, which here would be the
      // source's own, so a self-copy has to stop before it.
      if (dst == src) return 1;
      copy_text(*find_sprite(hs, dst), *s, hs.gfx->scene, fonts_of(hs));
      return 1;
    }));
  });
}

void add_number_text_bodies(Bodies& b) {
  // The two names differ only in the full-width flag handed to the shared formatter.
  b["IntToZenkaku"] = fn([](vm::HllContext& ctx, Args args) { return format_number(ctx, args, true); });
  b["IntToHankaku"] = fn([](vm::HllContext& ctx, Args args) { return format_number(ctx, args, false); });
}

// `min_width` is a floor in pixels for the sprite's width. `shows` tells whether the call also
// unhides the sprite; with false the hidden flag stays as it was.
vm::HllFunction text_sprite_body(const Handles& h, int32_t min_width, bool shows) {
  return fn([h, min_width, shows](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const int32_t n = TRY(arg::int_at(args, 0));
    const core::VexlonString text = TRY(arg::string_at(args, 1));
    if (text.bytes().empty() || n < kBackdropSprite) return vm::HllRet{vm::ret::Bool{false}};
    // Taken before the library lock, and one copy serves both measuring and drawing, so the size
    // fits the glyph even if the script's style changes meanwhile.
    const TextStyle style = copy_style(h);
    // Locked by hand rather than through `with`, because this body takes the family mutex for one
    // step in the middle and keeps the library lock to the end.
    std::lock_guard a(h.hll->mutex());
    hll::HllState& hs = h.hll->unlocked();
    if (!hs.gfx) return vm::HllRet{vm::ret::Bool{false}};
    // Only the first character is used, and the encoding decides how many bytes it takes. The rest
    // of the string is ignored.
    const std::vector<uint8_t> ch = hll::char_sprite::first_char(text.bytes(), hs.context->encoding());
    if (ch.empty()) return vm::HllRet{vm::ret::Bool{false}};
    gfx::font::FontManager& fonts = fonts_of(hs);
    // Rounded up so the glyph is not cut: a measure of 17.3 gives 18, and with a `min_width` of 20
    // it gives 20.
    const int32_t w = std::max(min_width, core::saturating_i32(std::ceil(gfx::font::measure_text(fonts, style, ch))));
    const int32_t ht = std::max(1, line_height(fonts, style.size));
    gfx::Sprite* s = nullptr;
    {
      // Held just for acquire_sprite, the one step that needs the family state, and always inside
      // the library lock.
      std::lock_guard<std::mutex> b2(h.qlim->mutex);
      s = acquire_sprite(hs, h.qlim->state, n);
    }
    // Past the run's budget no sprite is made, as for a number below the
    // backdrop.
    if (!s) return vm::HllRet{vm::ret::Bool{false}};
    bool made = sc::create_sprite(*s, hs.gfx->scene, w, ht, 0, 0, 0, 0);
    // Noted before the lease is asked for, because a refusal resets the sprite to 0 by 0. Read
    // afterwards, a refused picture would look like an empty one and `made` would stay true.
    const bool sized = s->width > 0 && s->height > 0;
    if (std::optional<core::ImageBudget::Lease> lease = text_sprite_lease(fonts, *s, hs.gfx->scene)) {
      gfx::Texture& t = sc::sprite_texture(*s);
      gfx::font::draw_text(fonts, t, 0, ch, style, 0, 0);
      // Moved into the texture after drawing, so the budget share is tied to the picture it was
      // taken for.
      gfx::texture::count_in_budget(t, std::move(*lease));
    } else if (sized) {
      made = false;  // refused by the budget
    }
    // The sprite remembers the character and the style used. This happens even when the picture
    // was refused.
    s->sprite_text = core::encoding::decode(ch, hs.context->encoding());
    s->sprite_text_style = style;
    if (shows) s->node.hidden = false;
    sc::update_node(hs.gfx->scene, s->node, gfx::SceneKey::table_sprite(n));
    return vm::HllRet{vm::ret::Bool{made}};
  });
}

void add_text_sprite_bodies(Bodies& b, const Handles& h) {
  // Hides the sprite setter of the same name within this function. `apply` brings two parts:
  // `read`, which converts the arguments, and `write`, which changes the shared style.
  const auto setter = [h](std::size_t n, auto apply) {
    return fn([h, n, apply](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
      TRY(need_args(args, n));
      // Reading comes before the lock, so a bad argument returns its error with the style
      // untouched.
      const auto value = TRY(apply.read(args));
      std::lock_guard<std::mutex> lock(h.qlim->mutex);
      apply.write(h.qlim->state.text_sprite_style, value);
      return vm::HllRet{vm::ret::Void{}};
    });
  };
  struct IntRead {
    static VmResult<int32_t> read(Args a) { return arg::int_at(a, 0); }
  };
  struct FloatRead {
    static VmResult<float> read(Args a) { return arg::float_at(a, 0); }
  };
  // All three components are read before a colour is built, so a bad blue does not leave a
  // half-changed colour. Each is clamped to 0 to 255 by `opaque`.
  struct RgbRead {
    static VmResult<Color> read(Args a) {
      const int32_t r = TRY(arg::int_at(a, 0));
      const int32_t g = TRY(arg::int_at(a, 1));
      const int32_t bl = TRY(arg::int_at(a, 2));
      return opaque(r, g, bl);
    }
  };
  // Each setting inherits its reader and adds its own writer, so a new one needs only a `write`.
  struct Face : IntRead {
    static void write(TextStyle& s, int32_t v) { s.face = static_cast<uint32_t>(v); }
  };
  struct Size : IntRead {
    static void write(TextStyle& s, int32_t v) { s.size = static_cast<float>(v); }
  };
  struct Bold : FloatRead {
    static void write(TextStyle& s, float v) { s.bold_width = v; }
  };
  // One width goes to all four sides: 1.5 sets left, up, right and down to 1.5. A metrics
  // structure, in contrast, gives each side its own.
  struct Edge : FloatRead {
    static void write(TextStyle& s, float v) { s.edge_left = s.edge_up = s.edge_right = s.edge_down = v; }
  };
  struct Fill : RgbRead {
    static void write(TextStyle& s, Color c) { s.color = c; }
  };
  struct EdgeColor : RgbRead {
    static void write(TextStyle& s, Color c) { s.edge_color = c; }
  };
  // These change only the shared style, which later calls copy. Text sprites already drawn keep
  // their pictures.
  b["SP_SetTextSpriteType"] = setter(1, Face{});
  b["SP_SetTextSpriteSize"] = setter(1, Size{});
  b["SP_SetTextSpriteBoldWeight"] = setter(1, Bold{});
  b["SP_SetTextSpriteEdgeWeight"] = setter(1, Edge{});
  b["SP_SetTextSpriteColor"] = setter(3, Fill{});
  b["SP_SetTextSpriteEdgeColor"] = setter(3, EdgeColor{});

  // Both make the sprite a shown plane: one the script hid shows again.
  b["SP_SetTextSprite"] = text_sprite_body(h, 0, true);
  b["SP_SetDashTextSprite"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 3));
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t w = TRY(arg::int_at(args, 1));
    const int32_t ht = TRY(arg::int_at(args, 2));
    if (n < kBackdropSprite) return vm::HllRet{vm::ret::Bool{false}};
    const TextStyle style = copy_style(h);
    std::lock_guard a(h.hll->mutex());
    hll::HllState& hs = h.hll->unlocked();
    if (!hs.gfx) return vm::HllRet{vm::ret::Bool{false}};
    gfx::Sprite* s = nullptr;
    {
      std::lock_guard<std::mutex> b2(h.qlim->mutex);
      s = acquire_sprite(hs, h.qlim->state, n);
    }
    // Past the run's budget no sprite is made, as for a number below the
    // backdrop.
    if (!s) return vm::HllRet{vm::ret::Bool{false}};
    // Negative sizes count as 0: -5 by 10 makes a 0 by 10 sprite, which gets no lease and no dash,
    // and the answer is then what create_sprite returned.
    bool made = sc::create_sprite(*s, hs.gfx->scene, std::max(w, 0), std::max(ht, 0), 0, 0, 0, 0);
    gfx::font::FontManager& fonts = fonts_of(hs);
    const bool sized = s->width > 0 && s->height > 0;
    // The same sequence as for a character: size noted, lease taken, picture drawn, lease handed
    // to the texture. No character or style is stored with a dash.
    if (std::optional<core::ImageBudget::Lease> lease = text_sprite_lease(fonts, *s, hs.gfx->scene)) {
      gfx::Texture& t = sc::sprite_texture(*s);
      gfx::font::draw_dash(fonts, t, style);
      gfx::texture::count_in_budget(t, std::move(*lease));
    } else if (sized) {
      made = false;  // refused by the budget
    }
    // Done on the refused path as well, so the sprite counts as shown even when it was left empty.
    s->node.hidden = false;
    sc::update_node(hs.gfx->scene, s->node, gfx::SceneKey::table_sprite(n));
    return vm::HllRet{vm::ret::Bool{made}};
  });
  b["SP_GetTextWidthFloat"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    // A call without arguments answers 0 instead of failing.
    if (args.empty()) return vm::HllRet{vm::ret::Float{0}};
    const core::VexlonString text = TRY(arg::string_at(args, 0));
    const TextStyle style = copy_style(h);
    // The width is returned as measured, without rounding, and is 0 while there is no graphics
    // state.
    const float w = h.hll->with(
        [&](hll::HllState& hs) { return hs.gfx ? gfx::font::text_width(fonts_of(hs), style, text.bytes()) : 0.0f; });
    return vm::HllRet{vm::ret::Float{w}};
  });
  b["SP_GetFontWidth"] = fn([h](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, 2));
    const core::VexlonString text = TRY(arg::string_at(args, 0));
    // Empty text keeps this 0 and never reaches the style or the fonts.
    int32_t width = 0;
    if (!text.bytes().empty()) {
      const TextStyle style = copy_style(h);
      width = h.hll->with([&](hll::HllState& hs) {
        // Whole pixels, rounded up: 12.1 is reported as 13, where SP_GetTextWidthFloat would give
        // 12.1.
        return hs.gfx ? core::saturating_i32(std::ceil(gfx::font::text_width(fonts_of(hs), style, text.bytes()))) : 0;
      });
    }
    // The width goes back through the second argument; the return value is just true, also for
    // empty text.
    TRY(arg::set_ref_int_at(args, 1, width));
    return vm::HllRet{vm::ret::Bool{true}};
  });
}

}  // namespace libs::sprite
