// One CPU frame of a plugin: clear, shadow map, back CGs, instance
// submission in draw order, the outline pass, and the band jobs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/numeric.h"
#include "formats/model3d/pol.h"
#include "gfx/draw.h"
#include "gfx/named_ops.h"
#include "gfx/pool.h"
#include "scene3d/camera.h"
#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
using crestor::CrPlugin;
namespace pol = model3d::parser;

// More bands than this gives no more parallel work worth its set-up.
constexpr int32_t kMaxBands = 16;
constexpr std::size_t kInitialDrawStates = 64;
constexpr std::size_t kInitialShadowScratch = 512;

bool mode_on(const CrPlugin& plugin, crestor::RenderMode mode) {
  return plugin.render_modes[static_cast<std::size_t>(mode)] != 0;
}

// Both the model's bones and the instance's matrices are needed; with either missing, the callers
// use the plain world matrix.
bool uses_bones(const CrInstance& in) { return in.model && !in.model->bones.empty() && !in.bone_matrices.empty(); }

Mat4 skinning(const CrInstance& in, const CrVertex& v) {
  // Matrices beyond kMaxBones are not offered to skin_matrix; draw_outlines applies the same cap,
  // so fill and outline should be changed together.
  const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(in.bone_matrices.size(), kMaxBones));
  return skin_matrix(in.world_matrix, in.normal_matrix, in.bone_matrices.data(), count, v).m;
}

// Calls fn(a, b, c) for every whole triangle of the mesh.
template <typename Fn>
void for_each_triangle(const CrMesh& mesh, Fn&& fn) {
  const std::size_t count = mesh.vertices.size();
  if (!mesh.indices.empty()) {
    // Leftover indices that make no whole triangle are dropped: 7 indices give two triangles.
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
      const std::size_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
      // A triangle with an index past the vertices is left out, so callers can index arrays that
      // hold one entry per vertex.
      if (a < count && b < count && c < count) fn(a, b, c);
    }
  } else {
    for (std::size_t i = 0; i + 3 <= count; i += 3) fn(i, i + 1, i + 2);
  }
}

// Projects each caster's vertices with the light matrix and fills their depths into the map. It
// writes nothing but the map and its own scratch, which lets draw_frame_cpu run it beside the
// instance submission.
void draw_shadow_casters(const CrPlugin& plugin, const Mat4& light, std::span<float> map) {
  std::vector<Vec4> positions;
  positions.reserve(kInitialShadowScratch);
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->draw || !slot->draw_make_shadow || !slot->model || slot->model->meshes.empty()) continue;
    const CrInstance& in = *slot;
    const bool bones = uses_bones(in);
    // One product serves all vertices of an unskinned instance; a skinned one needs its own matrix
    // per vertex and applies the light after it.
    const Mat4 light_world = math::multiply(light, in.world_matrix);
    for (const CrMesh& mesh : in.model->meshes) {
      if ((mesh.flags & pol::kMeshNoMakeShadow) || mesh.hidden || mesh.vertices.empty()) continue;
      // One position is pushed per vertex, in order, so the mesh's indices fit this array;
      // clearing keeps the memory for the next mesh.
      positions.clear();
      for (const CrVertex& v : mesh.vertices) {
        const Vec4 p{v.position[0], v.position[1], v.position[2], 1};
        positions.push_back(bones ? math::transform(light, math::transform(skinning(in, v), p))
                                  : math::transform(light_world, p));
      }
      for_each_triangle(mesh, [&](std::size_t a, std::size_t b, std::size_t c) {
        fill_depth_triangle(map, {}, positions[a], positions[b], positions[c]);
      });
    }
  }
}

uint32_t pack_color(float r, float g, float b) {
  // Red takes the lowest byte, green the next and blue the third; the top byte stays 0.
  return uint32_t{to_byte(r)} | uint32_t{to_byte(g)} << 8 | uint32_t{to_byte(b)} << 16;
}

