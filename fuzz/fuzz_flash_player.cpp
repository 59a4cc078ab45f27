// Fuzz target: arbitrary bytes as an SWF file (or, with the first byte odd,
// the payload of an AFF container) played by the part player: the reader,
// the load, 60 advances with seeks back and forth, and the draw list. Every
// call ends within the player's bounds on instances and executed tags, and
// every command names a bitmap the player holds. The bitmaps count in a run's
// image budget (a small one when the first byte says so): the budget holds
// exactly the bytes of the bitmaps the player holds, never more than its
// limit, and nothing once the player is gone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/image_budget.h"
#include "core/vexlon_string.h"
#include "parts/flash.h"
#include "testing/data_writers.h"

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
  std::vector<uint8_t> file(data + 1, data + size);
  if (mode & 1) file = testing_support::aff_file(file);
  // A few bitmaps of a few pixels fit in the small budget, not many.
  const auto budget = core::ImageBudget::create((mode & 4) ? 4096 : core::kMaxLiveImageBytes);
  {
    parts::FlashPlayer player;
    CountingSounds sounds;
    if (!parts::load_flash(player, core::VexlonString::from_raw("fuzz"), file, (mode & 2) != 0, &sounds, budget.get()))
      return 0;
    const auto held = [&] {
      uint64_t bytes = 0;
      for (const auto& [id, texture] : player.bitmaps) bytes += uint64_t{4} * texture.width * texture.height;
      if (bytes != budget->in_use() || bytes > budget->limit()) __builtin_trap();
    };
    held();
    for (int i = 0; i < 60; ++i) {
      if (i == 10) parts::flash_go_to_frame(player, 0x7FFFFFFF, &sounds);
      if (i == 20) parts::flash_back_to_begin(player, &sounds);
      if (i == 30) parts::flash_go_to_frame(player, -1, &sounds);
      parts::advance_flash(player, 16 + i * 41, &sounds);
      if (parts::flash_instance_count(player) > parts::kMaxFlashTimelineStates) __builtin_trap();
      for (const auto& c : parts::flash_draw_list(player, {})) {
        if (!player.bitmaps.contains(c.bitmap)) __builtin_trap();
      }
      held();
    }
  }
  if (budget->in_use() != 0) __builtin_trap();
  return 0;
}
