// 3-D layer and movie states.
#include "parts/outside_content.h"

#include <algorithm>
#include <unordered_set>

#include "core/numeric.h"
#include "parts/compose.h"

namespace parts {

namespace {
// Callers number states 1 to 3 while the part's array starts at 0, so an accepted state is used as
// state - 1: state 3 is index 2.
bool state_ok(int32_t state) { return state >= 1 && state <= 3; }
// Creates nothing: a missing part or a state outside 1..3 gives null, which the getters turn into
// -1.
const PartState* existing_state(const PartsEngineState& e, int32_t n, int32_t state) {
  const Part* p = e.find(n);
  return p && state_ok(state) ? &p->states[static_cast<std::size_t>(state - 1)] : nullptr;
}
}  // namespace

void release_queued_3d_plugins(PartsEngineState& e, PartsLayer3dHost& host) {
  // The queue is taken out of the engine before the first release, so an id queued while the host
  // is releasing goes to the fresh queue and cannot disturb this loop.
  const std::vector<int32_t> ids = std::exchange(e.layer3d_to_release, {});
  for (int32_t id : ids) host.release(id);
}

bool create_3d_layer_plugin(PartsEngineState& e, int32_t n, int32_t state, PartsLayer3dHost& host) {
  if (!state_ok(state)) return false;
  release_queued_3d_plugins(e, host);
  if (!make_part(e, n)) return false;
  ensure_part_state(e, n, state - 1, PartContentKind::Layer3d);
  Layer3dContent& layer = *e.find(n)->states[static_cast<std::size_t>(state - 1)].as<Layer3dContent>();
  // A state that already holds a plugin is refused; overwriting the id would leave the old plugin
  // with no owner to release it.
  if (layer.plugin_id >= 0) return false;
  const std::optional<int32_t> id = host.create();
  // A negative id counts as a failure because a negative plugin_id marks a layer without a plugin.
  if (!id || *id < 0) return false;
  layer.plugin_id = *id;
  layer.fallback_sprite = -1;
  return true;
}

int32_t get_3d_layer_plugin_id(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = existing_state(e, n, state);
  if (!s || s->kind != PartContentKind::Layer3d) return -1;
  const Layer3dContent* layer = s->as<Layer3dContent>();
  return layer ? layer->plugin_id : -1;
}

bool release_3d_layer_plugin_id(PartsEngineState& e, int32_t n, int32_t state, PartsLayer3dHost& host) {
  Part* p = e.find(n);
  if (!p || !state_ok(state)) return false;
  PartState& s = p->states[static_cast<std::size_t>(state - 1)];
  Layer3dContent* layer = s.kind == PartContentKind::Layer3d ? s.as<Layer3dContent>() : nullptr;
  if (!layer || layer->plugin_id < 0) return false;
  host.release(layer->plugin_id);
  // The plugin is released at once, not queued. With -1 stored, a second call answers false and
  // create_3d_layer_plugin can fill the same state again.
  layer->plugin_id = -1;
  return true;
}

bool set_movie_state(PartsEngineState& e, int32_t n, int32_t width, int32_t height, int32_t r, int32_t g, int32_t b,
                     int32_t state, gfx::SpriteTable* sprites) {
  if (!state_ok(state)) return false;
  const int32_t w = std::max(width, 0), h = std::max(height, 0);
  if (!core::image_size_ok(w, h)) return false;
  // Packs red into the lowest byte and a full alpha into the highest: r 300, g 128, b 0 clamps to
  // 255, 128, 0 and gives 0xFF0080FF.
  const uint32_t rgba = static_cast<uint32_t>(std::clamp(r, 0, 255)) |
                        static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
                        static_cast<uint32_t>(std::clamp(b, 0, 255)) << 16 | 0xFF000000u;
  // The part first: a part the run's budget has no room for gets no sprite.
  if (!make_part(e, n)) return false;
  gfx::Texture texture;
  int32_t sprite_number = -1;
  if (sprites) {
    sprite_number = gfx::scene::first_free_sprite_number(*sprites, 1);
    gfx::Sprite& sprite = gfx::scene::get_or_create_sprite(*sprites, static_cast<uint32_t>(sprite_number));
    sprite.create_color = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8),
                           static_cast<uint8_t>(rgba >> 16), 255};
    sprite.width = w;
    sprite.height = h;
    // The sprite has its plane and alpha but stays out of the scene: only
    // the movie part draws it.
    sprite.node.shown = true;
    sprite.node.has_alpha = true;
    sprite.node.hidden = true;
    texture = gfx::texture::clone(gfx::scene::sprite_texture(sprite));
  } else {
    // Without a sprite table the picture is at least 1 x 1, so a 0 x 0 request still gets a
    // texture, and the sprite number stays -1.
    texture = gfx::texture::new_filled(std::max(w, 1), std::max(h, 1), rgba);
  }
  // The texture and sprite are ready before the state is reset, and the part is looked up
  // afterwards, so what follows fills the new movie content.
  reset_part_state(e, n, state - 1, PartContentKind::Movie);
  Part& p = *e.find(n);
  PartState& s = p.states[static_cast<std::size_t>(state - 1)];
  s.texture = std::move(texture);
  s.content_width = width;
  s.content_height = height;
  s.cached_image.reset();
  apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  s.as<MovieContent>()->sprite = sprite_number;
  mark_dirty(e, n);
  update_matrix(e);
  return true;
}

// Also -1 for a movie state that was made without a sprite table.
int32_t movie_sprite_number(const PartsEngineState& e, int32_t n, int32_t state) {
  const PartState* s = existing_state(e, n, state);
  if (!s || s->kind != PartContentKind::Movie) return -1;
  const MovieContent* m = s->as<MovieContent>();
  return m ? m->sprite : -1;
}

void release_queued_movie_sprites(PartsEngineState& e, gfx::SpriteTable& sprites, gfx::Scene& scene) {
  const std::vector<int32_t> numbers = std::exchange(e.movie_sprites_to_release, {});
  if (numbers.empty()) return;
  // The library removes a movie's sprite itself when it releases the movie,
  // so a queued number may since have gone to a newer movie (a second movie
  // on the same state takes the number the first one gave back): that sprite
  // is the newer movie's and stays.
  std::unordered_set<int32_t> shown;
  // Collects the sprite numbers that live movie states hold. With 5 and 7 queued and a live movie
  // on 5, just 7 is removed below.
  for (const auto& [n, part] : e.parts)
    for (const PartState& s : part.states)
      if (const MovieContent* m = s.kind == PartContentKind::Movie ? s.as<MovieContent>() : nullptr;
          m && m->sprite >= 0)
        shown.insert(m->sprite);
  for (int32_t number : numbers)
    if (!shown.contains(number)) gfx::scene::remove_sprite(sprites, scene, static_cast<uint32_t>(number));
}

}  // namespace parts
