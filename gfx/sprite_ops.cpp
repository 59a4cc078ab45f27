// The operations on one sprite: image, CG, order, colours, text pen, queries.
#include "gfx/sprite_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/encoding.h"
#include "core/log.h"
#include "core/numeric.h"
#include "gfx/draw.h"

namespace gfx::scene {

namespace {

// The clamp comes before the narrowing cast, so 300 gives 255 and -5 gives 0; the cast alone would
// wrap 300 to 44.
uint8_t channel(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The scene key is built from the sprite's own number, so that number must equal its key in the
// table, as get_or_create_sprite sets it; update_sprite_plugins builds the same key from the
// table's side.
void refresh(Sprite& sprite, Scene& scene) { update_node(scene, sprite.node, SceneKey::table_sprite(sprite.number)); }

}  // namespace

bool create_sprite(Sprite& sprite, Scene& scene, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b, int32_t a,
                   core::ImageBudget* budget) {
  // The alpha argument carries two things: its value, kept here, and its sign, kept in
  // node.has_alpha below. So 128 gives 128 with alpha, 300 gives 255 with alpha, and -1 gives 255
  // without alpha.
  const uint8_t alpha = a >= 0 && a < 255 ? static_cast<uint8_t>(a) : 255;
  sprite.create_color = {channel(r), channel(g), channel(b), alpha};
  sprite.width = std::max(w, 0);
  sprite.height = std::max(h, 0);
  bool made = true;
  // This test comes before any reservation; a failed size becomes 0 x 0, which also skips the
  // budget step below.
  if (!core::image_size_ok(sprite.width, sprite.height)) {
    core::logging::warn("sprite {} of {} x {} is over the image size limit; an empty sprite is used", sprite.number,
                        sprite.width, sprite.height);
    sprite.width = 0;
    sprite.height = 0;
    made = false;
  }
  // The old picture goes first, so that making a sprite again at its size
  // never needs room for both.
  sprite.texture.reset();
  // A plane's lease is in one of two places: here while the image is not made, or in the texture's
  // pixels once sprite_texture has moved it there. Both are let go before the new reservation.
  sprite.plane_lease = {};
  if (budget && sprite.width > 0 && sprite.height > 0) {
    std::optional<core::ImageBudget::Lease> lease =
        budget->reserve_picture(fmt::format("sprite {}", sprite.number), sprite.width, sprite.height);
    if (lease) {
      sprite.plane_lease = std::move(*lease);
    } else {
      // At size 0 draw_plane returns at once and the hit test answers false, so a refused sprite
      // can still be used without drawing anything.
      sprite.width = 0;
      sprite.height = 0;
      made = false;
    }
  }
  sprite.sprite_text.reset();
  // The new plane counts as unused until a draw or pixel read, so has_image answers false again.
  // The position, source rectangle and text layer are left as they were.
  sprite.plane_used = false;
  sprite.node.shown = true;
  sprite.node.has_alpha = a >= 0;
  refresh(sprite, scene);
  return made;
}

// Size and image are not touched here; draw_sprite hands a plug-in the sprite's image only when
// the sprite is shown and has a positive size.
void create_custom_sprite(Sprite& sprite, Scene& scene) {
  sprite.node.shown = true;
  refresh(sprite, scene);
}

namespace {

void take_image(Sprite& sprite, Scene& scene, Texture image, bool has_alpha, int32_t cg_number) {
  // The size is read before the image is moved into the sprite.
  sprite.width = image.width;
  sprite.height = image.height;
  sprite.texture = std::move(image);
  // With a texture in place the plane will not be made from the create colour, so the room
  // reserved for it goes back.
  sprite.plane_lease = {};
  sprite.sprite_text.reset();
  sprite.node.shown = true;
  sprite.node.has_alpha = has_alpha;
  sprite.cg_number = cg_number;
  refresh(sprite, scene);
}

}  // namespace

void set_sprite_cg(Sprite& sprite, Scene& scene, const cg::CgImage& image, int32_t cg_number) {
  Texture t = texture::from_cg(image);
  const bool alpha = image.has_alpha;
  take_image(sprite, scene, std::move(t), alpha, cg_number);
}

void set_sprite_cg_doubled(Sprite& sprite, Scene& scene, const cg::CgImage& image, int32_t cg_number) {
  const Texture t = texture::from_cg(image);
  set_sprite_texture_doubled(sprite, scene, t, cg_number);
}

// The size is doubled in 64 bits and capped, so a width of 1200000000 asks for 2147483647 instead
// of overflowing. The source is read in full before the sprite's texture is replaced, so it may be
// that very texture.
void set_sprite_texture_doubled(Sprite& sprite, Scene& scene, const Texture& src, int32_t cg_number) {
  // The doubled size can pass the image limit; the constructor then gives an
  // empty texture with a warning and the sprite takes that size.
  Texture big =
      texture::new_filled(static_cast<int32_t>(std::min<int64_t>(2 * int64_t{src.width}, INT32_MAX)),
                          static_cast<int32_t>(std::min<int64_t>(2 * int64_t{src.height}, INT32_MAX)), 0xFF000000u);
  big.has_alpha = src.has_alpha;
  big.rgb_storage = !src.has_alpha;
  draw::blit(big, {0, 0, big.width, big.height}, &src, {0, 0, src.width, src.height}, false, false, ShaderKind::Sample,
             {}, blend::kReplace);
  take_image(sprite, scene, std::move(big), src.has_alpha, cg_number);
}

void set_sprite_x(Sprite& sprite, Scene& scene, int32_t x) {
  sprite.x = x;
  refresh(sprite, scene);
}
void set_sprite_y(Sprite& sprite, Scene& scene, int32_t y) {
  sprite.y = y;
  refresh(sprite, scene);
}
void set_sprite_pos(Sprite& sprite, Scene& scene, int32_t x, int32_t y) {
  sprite.x = x;
  sprite.y = y;
  refresh(sprite, scene);
}
void set_sprite_z(Sprite& sprite, Scene& scene, int32_t z) {
  // The new z is passed on rather than written to the node here, so set_z still sees the old value
  // in the node.
  set_z(scene, sprite.node, SceneKey::table_sprite(sprite.number), z);
}
void set_sprite_show(Sprite& sprite, Scene& scene, bool show) {
  // Hidden is kept apart from shown, which the creating and image-setting operations set; showing
  // a sprite here does not set shown.
  sprite.node.hidden = !show;
  refresh(sprite, scene);
}
void set_sprite_blend_rate(Sprite& sprite, Scene& scene, int32_t value) {
  sprite.blend_rate = std::clamp(value, 0, 255);
  refresh(sprite, scene);
}
void set_sprite_brightness(Sprite& sprite, Scene& scene, int32_t value) {
  // One value fills all three channels, so 128 gives (128, 128, 128) and replaces any colour from
  // set_sprite_mul_color.
  sprite.multiply_color.fill(channel(value));
  refresh(sprite, scene);
}
void set_sprite_mul_color(Sprite& sprite, int32_t r, int32_t g, int32_t b) {
  sprite.multiply_color = {channel(r), channel(g), channel(b)};
}
void set_sprite_add_color(Sprite& sprite, int32_t r, int32_t g, int32_t b) {
  sprite.add_color = {channel(r), channel(g), channel(b)};
}
void set_sprite_draw_method(Sprite& sprite, Scene& scene, DrawMethod method) {
  sprite.draw_method = static_cast<int32_t>(method);
  refresh(sprite, scene);
}

void set_sprite_text_home(Sprite& sprite, Scene& scene, int32_t x, int32_t y) {
  // Only the home moves; the pen goes there with sprite_text_home, or to its x alone with a new
  // line.
  sprite.text_home = {x, y};
  refresh(sprite, scene);
}
void set_sprite_text_pos(Sprite& sprite, Scene& scene, int32_t x, int32_t y) {
  // A different y starts another line, so the height gathered for the old one is forgotten; a move
  // along the same line keeps it.
  if (y != sprite.text_pos[1]) sprite.text_line_height = 0;
  sprite.text_pos = {x, y};
  refresh(sprite, scene);
}
void sprite_text_home(Sprite& sprite, Scene& scene, int32_t size) {
  sprite.text_pos = sprite.text_home;
  // The size replaces the line height even when it is smaller, unlike a draw, which only raises
  // it.
  sprite.text_line_height = size;
  refresh(sprite, scene);
}
void sprite_text_new_line(Sprite& sprite, Scene& scene, int32_t size) {
  // With the pen at y 10, line height 24 and line space 4, size 0 moves it to 38 and size 30 moves
  // it to 44.
  const int64_t step = size == 0 ? sprite.text_line_height : std::max(size, sprite.text_line_height);
  sprite.text_pos[0] = sprite.text_home[0];
  sprite.text_pos[1] = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{sprite.text_pos[1]} + step + sprite.text_line_space, INT32_MIN, INT32_MAX));
  // The next line starts with no height, so a second new line of size 0 with nothing drawn between
  // moves by the line space alone.
  sprite.text_line_height = 0;
  refresh(sprite, scene);
}
void set_sprite_text_char_space(Sprite& sprite, Scene& scene, int32_t value) {
  sprite.text_char_space = value;
  refresh(sprite, scene);
}
void set_sprite_text_line_space(Sprite& sprite, Scene& scene, int32_t value) {
  sprite.text_line_space = value;
  refresh(sprite, scene);
}

