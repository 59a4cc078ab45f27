// The CPU 3-D renderer: the shading model's constants and shadow projection,
// the vertex stage with skinning, the pixel stage, triangle submission with
// near clipping, set-up and binning, the band rasteriser, the draw order of
// instances, instance drawing and the whole frame, with the frame entry that
// skips the render while the scene's signature stays the same.
//
// Everything runs on the thread that holds the plugin's lock, except the
// band jobs of a frame, which only read what the calling thread prepared (see
// cpu_types.h). Results never depend on the number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gfx/texture.h"
#include "scene3d/cpu_types.h"
#include "scene3d/plugin.h"

namespace gfx {
class WorkerPool;
struct GlBackend;
}  // namespace gfx

namespace scene3d::renderer {

// ---- shading model ----

ShadingConstants shading_constants(const crestor::CrPlugin& plugin, const Mat4& view, const Mat4& projection,
                                   const Mat4& shadow_transform);
// None when no drawn instance with a model makes a shadow.
std::optional<Mat4> shadow_light_matrix(const crestor::CrPlugin& plugin);
// The filmic tone curve with parameters (A, B) of p and (C, D, E, F) of p2;
// F is floored so that a zero parameter cannot divide by zero.
inline float tone_curve(float v, const Vec4& p, const Vec4& p2) {
  const float a = p[2], b = p[3], c = p2[0], d = p2[1], e = p2[2];
  const float f = p2[3] > 0.000001f ? p2[3] : 0.000001f;
  return (v * (a * v + c * b) + d * e) / (v * (a * v + b) + d * f) - e / f;
}

// ---- vertex stage ----

void feature_bits(CpuDrawState& state, uint32_t variant, bool vertex_colored);
struct SkinMatrices {
  Mat4 m;
  Mat3 n;
};
SkinMatrices skin_matrix(const Mat4& world, const Mat3& normal_matrix, const BoneRows* bones, uint32_t bone_count,
                         const CrVertex& vertex);
CpuVertex shade_vertex(const ShadingConstants& constants, const CpuDrawState& state, const CrVertex& vertex);
// The same with the vertex's skin_matrix already at hand.
CpuVertex shade_vertex(const ShadingConstants& constants, const CpuDrawState& state, const CrVertex& vertex,
                       const SkinMatrices& skin);
bool box_outside_frustum(const Vec3& min, const Vec3& max, const Mat4& m);

// Pastes the plugin's shown back CGs onto `target`.
void paste_back_cgs(const crestor::CrPlugin& plugin, gfx::Texture& target);

// ---- pixel stage ----

// Bilinear with 8-bit weights; an absent texture samples white, an empty one
// transparent black.
Rgba sample(const model::Texture3d* texture, float u, float v);
std::optional<Rgba> shade_pixel(const ShadingConstants& constants, const CpuDrawState& state, const CpuVertex& v0,
                                const CpuVertex& v1, const CpuVertex& v2, float b0, float b1, float b2,
                                std::span<const float> shadow_map);
// The general path alone, without the specialised lit alpha-tested case;
// the two give the same bytes.
std::optional<Rgba> shade_pixel_general(const ShadingConstants& constants, const CpuDrawState& state,
                                        const CpuVertex& v0, const CpuVertex& v1, const CpuVertex& v2, float b0,
                                        float b1, float b2, std::span<const float> shadow_map);
bool uses_specialised_path(const CpuDrawState& state, uint32_t variant);

// ---- submission, clipping, set-up, binning, rasteriser ----

void submit_mesh(CpuFrameLists& lists, const ShadingConstants& constants, const CpuDrawState& state,
                 const CrMesh& mesh);
void submit_quad(CpuFrameLists& lists, const ShadingConstants& constants, const CpuDrawState& state,
                 const std::array<CrVertex, 4>& quad);
void submit_indexed_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c);
void setup_screen_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c,
                           const Vec4& p0, const Vec4& p1, const Vec4& p2);
void setup_outline_triangle(CpuFrameLists& lists, const Vec4& p0, const Vec4& p1, const Vec4& p2, uint32_t color);
CpuVertex lerp_vertex(const CpuVertex& a, const CpuVertex& b, float t);
void raster_band(const FrameShared& shared, const BandJob& job);
// Resizes the band lists for a target and empties them.
void prepare_bands(CpuFrameLists& lists, int32_t width, int32_t height, int32_t workers);
// One u8 of a colour channel: clamp(c, 0, 1) x 255 + 0.5, truncated.
uint8_t to_byte(float c);

