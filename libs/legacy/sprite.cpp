// vmSprite: the legacy sprite table (open, close, properties, children,
// animations, hit tests) and its drawing on request: Draw composes the scene
// when it changed, DrawEffect shows the change with a timed effect.
//
// Every function takes the sprite table's lock before the library state's;
// Draw pumps the host before it locks and DrawEffect releases both locks
// before it reads the clock or sleeps between steps.
#include <algorithm>
#include <functional>
#include <limits>

#include "core/try.h"
#include "gfx/affine.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/sprite.h"
#include "gfx/transition.h"
#include "hll/args.h"
#include "hll/legacy_sprite.h"
#include "hll/legacy_surface.h"
#include "libs/legacy/legacy_lib.h"
#include "render/frame.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
namespace lh = hll::vm_legacy_hll;
using hll::VmRect;
using hll::VmSprite;
using hll::VmSpriteState;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// The one effect number that is not a screen transition: the old picture of
// the changed area turns and shrinks away over the new one.
constexpr int32_t kTurnAwayEffect = 22;

// The sprite table and the library state are separate lock domains. `table` is for work that stays
// inside the table, `both` for work that also touches the scene or the screen. Code that already
// holds the state's lock must not call either one, because that would take the two locks in the
// opposite order and could deadlock.
struct Handles {
  hll::StateHandle state;
  std::shared_ptr<hll::LegacySprites> sprites;

  template <typename Fn>
  decltype(auto) table(Fn&& fn) {
    // The guard lives until the callback's result has been formed, so the callback should return a
    // value. A reference into the table would be used after the lock is gone.
    core::PoisonMutex::Guard g(sprites->mutex);
    return fn(sprites->state);
  }
  // The sprite table's lock, then the library state's.
  template <typename Fn>
  decltype(auto) both(Fn&& fn) {
    core::PoisonMutex::Guard g(sprites->mutex);
    return state->with([&](hll::HllState& hs) { return fn(sprites->state, hs); });
  }
};

VmRect rect_of(const VmSprite& s) { return {s.x, s.y, s.width, s.height}; }

// New and Open both come through here, and a second call changes nothing, so sprites that are
// already open keep their handles. After release_all has cleared the flag, the next call builds a
// fresh pool. The layer counter is not reset, so layers go on rising across a release.
void lazy_init(VmSpriteState& st) {
  if (st.initialised) return;
  st.pool = vm::IdPool<VmSprite>(VmSpriteState::kBase, 32);
  st.initialised = true;
}

// Refreshes the sprite's scene node and adds its rectangle to the changed area.
void bind(VmSpriteState& st, hll::HllState& hs, VmSprite& sp, int32_t handle) {
  if (hs.gfx) gfx::scene::update_node(hs.gfx->scene, sp.node, lh::sprite_key(handle));
  // The area grows even when there is no graphics context. It is emptied again by Draw, DrawEffect
  // and release_all.
  st.changed = lh::union_rect(st.changed, rect_of(sp));
}

void set_current(VmSpriteState& st, hll::HllState& hs, VmSprite& sp, int32_t handle, int32_t pattern, uint32_t t) {
  // Setting the pattern a sprite already shows must not restart its animation, so this returns
  // before the start time is touched.
  if (pattern == sp.current) return;
  sp.current = pattern;
  // The new pattern plays from its first duration, because step_animations measures elapsed time
  // from this start.
  if (sp.animation) sp.animation->start = t;
  bind(st, hs, sp, handle);
}

void set_show(VmSpriteState& st, hll::HllState& hs, VmSprite& sp, int32_t handle, bool show) {
  if (hs.gfx) {
    gfx::scene::set_visible(hs.gfx->scene, sp.node, lh::sprite_key(handle), show);
    gfx::scene::update_node(hs.gfx->scene, sp.node, lh::sprite_key(handle));
  }
  // Hiding changes the picture as much as showing does, so the rectangle is added for either
  // value, and also when the visibility stays the same.
  st.changed = lh::union_rect(st.changed, rect_of(sp));
}

