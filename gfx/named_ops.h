// The named pixel operations the script drawing libraries bind to: each is a
// fixed setting of draw::blit (kind, parameters, blend state) over a copy,
// stretch or fill rectangle, a short sequence of blits (the blurs), or a
// direct writer of bytes (lines and the angular alpha fill).
//
// Integer colour, alpha, brightness and border arguments are clamped into
// 0..255 and divided by 255 before they reach the blit. "Alpha kept" means the
// destination's alpha bytes stay; "alpha copied" means they take the
// fragment's alpha. The few settings the engine itself uses (draw::copy,
// draw::copy_with_alpha_map, draw::copy_stretch, draw::fill,
// draw::fill_with_alpha, draw::fill_alpha_color) live in draw.h.
#pragma once

#include <cstdint>

#include "gfx/draw.h"
#include "gfx/texture.h"

namespace gfx::draw {

// Copy form: the destination rectangle (dx, dy, w, h) from the source
// rectangle (sx, sy, w, h).
struct CopyArea {
  int32_t dx = 0, dy = 0;
  int32_t sx = 0, sy = 0;
  int32_t w = 0, h = 0;
};

// An integer channel value as the fraction a blit takes: clamped into 0..255, / 255.
float unit_byte(int32_t v);

// Copy-form operations; the comment names what each leaves in the destination.
void copy_amap(Texture& dst, const Texture& src, CopyArea a);           // alpha = Sa, colour kept
void copy_amap_max(Texture& dst, const Texture& src, CopyArea a);       // alpha = max(Sa, Da)
void copy_amap_min(Texture& dst, const Texture& src, CopyArea a);       // alpha = min(Sa, Da)
void add_da_daxsa(Texture& dst, const Texture& src, CopyArea a);        // alpha = Da + Sa, saturated
void sub_da_daxsa(Texture& dst, const Texture& src, CopyArea a);        // alpha = Da - Sa, not below 0
void blend_da_daxsa(Texture& dst, const Texture& src, CopyArea a);      // alpha = Da * Sa
// Scripts name this a screen of the alphas, but games were made against the
// sum it has always computed, so it stays the same as add_da_daxsa.
void screen_da_daxsa(Texture& dst, const Texture& src, CopyArea a);
void blend_amap(Texture& dst, const Texture& src, CopyArea a);           // source over by Sa, alpha stays Da
void blend_amap_src_only(Texture& dst, const Texture& src, CopyArea a);  // colour = D + S * Sa
void blend_add_satur(Texture& dst, const Texture& src, CopyArea a);      // colour = D + S * Da
void satur_dp_dpxsa(Texture& dst, const Texture& src, CopyArea a);       // colour = D + Sa where Sa >= 0.001
void blend_screen(Texture& dst, const Texture& src, CopyArea a);
void blend_multiply(Texture& dst, const Texture& src, CopyArea a);  // colour = D * S
void blend(Texture& dst, const Texture& src, CopyArea a, int32_t alpha);
void copy_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright);
void blend_src_bright(Texture& dst, const Texture& src, CopyArea a, int32_t alpha, int32_t bright);
void copy_sprite(Texture& dst, const Texture& src, CopyArea a, uint32_t key_color);  // skips the key colour
void copy_color_reverse(Texture& dst, const Texture& src, CopyArea a);
void copy_grayscale(Texture& dst, const Texture& src, CopyArea a);
void copy_grayscale_with_alpha_map(Texture& dst, const Texture& src, CopyArea a);
void copy_reverse_lr(Texture& dst, const Texture& src, CopyArea a);
void copy_reverse_ud(Texture& dst, const Texture& src, CopyArea a);
void copy_reverse_lr_with_amap(Texture& dst, const Texture& src, CopyArea a);
void copy_grayscale_reverse_lr_with_alpha_map(Texture& dst, const Texture& src, CopyArea a);
void copy_reverse_amap_lr(Texture& dst, const Texture& src, CopyArea a);
void blend_amap_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t alpha);
void blend_amap_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright);
void blend_amap_alpha_src_bright(Texture& dst, const Texture& src, CopyArea a, int32_t bright, int32_t alpha);
void blend_screen_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t alpha);
void blend_amap_color(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b);
void blend_amap_color_alpha(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b,
                            int32_t alpha);
void blend_use_amap_color(Texture& dst, const Texture& src, CopyArea a, int32_t r, int32_t g, int32_t b,
                          int32_t border);
void sprite_copy_amap(Texture& dst, const Texture& src, CopyArea a, int32_t value);  // skips Sa == value
void copy_use_amap_under(Texture& dst, const Texture& src, CopyArea a, int32_t border);
void copy_use_amap_border(Texture& dst, const Texture& src, CopyArea a, int32_t border);

// Stretch-form operations: `d` from `s`, bilinear when the sizes differ.
void copy_stretch_with_alpha_map(Texture& dst, Rect d, const Texture& src, Rect s);
void copy_stretch_amap(Texture& dst, Rect d, const Texture& src, Rect s);
void copy_stretch_blend(Texture& dst, Rect d, const Texture& src, Rect s, int32_t alpha);
void copy_stretch_blend_amap(Texture& dst, Rect d, const Texture& src, Rect s);
void stretch_over(Texture& dst, Rect d, const Texture& src, Rect s);
void stretch_screen(Texture& dst, Rect d, const Texture& src, Rect s);
void blend_alpha_scaled(Texture& dst, Rect d, const Texture& src, Rect s, int32_t alpha);

// Fill-form operations (no source).
void fill_screen(Texture& dst, Rect d, int32_t r, int32_t g, int32_t b);
void fill_multiply(Texture& dst, Rect d, int32_t r, int32_t g, int32_t b);
void fill_amap(Texture& dst, Rect d, int32_t value);
void fill_amap_over_border(Texture& dst, Rect d, int32_t value, int32_t border);
void fill_amap_under_border(Texture& dst, Rect d, int32_t value, int32_t border);
void fill_amap_gradation_ud(Texture& dst, Rect d, int32_t top, int32_t bottom);
void bright_dest_only(Texture& dst, Rect d, int32_t bright);

// Box blurs along rows (width) or columns (height) of the given radius, built
// from shifted adding copies: every pass stores bytes, so sums saturate per
// pass, and pixels within the radius of the rectangle's edge receive fewer
// copies. The source is read throughout; blur a texture into itself through a
// clone. The amap forms blur only the alpha and keep the colour.
void copy_width_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius);
void copy_height_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius);
void copy_amap_width_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius);
void copy_amap_height_blur(Texture& dst, const Texture& src, CopyArea a, int32_t radius);

// Bresenham lines with both ends drawn; only pixels inside the texture are
// written. The colour (or alpha) bytes are clamped into 0..255. The walk
// starts where the line first enters the texture and ends where it leaves, so
// the cost follows the pixels drawn, not the distance of the ends.
void draw_line(Texture& dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t r, int32_t g, int32_t b);
void draw_line_to_amap(Texture& dst, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t value);

// Sets the alpha of every pixel whose angle about (cx, cy), measured in
// coordinates normalised by the texture's size, lies within `sweep` degrees
// after `start` degrees.
void fill_angle_amap(Texture& dst, int32_t cx, int32_t cy, int32_t start, int32_t sweep, int32_t value);

}  // namespace gfx::draw
