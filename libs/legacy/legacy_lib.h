// The legacy family of native script libraries: the 24 vm* libraries of the
// older engine generation, built in one fixed order.
//
// Each record is a member table (name and kind, in registration order) joined
// with the bodies its library's file offers; a member whose body is not
// written yet stays a known name without one, so every script that declares
// it links. The array library works on the script heap alone and takes no
// lock. Libraries with a state of their own keep it behind its own mutex; a
// function that needs that state and the shared library state takes its own
// lock first and the shared state's second, and releases both before it
// sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "hll/state.h"
#include "vm/id_pool.h"
#include "vm/native_call.h"
#include "vm/page.h"

namespace libs::legacy {

// How the builder registers one name.
enum class Kind : uint8_t {
  Body,      // the body its library's file gives (a known name until it does)
  Known,     // a known name without a body
  NoOp,      // does nothing, returns nothing
  Warn,      // logs the unimplemented-function warning, returns nothing
  WarnInt0,  // logs the warning, returns Int 0
};

struct Member {
  std::string_view name;
  Kind kind = Kind::Body;
};

using Bodies = hll::registry::Bodies;

// A record named `name` with its members registered in order by kind; Body
// members take their function from `bodies`.
vm::HllLibrary make_record(std::string_view name, std::span<const Member> members, const Bodies& bodies);

// The family builder the engine hands to the registry: the 24 records in order.
std::vector<vm::HllLibrary> build_legacy_vm_libraries(const hll::StateHandle& state);

// vmSprite over the library state's legacy sprite table.
vm::HllLibrary build_vm_sprite_library(const hll::StateHandle& state);
// vmSprite's member table, in registration order.
std::span<const Member> sprite_members();
// Composes the screen from the scene as vmSprite.Draw does (the field
// characters' images refreshed and the sprites' plug-ins polled first, as a
// frame does; the background, then table sprites and legacy sprites in z
// order), counts the frame and
// gives the main surface the result. The caller holds the sprite table's
// lock and the library state's.
void draw_sprites(hll::HllState& hs, const hll::VmSpriteState& sprites);

// vmArray: the integer-array library (arithmetic, tests, grids).
vm::HllLibrary build_vm_array_library();

// vmSurface's bodies and hook, over the shared state.
void add_surface_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmCG's bodies, over the shared state.
void add_cg_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmGraph's bodies, over the shared state.
void add_graph_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmDrawNumber's and vmDrawGauge's bodies and hooks, each with a fresh own state.
void add_number_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_gauge_bodies(Bodies& bodies, const hll::StateHandle& state);
// The characters vmDrawNumber draws for a value.
std::string number_text(int32_t value, int32_t format, int32_t digits);

// vmDrawMsg's bodies and hook, with a fresh own state.
void add_draw_msg_bodies(Bodies& bodies, const hll::StateHandle& state);
// The numbers of a message tag after its prefix: exactly `count` pieces split
// at commas, each an optionally signed 32-bit decimal between white space.
std::optional<std::vector<int32_t>> parse_tag_numbers(std::string_view rest, std::size_t count);

// vmFile's bodies and hooks, with a fresh pool of open files whose buffers
// count in the run's budget of native tables.
void add_file_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmData's bodies, with a fresh pool of loaded data assets.
void add_data_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmMusic's bodies, with a fresh table of prepared numbers; vmSound's, with a
// fresh ring counter. Both play on the shared state's audio channels.
void add_music_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_sound_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmAnime's bodies and hook, with a fresh pool of animations.
void add_anime_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmChrLoader's bodies, over the shared state's character-file cache.
void add_chr_loader_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmMapLoader's bodies, over the shared state's slot for older map files.
void add_map_loader_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmFendryGaiden's bodies; PutFullMap over the shared state's surfaces.
void add_fendry_gaiden_bodies(Bodies& bodies, const hll::StateHandle& state);
// The field PutFullMap draws: the background at (0, 0), then each cell's
// tiles from the sheet, by the four per-cell arrays in argument order.
void draw_full_map(gfx::Texture& dst, const gfx::Texture& background, const gfx::Texture& tiles,
                   const std::array<std::vector<int32_t>, 4>& cells);

// vmCursor's bodies over the shared state's input; vmDialog's through the host.
void add_cursor_bodies(Bodies& bodies, const hll::StateHandle& state);
void add_dialog_bodies(Bodies& bodies);

// vmKey's bodies and hook, with a fresh pool of key maps, over the shared state's input.
void add_key_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmMsgLog's bodies and hook, with a fresh handle table.
void add_msg_log_bodies(Bodies& bodies);

// vmTimer's bodies and hook, over the shared state's timer table.
void add_timer_bodies(Bodies& bodies, const hll::StateHandle& state);

// vmString's and vmSystem's bodies; neither keeps state.
void add_string_bodies(Bodies& bodies);
void add_system_bodies(Bodies& bodies);
// The leading decimal number of a text as vmString.StringToInt reads it.
int32_t string_to_int(std::span<const uint8_t> text);

// The grid functions of vmArray (rings, distance maps, block copies, transposes).
void add_grid_bodies(Bodies& bodies);

// A library's own handle table behind its own lock, made ready (empty, its
// handles counted from the family's base) on first use.
template <typename Entry>
struct HandlePool {
  std::mutex mutex;
  vm::IdPool<Entry> table{vm::IdPool<Entry>::kLegacyBase};
  bool ready = false;