// ---- instances and frames ----

// Live instance indices, most distant first; writes each view depth.
std::vector<uint32_t> draw_order(std::vector<crestor::InstanceSlot>& instances, const Mat4& view);

enum class Pass { kOpaque = 0, kBlended = 1 };
// Another back end that takes the draws instead of the CPU lists: each mesh
// or quad with its per-draw inputs, in submission order.
class DrawSink {
 public:
  virtual ~DrawSink() = default;
  virtual void mesh(const CpuDrawState& state, const CrMesh& mesh) = 0;
  virtual void quad(const CpuDrawState& state, const std::array<CrVertex, 4>& quad) = 0;
};
struct InstanceDrawContext {
  CpuFrameLists& lists;
  const ShadingConstants& constants;
  const crestor::CrPlugin& plugin;
  const Mat4& view;
  uint32_t clock_ms = 0;
  DrawSink* sink = nullptr;  // none: the draws go to `lists`
};
// One draw handed to the context's sink, or submitted to its CPU lists.
void submit_mesh(const InstanceDrawContext& ctx, const CpuDrawState& state, const CrMesh& mesh);
void submit_quad(const InstanceDrawContext& ctx, const CpuDrawState& state, const std::array<CrVertex, 4>& quad);
void draw_instance_cpu(const InstanceDrawContext& ctx, const crestor::CrInstance& instance, Pass pass);

// ".3de" effects: particle matrices by the object's posture (none when the
// particle is not alive), the object order of a pass, and one effect drawn.
std::optional<Mat4> effect_polygon_matrix(const Mat4& world, const model3d::s3de::S3deObject& object,
                                          const s3de::S3deObjectState& state, const s3de::S3deParticle& particle,
                                          const Mat4& view, float scale_x, float frame, const Vec3& camera);
std::optional<Mat4> effect_billboard_matrix(const Mat4& world, const model3d::s3de::S3deObject& object,
                                            const s3de::S3deObjectState& state, const s3de::S3deParticle& particle,
                                            const Mat4& view, float scale_x, float frame, const Vec3& angles);
std::vector<std::size_t> sort_effect_objects(const crestor::CrInstance& instance, const Vec3& camera, Pass pass);
void draw_effect3d(const InstanceDrawContext& ctx, const crestor::CrInstance& instance, Pass pass,
                   const std::array<CrVertex, 4>& quad);

// The bands a frame of the given height is split into with `workers` jobs at most.
int32_t default_worker_count();
void draw_frame_cpu(crestor::CrPlugin& plugin, gfx::Texture& target, gfx::WorkerPool* pool,
                    int32_t workers = default_worker_count());

// The hash of everything that can change the picture; 0 when the frame must
// render whatever it holds (a visible effect).
uint64_t frame_signature(const crestor::CrPlugin& plugin);
// Renders the plugin into its target unless the signature says the picture
// is the one the target holds; true when it rendered. With a GL back end the
// frame is drawn with GL (on the CPU when GL cannot draw it), every time.
bool draw_frame(crestor::CrPlugin& plugin, gfx::WorkerPool* pool, gfx::GlBackend* gl = nullptr);

// The model seen from above: 512 x 512 16-bit depths (0: no surface) and the
// box they cover (min x, bottom, min z, max x, top, max z).
struct HeightMap {
  std::vector<uint16_t> values;
  std::array<float, 6> box{};
};
HeightMap height_map(const CrModel& model);
// How the height map looks at the model: the turn that makes y the depth
// axis, the projection onto the picture and the box it covers.
struct HeightMapView {
  Mat4 rotation{};
  Mat4 projection{};
  std::array<float, 6> box{};
};
HeightMapView height_map_view(const CrModel& model);
// The height of the instance's model surface at (x, z) in its own space (z as
// stored), built on first use and kept; where the point shows no surface, the
// mean of those half a unit away along x and z that do; 0.0 where none does.
// With a depth-only GL pass the map is drawn with GL (on the CPU when that fails).
struct ShadowPass;
float instance_height(crestor::CrInstance& instance, float x, float z, ShadowPass* gl = nullptr);

}  // namespace scene3d::renderer
