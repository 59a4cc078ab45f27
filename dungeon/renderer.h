// DungeonRenderer: what a view draws from (materials by surface kind, the
// fixed geometry, event markers, polygon objects, the sky box) and the CPU
// frame: the opaque pass nearest cell first, the sky box, the field
// characters and the transparent pass farthest first, then the finishing
// pass (a vertical flip, or the raster wave) into the view's output.
//
// A frame is recorded first (every triangle set up once, in draw order) and
// then filled in row bands on the worker pool; the sky box and the finishing
// pass also go by rows. A pixel's bytes depend only on the order of the
// writes that reach it, which the bands keep, so the picture is the same on
// any number of threads.
//
// The GL form of the frame (dungeon/renderer_gl.h) joins through
// `GlFrameHooks`; its objects are kept in the GlParts of the data below.
// Every GL failure falls back to this CPU path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dungeon/dgn.h"
#include "dungeon/dtx.h"
#include "dungeon/polyobj.h"
#include "dungeon/raster.h"
#include "formats/cg/cg_image.h"
#include "gfx/texture.h"

namespace gfx {
class WorkerPool;
}

namespace dungeon {

// Which library a view serves; stored as u32.
enum class DungeonVersion : uint32_t { DrawDungeon1 = 0, DrawDungeon2 = 1, DrawDungeon14 = 2, DrawField = 3 };

struct DrawFieldCharacter {
  std::array<float, 3> pos{0, 0, 0};
  int32_t sprite = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t cg_index = 0;
  bool show = false;
  std::optional<gfx::Texture> cached_texture;
};

struct Material {
  gfx::Texture texture;
  bool opaque = false;  // the image has no alpha channel
  // The texture's bytes each / 255, made once so the rasteriser samples
  // without converting; empty when not made.
  std::vector<float> texels;
  GlPart<GlMipTexture> gpu;  // the mip-mapped GL texture, made on first GL use

  static Material make(gfx::Texture texture, bool opaque);
  // The float copy when it matches the texture, else null.
  const float* raster_texels() const {
    return !texels.empty() && texels.size() == texture.pixels.size() ? texels.data() : nullptr;
  }
};

struct Mesh3d {
  Geometry geometry;  // Triangles
  std::size_t material = 0;
};

struct Object3d {
  std::vector<Mesh3d> meshes;
};

struct MarkerInfo {
  int32_t event_type = 0;
  std::size_t texture_index = 0;
  std::size_t texture_count = 0;  // 0: one image that spins
  std::size_t floor_marker = 0;   // beyond the event list: none
};

// Faces 0 north (-Z), 1 west (-X), 2 south (+Z), 3 east (+X), 4 down, 5 up.
struct Skybox {
  std::array<std::optional<gfx::Texture>, 6> faces;
  // Float copies of the faces (see Material::texels); empty when not made.
  std::array<std::vector<float>, 6> texels;
  GlPart<SkyboxGl> gpu;  // program, cube mesh and face textures of the GL frames

  // Makes the float copies of the present faces.
  void make_texels();
};

// Material rows.
enum class MaterialRow : std::size_t { Walls = 0, Floors = 1, Ceilings = 2, StairsRoofs = 3, Doors = 4, Lightmaps = 5 };
constexpr std::size_t kMaterialRows = 6;

// draw_obj_flags bits.
namespace draw_obj {
constexpr uint32_t kPolyObjects = 0x01, kFloors = 0x02, kWalls = 0x04, kDoors = 0x08, kCeilings = 0x10, kStairs = 0x20,
                   kAll = 0x3f;
}

struct DungeonRenderer {
  DungeonVersion version = DungeonVersion::DrawDungeon1;
  Geometry wall_geometry;
  Geometry door_left_geometry;
  Geometry door_right_geometry;
  Geometry roof_geometry;
  Geometry stairs_geometry;
  Geometry floating_marker_geometry;
  std::vector<std::optional<Material>> materials;
  std::size_t nr_dtx_columns = 0;
  std::vector<std::optional<Material>> event_textures;
  std::vector<MarkerInfo> marker_table;
  bool draw_event_markers = true;
  std::vector<std::optional<Object3d>> polyobjs;
  std::vector<std::optional<Material>> polyobj_materials;
  std::optional<Skybox> skybox;
  bool raster_scroll = false;
  float raster_amp = 0;
  bool enable_lightmap = true;
  uint32_t draw_obj_flags = draw_obj::kAll;
  // The build of the pixel loops the CPU path draws with (the widest the
  // processor runs unless a caller pins the plain one).
  PixelPath pixel_path = PixelPath::Best;
  // The GL programs, made by the first GL frame of a context.
  GlPart<DungeonShaderGl> shader_gl;
  GlPart<RasterShaderGl> raster_gl;
  // The context on which a program failed to build: not tried there again.
  std::weak_ptr<gl::Context> gl_failed_context;

  // Material (row, column) when usable: column inside the row and present.
  const Material* material(MaterialRow row, int32_t column) const;

  // Builds the renderer data from a texture table (never fails: undecodable
  // images and broken objects become absent entries).
  static DungeonRenderer build(DungeonVersion version, int32_t number, const Dtx& dtx,
                               std::span<const std::optional<cg::CgImage>> images, const PolyObj* archive);
};

namespace skybox {
std::optional<Skybox> load_faces(DungeonVersion version, const Dtx& dtx);
// Sets the sky into a recorded frame: after its triangles so far. False when
// nothing is drawn (no face, or a view matrix without inverse).
bool record(const Skybox& sky, RecordedFrame& frame, std::array<const gfx::Texture*, 6>& faces, const Mat4& view,
            const Mat4& proj);
}  // namespace skybox

class DungeonContext;

// Where a GL back end joins the frame. A back end draws the frame into the
// render target (with its own depth buffer) or the finishing pass into the
// output, and answers false when it did not: any failure is dropped and the
// CPU path draws instead.
class GlFrameHooks {
 public:
  virtual ~GlFrameHooks() = default;
  virtual bool render_frame(DungeonContext& ctx, std::span<const uint32_t> cells, const Mat4& view, uint32_t t) = 0;
  virtual bool finish_frame(DungeonContext& ctx, uint32_t t) = 0;
};

namespace renderer {

// The fixed geometry tables.
Geometry wall_geometry();
Geometry door_left_geometry();
Geometry door_right_geometry();
Geometry roof_geometry();
Geometry stairs_geometry();
Geometry floating_marker_geometry();

// The floor marker's model matrix at t ms for a marker at (x, y, z).
Mat4 marker_transform(uint32_t t, float x, float y, float z);

// Draws what one cell contributes to one pass.
void draw_cell(const DungeonRenderer& r, RasterContext& rc, const DgnCell& cell, bool opaque, uint32_t t);

// Renders the whole frame into `target` (row 0 at the bottom) and `depth`.
void render_cpu(const DungeonRenderer& r, gfx::Texture& target, std::vector<float>& depth, const Dgn& grid,
                std::span<const uint32_t> cells, const std::vector<DrawFieldCharacter>* characters, const Mat4& view,
                const Mat4& proj, uint32_t t, gfx::WorkerPool* pool, RecordedFrame& frame);

// Turns the render target into the finished frame (row 0 at the top).
void finish_frame(const DungeonRenderer& r, const gfx::Texture& src, gfx::Texture& dst, uint32_t t,
                  gfx::WorkerPool* pool);

}  // namespace renderer
}  // namespace dungeon
