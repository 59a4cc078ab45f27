// PlimskSpriteEngine's own forms of sprite-family bodies, where its sprites,
// text, input, CG queries and character sprites behave otherwise: setters
// make their sprite as soon as the number is read, sprite -1 is an ordinary
// sprite for the pixel queries, text metrics and text-sprite sizes are held
// to their ranges, key queries read the key table alone, a character
// sprite's release frees its handle, and a character-sprite load from a
// negative slot is the script's error.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>

#include "gfx/named_ops.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "libs/parts/adv_lib.h"
#include "script/ain.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::parts_lib {

namespace {

using libs::sprite::Args;
using libs::sprite::Bodies;
using libs::sprite::fn;
using libs::sprite::Handles;
using libs::sprite::QlimState;
using vm::HllContext;
using vm::HllRet;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace ret = vm::ret;
namespace sc = gfx::scene;
// A sprite number and the int arguments after it.
using Values = std::array<int32_t, 8>;

// A setter of sprite n (argument 0) and `count` int arguments after it. The
// sprite is made as soon as its number is read and accepted, before the
// other arguments: a later bad argument fails the call with the sprite made.
// Int 0 without a sprite (a number below -1), and when an op that is also
// handed the library state answers false.
template <typename Op>
vm::HllFunction creating_setter(const Handles& h, std::size_t count, Op op) {
  return fn([h, count, op](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    return h.both([&](hll::HllState& hs, QlimState& qs) -> VmResult<HllRet> {
      gfx::Sprite* s = libs::sprite::acquire_sprite(hs, qs, n);
      if (!s) return ret::Int{0};
      Values v{n};
      for (std::size_t i = 1; i <= count; ++i) v[i] = TRY(arg::int_at(args, i));
      // An op that can refuse (a plane past the budget) answers whether it did.
      if constexpr (std::is_invocable_v<Op, gfx::Sprite&, gfx::Scene&, const Values&, hll::HllState&>) {
        return ret::Int{op(*s, hs.gfx->scene, v, hs) ? 1 : 0};
      } else {
        op(*s, hs.gfx->scene, v);
        return ret::Int{1};
      }
    });
  });
}

void add_setters(Bodies& b, const Handles& h) {
  using V = Values;
  // A plane's picture counts in the run's budget from the call: one past it
  // is refused as a surface is, and the call answers 0.
  b["SP_Create"] = creating_setter(h, 6, [](gfx::Sprite& s, gfx::Scene& scene, const V& v, hll::HllState& hs) {
    return sc::create_sprite(s, scene, v[1], v[2], v[3], v[4], v[5], v[6], hll::state::image_budget(hs).get());
  });
  b["SP_CreatePixelOnly"] = creating_setter(h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v, hll::HllState& hs) {
    return sc::create_sprite(s, scene, v[1], v[2], 0, 0, 0, -1, hll::state::image_budget(hs).get());
  });
  b["SP_SetPos"] = creating_setter(
      h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_pos(s, scene, v[1], v[2]); });
  b["SP_SetX"] =
      creating_setter(h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_x(s, scene, v[1]); });
  b["SP_SetY"] =
      creating_setter(h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_y(s, scene, v[1]); });
  b["SP_SetZ"] =
      creating_setter(h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_z(s, scene, v[1]); });
  b["SP_SetBlendRate"] = creating_setter(
      h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_blend_rate(s, scene, v[1]); });
  b["SP_SetTextHome"] = creating_setter(
      h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_home(s, scene, v[1], v[2]); });
  b["SP_SetTextPos"] = creating_setter(
      h, 2, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_pos(s, scene, v[1], v[2]); });
  b["SP_SetTextCharSpace"] = creating_setter(
      h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_char_space(s, scene, v[1]); });
  b["SP_SetTextLineSpace"] = creating_setter(
      h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::set_sprite_text_line_space(s, scene, v[1]); });
  b["SP_TextHome"] = creating_setter(
      h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::sprite_text_home(s, scene, v[1]); });
  b["SP_TextNewLine"] = creating_setter(
      h, 1, [](gfx::Sprite& s, gfx::Scene& scene, const V& v) { sc::sprite_text_new_line(s, scene, v[1]); });
  // A negative number, -1 included, is refused before anything is made.
  b["SP_SetShow"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    if (n < 0) return std::unexpected(VmError::message(fmt::format("Invalid sprite number: {}", n)));
    return h.both([&](hll::HllState& hs, QlimState& qs) -> VmResult<HllRet> {
      gfx::Sprite* s = libs::sprite::acquire_sprite(hs, qs, n);
      if (!s) return ret::Int{0};
      const int32_t show = TRY(arg::int_at(args, 1));
      sc::set_sprite_show(*s, hs.gfx->scene, show != 0);
      return ret::Int{1};
    });
  });
}