// Both locks are held for the whole walk, so no other call can see a sprite whose node has already
// left the scene.
void release_all(Handles& h) {
  h.both([](VmSpriteState& st, hll::HllState& hs) {
    for (std::size_t i = 0; i < st.pool.size(); ++i) {
      const int32_t handle = st.pool.base() + static_cast<int32_t>(i);
      VmSprite* sp = st.pool.get(handle);
      if (!sp) continue;
      // The node is stored inside the sprite, so it has to leave the scene before the slot is
      // freed.
      if (hs.gfx) gfx::scene::remove_node(hs.gfx->scene, sp->node);
      st.pool.free(handle);
    }
    st.initialised = false;
    st.changed = {};
  });
}

// The array of a slot when it holds a flat int array; none when the slot
// holds no array; the error for a page of another kind.
VmResult<std::optional<std::vector<int32_t>>> array_or_none(vm::HllContext& ctx, int32_t slot) {
  const vm::Page* p = ctx.vm.heap.live_page(slot);
  if (!p) return std::nullopt;
  TRY(expect_flat_int_array(*p));
  // The values are copied out, so callers can go on to lock and change sprites without holding on
  // to the heap page.
  return p->values;
}

// The animation step of Draw for every open sprite with an animation.
void step_animations(VmSpriteState& st, hll::HllState& hs, uint32_t t) {
  for (std::size_t i = 0; i < st.pool.size(); ++i) {
    const int32_t handle = st.pool.base() + static_cast<int32_t>(i);
    VmSprite* sp = st.pool.get(handle);
    if (!sp || !sp->animation) continue;
    hll::VmSpriteAnimation& a = *sp->animation;
    // A pattern outside first to last, a total below 1 or an empty duration list gives nothing to
    // step. The frame falls back to 0 without a bind, and the total check also keeps the modulo
    // below from dividing by zero.
    if (sp->current < a.first || sp->current > a.last || a.total < 1 || a.durations.empty()) {
      a.frame = 0;
      continue;
    }
    uint32_t k = 0;
    const std::size_t n = a.durations.size();
    if (n > 1) {
      // The elapsed time is folded into one cycle, then walked through the durations. With
      // durations 100, 50, 100 (total 250), start 1000 and t 1420, e is 420 % 250 = 170. Taking
      // off 100 leaves 70 at k = 1, taking off 50 leaves 20 at k = 2, and the walk stops at frame
      // 2.
      uint64_t e = (uint64_t{t} - uint64_t{a.start}) % static_cast<uint64_t>(static_cast<uint32_t>(a.total));
      // The bound on k keeps the result a valid index, so the last frame takes whatever time is
      // left. A negative duration converts to a huge unsigned value and ends the walk at that
      // frame.
      while (k + 1 < n && e >= static_cast<uint64_t>(static_cast<int64_t>(a.durations[k]))) {
        e -= static_cast<uint64_t>(static_cast<int64_t>(a.durations[k]));
        ++k;
      }
    }
    // Binding only on a real frame change keeps an idle animation from adding its rectangle to the
    // changed area on each Draw.
    if (k != a.frame) {
      a.frame = k;
      bind(st, hs, *sp, handle);
    }
  }
}

}  // namespace

// The caller must hold both locks, since the table and the library state are read together. This
// composes into the context's screen texture but does not present it, and it leaves the changed
// area for the caller to clear.
void draw_sprites(hll::HllState& hs, const VmSpriteState& st) {
  if (!hs.gfx) return;
  gfx::GfxContext& ctx = *hs.gfx;
  render::refresh_character_sprites(hs);
  gfx::scene::update_sprite_plugins(ctx.sprites, ctx.scene);
  render::clear_to_background(ctx);
  // Entries are painted in list order, so a later one covers an earlier one where they overlap.
  for (std::size_t j = 0; j < ctx.scene.entries.size(); ++j) {
    const gfx::SceneEntry& entry = ctx.scene.entries[j];
    // A legacy sprite is looked up in the table by the number in its key, and a table sprite in
    // the graphics context's own sprite list. Entries of other kinds are passed over here.
    if (render::owner_space(entry.key) == render::kLegacySpriteSpace) {
      lh::draw_sprite(st, entry.key.number, ctx.screen, hs.surfaces);
    } else if (entry.key.variant == gfx::SceneKey::Variant::TableSprite) {
      if (gfx::Sprite* s = gfx::scene::get_sprite(ctx.sprites, static_cast<uint32_t>(entry.key.number)))
        gfx::scene::draw_sprite(*s, ctx.screen, true);
    }
  }
  // The flag is cleared after the refreshes and the drawing, so a mark they leave behind does not
  // cause a second composition of the same picture.
  ctx.scene.dirty = false;
  ++ctx.frame_count;
  lh::capture_screen(hs);
  // The main surface is this composition now, no longer a picture of its own.
  hs.surfaces.main_shown = false;
}