// Moves each vertex along its world-space normal by the edge thickness, projects it and hands the
// grown triangles to setup_outline_triangle in one flat color.
void draw_outlines(const CrPlugin& plugin, CpuFrameLists& lists) {
  // A length of 2 with a reduction rate of 0.25 gives a thickness of 1.5; a rate above 1 turns it
  // negative.
  const float t_plugin = plugin.edge_length * (1 - plugin.edge_reduction_rate);
  const bool own = plugin.version == 1;
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->draw || !slot->draw_param || !slot->model) continue;
    const CrInstance& in = *slot;
    const bool bones = uses_bones(in);
    const Mat4 mvp = math::multiply(lists.view_proj, in.world_matrix);
    // The stored box describes the unposed model, and bones can carry vertices outside it, so
    // skinned instances are not culled.
    if (!bones) {
      const float grow = std::max(std::abs(t_plugin), 0.5f);
      const Vec3 mn = math::sub(in.model->bbox_min, Vec3{grow, grow, grow});
      const Vec3 mx = math::add(in.model->bbox_max, Vec3{grow, grow, grow});
      if (box_outside_frustum(mn, mx, mvp)) continue;
    }
    std::vector<Vec4> clip;
    for (const CrMesh& mesh : in.model->meshes) {
      if ((mesh.flags & pol::kMeshNoEdge) || mesh.hidden || mesh.vertices.empty()) continue;
      const float thickness = own ? mesh.edge_size : t_plugin;
      const uint32_t color = own ? pack_color(mesh.edge_color[0], mesh.edge_color[1], mesh.edge_color[2])
                                 : pack_color(plugin.edge_color[0], plugin.edge_color[1], plugin.edge_color[2]);
      if (!bones) {
        // The absolute value keeps a negative thickness from shrinking the box before the test.
        const float g = std::abs(thickness);
        if (box_outside_frustum(math::sub(mesh.bbox_min, Vec3{g, g, g}), math::add(mesh.bbox_max, Vec3{g, g, g}), mvp))
          continue;
      }
      clip.clear();
      for (const CrVertex& v : mesh.vertices) {
        Mat4 m = in.world_matrix;
        Mat3 n = in.normal_matrix;
        if (bones) {
          const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(in.bone_matrices.size(), kMaxBones));
          const auto s = skin_matrix(in.world_matrix, in.normal_matrix, in.bone_matrices.data(), count, v);
          m = s.m;
          n = s.n;
        }
        const Vec3 p = math::transform_point(m, v.position);
        // The normal matrix is stored by columns: n[0], n[1] and n[2] are what the normal's x is
        // multiplied by.
        Vec3 nv{n[0] * v.normal[0] + n[3] * v.normal[1] + n[6] * v.normal[2],
                n[1] * v.normal[0] + n[4] * v.normal[1] + n[7] * v.normal[2],
                n[2] * v.normal[0] + n[5] * v.normal[1] + n[8] * v.normal[2]};
        const float len2 = math::dot(nv, nv);
        // A zero normal stays zero instead of dividing by zero, and its vertex is not moved. Other
        // normals get unit length, so the thickness is in world units whatever the matrix scales
        // by.
        nv = len2 > 0 ? math::scale(nv, 1.0f / std::sqrt(len2)) : Vec3{};
        const Vec3 q = math::add(p, math::scale(nv, thickness));
        clip.push_back(math::transform(lists.view_proj, {q[0], q[1], q[2], 1}));
      }
      for_each_triangle(mesh, [&](std::size_t a, std::size_t b, std::size_t c) {
        setup_outline_triangle(lists, clip[a], clip[b], clip[c], color);
      });
    }
  }
}

}  // namespace

// Back CGs shown are pasted onto the frame on the CPU, scaled and at their
// opacity; the GL frame pastes them before its upload.
void paste_back_cgs(const CrPlugin& plugin, gfx::Texture& target) {
  for (const auto& cg : plugin.back_cgs) {
    if (!cg.show || !cg.texture) continue;
    const gfx::Texture& t = *cg.texture;
    if (t.width < 1 || t.height < 1 || t.pixels.empty()) continue;
    // The size is a single-precision product: 10 x 0.7f is 7.0f, where the
    // double product of the same numbers lies just below 7.
    const gfx::Rect d{core::saturating_i32(cg.dest_x), core::saturating_i32(cg.dest_y),
                      core::saturating_i32(static_cast<float>(t.width) * cg.mag),
                      core::saturating_i32(static_cast<float>(t.height) * cg.mag)};
    // A rate of 1.5 gives 382.5 and is clamped to 255; a negative rate ends at 0.
    const int32_t opacity = std::clamp(core::saturating_i32(cg.blend_rate * 255.0f), 0, 255);
    gfx::draw::blend_alpha_scaled(target, d, t, gfx::Rect{0, 0, t.width, t.height}, opacity);
  }
}

int32_t default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  // The standard library returns 0 when the thread count is unknown, and one worker is used then.
  if (n == 0) return 1;
  // Two bands per hardware thread, up to the limit: 4 threads give 8, and 12 give 16 rather than
  // 24.
  return static_cast<int32_t>(std::min<unsigned>(2 * n, kMaxBands));
}