void sprite_text_draw(Sprite& sprite, Scene& scene, font::FontManager& fonts, std::span<const uint8_t> text,
                      const font::TextStyle& style) {
  // Without a text image nothing is drawn, recorded or moved. An image already there keeps its
  // size, even if the sprite's has changed since.
  if (!ensure_sprite_text_texture(sprite, fonts, sprite.width, sprite.height)) return;
  font::TextStyle drawn = style;
  // The spacing goes into the copy that is also recorded, so the same text redrawn with another
  // character space counts as a changed run.
  drawn.font_spacing = static_cast<float>(sprite.text_char_space);
  const std::vector<font::TextChar> chars = font::decode_text(fonts, text, style.face);
  const float advance = font::draw_chars(fonts, *sprite.text_texture, sprite.text_pos[1], chars, drawn,
                                         static_cast<float>(sprite.text_pos[0]), 0);
  // The run is recorded at the pen before the draw moved it.
  record_sprite_text_run(sprite, core::encoding::decode(text, fonts.encoding), drawn, sprite.text_pos[0],
                         sprite.text_pos[1]);
  sprite.text_pos[0] =
      core::saturating_i32(static_cast<double>(int64_t{sprite.text_pos[0]} + font::round_i32(advance)));
  // The least size is 1, which a size that is not a number also counts as.
  const float t = std::fmax(style.size * fonts.text_scale, 1.0f);
  // A size of 26.4 raises a line height of 26 to 27, and leaves 27 as it is.
  if (t > static_cast<float>(sprite.text_line_height)) sprite.text_line_height = core::saturating_i32(std::ceil(t));
  refresh(sprite, scene);
}

