// The family state's rules: argument counts, get-or-create, deleting all
// sprites, the engine type and the number at the start of a CG name.
#include "libs/sprite/qlim_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "gfx/sprite_ops.h"

namespace libs::sprite {

using vm::VmError;

vm::VmResult<void> need_args(std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  if (n == 1) return std::unexpected(VmError::message("missing HLL argument 0"));
  return std::unexpected(VmError::message(fmt::format("expected at least {} HLL arguments", n)));
}

gfx::Sprite* find_sprite(hll::HllState& hs, int32_t number) {
  if (number < kBackdropSprite || !hs.gfx) return nullptr;
  return gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(number));
}

gfx::Sprite* acquire_sprite(hll::HllState& hs, QlimState& qs, int32_t number) {
  if (number < kBackdropSprite || !hs.gfx) return nullptr;
  const auto key = static_cast<uint32_t>(number);
  const bool existed = gfx::scene::has_sprite(hs.gfx->sprites, key);
  // Past the run's budget the call finds no sprite, as for a number below the
  // backdrop.
  if (!existed && !hll::state::count_new_sprite(hs, number)) return nullptr;
  gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, key);
  // Every sprite the script reaches keeps its text runs in the run's pool,
  // the backdrop that Init made too.
  hll::state::lease_sprite_text_runs(hs, s);
  if (!existed) {
    // Sprites of equal z: in number order under QLIM2, else in creation order.
    // QLIM2 orders the numbers as unsigned, so -1 (the one negative number a
    // sprite can have) comes after every other; the scene's sub-order is
    // signed, and its largest value stands for that place.
    if (qs.sub_order_new_sprites) {
      if (qs.engine_type == EngineType::Qlim2)
        s.node.sub_order = number < 0 ? INT32_MAX : number;
      else
        s.node.sub_order = static_cast<int32_t>(++qs.sub_order_counter);
    }
    gfx::scene::update_node(hs.gfx->scene, s.node, gfx::SceneKey::table_sprite(number));
  }
  return &s;
}

void delete_all_sprites(hll::HllState& hs, QlimState& qs) {
  if (hs.gfx) {
    for (uint32_t n : gfx::scene::sprite_numbers(hs.gfx->sprites)) {
      if (static_cast<int32_t>(n) < 0) continue;
      gfx::scene::remove_sprite(hs.gfx->sprites, hs.gfx->scene, n);
      qs.transform_table.erase(static_cast<int32_t>(n));
    }
  }
  hll::state::count_sprites(hs);
  qs.sub_order_counter = 0;
}

vm::VmResult<int32_t> qlim_init(hll::HllState& hs, QlimState& qs, EngineType type) {
  if (qs.engine_type != EngineType::None) {
    if (qs.engine_type == type) return 1;
    return std::unexpected(VmError::message(fmt::format("qlim_init() called with different engine type: {} != {}",
                                                        static_cast<int>(qs.engine_type), static_cast<int>(type))));
  }
  hs.zorvath_mode = type == EngineType::Zorvath;
  qs.engine_type = type;
  if (hs.gfx) {
    gfx::Sprite& back = gfx::scene::get_or_create_sprite(hs.gfx->sprites, static_cast<uint32_t>(kBackdropSprite));
    gfx::scene::create_sprite(back, hs.gfx->scene, hs.gfx->width, hs.gfx->height, 0, 0, 0, 255);
    gfx::scene::set_sprite_show(back, hs.gfx->scene, false);
  }
  return 1;
}

int32_t parse_cg_number(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() &&
         (std::isdigit(static_cast<unsigned char>(name[end])) || name[end] == '+' || name[end] == '-'))
    ++end;
  std::string_view run = name.substr(0, end);
  // One sign at most, and only in front.
  const auto signs = std::count_if(run.begin(), run.end(), [](char c) { return c == '+' || c == '-'; });
  if (signs > 1 || (signs == 1 && run.front() != '+' && run.front() != '-')) return 0;
  if (!run.empty() && run.front() == '+') run.remove_prefix(1);
  if (run.empty()) return 0;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc() || ptr != run.data() + run.size()) return 0;
  return value;
}

}  // namespace libs::sprite