namespace {

void copy_whole(gfx::Texture& dst, const gfx::Texture& src) {
  gfx::draw::copy(dst, 0, 0, src, 0, 0, src.width, src.height);
}

// Both kinds of effect work the same way: keep the old picture, compose the new one once, then
// show steps paced by the clock until the duration is over. The turn-away effect draws its steps
// itself, while other numbers go to the transition code. Locks are taken per step, so other calls
// can run between steps.
VmResult<vm::HllRet> draw_effect(Handles& h, vm::HllContext& ctx, int32_t effect, int32_t duration) {
  // The start is read before composing, so the time spent composing counts as part of the
  // duration. A slow composition makes the effect begin further along instead of running longer.
  const uint32_t t0 = clock_now(ctx);
  auto elapsed = [&] {
    const uint32_t now = clock_now(ctx);
    // A clock that has not moved on, or reads earlier than the start, gives 0 instead of a huge
    // wrapped difference.
    return now > t0 ? now - t0 : 0u;
  };
  // A negative duration becomes 0, which skips the loops and goes straight to the final picture.
  const auto dur = static_cast<uint32_t>(std::max(duration, 0));
  if (effect == kTurnAwayEffect) {
    const VmRect area = h.table([](VmSpriteState& st) { return st.changed; });
    // With no changed area there is nothing to turn away, and the call ends before anything is
    // composed.
    if (area.w <= 0 || area.h <= 0) return ret::Void{};
    std::optional<gfx::Texture> old, fresh;
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      if (!hs.gfx) return;
      lh::present_main_surface(hs);
      old = gfx::texture::new_filled(area.w, area.h, 0);
      // The old pixels must be saved before draw_sprites paints the new scene over the same screen
      // texture.
      gfx::draw::copy(*old, 0, 0, hs.gfx->screen, area.x, area.y, area.w, area.h);
      draw_sprites(hs, st);
      // A clone is needed because each step draws over the screen and has to start again from the
      // untouched new picture.
      fresh = gfx::texture::clone(hs.gfx->screen);
    });
    // The picture is missing only when there was no graphics context, so the code below can use
    // hs.gfx without testing it.
    if (!fresh) return ret::Void{};
    uint32_t f = elapsed();
    while (f < dur) {
      h.state->with([&](hll::HllState& hs) {
        gfx::GfxContext& g = *hs.gfx;
        // Restoring the whole new picture first wipes out the previous step's turned image, which
        // would otherwise leave a trail.
        copy_whole(g.screen, *fresh);
        gfx::Texture turned = gfx::texture::new_filled(g.screen.width, g.screen.height, 0);
        // Progress sets both the angle and the size. At f = 100 of dur = 400, p is 0.25, so the
        // old picture is turned by -90 and drawn at 0.75 of its size, centred on the middle of the
        // changed area. An area at x = 100 with width 200 has its centre at x = 200.
        const float p = static_cast<float>(f) / static_cast<float>(dur);
        gfx::draw::copy_rot_zoom2_bilinear(turned, *old, static_cast<float>(area.x) + static_cast<float>(area.w) * 0.5f,
                                           static_cast<float>(area.y) + static_cast<float>(area.h) * 0.5f,
                                           static_cast<float>(old->width) * 0.5f,
                                           static_cast<float>(old->height) * 0.5f, -360.0f * p, 1.0f - p);
        gfx::draw::blend_amap(g.screen, turned, {0, 0, 0, 0, turned.width, turned.height});
        gfx::present(g);
      });
      // The wait happens after the state's lock is released. The value returned is the elapsed
      // time for the next step, and reaching the duration ends the loop.
      const uint32_t g = end_effect_step(ctx, t0, f);
      if (dur < 1 || g >= dur) break;
      f = g;
    }
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      // The last step leaves a remnant of the old picture on the screen, so the new one is put
      // back before it is captured and presented.
      copy_whole(hs.gfx->screen, *fresh);
      lh::capture_screen(hs);
      gfx::present(*hs.gfx);
      st.changed = {};
    });
    return ret::Void{};
  }
  bool started = false;
  h.both([&](VmSpriteState& st, hll::HllState& hs) {
    if (!hs.gfx) return;
    lh::present_main_surface(hs);
    // The transition is given the screen before draw_sprites replaces its contents, so it starts
    // from the old picture. Effect numbers below 1 are refused first, so a negative one is not
    // turned into a large unsigned number.
    started =
        effect >= 1 && gfx::effect::begin_transition(hs.gfx->transition, static_cast<uint32_t>(effect), hs.gfx->screen);
    draw_sprites(hs, st);
    st.changed = {};
  });
  // The scene has been composed and the changed area cleared by now, even when no transition
  // started.
  if (!started) return ret::Void{};
  auto step = [&](float progress) {
    h.state->with([&](hll::HllState& hs) {
      gfx::GfxContext& g = *hs.gfx;
      if (g.pool) gfx::effect::update_transition(g.transition, g.screen, progress, *g.pool);
      // Full progress ends the transition, and the finished screen is captured after that and
      // before it is presented.
      if (progress >= 1.0f) {
        gfx::effect::end_transition(g.transition);
        lh::capture_screen(hs);
      }
      gfx::present(g);
    });
  };
  uint32_t f = elapsed();
  while (f < dur) {
    step(static_cast<float>(f) / static_cast<float>(dur));
    const uint32_t g = end_effect_step(ctx, t0, f);
    if (dur < 1 || g >= dur) break;
    f = g;
  }
  // This runs even when the loop did not, as with a duration of 0, because a started transition is
  // ended only by a step at full progress.
  step(1.0f);
  return ret::Void{};
}

