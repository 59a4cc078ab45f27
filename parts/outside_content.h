// Contents that another engine draws: a 3-D layer, reached through the
// PartsLayer3dHost interface the library side implements, and a movie, shown
// from a sprite of the sprite table that the movie player writes into.
//
// A state owns its plugin id or movie sprite: when the part is released or
// the state gets another content, the id or sprite number is queued on the
// engine (queue_outside_resources), and the queues are emptied by whoever
// holds the host or the sprite table, so nothing here reaches past the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "parts/engine.h"

namespace parts {

class ImageCursor;  // parts/save_image.h

class PartsLayer3dHost {
 public:
  virtual ~PartsLayer3dHost() = default;
  // A new plugin, or none when none can be made.
  virtual std::optional<int32_t> create() = 0;
  virtual void release(int32_t id) = 0;
  // The plugin's render size and viewport origin; none for an id without a
  // plugin (or one that cannot be read now).
  virtual std::optional<std::pair<int32_t, int32_t>> render_size(int32_t id) = 0;
  virtual std::pair<int32_t, int32_t> viewport_origin(int32_t id) = 0;
  // Renders the layer and gives its picture, or null.
  virtual const gfx::Texture* draw(int32_t id) = 0;
  // The plugin's state as words of an engine image, or none when it cannot
  // be saved. The words carry no count: only the host can read them back.
  virtual std::optional<std::vector<int32_t>> save_state(int32_t /*id*/) { return std::nullopt; }
  // Reads a plugin's words from an engine image (of `version`) and makes the
  // plugin: its id, or none when the words do not read.
  virtual std::optional<int32_t> load_state(ImageCursor& /*cursor*/, int32_t /*version*/) { return std::nullopt; }
  // Reads past a plugin's words and keeps no plugin: a load reads the whole
  // image this way first, and makes the plugins only once the image has
  // read and the old layers have given theirs back.
  virtual void skip_state(ImageCursor& cursor, int32_t version) {
    if (const std::optional<int32_t> id = load_state(cursor, version)) release(*id);
  }
};

// Gives every queued plugin id back to the host, in queue order.
void release_queued_3d_plugins(PartsEngineState& e, PartsLayer3dHost& host);
bool create_3d_layer_plugin(PartsEngineState& e, int32_t n, int32_t state, PartsLayer3dHost& host);
int32_t get_3d_layer_plugin_id(const PartsEngineState& e, int32_t n, int32_t state);
bool release_3d_layer_plugin_id(PartsEngineState& e, int32_t n, int32_t state, PartsLayer3dHost& host);

// A movie state of width x height in the colour given (each part clamped to
// 0..255), on a new sprite when a sprite table is given. A size beyond the
// image limits is refused.
bool set_movie_state(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                     int32_t state, gfx::SpriteTable* sprites);
int32_t movie_sprite_number(const PartsEngineState& e, int32_t n, int32_t state);
// Removes the sprites of released or replaced movie states.
void release_queued_movie_sprites(PartsEngineState& e, gfx::SpriteTable& sprites, gfx::Scene& scene);

}  // namespace parts
