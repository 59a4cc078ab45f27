// DrawRain: a sprite that shows short random streaks of rain, regenerated at
// most every 16 ms of its own clock.
#include <cmath>

#include "core/log.h"
#include "gfx/named_ops.h"
#include "libs/graph/sprite_plugin.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// Streaks drawn per regeneration are nr_lines / 10; a script's count past
// this many streaks is runaway and is cut here (far more than a screen shows).
constexpr int32_t kMaxStreaks = 65536;

// State of one rain sprite. Until `started` is set, draw shows the sprite's plain picture; after
// that it shows `overlay`, which draw rebuilds itself, so the setters below need only store
// numbers for the next rebuild.
struct RainInstance {
  static constexpr const char* kName = "DrawRain";

  int32_t nr_lines = 1000;
  int32_t length = 300;
  float speed = 0.03f;
  float angle = 5.0f;
  bool started = false;
  ClockHandle clock;
  std::chrono::nanoseconds origin{};
  // Empty until the first rebuild; debug prints that as -1.
  std::optional<uint64_t> last_tick_ms;
  std::optional<gfx::Texture> overlay;
  core::Mt19937 rng{0};
  SpriteLook look;

  std::string debug() const {
    return fmt::format("nr_lines: {}, length: {}, speed: {}, angle: {}, started: {}, last_tick_ms: {}", nr_lines,
                       length, speed, angle, started, last_tick_ms ? static_cast<int64_t>(*last_tick_ms) : -1);
  }

  void draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!started) {
      if (image) look.draw(target, *image, x, y);
      return;
    }
    const int32_t width = image ? image->width : w;
    const int32_t height = image ? image->height : h;
    // The random picks below need a bound of at least 1, so an empty area ends here.
    if (width <= 0 || height <= 0) return;
    const uint64_t t = elapsed_ms(origin, (*clock)());
    if (!overlay_still_fresh(last_tick_ms, t, overlay, width, height)) {
      last_tick_ms = t;
      gfx::Texture next;
      if (image) {
        // The streaks take their colours from the sprite's picture: the clone keeps them, and the
        // alpha fill below hides everything until a line raises the alpha along its path.
        next = gfx::texture::clone(*image);
        next.has_alpha = true;
        next.rgb_storage = false;
      } else {
        // Without a picture the streaks are plain white.
        next = gfx::texture::new_filled(width, height, 0x00FFFFFF);
      }
      gfx::draw::fill_amap(next, {0, 0, width, height}, 0);
      const float radians = angle * 3.1415927f / 180.0f;
      const float s = std::sin(radians), c = std::cos(radians);
      // A length below 2, zero and negative included, gives a bound of 1.
      const int32_t most = length >= 2 ? length : 1;
      // 1000 lines make 100 streaks; fewer than 10, or a negative count, make none.
      const int32_t streaks = nr_lines >= 10 ? std::min(nr_lines / 10, kMaxStreaks) : 0;
      for (int32_t k = 0; k < streaks; ++k) {
        const int32_t x0 = random_below(rng, width);
        const int32_t y0 = random_below(rng, height);
        const float len = static_cast<float>(random_below(rng, most));
        // Setting the top bit keeps the alpha in 128..255: a random byte of 5 becomes 133.
        const uint32_t alpha = (rng.next_u32() & 0xFF) | 0x80;
        // The angle is measured from the vertical: 0 gives a dx of 0 and a line straight up from
        // the start point, 90 a level one.
        const int32_t dx = core::saturating_i32(len * s);
        const int32_t dy = core::saturating_i32(len * c);
        // Added in 64 bits because a saturated dx plus x0 can pass the int32 range.
        gfx::draw::draw_line_to_amap(next, x0, y0, static_cast<int32_t>(int64_t{x0} + dx),
                                     static_cast<int32_t>(int64_t{y0} - dy), static_cast<int32_t>(alpha));
      }
      overlay = std::move(next);
    }
    if (overlay) look.draw(target, *overlay, x, y);
  }
};

}  // namespace

vm::HllLibrary register_draw_rain(const hll::StateHandle& state, ClockHandle clock) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawRain");
  // The functions that use the table hold shares of it, so it outlives this call.
  auto table = std::make_shared<Private<InstanceTable<RainInstance>>>();

  lib.add("Init", look_init_function<RainInstance>("DrawRain", state, table, clock, 0x1571u));
  lib.add("Release", release_function(state, table));
  lib.add("SetNumofLine",
          instance_setter<RainInstance, int32_t>(state, table, [](RainInstance& r, int32_t v) { r.nr_lines = v; }));
  lib.add("SetLength",
          instance_setter<RainInstance, int32_t>(state, table, [](RainInstance& r, int32_t v) { r.length = v; }));
  lib.add("SetSpeed",
          instance_setter<RainInstance, float>(state, table, [](RainInstance& r, float v) { r.speed = v; }));
  lib.add("SetAngle",
          instance_setter<RainInstance, float>(state, table, [](RainInstance& r, float v) { r.angle = v; }));
  lib.add("Start", start_function(state, table));
  return lib;
}

}  // namespace libs::graph_lib
