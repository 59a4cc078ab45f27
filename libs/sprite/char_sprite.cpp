// The character-sprite functions of ZorvathSpriteEngine: thin operations on
// the library state's character-sprite manager, under the state lock alone.
#include <algorithm>
#include <array>

#include "hll/args.h"
#include "hll/char_sprite.h"
#include "libs/sprite/bodies.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

namespace arg = hll::hll_arg;
using vm::VmResult;

// Byte 1 of the engine options: the game writes "}" where it means a dash.
constexpr std::size_t kBraceIsDashOption = 1;

// Wraps the void answer as a successful result, so a body can return it beside the errors that TRY
// passes on.
VmResult<vm::HllRet> none() { return vm::HllRet{vm::ret::Void{}}; }

// Runs fn(manager, draw context) on the run's scene and fonts. A run without
// a screen keeps its handles all the same; its characters go nowhere.
template <typename Fn>
decltype(auto) with_manager(hll::HllState& hs, Fn&& fn) {
  // Both settings are read anew on each call, under the state lock its callers already hold, so a
  // changed option applies from the next call. Any non-zero option value turns the dash on, 1 and
  // 5 alike.
  const core::TextEncoding enc = hs.context->encoding();
  const bool dash = hs.options[kBraceIsDashOption] != 0;
  // The context is a temporary that lives until fn returns, so fn may use it freely but must not
  // keep a pointer or reference to it.
  if (hs.gfx) return fn(hs.char_sprites, hll::CharDrawContext{hs.gfx->scene, hs.gfx->fonts, enc, dash});
  gfx::Scene offscreen;
  gfx::font::FontManager no_fonts;
  return fn(hs.char_sprites, hll::CharDrawContext{offscreen, no_fonts, enc, dash});
}

// A function of one live handle (argument 0) and the value arguments after
// it: the values are read first, then the handle is looked up, so a call
// that fails changes nothing. op(record, draw context, handle, values, args).
template <typename Read, typename Op>
vm::HllFunction on_handle(const hll::StateHandle& state, Read read, Op op) {
  // State, read and op are captured by copy because the returned function is kept in the table and
  // runs after on_handle has ended.
  return fn([state, read, op](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(args, 0));
    // Runs before the state lock is taken, so a wrong argument type ends the call without touching
    // shared state. Readers start at argument 1 because argument 0 is the handle.
    const auto values = TRY(read(args));
    return state->with([&](hll::HllState& hs) -> VmResult<vm::HllRet> {
      return with_manager(hs, [&](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) -> VmResult<vm::HllRet> {
        // An unknown handle becomes an error that travels out through both lambdas to the script.
        // The record pointer is used only inside this lambda, while the lock is held.
        hll::CharSprite* r = TRY(m.lookup(handle));
        return op(*r, dc, handle, values, args);
      });
    });
  });
}

// The value readers of the handle functions.
VmResult<bool> no_values(Args) { return true; }
VmResult<int32_t> one_int(Args a) { return arg::int_at(a, 1); }
// Both numbers must read as integers before either is handed on, so a bad y leaves the old x in
// place too.
VmResult<std::array<int32_t, 2>> two_ints(Args a) {
  const int32_t x = TRY(arg::int_at(a, 1));
  const int32_t y = TRY(arg::int_at(a, 2));
  return std::array<int32_t, 2>{x, y};
}
VmResult<bool> one_bool(Args a) { return arg::bool_at(a, 1); }

}  // namespace

