// The machinery the animated sprite libraries (DrawRain, DrawSnow,
// DrawRipple, DrawNumeral) share: a table of instances per library, the
// plug-in object a bound sprite holds, the lookup that finds a sprite's
// instance only while the sprite still holds that library's plug-in, the
// instance clock and the way random numbers are drawn.
//
// An instance record is shared by the library's table and by the plug-in
// object the sprite owns; it lives until both have let go. Its lock is the
// innermost: a library function locks the shared state, then the library's
// table, then one record; the scene calls `draw` with the shared state held
// and the plug-in locks only its record.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/log.h"
#include "core/mt19937.h"
#include "core/numeric.h"
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "hll/state.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace plugin {

// Milliseconds from `origin` to `now`, never below 0.
uint64_t elapsed_ms(std::chrono::nanoseconds origin, std::chrono::nanoseconds now);

// An integer in [0, n) for a positive n: the output's low 31 bits modulo n.
int32_t random_below(core::Mt19937& rng, int32_t n);
// A fraction in [0, 1): the output over 2^32 in double, then rounded to float.
float random_fraction(core::Mt19937& rng);

// How the bound sprite is drawn, copied from it at Init (and again at Start).
struct SpriteLook {
  uint8_t blend_rate = 255;
  uint32_t multiply_color = 0xFFFFFF;
  uint32_t add_color = 0;
  gfx::DrawMethod method = gfx::DrawMethod::Normal;
  bool parts_mode = false;

  static SpriteLook of(const gfx::Sprite& sprite, bool parts_mode);
  // Copies the sprite's settings again; the parts mode stays.
  void refresh(const gfx::Sprite& sprite);
  // Draws `picture` whole at (x, y) with these settings.
  void draw(gfx::Texture& target, const gfx::Texture& picture, int32_t x, int32_t y) const;
};

// One instance behind a lock of its own.
template <typename Instance>
struct Shared {
  std::mutex mutex;
  Instance value;
};

// The plug-in object a bound sprite owns: a shared reference to its instance.
// `Instance` gives `static constexpr const char* kName`, `debug()` and
// `draw(target, image, x, y, w, h)`.
template <typename Instance>
class Plugin final : public gfx::SpriteDrawPlugin {
 public:
  explicit Plugin(std::shared_ptr<Shared<Instance>> inst) : m_inst(std::move(inst)) {}
  std::string debug() const override {
    std::lock_guard lock(m_inst->mutex);
    return std::string(Instance::kName) + "Plugin { " + m_inst->value.debug() + " }";
  }
  std::string name() const override { return Instance::kName; }
  bool flag(uint32_t) override { return false; }
  void draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t w, int32_t h,
            gfx::GlBackend*) override {
    std::lock_guard lock(m_inst->mutex);
    m_inst->value.draw(target, image, x, y, w, h);
  }

 private:
  std::shared_ptr<Shared<Instance>> m_inst;
};

// A library's table of instances by sprite number.
template <typename Instance>
using InstanceTable = std::map<int32_t, std::shared_ptr<Shared<Instance>>>;
template <typename Instance>
using TableHandle = PrivateHandle<InstanceTable<Instance>>;

// With the shared state locked: the instance of sprite n, found only while
// the sprite exists, holds a plug-in of this library and the table has it.
template <typename Instance>
std::shared_ptr<Shared<Instance>> find_instance(hll::HllState& s, const TableHandle<Instance>& table, int32_t n) {
  if (!s.gfx) return nullptr;
  gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
  if (!sprite || !sprite->plugin || sprite->plugin->name() != Instance::kName) return nullptr;
  return table->with([&](InstanceTable<Instance>& t) -> std::shared_ptr<Shared<Instance>> {
    const auto it = t.find(n);
    return it == t.end() ? nullptr : it->second;
  });
}

// Gives sprite n (made when absent) a fresh instance built by `make(sprite,
// parts_mode)`, replacing any plug-in it held and the table's earlier entry.
// A new sprite past the run's budget is not made and nothing is bound: false
// then, true otherwise (a run without a screen binds nothing either). The mode is the parts engine's flag of the moment
// (the parts libraries' Init sets it, the Plimsk sprite engine's clears it), the one the bound sprite's own drawing
// follows; the Zorvath sprite engine's flag plays no part.
template <typename Instance, typename Make>
bool bind_instance(const hll::StateHandle& state, const TableHandle<Instance>& table, int32_t n, Make make) {
  std::shared_ptr<Shared<Instance>> inst = std::make_shared<Shared<Instance>>();
  bool refused = false;
  const bool bound = state->with([&](hll::HllState& s) {
    if (!s.gfx) return false;
    gfx::Sprite* const made = hll::state::make_sprite(s, n);
    refused = made == nullptr;
    if (!made) return false;
    gfx::Sprite& sprite = *made;
    inst->value = make(sprite, s.gfx->parts_mode);
    gfx::scene::set_sprite_plugin(sprite, std::make_unique<Plugin<Instance>>(inst));
    gfx::scene::update_node(s.gfx->scene, sprite.node, gfx::SceneKey::table_sprite(n));
    return true;
  });
  if (bound) table->with([&](InstanceTable<Instance>& t) { t.insert_or_assign(n, std::move(inst)); });
  return !refused;
}

