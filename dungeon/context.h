// DungeonContext: one dungeon or field view bound to a sprite. It holds the
// grid and its tables, the renderer data, the camera and projection, the
// mini-map, the field characters and the two render targets.
//
// Two holders share a view: the library state's dungeon map (by sprite
// number) and the draw plug-in the sprite owns. Both hold a SharedContext,
// the context behind a PoisonMutex of its own; library calls lock the state
// first and then the view, the plug-in locks only the view, and the per-frame
// character refresh holds one view lock at a time. A view whose lock was
// poisoned is skipped by the refresh, not copied by release and not drawn.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/poison_mutex.h"
#include "dungeon/dgn.h"
#include "dungeon/dtx.h"
#include "dungeon/map.h"
#include "dungeon/renderer.h"
#include "dungeon/tes.h"
#include "formats/cg/cg_image.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"

namespace gfx {
class WorkerPool;
}

namespace dungeon {

struct Camera {
  std::array<float, 3> pos{0, 0, 0};
  float angle = 0;    // yaw, radians
  float angle_p = 0;  // pitch, radians
};

// Degrees to radians as the scripts' angles are turned.
constexpr float kDegToRad = 0.017453292f;
// The field characters of a DrawField view.
constexpr std::size_t kFieldCharacters = 256;
// The first word of a DrawDungeon2 walk-data array.
constexpr int32_t kWalkDataMagic = 1977;

class DungeonContext {
 public:
  DungeonContext(DungeonVersion version, int32_t surface, int32_t width, int32_t height);

  void set_perspective(int32_t width, int32_t height, float near, float far, float fov);
  Mat4 view_matrix() const;
  bool load_dgn(std::span<const uint8_t> bytes, gfx::SpriteTable* sprites);
  bool load_textures(std::span<const uint8_t> dtx_bytes, std::span<const uint8_t> tes_bytes);
  // Installs a grid read or generated elsewhere.
  bool install_dungeon(Dgn grid, gfx::SpriteTable* sprites);
  DgnCell* cell_at(int32_t x, int32_t y, int32_t z);
  void place_camera(float x, float y, float z, float angle, float angle_p);
  int32_t walked(int32_t x, int32_t y, int32_t z) const;
  void set_walked(int32_t x, int32_t y, int32_t z, bool walked);
  void set_walked_all();
  int32_t conquer_percent() const;
  bool load_walk_data(int32_t number, const std::vector<int32_t>* values);
  bool save_walk_data(int32_t number, std::optional<std::vector<int32_t>>& values);
  bool is_floor_fill_texture(int32_t x, int32_t y, int32_t z) const;
  void calc_shadow_map();
  void paint_step(int32_t x, int32_t z);
  void set_character_sprite(int32_t index, int32_t sprite, gfx::SpriteTable* sprites);

  DungeonVersion version;
  int32_t surface;
  bool loaded = false;
  bool draw_enabled = false;
  std::optional<DungeonMap> map;
  Camera camera;
  std::optional<Dgn> dgn;
  std::optional<Dtx> dtx;
  std::optional<Tes> tes;
  std::array<int32_t, 3> player_pos{0, 0, 0};
  std::optional<std::vector<DrawFieldCharacter>> characters;
  Mat4 proj_transform{};
  std::optional<DungeonRenderer> renderer;
  gfx::Texture texture;
  gfx::Texture output_texture;
  bool has_output_frame = false;
  std::vector<float> cpu_depth_buffer;
  // Reused from frame to frame: the set-up triangles of the last frame.
  RecordedFrame recorded;
  // Set once the oversized-target warning was given.
  bool warned_size = false;
  // The depth buffer of the GL frames, sized to the render target.
  GlPart<DepthRenderbufferGl> gl_depth;
};

// A view and the lock both its holders take.
struct SharedContext {
  core::PoisonMutex mutex;
  DungeonContext ctx;
  template <typename... A>
  explicit SharedContext(A&&... a) : ctx(std::forward<A>(a)...) {}
};

// The library state's views by sprite number. Ordered, so the per-frame
// refresh visits views in a fixed order.
using DungeonViews = std::map<uint32_t, std::shared_ptr<SharedContext>>;

// The draw plug-in a view's sprite owns.
class DungeonPlugin final : public gfx::SpriteDrawPlugin {
 public:
  DungeonPlugin(std::shared_ptr<SharedContext> ctx, std::chrono::steady_clock::time_point start, gfx::WorkerPool* pool)
      : m_ctx(std::move(ctx)), m_start(start), m_pool(pool) {}
  std::string debug() const override;
  std::string name() const override { return "DrawDungeon"; }
  bool flag(uint32_t sprite_number) override;
  void draw(gfx::Texture& target, gfx::Texture* image, int32_t x, int32_t y, int32_t w, int32_t h,
            gfx::GlBackend* gl) override;
  const std::shared_ptr<SharedContext>& context() const { return m_ctx; }

 private:
  std::shared_ptr<SharedContext> m_ctx;
  std::chrono::steady_clock::time_point m_start;
  gfx::WorkerPool* m_pool;
};

// Renders one frame of a locked view into its output texture; false when
// the view is not ready to draw. With GL hooks the back end is tried first
// for the frame and for the finishing pass, each falling back to the CPU.
// The output may be left newer on the GPU (read it with pixels_synced).
bool render(DungeonContext& ctx, uint32_t t, gfx::WorkerPool* pool, GlFrameHooks* gl = nullptr);

// The images of "Data/Event.alk" under the game folder, by entry number; an
// entry that is missing or does not decode is empty. None when the archive
// cannot be read.
std::optional<std::vector<std::optional<cg::CgImage>>> load_event_textures(std::string_view game_folder);

bool init_view(DungeonViews& views, DungeonVersion version, uint32_t sprite, gfx::SpriteTable& sprites,
               gfx::Scene& scene, gfx::WorkerPool* pool);
void release_view(DungeonViews& views, uint32_t sprite, gfx::SpriteTable& sprites);

// The walk-data block search of DrawDungeon1 and DrawDungeon14 arrays.
namespace walk_data {
struct BlockSearch {
  enum class Result : uint8_t { Found, NotFound, Invalid };
  Result result = Result::Invalid;
  std::size_t position = 0;
};
BlockSearch find_block(std::span<const int32_t> values, int32_t number, const Dgn& grid);
}  // namespace walk_data

namespace tes {
int32_t lookup(const std::optional<Tes>& tes, int32_t row, int32_t column);
}

// Small map (DrawMap) and large map (DrawLMap) into sprite n.
DungeonResult<void> draw_map(DungeonContext& ctx, uint32_t n, gfx::SpriteTable& sprites, gfx::Scene& scene);
DungeonResult<void> draw_large_map(DungeonContext& ctx, uint32_t n, gfx::SpriteTable& sprites, gfx::Scene& scene);

namespace field {
// Gives every shown field character a copy of its sprite's current image;
// a copy is made only when the image differs from the one held.
void refresh_character_sprites(DungeonViews& views, gfx::SpriteTable& sprites);
}  // namespace field

}  // namespace dungeon
