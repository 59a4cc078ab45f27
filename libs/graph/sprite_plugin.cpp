// The shared pieces of the animated sprite libraries.
#include "libs/graph/sprite_plugin.h"

#include <algorithm>

namespace libs::graph_lib {

ClockHandle steady_plugin_clock() {
  return std::make_shared<const PluginClock>([] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  });
}

namespace plugin {

uint64_t elapsed_ms(std::chrono::nanoseconds origin, std::chrono::nanoseconds now) {
  if (now <= origin) return 0;
  const auto d = now - origin;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<uint64_t>(secs.count()) * 1000 + static_cast<uint64_t>((d - secs).count()) / 1'000'000;
}

int32_t random_below(core::Mt19937& rng, int32_t n) {
  return static_cast<int32_t>((rng.next_u32() & 0x7FFFFFFFu) % static_cast<uint32_t>(n));
}

float random_fraction(core::Mt19937& rng) {
  return static_cast<float>(static_cast<double>(rng.next_u32()) / 4294967296.0);
}

SpriteLook SpriteLook::of(const gfx::Sprite& sprite, bool parts_mode) {
  SpriteLook look;
  look.refresh(sprite);
  look.parts_mode = parts_mode;
  return look;
}

void SpriteLook::refresh(const gfx::Sprite& sprite) {
  const auto pack = [](const std::array<uint8_t, 3>& c) {
    return uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16;
  };
  blend_rate = static_cast<uint8_t>(std::clamp(sprite.blend_rate, 0, 255));
  multiply_color = pack(sprite.multiply_color);
  add_color = pack(sprite.add_color);
  method = sprite.draw_method >= 0 && sprite.draw_method < gfx::kDrawMethodCount
               ? static_cast<gfx::DrawMethod>(sprite.draw_method)
               : gfx::DrawMethod::Normal;
}

void SpriteLook::draw(gfx::Texture& target, const gfx::Texture& picture, int32_t x, int32_t y) const {
  gfx::draw::draw_texture(target, picture, x, y, {}, blend_rate, multiply_color, add_color, method, parts_mode);
}

}  // namespace plugin

}  // namespace libs::graph_lib