// Unbinds sprite n: its plug-in goes, and its table entry; the sprite stays.
template <typename Instance>
void release_instance(const hll::StateHandle& state, const TableHandle<Instance>& table, int32_t n) {
  state->with([&](hll::HllState& s) {
    if (!find_instance(s, table, n)) return;
    if (gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n)))
      gfx::scene::set_sprite_plugin(*sprite, nullptr);
    table->with([&](InstanceTable<Instance>& t) { t.erase(n); });
  });
}

// Runs `op` on sprite n's instance with the record locked; nothing without one.
template <typename Instance, typename Op>
void with_instance(const hll::StateHandle& state, const TableHandle<Instance>& table, int32_t n, Op op) {
  state->with([&](hll::HllState& s) {
    const auto inst = find_instance(s, table, n);
    if (!inst) return;
    std::lock_guard lock(inst->mutex);
    op(inst->value);
  });
}

// A setter of the animated libraries: sprite, then one value of kind T.
template <typename Instance, typename T, typename Set>
vm::HllFunction instance_setter(const hll::StateHandle& state, TableHandle<Instance> table, Set set) {
  return body([state, table, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 2));
    const int32_t n = TRY(hll::hll_arg::to_int(args[0]));
    T v{};
    if constexpr (std::is_same_v<T, float>)
      v = TRY(hll::hll_arg::to_float(args[1]));
    else
      v = TRY(hll::hll_arg::to_int(args[1]));
    with_instance(state, table, n, [&](Instance& inst) { set(inst, v); });
    return none();
  });
}

// Start: sets `started` and copies the sprite's settings again; the parts
// mode keeps its value from Init.
template <typename Instance>
vm::HllFunction start_function(const hll::StateHandle& state, TableHandle<Instance> table) {
  return body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const int32_t n = TRY(hll::hll_arg::to_int(args[0]));
    state->with([&](hll::HllState& s) {
      const auto inst = find_instance(s, table, n);
      if (!inst) return;
      gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      {
        std::lock_guard lock(inst->mutex);
        inst->value.started = true;
        if (sprite) inst->value.look.refresh(*sprite);
      }
      if (sprite) gfx::scene::update_node(s.gfx->scene, sprite->node, gfx::SceneKey::table_sprite(n));
    });
    return none();
  });
}

// An overlay drawn at instance time `last` (ms) is shown again at `now` for one
// frame at 60 frames a second, while its size still matches.
inline constexpr uint64_t kOverlayReuseMs = 16;
inline bool overlay_still_fresh(const std::optional<uint64_t>& last, uint64_t now,
                                const std::optional<gfx::Texture>& overlay, int32_t width, int32_t height) {
  return last && (now > *last ? now - *last : 0) < kOverlayReuseMs && overlay && overlay->width == width &&
         overlay->height == height;
}

// Init(sprite) of the libraries that draw over the sprite's own look (rain,
// ripples): a fresh instance on the library clock with a generator seeded
// from the sprite number and `seed`; a number below -1 answers 0 with a
// warning.
template <typename Instance>
vm::HllFunction look_init_function(std::string library, const hll::StateHandle& state, TableHandle<Instance> table,
                                   ClockHandle clock, uint32_t seed) {
  return body(
      [library, state, table, clock, seed](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
        TRY(need(args, 1));
        const int32_t n = TRY(hll::hll_arg::to_int(args[0]));
        if (n < -1) {
          core::logging::warn("[HLL:{}] WARNING: {}.Init: invalid surface {}", library, library, n);
          return int_ret(0);
        }
        const bool bound = bind_instance(state, table, n, [&](const gfx::Sprite& sprite, bool parts_mode) {
          Instance inst;
          inst.clock = clock;
          inst.origin = (*clock)();
          inst.rng = core::Mt19937(static_cast<uint32_t>(n) ^ seed);
          inst.look = SpriteLook::of(sprite, parts_mode);
          return inst;
        });
        // A sprite past the run's budget is answered as an invalid surface.
        return int_ret(bound ? 1 : 0);
      });
}

// Release: the same body for every animated library.
template <typename Instance>
vm::HllFunction release_function(const hll::StateHandle& state, TableHandle<Instance> table) {
  return body([state, table](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const int32_t n = TRY(hll::hll_arg::to_int(args[0]));
    release_instance(state, table, n);
    return none();
  });
}

}  // namespace plugin

}  // namespace libs::graph_lib