// Clears the target, pastes the back CGs, collects triangles into the frame lists and only then
// rasterizes them band by band. The buffers borrowed from the plugin's store go back at the end,
// so a return added in between would lose their memory for the next frame.
void draw_frame_cpu(CrPlugin& plugin, gfx::Texture& target, gfx::WorkerPool* pool, int32_t workers) {
  if (plugin.suspended || target.width < 1 || target.height < 1) return;
  const int32_t width = target.width, height = target.height;
  gfx::texture::sync_from_gpu(target);
  const std::size_t pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  target.pixels.resize(pixel_count * 4);
  static constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < pixel_count; ++i) std::memcpy(target.pixels.data() + i * 4, kOpaqueBlack, 4);

  CpuFrameStorage& store = plugin.renderer.cpu;
  const Mat4 view = crestor::camera_view_matrix(plugin.camera);
  // Holds indices into plugin.instances; the submission below walks it once in each direction.
  const std::vector<uint32_t> order = draw_order(plugin.instances, view);

  std::vector<float> shadow_map = std::move(store.shadow_map);
  // Reset in every frame, even without casters, because the bands are handed the map in any case.
  shadow_map.assign(kShadowMapSize, 1.0f);
  Mat4 light = math::kIdentity;
  bool casters = false;
  if (mode_on(plugin, crestor::RenderMode::kShadow)) {
    // Without a light matrix the frame goes on with no casters, an identity light and the map left
    // at 1.0.
    if (const auto m = shadow_light_matrix(plugin)) {
      light = *m;
      casters = true;
    }
  }
  // Comes after the clear and before any band runs, so the instances are drawn over these
  // pictures.
  paste_back_cgs(plugin, target);

  std::vector<float> depth = std::move(store.depth);
  depth.assign(pixel_count, 1.0f);
  Mat4 projection = plugin.projection;
  // Flips the y axis in a local copy only. The shading constants and view_proj are both built from
  // this copy and must keep agreeing.
  projection[5] = -projection[5];
  const ShadingConstants constants = shading_constants(plugin, view, projection, light);

  CpuFrameLists lists;
  lists.draw_states.reserve(kInitialDrawStates);
  lists.vertices = std::move(store.vertices);
  lists.triangles = std::move(store.triangles);
  lists.triangle_bands = std::move(store.triangle_bands);
  lists.outline_triangles = std::move(store.outline_triangles);
  lists.outline_bands = std::move(store.outline_bands);
  // The moved-in vectors still hold the last frame's entries; clearing drops those but keeps the
  // capacity.
  lists.vertices.clear();
  lists.triangles.clear();
  lists.outline_triangles.clear();
  // A worker count of 0 becomes 1 and one of 40 becomes 16.
  prepare_bands(lists, width, height, std::clamp(workers, 1, kMaxBands));
  lists.view_proj = math::multiply(projection, view);

  // The shadow casters fill the shadow map while the instances are
  // submitted: the two only read the plugin and write their own buffers, and
  // nothing reads the map before the bands.
  const CrPlugin& scene = plugin;
  const auto submit = [&] {
    const InstanceDrawContext ctx{lists, constants, scene, view, scene.renderer.last_update_ms};
    // Opaque instances go through the order backwards and blended ones forwards, so the whole
    // opaque pass is submitted before the first blended instance.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (const auto& slot = scene.instances[*it]) draw_instance_cpu(ctx, *slot, Pass::kOpaque);
    for (uint32_t index : order)
      if (const auto& slot = scene.instances[index]) draw_instance_cpu(ctx, *slot, Pass::kBlended);
    if (scene.draw_option != 0 && scene.version != 0) draw_outlines(scene, lists);
  };
  const auto fill_shadow = [&] { draw_shadow_casters(scene, light, shadow_map); };
  // Sharing the work takes a pool with two threads; otherwise the same two steps run one after the
  // other here.
  if (casters && pool && pool->threads() >= 2) {
    // The code below relies on both jobs being finished when this call returns: it reads the lists
    // and the map straight away.
    pool->for_jobs(2, [&](int32_t job) { job == 0 ? submit() : fill_shadow(); });
  } else {
    if (casters) fill_shadow();
    submit();
  }

  const FrameShared shared{&lists, &constants, shadow_map};
  const auto jobs = static_cast<int32_t>(lists.band_count);
  const auto run = [&](int32_t index) {
    BandJob job;
    job.index = static_cast<uint32_t>(index);
    job.width = width;
    job.first_row = index * lists.rows_per_band;
    // The last band may be short: with height 100 and 30 rows per band, band 3 covers rows 90 to
    // 99. A band starting past the end has no rows and returns below.
    job.end_row = std::min(height, job.first_row + lists.rows_per_band);
    if (job.end_row <= job.first_row) return;
    // Each band gets only its own rows of color and depth, so bands never share a pixel and need
    // no lock. With width 4 and first row 2, depth starts at entry 8 and color at byte 32.
    const std::size_t first = static_cast<std::size_t>(job.first_row) * static_cast<std::size_t>(width);
    const std::size_t count = static_cast<std::size_t>(job.end_row - job.first_row) * static_cast<std::size_t>(width);
    job.color = std::span<uint8_t>(target.pixels).subspan(first * 4, count * 4);
    job.depth = std::span<float>(depth).subspan(first, count);
    raster_band(shared, job);
  };
  if (jobs >= 2 && pool) {
    pool->for_jobs(jobs, run);
  } else {
    for (int32_t i = 0; i < jobs; ++i) run(i);
  }

  // Done only after every band has run, since the bands read these lists through shared.
  store.vertices = std::move(lists.vertices);
  store.triangles = std::move(lists.triangles);
  store.triangle_bands = std::move(lists.triangle_bands);
  store.outline_triangles = std::move(lists.outline_triangles);
  store.outline_bands = std::move(lists.outline_bands);
  store.depth = std::move(depth);
  store.shadow_map = std::move(shadow_map);
  // The newest picture is now in the CPU pixels, so they are marked as changed and the GPU-side
  // mark is cleared.
  target.pixels.dirty = true;
  target.gpu_dirty = false;
}

}  // namespace scene3d::renderer