void record_sprite_text_run(Sprite& sprite, std::string text, const font::TextStyle& style, int32_t pen_x,
                            int32_t pen_y) {
  if (text.empty()) return;
  // The length is taken before the text is moved into the run, for the warning below.
  const uint64_t bytes = text.size();
  switch (sprite.text_layers.record({std::move(text), style, pen_x, pen_y})) {
    case SpriteTextRuns::Recorded::Unchanged: return;
    // The overlay is drawn in place of text_texture, so one left from the old runs would hide the
    // new text.
    case SpriteTextRuns::Recorded::Changed: sprite.text_overlay.reset(); return;
    // The pool exists here even for a sprite that had none, because record gives the log one of
    // its own first.
    case SpriteTextRuns::Recorded::Refused: sprite.text_layers.pool()->warn_refused(sprite.number); return;
    case SpriteTextRuns::Recorded::TooLarge: sprite.text_layers.pool()->warn_too_large(sprite.number, bytes); return;
  }
}

// The runs join this sprite's own pool as its newest, in their order; older runs of other sprites
// may be dropped to make room.
void set_sprite_text_runs(Sprite& sprite, SpriteTextRuns runs) { sprite.text_layers.assign(std::move(runs)); }

bool ensure_sprite_text_texture(Sprite& sprite, const font::FontManager& fonts, int32_t width, int32_t height) {
  if (sprite.text_texture) return true;
  std::optional<core::ImageBudget::Lease> lease;
  // The room is reserved before the image is made, so a refusal leaves the sprite unchanged.
  if (!font::reserve_text_picture(fonts, width, height, lease)) return false;
  sprite.text_texture = texture::new_transparent(width, height);
  sprite.text_lease = lease ? std::make_shared<const core::ImageBudget::Lease>(std::move(*lease)) : nullptr;
  return true;
}