// The text style of a metrics struct: the family's reading with the face
// raised to 0, and the size (member 3) as the game's struct declares it: the
// bits of a member declared as a float, else the int as a float (a page of no
// declared struct type among them).
gfx::font::TextStyle text_metrics_style(const vm::Page& page, const script::Ain& image) {
  constexpr int32_t kSizeMember = 3;
  gfx::font::TextStyle style = libs::sprite::text_style_from_metrics(page.values);
  style.face = static_cast<uint32_t>(std::max(page.values[5], 0));
  if (page.page_type == vm::PageType::StructPage &&
      vm::page::var_decl(page, image, kSizeMember).data == vm::code_of(script::AinDataType::Float))
    style.size = std::bit_cast<float>(page.values[kSizeMember]);
  return style;
}

// Pen text and text sprites.
void add_text(Bodies& b, const Handles& h) {
  b["SP_TextDraw"] = fn([h](HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const core::VexlonString text = TRY(arg::string_at(args, 1));
    const int32_t slot = TRY(arg::heap_slot_at(args, 2));
    const vm::Page* page = ctx.vm.heap.live_page(slot);
    if (!page) return std::unexpected(VmError::invalid_page_index(slot));
    // A struct too short to be the metrics is the script's error.
    if (page->values.size() < libs::sprite::kTextMetricsMembers)
      return std::unexpected(VmError::message("qlim_text_metrics_t member count < 13"));
    const gfx::font::TextStyle style = text_metrics_style(*page, ctx.vm.image);
    h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = libs::sprite::acquire_sprite(hs, qs, n);
      if (!s || s->width <= 0 || s->height <= 0) return;
      sc::sprite_text_draw(*s, hs.gfx->scene, libs::sprite::fonts_of(hs), core::cut_at_nul(text.bytes()), style);
    });
    return ret::Int{1};
  });
  // A text sprite is at least one pixel wide.
  b["SP_SetTextSprite"] = libs::sprite::text_sprite_body(h, 1);
  const auto style_setter = [h](auto write) {
    return fn([h, write](HllContext&, Args args) -> VmResult<HllRet> {
      const int32_t v = TRY(arg::int_at(args, 0));
      std::lock_guard<std::mutex> lock(h.qlim->mutex);
      write(h.qlim->state.text_sprite_style, v);
      return ret::Void{};
    });
  };
  b["SP_SetTextSpriteType"] =
      style_setter([](gfx::font::TextStyle& s, int32_t face) { s.face = static_cast<uint32_t>(std::max(face, 0)); });
  b["SP_SetTextSpriteSize"] =
      style_setter([](gfx::font::TextStyle& s, int32_t size) { s.size = static_cast<float>(std::max(size, 1)); });
}

// Key and pad queries over the key table and pad state alone.
void add_input(Bodies& b, const Handles& h) {
  const hll::StateHandle& s = h.hll;
  b["Key_IsDown"] = fn([s](HllContext& ctx, Args args) -> VmResult<HllRet> {
    ctx.host.peek();
    const int32_t key = TRY(arg::int_at(args, 0));
    return ret::Int{s->with([&](hll::HllState& hs) { return hs.input.query_key(static_cast<uint32_t>(key)); }) ? 1 : 0};
  });
  b["KEY_GetState"] = fn([s](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t key = TRY(arg::int_at(args, 0));
    return ret::Bool{s->with([&](hll::HllState& hs) { return hs.input.query_key(static_cast<uint32_t>(key)); })};
  });
  // The pad number is not read: one pad reaches the engine.
  b["Joypad_IsKeyDown"] = fn([s](HllContext& ctx, Args args) -> VmResult<HllRet> {
    ctx.host.peek();
    const auto code = static_cast<uint32_t>(TRY(arg::int_at(args, 1)));
    if (code > 255) return ret::Int{0};
    return ret::Int{s->with([&](hll::HllState& hs) { return hs.input.pad_key_down(static_cast<uint8_t>(code)); }) ? 1
                                                                                                                  : 0};
  });
  b["Joypad_ClearKeyDownFlag"] = fn([s](HllContext&, Args) -> VmResult<HllRet> {
    s->with([](hll::HllState& hs) { hs.input.clear_pad_flags(); });
    return ret::Void{};
  });
}

