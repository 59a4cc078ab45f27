// The sprite family's own state and the rules every group of its functions
// keeps: the engine type, get-or-create and deleting all sprites, and the
// shapes the function bodies are made in.
//
// Every sprite lives in the one sprite table of the shared library state's
// graphics context; the family keeps a second state of its own, QlimState,
// behind its own mutex. A function that needs both locks the library state
// first and the family state second, and never waits for the library state
// while it holds the family state. Nothing here knows the groups of functions
// or the records: they build on this header, never the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "core/mt19937.h"
#include "core/try.h"
#include "gfx/sprite.h"
#include "hll/args.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::sprite {

// The engine type the first Init fixes for the run.
enum class EngineType : uint8_t { None = 0, Qlim2 = 1, QlimDx = 2, Zorvath = 3 };

// The per-sprite vertex data of the transform draw plug-in: four vertices
// (top-left, top-right, bottom-left, bottom-right) of x, y, z, w, u, v, under
// a lock of their own so that drawing never waits for the family state.
struct VertexBlock {
  std::mutex mutex;
  std::array<float, 24> values{};
};
// The plug-in's name, by which a sprite counts as transformed.
inline constexpr std::string_view kTransformPluginName = "ZorvathSpriteEngine_Transform";

struct QlimState {
  std::unordered_map<int32_t, std::shared_ptr<VertexBlock>> transform_table;
  core::Mt19937 rng{5489};
  uint32_t sub_order_counter = 0;
  // Whether new sprites get a sub-order (by number under QLIM2, else by
  // creation); without one they all have sub-order 0, and sprites of equal z
  // are drawn in the order they entered the scene.
  bool sub_order_new_sprites = true;
  int32_t view_mode = 0;
  uint32_t last_sleep_ms = 0;
  EngineType engine_type = EngineType::None;
  bool use_power2_texture = false;
  bool keep_previous_view = true;
  bool fps_show = false;
  bool over_frame_rate_sleep = true;
  bool sleep_by_inactive_window = false;
  bool read_message_skipping = false;
  bool frame_skip_while_message_skip = true;
  bool invalidate_frame_skip_while_message_skip = false;
  bool cg_is_exist_by_number = false;
  // The screen offset of a GL presentation; kept for the script, since the
  // engine presents on the CPU and never shifts its frames.
  std::array<int32_t, 2> view_offset{0, 0};
  // MainSurface's flag, kept for the script alone.
  int32_t main_surface_overlay_flag = 0;
  // The one style every text sprite is drawn and measured with.
  gfx::font::TextStyle text_sprite_style;
};

struct SharedQlim {
  std::mutex mutex;
  QlimState state;
};
using QlimHandle = std::shared_ptr<SharedQlim>;

// Both states of the family, as every function captures them.
struct Handles {
  hll::StateHandle hll;
  QlimHandle qlim;

  // Runs fn(hll state, family state) with both locked, in the family's order.
  template <typename Fn>
  decltype(auto) both(Fn&& fn) const {
    std::lock_guard a(hll->mutex());
    std::lock_guard<std::mutex> b(qlim->mutex);
    return fn(hll->unlocked(), qlim->state);
  }
};

// Sprite numbers below this name no sprite; -1 is the hidden backdrop.
constexpr int32_t kBackdropSprite = -1;

// The get-or-create rule: none for a number below -1 or without a graphics
// context, nor for a new sprite past the run's budget of native tables
// (hll::state::count_new_sprite), so that every caller checks for none; a
// new sprite gets its sub-order by the engine type (when the family state
// gives sub-orders) and is listed.
gfx::Sprite* acquire_sprite(hll::HllState& hs, QlimState& qs, int32_t number);
// Looks a sprite up without creating it; none below -1.
gfx::Sprite* find_sprite(hll::HllState& hs, int32_t number);
// Removes every sprite numbered 0 or more and its vertex block; -1 stays.
void delete_all_sprites(hll::HllState& hs, QlimState& qs);
// Fixes the engine type on the first call; a different type later fails.
vm::VmResult<int32_t> qlim_init(hll::HllState& hs, QlimState& qs, EngineType type);
// The signed decimal number at the start of a CG name, 0 when there is none.
int32_t parse_cg_number(std::string_view name);
// Byte 5 of the engine options: the game's CG names stand for the numbers they
// start with (TrelloqGUIEngine reads the same byte).
inline constexpr std::size_t kCgNameAsNumberOption = 5;
// Whether ZorvathSpriteEngine's CG functions take a CG name as the number at
// its start: the engine option, or a script that declares CG_IsExist with a
// number. Called with both states locked.
inline bool cg_names_are_numbers(const hll::HllState& hs, const QlimState& qs) {
  return hs.options[kCgNameAsNumberOption] != 0 || qs.cg_is_exist_by_number;
}

// The shapes every function body of the family is made in.
using Args = std::span<vm::HllValue>;
inline vm::HllFunction fn(vm::HllFn f) { return vm::make_hll_function(std::move(f)); }
inline vm::VmResult<vm::HllRet> int_ret(int32_t v) { return vm::HllRet{vm::ret::Int{v}}; }
inline vm::VmResult<vm::HllRet> bool_ret(bool v) { return vm::HllRet{vm::ret::Bool{v}}; }

// A CG argument that may be a number or a name: the number when the cell is of
// a kind the integer accessor reads (Int, LongInt, FuncType, Raw or Bool),
// none for any other kind.
inline std::optional<int32_t> integer_cell(const vm::HllValue& v) {
  auto n = hll::hll_arg::to_int(v);
  return n ? std::optional<int32_t>(*n) : std::nullopt;
}

// Argument-count checks with the framework's texts: "missing HLL argument 0"
// for one, "expected at least {n} HLL arguments" for more.
vm::VmResult<void> need_args(std::span<const vm::HllValue> args, std::size_t n);

// A setter: reads `n` int arguments (sprite number first), gets or creates the
// sprite and applies `op(sprite, scene, values)`; answers 0 without a sprite.
using SetterValues = std::array<int32_t, 8>;
template <typename Op>
vm::HllFunction setter(const Handles& h, std::size_t n, Op op) {
  return fn([h, n, op](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    TRY(need_args(args, n));
    SetterValues v{};
    for (std::size_t i = 0; i < n; ++i) v[i] = TRY(hll::hll_arg::int_at(args, i));
    return int_ret(h.both([&](hll::HllState& hs, QlimState& qs) {
      gfx::Sprite* s = acquire_sprite(hs, qs, v[0]);
      if (!s) return 0;
      op(*s, hs.gfx->scene, v);
      return 1;
    }));
  });
}

// A getter: looks the sprite up under the library-state lock alone; 0 when absent.
template <typename Read>
vm::HllFunction getter(const Handles& h, Read read) {
  return fn([h, read](vm::HllContext&, Args args) -> vm::VmResult<vm::HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
    return int_ret(h.hll->with([&](hll::HllState& hs) {
      const gfx::Sprite* s = find_sprite(hs, n);
      return s ? static_cast<int32_t>(read(*s)) : 0;
    }));
  });
}

}  // namespace libs::sprite
