// The operations the sprite libraries call on one sprite of the sprite table:
// its image (made on first use), CG, position, z order, visibility, blend
// rate and colours, text pen, pixel queries, hit test and release. Those that
// change what the draw list shows refresh the sprite's scene entry; none of
// them locks anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/cg/cg_image.h"
#include "gfx/font.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"

namespace gfx::scene {

// A plane of w x h in (r, g, b, a): a negative a makes a pixel-only sprite
// (opaque, alpha never written), a >= 255 gives 255. Sizes over the image
// limit give an empty sprite, a warning and the answer false. The image is
// made on first use.
// With a budget its bytes are reserved now, once the old picture has let its
// own go: past the limit the plane is refused as a surface is, with the
// budget's warning ("sprite N of W x H is refused: …"), the sprite is left
// empty and the answer is false.
bool create_sprite(Sprite& sprite, Scene& scene, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b, int32_t a,
                   core::ImageBudget* budget = nullptr);
void create_custom_sprite(Sprite& sprite, Scene& scene);
void set_sprite_cg(Sprite& sprite, Scene& scene, const cg::CgImage& image, int32_t cg_number);
// The picture at twice its size, sampled bilinearly.
void set_sprite_cg_doubled(Sprite& sprite, Scene& scene, const cg::CgImage& image, int32_t cg_number);
void set_sprite_texture_doubled(Sprite& sprite, Scene& scene, const Texture& src, int32_t cg_number);

void set_sprite_x(Sprite& sprite, Scene& scene, int32_t x);
void set_sprite_y(Sprite& sprite, Scene& scene, int32_t y);
void set_sprite_pos(Sprite& sprite, Scene& scene, int32_t x, int32_t y);
// A listed sprite moves behind every entry of the same z and sub-order.
void set_sprite_z(Sprite& sprite, Scene& scene, int32_t z);
void set_sprite_show(Sprite& sprite, Scene& scene, bool show);
void set_sprite_blend_rate(Sprite& sprite, Scene& scene, int32_t value);
void set_sprite_brightness(Sprite& sprite, Scene& scene, int32_t value);
// These two leave the refresh to the caller.
void set_sprite_mul_color(Sprite& sprite, int32_t r, int32_t g, int32_t b);
void set_sprite_add_color(Sprite& sprite, int32_t r, int32_t g, int32_t b);
void set_sprite_draw_method(Sprite& sprite, Scene& scene, DrawMethod method);

// The text pen, in the sprite's image coordinates.
void set_sprite_text_home(Sprite& sprite, Scene& scene, int32_t x, int32_t y);
void set_sprite_text_pos(Sprite& sprite, Scene& scene, int32_t x, int32_t y);
void sprite_text_home(Sprite& sprite, Scene& scene, int32_t size);
void sprite_text_new_line(Sprite& sprite, Scene& scene, int32_t size);
void set_sprite_text_char_space(Sprite& sprite, Scene& scene, int32_t value);
void set_sprite_text_line_space(Sprite& sprite, Scene& scene, int32_t value);
// Draws text (game-encoded bytes) into the sprite's text layer at the pen,
// made on first use at the sprite's size, with the sprite's character space
// as the style's spacing. Records the run, moves the pen by the drawn width
// and raises the line height to the scaled size.
void sprite_text_draw(Sprite& sprite, Scene& scene, font::FontManager& fonts, std::span<const uint8_t> text,
                      const font::TextStyle& style);
// Records a text drawn at the pen position given (non-empty text only), in
// place of the run drawn there before (SpriteTextRuns::record). A change
// drops the translated layer; the same text drawn again in the same style
// keeps it. Libraries that keep a pen of their own pass theirs; the sprite's
// pen is not read. A run that the run's budget has no room for, even with
// every older run of the pool dropped, is not recorded (the text is drawn
// all the same), with the budget's warning once.
void record_sprite_text_run(Sprite& sprite, std::string text, const font::TextStyle& style, int32_t pen_x,
                            int32_t pen_y);
// Gives the sprite these runs in place of its log (a copy of another
// sprite's), as drawn now, counted in its pool whatever the budget holds:
// the source counts them already, and the copy keeps no more than it.
void set_sprite_text_runs(Sprite& sprite, SpriteTextRuns runs);
void clear_sprite_text(Sprite& sprite, Scene& scene);
// Gives the sprite a transparent text image of width x height when it has
// none, its bytes leased from the fonts' image budget: true when the sprite
// then has one, false with the budget's warning when the picture would take
// the budget past its limit (the text is then not drawn, the game goes on).
bool ensure_sprite_text_texture(Sprite& sprite, const font::FontManager& fonts, int32_t width, int32_t height);
// Drops the sprite's text image with its lease.
void drop_sprite_text_texture(Sprite& sprite);

// Pixel reads in image coordinates (0 outside). They are a first use of the
// image, but a plane not made yet answers from its colour without being made.
int32_t sprite_alpha_at(Sprite& sprite, int32_t x, int32_t y);
std::array<uint8_t, 3> sprite_rgb_at(Sprite& sprite, int32_t x, int32_t y);
// True when the target point lies on the sprite and its image pixel there has alpha.
bool sprite_hit_test(Sprite& sprite, int32_t x, int32_t y);

// Takes the sprite's entry out of the draw list and returns every field to
// its default except the number.
void release_sprite(Sprite& sprite, Scene& scene);

}  // namespace gfx::scene