// CG metrics, pixel reads and the alpha-threshold copy; -1 names a sprite.
void add_cg_and_pixels(Bodies& b, const Handles& h) {
  // A save that fails (no sprite, no picture) leaves no folder behind.
  b["SP_SaveCG"] = libs::sprite::save_cg_body(h, libs::sprite::SaveCgFolders::UndoneOnFailure);
  b["CG_GetMetrics"] = fn([h](HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t cg = TRY(arg::int_at(args, 0));
    const int32_t slot = TRY(arg::heap_slot_at(args, 1));
    const auto m = h.hll->with([&](hll::HllState& hs) { return libs::sprite::cg_header_by_number(hs, cg); });
    if (!m) return ret::Int{0};
    vm::Heap& heap = ctx.vm.heap;
    if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
      return std::unexpected(VmError::invalid_page_index(slot));
    const vm::HeapSlot& held = heap.slot(static_cast<std::size_t>(slot));
    if (held.is_null_page()) return ret::Int{0};
    vm::Page* page = held.page();
    if (!page) return std::unexpected(VmError::invalid_page_index(slot));
    const std::array<int32_t, 7> values{m->width,     m->height,     m->bpp, m->has_pixel ? 1 : 0, m->has_alpha ? 1 : 0,
                                        m->row_bytes, m->alpha_bytes};
    if (page->values.size() < values.size()) return ret::Int{0};
    std::copy(values.begin(), values.end(), page->values.begin());
    return ret::Int{1};
  });
  b["SP_GetPixelValue"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t x = TRY(arg::int_at(args, 1));
    const int32_t y = TRY(arg::int_at(args, 2));
    const auto rgb = h.hll->with([&](hll::HllState& hs) -> std::optional<std::array<uint8_t, 3>> {
      gfx::Sprite* s = libs::sprite::find_sprite(hs, n);
      if (!s) return std::nullopt;
      return sc::sprite_rgb_at(*s, x, y);
    });
    if (!rgb) return ret::Int{0};
    for (std::size_t i = 0; i < 3; ++i) TRY(arg::set_ref_int_at(args, 3 + i, (*rgb)[i]));
    return ret::Int{1};
  });
  b["SP_GetAMapValue"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t x = TRY(arg::int_at(args, 1));
    const int32_t y = TRY(arg::int_at(args, 2));
    return ret::Int{h.hll->with([&](hll::HllState& hs) {
      gfx::Sprite* s = libs::sprite::find_sprite(hs, n);
      if (!s || !s->node.has_alpha || x < 0 || x >= s->width || y < 0 || y >= s->height) return -1;
      return sc::sprite_alpha_at(*s, x, y);
    })};
  });
  // Both numbers are checked before either sprite is made; the source is
  // taken (as a copy, so that a sprite may be drawn onto itself) before the
  // destination is made.
  b["CG_BlendAMapBin"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    std::array<int32_t, 9> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = TRY(arg::int_at(args, i));
    const int32_t dst_n = v[0], src_n = v[3];
    if (dst_n < libs::sprite::kBackdropSprite || src_n < libs::sprite::kBackdropSprite) return ret::Void{};
    h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* src = libs::sprite::acquire_sprite(hs, qs, src_n);
      if (!src) return;
      const gfx::Texture from = gfx::texture::clone(sc::sprite_texture(*src));
      gfx::Sprite* dst = libs::sprite::acquire_sprite(hs, qs, dst_n);
      if (!dst) return;
      gfx::draw::copy_use_amap_border(sc::sprite_texture(*dst), from, {v[1], v[2], v[4], v[5], v[6], v[7]}, v[8]);
      sc::update_node(hs.gfx->scene, dst->node, gfx::SceneKey::table_sprite(dst_n));
    });
    return ret::Void{};
  });
}

// The release of a character sprite frees its handle, as the manager's
// release does; a handle not in use is passed over. A load from a negative
// slot names no page and fails as any other slot without one does; the
// family's load does the rest.
void add_char_sprites(Bodies& b, const Handles& h) {
  b["CharSpriteManager_Load"] =
      fn([family = b.at("CharSpriteManager_Load")](HllContext& ctx, Args args) -> VmResult<HllRet> {
        const int32_t slot = TRY(arg::heap_slot_at(args, 0));
        if (slot < 0) return std::unexpected(VmError::invalid_page_index(slot));
        return (*family)(ctx, args);
      });
  b["CharSprite_Release"] = fn([s = h.hll](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t handle = TRY(arg::int_at(args, 0));
    s->with([&](hll::HllState& hs) {
      if (hs.gfx) {
        hs.char_sprites.release_handle(hs.gfx->scene, handle);
      } else {
        gfx::Scene offscreen;
        hs.char_sprites.release_handle(offscreen, handle);
      }
    });
    return ret::Void{};
  });
}

}  // namespace

void add_plimsk_sprite_bodies(Bodies& b, const Handles& h) {
  add_setters(b, h);
  add_text(b, h);
  add_input(b, h);
  add_cg_and_pixels(b, h);
  add_char_sprites(b, h);
}

}  // namespace libs::parts_lib