  void make_ready() {
    if (ready) return;
    table = vm::IdPool<Entry>(vm::IdPool<Entry>::kLegacyBase);
    ready = true;
  }
  // The handles in use.
  int32_t live_count() const {
    int32_t n = 0;
    for (std::size_t i = 0; i < table.size(); ++i) n += table.get(table.base() + static_cast<int32_t>(i)) ? 1 : 0;
    return n;
  }
  // Frees every handle; the next use makes the pool ready again.
  void free_all() {
    for (std::size_t i = 0; i < table.size(); ++i) table.free(table.base() + static_cast<int32_t>(i));
    ready = false;
  }
};

// Init, EnumHandle and Close of a library whose handles are its pool's alone,
// each under the pool's lock: Init makes the pool ready, EnumHandle counts the
// handles in use and Close frees the one its argument names.
template <typename Pool>
void add_handle_pool_bodies(Bodies& b, const std::shared_ptr<Pool>& pool) {
  b["Init"] = vm::make_hll_function([pool](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    pool->make_ready();
    return vm::ret::Void{};
  });
  b["EnumHandle"] = vm::make_hll_function([pool](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    std::lock_guard lock(pool->mutex);
    return vm::ret::Int{pool->live_count()};
  });
  b["Close"] = vm::make_hll_function([pool](vm::HllContext&, std::span<vm::HllValue> a) -> vm::VmResult<vm::HllRet> {
    const int32_t h = TRY(hll::hll_arg::int_at(a, 0));
    std::lock_guard lock(pool->mutex);
    pool->table.free(h);
    return vm::ret::Void{};
  });
}

namespace array_detail {
// The flat int array in a slot; null when the slot holds no page.
vm::VmResult<vm::Page*> flat_or_none(vm::HllContext& ctx, int32_t slot);
// The same, with "invalid page index: N" when the slot holds no page.
vm::VmResult<vm::Page*> flat_required(vm::HllContext& ctx, int32_t slot);
}  // namespace array_detail

// The engine clock for the timed effects: the host's milliseconds, negative
// readings as 0.
uint32_t clock_now(vm::HllContext& ctx);
// Ends one step of a timed effect that began at `t0` and drew the step at
// `f` ms: sleeps out the rest of the step's 16 ms, or pumps the host once
// when the step took that long already, so a stop, pause or restart is seen
// after every step on any screen. Answers the elapsed time after the step.
uint32_t end_effect_step(vm::HllContext& ctx, uint32_t t0, uint32_t f);

// Success when the page is a one-dimensional array of int, else the error
// "Not a flat integer array".
vm::VmResult<void> expect_flat_int_array(const vm::Page& page);

}  // namespace libs::legacy