using Fn = std::function<VmResult<vm::HllRet>(Handles&, vm::HllContext&, std::span<HllValue>)>;

}  // namespace

vm::HllLibrary build_vm_sprite_library(const hll::StateHandle& state) {
  // The table pointer is fetched once, under the state's lock. Later calls can then lock the table
  // first without asking the state for it. The functions share this one Handles, which keeps the
  // table alive as long as any of them exists.
  auto h = std::make_shared<Handles>(Handles{state, state->with([](hll::HllState& hs) { return hs.legacy_sprites; })});
  Bodies b;
  auto add = [&](const char* name, Fn fn) {
    b[name] = vm::make_hll_function(
        [h, fn = std::move(fn)](vm::HllContext& ctx, std::span<HllValue> args) { return fn(*h, ctx, args); });
  };
  // A getter: a field of an open sprite, 0 for any other handle.
  auto getter = [&](const char* name, int32_t (*field)(const VmSprite&)) {
    add(name, [field](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
      const int32_t handle = TRY(arg::int_at(a, 0));
      return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
        // The sprite is looked up and read under one lock, so it cannot be closed in between. A
        // result of 0 may also be the field's real value.
        const VmSprite* sp = st.pool.get(handle);
        return ret::Int{sp ? field(*sp) : 0};
      });
    });
  };

  add("_ModuleFini", [](Handles& h, vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    release_all(h);
    return ret::Void{};
  });
  add("New", [](Handles& h, vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    h.table([](VmSpriteState& st) { lazy_init(st); });
    return ret::Void{};
  });
  add("Release", [](Handles& h, vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    release_all(h);
    return ret::Int{1};
  });
  // This returns how many slots are occupied, not a list of handles.
  add("EnumHandle", [](Handles& h, vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    return h.table([](VmSpriteState& st) -> VmResult<vm::HllRet> {
      int32_t n = 0;
      for (std::size_t i = 0; i < st.pool.size(); ++i)
        n += st.pool.get(st.pool.base() + static_cast<int32_t>(i)) ? 1 : 0;
      return ret::Int{n};
    });
  });
  add("Open", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t surface = TRY(arg::int_at(a, 0));
    const int32_t type = TRY(arg::int_at(a, 1));
    const int32_t w = TRY(arg::int_at(a, 2));
    const int32_t hgt = TRY(arg::int_at(a, 3));
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      lazy_init(st);
      // Finding the free handle and filling it happen under one lock, so two calls cannot be given
      // the same slot. A result of 0 means that no slot was free.
      const std::optional<int32_t> handle = st.pool.next_free();
      if (!handle) return ret::Int{0};
      VmSprite sp;
      // Each new sprite gets a layer one above the last one handed out: a counter at 7 gives layer
      // 8. SetLayer can change it later.
      sp.node.z = ++st.layer_counter;
      sp.node.shown = true;
      // A new sprite starts hidden, and GetShow reports 0 until SetShow or one of its array forms
      // shows it.
      sp.node.hidden = true;
      sp.width = w, sp.height = hgt, sp.surface = surface, sp.type = type;
      (void)st.pool.set(*handle, std::move(sp));
      return ret::Int{*handle};
    });
  });
  add("Reopen", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t surface = TRY(arg::int_at(a, 1));
    const int32_t type = TRY(arg::int_at(a, 2));
    const int32_t w = TRY(arg::int_at(a, 3));
    const int32_t hgt = TRY(arg::int_at(a, 4));
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      // Only these four fields change. Position, layer, pattern, animation and children stay, and
      // the changed area is not extended; SetRenewal does that.
      sp->surface = surface, sp->type = type, sp->width = w, sp->height = hgt;
      return ret::Int{handle};
    });
  });
  add("Close", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    // Only the sprite's scene node outlives its slot: the scene drops it
    // under the library state's lock, taken after the table's.
    std::optional<gfx::SceneNode> node = h.table([&](VmSpriteState& st) -> std::optional<gfx::SceneNode> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return std::nullopt;
      // The node is copied out before the slot is freed, because the sprite that holds it is gone
      // afterwards.
      const gfx::SceneNode out = sp->node;
      st.pool.free(handle);
      return out;
    });
    if (node)
      h.state->with([&](hll::HllState& hs) {
        if (hs.gfx) gfx::scene::remove_node(hs.gfx->scene, *node);
      });
    return ret::Void{};
  });
  add("SetLayer", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t layer = TRY(arg::int_at(a, 1));
    return h.both([&](VmSpriteState& st, hll::HllState& hs) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      // With a scene, the layer goes through set_z so that the scene learns of the change. Without
      // one, the field is written directly so that GetLayer still answers correctly.
      if (hs.gfx)
        gfx::scene::set_z(hs.gfx->scene, sp->node, lh::sprite_key(handle), layer);
      else
        sp->node.z = layer;
      return ret::Int{1};
    });
  });
  add("SetPos", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t x = TRY(arg::int_at(a, 1));
    const int32_t y = TRY(arg::int_at(a, 2));
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return;
      // The area must cover the old place as well as the new one, hence a bind on each side of the
      // move. A 50 by 50 sprite going from x = 0 to x = 100 marks x from 0 up to 150.
      bind(st, hs, *sp, handle);
      sp->x = x, sp->y = y;
      bind(st, hs, *sp, handle);
    });
    return ret::Void{};
  });
  add("SetCurrent", [](Handles& h, vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t pattern = TRY(arg::int_at(a, 1));
    const uint32_t t = clock_now(ctx);
    return h.both([&](VmSpriteState& st, hll::HllState& hs) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      set_current(st, hs, *sp, handle, pattern, t);
      return ret::Int{1};
    });
  });
  // The array forms: one value for every handle (1) or one per handle (2).
  auto array_form = [&](const char* name, bool current, bool paired) {
    add(name, [current, paired](Handles& h, vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
      const int32_t slot = TRY(arg::heap_slot_at(a, 0));
      std::vector<int32_t> values;
      std::optional<std::vector<int32_t>> handles;
      if (paired) {
        const int32_t values_slot = TRY(arg::heap_slot_at(a, 1));
        const vm::Page* p1 = ctx.vm.heap.live_page(slot);
        const vm::Page* p2 = ctx.vm.heap.live_page(values_slot);
        // A slot without an array gives 0, while a page of another kind is an error. Arrays of
        // different lengths also give 0, before any sprite is touched.
        if (!p1 || !p2) return ret::Int{0};
        TRY(expect_flat_int_array(*p1));
        TRY(expect_flat_int_array(*p2));
        if (p1->values.size() != p2->values.size()) return ret::Int{0};
        handles = p1->values;
        values = p2->values;
      } else {
        const int32_t v = TRY(arg::int_at(a, 1));
        handles = TRY(array_or_none(ctx, slot));
        if (!handles) return ret::Int{0};
        // The single value is repeated for each handle so that one loop serves both forms: three
        // handles and the value 2 give 2, 2, 2.
        values.assign(handles->size(), v);
      }
      // One time is used for the whole batch, so animations restarted together stay in step.
      const uint32_t t = current ? clock_now(ctx) : 0;
      h.both([&](VmSpriteState& st, hll::HllState& hs) {
        for (std::size_t i = 0; i < handles->size(); ++i) {
          const int32_t handle = (*handles)[i];
          VmSprite* sp = st.pool.get(handle);
          // Handles that are not open are skipped and the call still returns 1. A handle listed
          // twice is handled twice, and its last value stands.
          if (!sp) continue;
          if (current)
            set_current(st, hs, *sp, handle, values[i], t);
          else
            set_show(st, hs, *sp, handle, values[i] != 0);
        }
      });
      return ret::Int{1};
    });
  };
  array_form("SetCurrentArray1", true, false);
  array_form("SetCurrentArray2", true, true);
  add("SetShow", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t show = TRY(arg::int_at(a, 1));
    return h.both([&](VmSpriteState& st, hll::HllState& hs) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      set_show(st, hs, *sp, handle, show != 0);
      return ret::Int{1};
    });
  });
  array_form("SetShowArray1", false, false);
  array_form("SetShowArray2", false, true);
  add("SetRenewal", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      if (VmSprite* sp = st.pool.get(handle)) bind(st, hs, *sp, handle);
    });
    return ret::Void{};
  });
  add("SetFind", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t find = TRY(arg::int_at(a, 1));
    h.table([&](VmSpriteState& st) {
      // FindPos gives the value its meaning: 0 is never hit, 1 is hit only while the sprite is not
      // hidden, and any other value is hit even when hidden.
      if (VmSprite* sp = st.pool.get(handle)) sp->find = find;
    });
    return ret::Void{};
  });
  add("SetID", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t id = TRY(arg::int_at(a, 1));
    h.table([&](VmSpriteState& st) {
      if (VmSprite* sp = st.pool.get(handle)) sp->id = id;
    });
    return ret::Void{};
  });
  add("SetAnime", [](Handles& h, vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t first = TRY(arg::int_at(a, 1));
    const int32_t last = TRY(arg::int_at(a, 2));
    const int32_t slot = TRY(arg::heap_slot_at(a, 3));
    // Unlike the array forms, a slot without a page is passed on as an error here, not answered
    // with 0.
    const vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
    TRY(expect_flat_int_array(*p));
    hll::VmSpriteAnimation anim{p->values, 0, 0, first, last, 0};
    // The sum is unsigned so that overflow wraps in a defined way. If the wrapped total ends up
    // below 1, step_animations holds the sprite at frame 0.
    uint32_t total = 0;
    for (const int32_t d : anim.durations) total += static_cast<uint32_t>(d);
    anim.total = static_cast<int32_t>(total);
    anim.start = clock_now(ctx);
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      sp->animation = std::move(anim);
      return ret::Int{1};
    });
  });
  add("ResetAnime", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    h.table([&](VmSpriteState& st) {
      if (VmSprite* sp = st.pool.get(handle)) sp->animation.reset();
    });
    return ret::Void{};
  });
  add("SetChildSurface", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t index = TRY(arg::int_at(a, 1));
    const int32_t surface = TRY(arg::int_at(a, 2));
    const int32_t type = TRY(arg::int_at(a, 3));
    const int32_t dx = TRY(arg::int_at(a, 4));
    const int32_t dy = TRY(arg::int_at(a, 5));
    if (index < 0) return ret::Int{0};
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      // An index past the pool's cap is a runaway value: refused, nothing grown.
      if (!sp->children.set(index, hll::VmSpriteChild{dx, dy, surface, type})) return ret::Int{0};
      return ret::Int{1};
    });
  });
  add("ResetChildSurface", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t handle = TRY(arg::int_at(a, 0));
    const int32_t index = TRY(arg::int_at(a, 1));
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      VmSprite* sp = st.pool.get(handle);
      if (!sp) return ret::Int{0};
      // A negative index is ignored, and the call still returns 1 because the sprite is open.
      if (index >= 0) sp->children.free(index);
      return ret::Int{1};
    });
  });
  add("Draw", [](Handles& h, vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t present = TRY(arg::int_at(a, 0));
    ctx.host.peek();
    const uint32_t t = clock_now(ctx);
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      // Animations step before the dirty test, so a frame that changes now is part of this
      // composition.
      step_animations(st, hs, t);
      if (!hs.gfx || !hs.gfx->scene.dirty) return;
      draw_sprites(hs, st);
      // With 0 the scene is composed into the screen texture but not shown by this call.
      if (present != 0) gfx::present(*hs.gfx);
      st.changed = {};
    });
    return ret::Void{};
  });
  add("DrawEffect", [](Handles& h, vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t effect = TRY(arg::int_at(a, 0));
    const int32_t duration = TRY(arg::int_at(a, 1));
    return draw_effect(h, ctx, effect, duration);
  });
  add("AddRect", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t x = TRY(arg::int_at(a, 0));
    const int32_t y = TRY(arg::int_at(a, 1));
    const int32_t w = TRY(arg::int_at(a, 2));
    const int32_t hgt = TRY(arg::int_at(a, 3));
    h.both([&](VmSpriteState& st, hll::HllState& hs) {
      st.changed = lh::union_rect(st.changed, {x, y, w, hgt});
      // No sprite node is refreshed here, so the scene is marked directly; a clean scene would
      // make Draw return before composing.
      if (hs.gfx) hs.gfx->scene.dirty = true;
    });
    return ret::Int{1};
  });
  add("FindPos", [](Handles& h, vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t x = TRY(arg::int_at(a, 0));
    const int32_t y = TRY(arg::int_at(a, 1));
    return h.table([&](VmSpriteState& st) -> VmResult<vm::HllRet> {
      int32_t best = 0;
      int32_t best_z = 0;
      for (std::size_t i = 0; i < st.pool.size(); ++i) {
        const int32_t handle = st.pool.base() + static_cast<int32_t>(i);
        const VmSprite* sp = st.pool.get(handle);
        if (!sp || sp->find == 0 || (sp->find == 1 && sp->node.hidden) || sp->width <= 0 || sp->height <= 0) continue;
        // The right and bottom edges are outside: x = 10 with width 20 is hit from 10 to 29. The
        // sums are 64-bit so that a sprite near the integer limit does not overflow.
        if (int64_t{x} < sp->x || int64_t{x} >= int64_t{sp->x} + sp->width || int64_t{y} < sp->y ||
            int64_t{y} >= int64_t{sp->y} + sp->height)
          continue;
        // The highest layer wins, and on equal layers the later slot does. Testing best for 0 lets
        // the first hit count even when its layer is negative.
        if (best == 0 || sp->node.z >= best_z) best = handle, best_z = sp->node.z;
      }
      return ret::Int{best};
    });
  });
  getter("GetSurface", [](const VmSprite& s) { return s.surface; });
  getter("GetType", [](const VmSprite& s) { return s.type; });
  getter("GetWidth", [](const VmSprite& s) { return s.width; });
  getter("GetHeight", [](const VmSprite& s) { return s.height; });
  getter("GetLayer", [](const VmSprite& s) { return s.node.z; });
  getter("GetX", [](const VmSprite& s) { return s.x; });
  getter("GetY", [](const VmSprite& s) { return s.y; });
  getter("GetCurrent", [](const VmSprite& s) { return s.current; });
  getter("GetShow", [](const VmSprite& s) { return s.node.hidden ? 0 : 1; });
  getter("GetFind", [](const VmSprite& s) { return s.find; });
  getter("GetID", [](const VmSprite& s) { return s.id; });
  return make_record("vmSprite", sprite_members(), b);
}

}  // namespace libs::legacy
