// The records of the CPU 3-D renderer: the per-frame shading constants, the
// per-draw state with its feature bits, the shaded vertex, the set-up screen
// and outline triangles, and the frame's work lists with the band jobs.
//
// A frame is built in two halves. The calling thread fills the constants,
// shades every vertex, sets triangles up and lists each in the horizontal
// bands it touches; then one job per band fills pixels. The jobs only read
// the lists, the constants, the shadow map and the textures, and each writes
// the rows of its own band, so the picture does not depend on how many
// threads run them. Textures in a draw state are borrowed from the models,
// instances and effects of the plugin, which the caller keeps locked (and so
// unchanged) for the whole frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "scene3d/depth_fill.h"
#include "scene3d/math3d.h"
#include "scene3d/texture.h"

namespace scene3d::renderer {

using math::Mat4;
using math::Vec3;
using math::Vec4;
using Mat3 = std::array<float, 9>;  // column-major
using Rgba = std::array<float, 4>;

// The three shading variants, by the plugin's version.
enum class Variant : uint32_t { kCrestor = 0, kGulvane = 1, kOrvick = 2 };

enum DiffuseType : int32_t { kDiffuseEmissive = 0, kDiffuseNormal = 1, kDiffuseLightMap = 2, kDiffuseEnvMap = 3 };
enum AlphaMode : int32_t { kAlphaBlend = 0, kAlphaTest = 1, kAlphaMapBlend = 2, kAlphaMapTest = 3 };
enum FogType : int32_t { kFogNone = 0, kFogLinear = 1, kFogLightScattering = 2 };

constexpr int kMaxBones = 308;
// The shadow map is one 512 x 512 depth map (see depth_fill.h).
constexpr int kShadowMapSide = kDepthMapSide;
constexpr std::size_t kShadowMapSize = kDepthMapSize;
constexpr int kDirLights = 3;

struct DirLight {
  Vec3 dir{}, diffuse{}, globe_diffuse{};
};

// Everything that is the same for every pixel of a frame.
struct ShadingConstants {
  Mat4 view = math::kIdentity;
  Mat4 projection = math::kIdentity;  // y scale negated: clip y grows down the rows
  Mat4 shadow_transform = math::kIdentity;
  Vec4 ls_params{};       // beta_r, beta_m, g, distance
  Vec4 tonemap_param{};   // exposure, white, A, B
  Vec4 tonemap_param2{};  // C, D, E, F
  float shadow_bias = 0;
  Vec3 camera_pos{};
  Vec3 global_ambient{};
  std::array<DirLight, kDirLights> dir_lights{};
  Vec3 specular_light_dir{};
  float fog_near = 0, fog_far = 0;
  Vec3 fog_color{};
  Vec3 ls_light_dir{}, ls_light_color{}, ls_sun_color{};
  Vec3 hemi_light_dir{}, hemi_sky_color{}, hemi_mid_color{}, hemi_ground_color{};
  Vec3 inv_white{};
  uint32_t variant = 0;
};

// The stages a draw runs; every other stage is skipped.
enum CpuFeatureBits : uint32_t {
  kFeatureVertexColor = 0x0001,
  kFeatureNormal = 0x0002,
  kFeatureEye = 0x0004,
  kFeatureLightMap = 0x0008,
  kFeatureBlendTexture = 0x0010,
  kFeatureShadow = 0x0020,
  kFeatureLinearFog = 0x0040,
  kFeatureLightScattering = 0x0080,
  kFeatureSpecular = 0x0100,
  kFeatureRim = 0x0200,
  kFeatureNormalMap = 0x0400,
  kFeatureDirLights = 0x0800,
  kFeatureEnvMap = 0x1000,
  kFeatureToneMap = 0x2000,
};

using BoneRows = std::array<float, 12>;  // three rows of an affine 3x4 transform

// One mesh, billboard or effect quad as drawn.
struct CpuDrawState {
  Mat4 world = math::kIdentity;
  const BoneRows* bones = nullptr;
  uint32_t bone_count = 0;
  Vec4 uv_tiling{1, 1, 1, 1};
  std::array<float, 2> uv_scroll{};
  const model::Texture3d* diffuse = nullptr;
  const model::Texture3d* specular = nullptr;
  const model::Texture3d* alpha = nullptr;
  const model::Texture3d* light = nullptr;
  const model::Texture3d* normal = nullptr;
  const model::Texture3d* blend = nullptr;
  Mat3 normal_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  float alpha_mod = 1;
  Vec3 instance_ambient{};
  Vec3 diffuse_mod{1, 1, 1};
  int32_t diffuse_type = kDiffuseNormal;
  int32_t fog_type = kFogNone;
  float grayscale_rate = 0;
  Vec3 specular_color{};
  float specular_shininess = 0;
  float rim_exponent = 0;
  Vec3 rim_color{};
  float shadow_darkness = 0;
  int32_t alpha_mode = kAlphaBlend;
  uint32_t flags = 0;
  bool nolighting = false;
  bool additive = false;
  bool cull = true;
  bool depth_equal_passes = false;
  bool depth_write = true;
};

// The shaded vertex: only floats, so that every field interpolates the same
// way. Offsets of the fields in `f`.
struct CpuVertex {
  static constexpr int kClip = 0;            // 4
  static constexpr int kColorMod = 4;        // 4
  static constexpr int kShadowFragPos = 8;   // 4
  static constexpr int kTexCoord = 12;       // 2
  static constexpr int kLightTexCoord = 14;  // 2
  static constexpr int kBlendTexCoord = 16;  // 2
  static constexpr int kFragPos = 18;        // 3
  static constexpr int kDist = 21;           // 1
  static constexpr int kEye = 22;            // 3
  static constexpr int kNormal = 25;         // 3
  static constexpr int kBlendWeight = 28;    // 1
  static constexpr int kSpecularDir = 29;    // 3
  static constexpr int kLightDir = 32;       // 3 x 3
  static constexpr int kLsEx = 41;           // 3
  static constexpr int kLsIn = 44;           // 3
  static constexpr int kCount = 47;
  std::array<float, kCount> f{};

