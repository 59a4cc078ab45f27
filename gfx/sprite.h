// The numbered sprites that the sprite libraries of every engine generation
// share: the record with its defaults, the table, draw plug-ins, the image
// made on first use and the drawing of one sprite.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/table_budget.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/gl_backend.h"
#include "gfx/scene.h"
#include "gfx/sprite_text_runs.h"
#include "gfx/texture.h"

namespace gfx {

// The interface through which another engine (3-D, dungeon, weather effects)
// draws into a sprite.
class SpriteDrawPlugin {
 public:
  virtual ~SpriteDrawPlugin() = default;
  virtual std::string debug() const = 0;
  virtual std::string name() const = 0;
  // Asked once per update: true when the picture changed and the sprite's
  // scene entry must be refreshed.
  virtual bool flag(uint32_t sprite_number) = 0;
  // Draws the plug-in's picture for the sprite at (x, y, w, h) into `target`;
  // `image` is the sprite's own image, when it has one. `gl` is the run's GL
  // back end, when it has one; a plug-in without a GL form ignores it.
  virtual void draw(Texture& target, Texture* image, int32_t x, int32_t y, int32_t w, int32_t h, GlBackend* gl) = 0;
};

struct Sprite {
  int32_t number = 0;
  SceneNode node;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  Rect src_rect;  // width and height 0: the whole image
  std::unique_ptr<SpriteDrawPlugin> plugin;
  int32_t draw_method = 0;  // 0 normal, 1 screen, 2 multiply, 3 additive; others normal
  std::array<uint8_t, 4> create_color{0, 0, 0, 0};
  int32_t blend_rate = 255;
  std::array<uint8_t, 3> multiply_color{255, 255, 255};
  std::array<uint8_t, 3> add_color{0, 0, 0};
  int32_t cg_number = 0;
  std::optional<Texture> texture;
  // Drawn or read while `texture` was not made: the image counts as made from
  // then on (has_image), though its pixels are made only when something needs
  // them all.
  bool plane_used = false;
  // The bytes of a plane's image, reserved from the run's budget when the
  // plane was made (a script chose its size then, and any draw may make it)
  // and held by the image once it is made.
  core::ImageBudget::Lease plane_lease;
  // The text runs drawn into text_texture that it shows, one per pen
  // position in the order first drawn (see record_sprite_text_run); in the
  // run's pool of text runs once the sprite is made for a script.
  SpriteTextRuns text_layers;
  std::optional<Texture> text_texture;
  // The bytes of text_texture in the run's image budget, made and let go with
  // it; the sprite holds them, so drawing more text into the image keeps them.
  std::shared_ptr<const core::ImageBudget::Lease> text_lease;
  // The translation of the sprite's text, drawn in place of text_texture,
  // with the revision and content key it was drawn for.
  std::optional<Texture> text_overlay;
  uint64_t overlay_revision = 0;
  uint64_t overlay_key = 0;
  // The version of text_layers the overlay's key was last taken from: while
  // the runs keep it, their key is the same and need not be taken again.
  uint64_t overlay_runs_version = 0;
  // A text sprite shows one string drawn whole into its image: the string as
  // UTF-8 and its style, for the text capture. A new image forgets it.
  std::optional<std::string> sprite_text;
  font::TextStyle sprite_text_style;
  std::array<int32_t, 2> text_home{0, 0};
  std::array<int32_t, 2> text_pos{0, 0};
  int32_t text_char_space = 0;
  int32_t text_line_space = 0;
  int32_t text_line_height = 0;
  // Set and read back by scripts; drawing ignores it.
  bool suspended = false;
};

// Sprites by number; iteration order is unspecified.
using SpriteTable = std::unordered_map<uint32_t, Sprite>;

namespace scene {

Sprite& get_or_create_sprite(SpriteTable& table, uint32_t number);
Sprite* get_sprite(SpriteTable& table, uint32_t number);
bool has_sprite(const SpriteTable& table, uint32_t number);
// Takes the sprite out of the table and its entry out of the scene.
bool remove_sprite(SpriteTable& table, Scene& scene, uint32_t number);
void clear_sprites(SpriteTable& table, Scene& scene);
std::vector<uint32_t> sprite_numbers(const SpriteTable& table);
// The smallest number not below max(start, 1) that is free.
int32_t first_free_sprite_number(const SpriteTable& table, int32_t start);
int32_t max_sprite_z(const SpriteTable& table);
// Polls every plug-in and refreshes the entries of those that changed.
void update_sprite_plugins(SpriteTable& table, Scene& scene);
void set_sprite_plugin(Sprite& sprite, std::unique_ptr<SpriteDrawPlugin> plugin);

// The sprite's image, made on first use at its size: the create colour as it
// is (with has_alpha) when the node has alpha, else opaque (with rgb_storage).
// Its bytes then hold the plane's lease.
Texture& sprite_texture(Sprite& sprite);
// The pixel every point of that image holds while it is not made yet.
uint32_t plane_pixel(const Sprite& sprite);
// True once the sprite's image exists or has been drawn or read (each counts
// as its first use); false for a plane nothing has used yet.
bool has_image(const Sprite& sprite);
// Draws the sprite onto `target`: through its plug-in when it has one, else
// its image at (x - src x, y - src y) and then its text layer the same way.
// An image not made yet is drawn as its one colour over the part of it the
// target shows, without being made: a plane far larger than the screen costs
// only the pixels it covers.
void draw_sprite(Sprite& sprite, Texture& target, bool sprite_mode, GlBackend* gl = nullptr);

// Drawing one sprite in row bands on several threads, with the bytes of
// draw_sprite. A sprite can be drawn so when it has no plug-in (a plug-in may
// do anything) and none of its pictures, nor the target, holds newer GPU
// pixels. begin_banded_draw does, on the calling thread, what draw_sprite
// changes besides pixels (the first use of a plane, the target's drawn mark);
// draw_sprite_rows then draws target rows [row0, row1) only and changes no
// state, so bands of disjoint rows may be drawn at the same time.
bool draws_in_bands(const Sprite& sprite, const Texture& target);
void begin_banded_draw(Sprite& sprite, Texture& target);
void draw_sprite_rows(const Sprite& sprite, Texture& target, bool sprite_mode, int32_t row0, int32_t row1);

}  // namespace scene
}  // namespace gfx
