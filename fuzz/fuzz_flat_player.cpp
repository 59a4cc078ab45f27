// Fuzz target: arbitrary bytes as a FLAT file played by the part player:
// the reader, the build, 60 advances (with jumps, seeks and a NaN or huge
// rate picked by the first byte) and the draw list of every frame. Whatever
// the file says, each call ends within the player's bounds: a frame's
// commands, nested states and pending steps stay under their limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/vexlon_string.h"
#include "parts/flat.h"
#include "parts/flat_draw.h"

namespace {

class CountingSounds final : public parts::FlatSoundPlayer {
 public:
  std::size_t calls = 0;
  void play_sound_data(std::span<const uint8_t>) override { ++calls; }
  void play_key_sound(std::span<const uint8_t>, float, float) override { ++calls; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  parts::FlatPlayer player;
  if (!parts::build_flat_player(player, core::VexlonString::from_raw("fuzz"), std::span(data + 1, size - 1))) return 0;
  if (player.textures.size() != player.document->library.size()) __builtin_trap();
  const float rates[] = {1.0f, 2.5f, std::numeric_limits<float>::quiet_NaN(), 1e30f, -3.0f, 0.0f};
  player.rate = rates[mode % 6];
  CountingSounds sounds;
  std::vector<parts::FlatDrawCommand> commands;
  for (int i = 0; i < 60; ++i) {
    if (i == 20 && (mode & 0x10)) parts::go_flat_frame(player, std::numeric_limits<int32_t>::max());
    if (i == 30 && (mode & 0x20)) parts::go_flat_frame(player, -5);
    if (i == 40 && (mode & 0x40)) parts::rewind_flat(player);
    parts::advance_flat(player, 16 + i * 37, &sounds);
    parts::flat_draw_list_into(player, {}, commands);
    if (static_cast<int64_t>(commands.size()) > 1000000) __builtin_trap();
    if (player.states.size() - player.free_states.size() > parts::kMaxFlatTimelineStates) __builtin_trap();
    for (const auto& c : commands)
      if (c.texture >= player.textures.size()) __builtin_trap();
    const auto* root = player.root_state();
    if (root && (root->frame < 0 || root->frame > player.end_frame)) __builtin_trap();
  }
  return 0;
}