  Vec4 clip() const { return {f[0], f[1], f[2], f[3]}; }
};

struct ScreenTriangle {
  uint32_t draw_state = 0;
  std::array<uint32_t, 3> vertex_index{};
  std::array<float, 3> x{}, y{}, z{}, inv_w{};
  float inv_area = 0, step0 = 0, step1 = 0;
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct OutlineTriangle {
  std::array<float, 3> x{}, y{}, z{};
  float inv_area = 0, step0 = 0, step1 = 0;
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  uint8_t r = 0, g = 0, b = 0, spare = 0;
};

struct CpuFrameLists {
  Mat4 view_proj = math::kIdentity;
  uint32_t band_count = 1;
  std::vector<CpuDrawState> draw_states;
  std::vector<CpuVertex> vertices;
  std::vector<ScreenTriangle> triangles;
  std::vector<std::vector<uint32_t>> triangle_bands;
  std::vector<OutlineTriangle> outline_triangles;
  std::vector<std::vector<uint32_t>> outline_bands;
  int32_t width = 0, height = 0;
  int32_t rows_per_band = 1;
};

// The buffers a plugin keeps between CPU frames so that steady frames
// allocate almost nothing; only their storage carries over.
struct CpuFrameStorage {
  std::vector<CpuVertex> vertices;
  std::vector<ScreenTriangle> triangles;
  std::vector<std::vector<uint32_t>> triangle_bands;
  std::vector<OutlineTriangle> outline_triangles;
  std::vector<std::vector<uint32_t>> outline_bands;
  std::vector<float> depth;
  std::vector<float> shadow_map;
};

// The rows [first_row, end_row) of the colour and depth buffers; `color`
// and `depth` start at first_row.
struct BandJob {
  uint32_t index = 0;
  std::span<uint8_t> color;
  std::span<float> depth;
  int32_t width = 0;
  int32_t first_row = 0;
  int32_t end_row = 0;
};

// How many pixels a band job shades at once where a draw allows it: as many
// as the processor can (eight or four), four, or one. The bytes are the same
// whichever; the choice is there for comparing the paths.
enum class PixelLanes : uint8_t { kWidest, kFour, kOne };

// What every band job reads.
struct FrameShared {
  const CpuFrameLists* lists = nullptr;
  const ShadingConstants* constants = nullptr;
  std::span<const float> shadow_map;
  PixelLanes lanes = PixelLanes::kWidest;
};

}  // namespace scene3d::renderer