void drop_sprite_text_texture(Sprite& sprite) {
  // The recorded runs stay; clear_sprite_text drops them too.
  sprite.text_texture.reset();
  sprite.text_lease.reset();
}

void clear_sprite_text(Sprite& sprite, Scene& scene) {
  // The pen, its home and the spacings are kept, so later text continues from the same place.
  drop_sprite_text_texture(sprite);
  sprite.text_layers.clear();
  sprite.text_overlay.reset();
  refresh(sprite, scene);
}

namespace {

// A pixel of the image, read from its colour while the image is one plane not
// made yet: a hit test on a plane larger than the screen need not fill it.
uint32_t image_pixel(Sprite& sprite, int32_t x, int32_t y) {
  if (sprite.texture) return texture::get_pixel(*sprite.texture, x, y);
  // Even a read outside the image counts as its first use.
  sprite.plane_used = true;
  if (x < 0 || y < 0 || x >= sprite.width || y >= sprite.height) return 0;
  return plane_pixel(sprite);
}

}  // namespace

int32_t sprite_alpha_at(Sprite& sprite, int32_t x, int32_t y) {
  // The top byte is alpha: 0x80112233 gives 128, and its colour read by sprite_rgb_at is (0x33,
  // 0x22, 0x11).
  return static_cast<int32_t>(image_pixel(sprite, x, y) >> 24);
}

std::array<uint8_t, 3> sprite_rgb_at(Sprite& sprite, int32_t x, int32_t y) {
  const uint32_t p = image_pixel(sprite, x, y);
  return {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16)};
}

bool sprite_hit_test(Sprite& sprite, int32_t x, int32_t y) {
  if (sprite.width <= 0 || sprite.height <= 0) return false;
  // The differences are taken in 64 bits, so far-apart coordinates cannot overflow; the range
  // check then makes the casts below lossless.
  const int64_t ix = int64_t{x} - sprite.x, iy = int64_t{y} - sprite.y;
  if (ix < 0 || ix >= sprite.width || iy < 0 || iy >= sprite.height) return false;
  return sprite_alpha_at(sprite, static_cast<int32_t>(ix), static_cast<int32_t>(iy)) != 0;
}

void release_sprite(Sprite& sprite, Scene& scene) {
  // The entry leaves the scene while the node still holds its state, before the record is
  // overwritten.
  remove_node(scene, sprite.node);
  Sprite fresh;
  fresh.number = sprite.number;
  // The sprite stays in its run's pool of text runs, holding none.
  sprite.text_layers.clear();
  fresh.text_layers = std::move(sprite.text_layers);
  // Replacing the whole record also releases the plug-in, textures and leases, and brings a field
  // added later to its default without a line here.
  sprite = std::move(fresh);
}

}  // namespace gfx::scene