// Functions that work on one live record go through on_handle; those that make, drop, save or load
// handles call the manager themselves. Each body holds its own copy of the state handle, so h need
// not outlive this call.
void add_char_sprite_bodies(Bodies& b, const Handles& h) {
  const hll::StateHandle& s = h.hll;
  b["CharSpriteManager_CreateHandle"] = fn([s](vm::HllContext&, Args) {
    return int_ret(s->with([](hll::HllState& hs) { return hs.char_sprites.create_handle(); }));
  });
  // Answers the manager's boolean to the script, unlike CharSprite_Release below, where a failure
  // is raised as an error.
  b["CharSpriteManager_ReleaseHandle"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(args, 0));
    return bool_ret(s->with([&](hll::HllState& hs) {
      return with_manager(hs, [&](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) {
        return m.release_handle(dc.scene, handle);
      });
    }));
  });
  b["CharSpriteManager_Clear"] = fn([s](vm::HllContext&, Args) {
    s->with([](hll::HllState& hs) {
      with_manager(hs, [](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) { m.release_all(dc.scene); });
    });
    return none();
  });
  b["CharSpriteManager_Save"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    // A slot that is no live array keeps nothing, and the script hears so.
    return bool_ret(
        s->with([&](hll::HllState& hs) { return hs.char_sprites.save(ctx.vm.heap, slot, hs.context->encoding()); }));
  });
  // Bad slots end in two ways: a negative slot, or a live one without a page, answers false, while
  // a slot that is not live or holds a string is an error. Scripts can test the first kind but not
  // the second.
  b["CharSpriteManager_Load"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    if (slot < 0) return bool_ret(false);
    const vm::Heap& heap = ctx.vm.heap;
    // The negative test above makes the cast valid, and is_live must come first so that slot() is
    // asked only about a live index.
    if (!heap.is_live(slot) || heap.slot(static_cast<std::size_t>(slot)).is_string)
      return std::unexpected(vm::VmError::invalid_page_index(slot));
    const vm::Page* page = heap.live_page(slot);
    if (!page) return bool_ret(false);
    // Copies the words, so load works on a list of its own and not on the heap page.
    const std::vector<int32_t> words = page->values;
    // Load is handed the words and the encoding but no draw context; Rebuild is the function that
    // passes one to the manager.
    return bool_ret(s->with([&](hll::HllState& hs) { return hs.char_sprites.load(words, hs.context->encoding()); }));
  });
  b["CharSpriteManager_Rebuild"] = fn([s](vm::HllContext&, Args) {
    s->with([](hll::HllState& hs) {
      with_manager(hs, [](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) { m.rebuild(dc); });
    });
    return none();
  });
  b["CharSprite_SetChar"] = fn([s](vm::HllContext& ctx, Args args) -> VmResult<vm::HllRet> {
    // The count is checked before any argument is read, and all three are read before the lock, so
    // a malformed call leaves the handle as it was.
    TRY(need_args(args, 3));
    const int32_t handle = TRY(arg::int_at(args, 0));
    const core::VexlonString text = TRY(arg::string_at(args, 1));
    const int32_t property = TRY(arg::heap_slot_at(args, 2));
    // Only failure matters here: an error from set_char goes back to the script, and success
    // answers void.
    TRY(s->with([&](hll::HllState& hs) {
      return with_manager(hs, [&](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) {
        return m.set_char(dc, ctx.vm.heap, handle, text, property);
      });
    }));
    return none();
  });
  b["CharSprite_Release"] = fn([s](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(args, 0));
    TRY(s->with([&](hll::HllState& hs) {
      return with_manager(hs, [&](hll::CharSpriteManager& m, const hll::CharDrawContext& dc) {
        return m.release_sprite(dc.scene, handle);
      });
    }));
    return none();
  });
  using Dc = hll::CharDrawContext;
  using Ret = VmResult<vm::HllRet>;
  b["CharSprite_SetPos"] = on_handle(
      s, two_ints, [](hll::CharSprite& r, const Dc& dc, int32_t handle, std::array<int32_t, 2> p, Args) -> Ret {
        r.sprite.x = p[0];
        r.sprite.y = p[1];
        // The node is updated after both coordinates are stored, under the key made from this
        // handle. The other setters here derive the key the same way, so they all address the same
        // scene entry.
        gfx::scene::update_node(dc.scene, r.sprite.node, hll::char_sprite::key(handle));
        return none();
      });
  b["CharSprite_SetZ"] =
      on_handle(s, one_int, [](hll::CharSprite& r, const Dc& dc, int32_t handle, int32_t z, Args) -> Ret {
        gfx::scene::set_z(dc.scene, r.sprite.node, hll::char_sprite::key(handle), z);
        return none();
      });
  b["CharSprite_SetAlphaRate"] =
      on_handle(s, one_int, [](hll::CharSprite& r, const Dc& dc, int32_t handle, int32_t rate, Args) -> Ret {
        // Out-of-range rates are pulled to the nearest end: 300 is stored as 255 and -5 as 0.
        // CharSprite_GetAlphaRate therefore reads back 255 after a script sets 300.
        r.sprite.blend_rate = std::clamp(rate, 0, 255);
        gfx::scene::update_node(dc.scene, r.sprite.node, hll::char_sprite::key(handle));
        return none();
      });
  b["CharSprite_SetShow"] =
      on_handle(s, one_bool, [](hll::CharSprite& r, const Dc& dc, int32_t handle, bool show, Args) -> Ret {
        // Visibility is kept twice, as the record's flag and inverted in the scene node. Change
        // both together or they will disagree.
        r.show = show;
        r.sprite.node.hidden = !show;
        gfx::scene::update_node(dc.scene, r.sprite.node, hll::char_sprite::key(handle));
        return none();
      });
  // The reference is checked after the handle.
  b["CharSprite_GetChar"] = on_handle(s, no_values, [](hll::CharSprite& r, const Dc&, int32_t, bool, Args args) -> Ret {
    // A record without a text answers the empty string, not an error.
    TRY(arg::set_ref_string_at(args, 1, r.text ? *r.text : core::VexlonString()));
    return none();
  });
  b["CharSprite_GetAlphaRate"] = on_handle(s, no_values, [](hll::CharSprite& r, const Dc&, int32_t, bool, Args) -> Ret {
    return int_ret(r.sprite.blend_rate);
  });
}

}  // namespace libs::sprite
