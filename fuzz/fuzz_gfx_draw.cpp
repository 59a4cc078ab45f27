// Fuzz target: blits and sprite draws with arguments taken from the input,
// each drawn by the public entry point and by the general path; the two must
// give the same bytes and the same dirty flag.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/draw.h"

namespace {

// Hands out the input's bytes in order, then zeros.
struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  // Running out of input is not an error: a short input still makes both draws, with every later
  // value read as 0.
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // The result runs from lo to lo + span - 1, so small(-4, 32) gives -4..27. The span must be
  // above zero, as it is a divisor.
  int32_t small(int32_t lo, int32_t span) { return lo + static_cast<int32_t>(byte() % span); }
  // Byte 16 maps to 0 and byte 239 to 1; the extremes 0 and 255 give about -0.07 and 1.07.
  float unit() { return (static_cast<float>(byte()) - 16.0f) / 223.0f; }  // a little beyond 0..1 both ways
};

// Pixels are read before the two flags. Once the input has run out, both flags come out true,
// since 0 % 4 and 0 % 8 are 0.
gfx::Texture texture(Reader& r, int32_t w, int32_t h) {
  gfx::Texture t = gfx::texture::new_transparent(w, h);
  for (uint8_t& b : t.pixels) b = r.byte();
  t.rgb_storage = r.byte() % 4 == 0;
  t.is_rmap = r.byte() % 8 == 0;
  return t;
}

void same_or_trap(const gfx::Texture& a, const gfx::Texture& b) {
  if (a.pixels != b.pixels || a.pixels.dirty != b.pixels.dirty) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader r{data, size};
  // Sizes are 0..23, so empty textures are drawn too.
  const int32_t dw = r.small(0, 24), dh = r.small(0, 24), sw = r.small(0, 24), sh = r.small(0, 24);
  gfx::Texture dst = texture(r, dw, dh);
  const gfx::Texture src = texture(r, sw, sh);
  // Cleared before the copies are made, so the flag compared later reflects the draw and not the
  // filling above.
  dst.pixels.dirty = false;

  gfx::BlendState b;
  b.src_rgb = static_cast<gfx::BlendFactor>(r.byte() % gfx::kBlendFactorCount);
  b.dst_rgb = static_cast<gfx::BlendFactor>(r.byte() % gfx::kBlendFactorCount);
  b.src_alpha = static_cast<gfx::BlendFactor>(r.byte() % gfx::kBlendFactorCount);
  b.dst_alpha = static_cast<gfx::BlendFactor>(r.byte() % gfx::kBlendFactorCount);
  b.eq_rgb = static_cast<gfx::BlendEquation>(r.byte() % gfx::kBlendEquationCount);
  b.eq_alpha = static_cast<gfx::BlendEquation>(r.byte() % gfx::kBlendEquationCount);
  for (float& c : b.constant) c = r.unit();
  gfx::ShaderParams p;
  for (float& c : p.param) c = r.unit();
  for (float& c : p.clip) c = static_cast<float>(r.small(-4, 32));
  p.level = r.unit() * 4.0f;
  p.level_end = r.unit();
  const auto kind = static_cast<gfx::ShaderKind>(r.byte() % gfx::kShaderKindCount);
  // Positions of -30..29 and sizes of -2..37 cover rectangles that are empty, negative or partly
  // or wholly outside a texture.
  const gfx::Rect d{r.small(-30, 60), r.small(-30, 60), r.small(-2, 40), r.small(-2, 40)};
  const gfx::Rect s{r.small(-30, 60), r.small(-30, 60), r.small(-2, 40), r.small(-2, 40)};
  const uint8_t flags = r.byte();
  const bool with_source = flags & 4;

  gfx::Texture fast = dst, ref = dst;
  gfx::draw::blit(fast, d, with_source ? &src : nullptr, s, flags & 1, flags & 2, kind, p, b);
  gfx::draw::reference::blit(ref, d, with_source ? &src : nullptr, s, flags & 1, flags & 2, kind, p, b);
  same_or_trap(fast, ref);

  const auto method = static_cast<gfx::DrawMethod>(r.byte() % 5);
  const uint8_t rate = r.byte();
  uint32_t mul = 0, add = 0;
  // The first byte lands lowest and the top byte stays 0: 0x12, 0x34, 0x56 give 0x563412.
  for (int i = 0; i < 3; ++i) mul |= static_cast<uint32_t>(r.byte()) << (8 * i);
  for (int i = 0; i < 3; ++i) add |= static_cast<uint32_t>(r.byte()) << (8 * i);
  // Both copies restart from the untouched dst, so the blit's result doesn't carry into this
  // comparison.
  fast = dst;
  ref = dst;
  gfx::draw::draw_texture(fast, src, d.x, d.y, s, rate, mul, add, method, flags & 8);
  gfx::draw::reference::draw_texture(ref, src, d.x, d.y, s, rate, mul, add, method, flags & 8);
  same_or_trap(fast, ref);
  return 0;
}
