// 3-D scenes: the plugin (instance table, camera, projection, lighting and
// render settings, resource caches and its data archive) and the two-slot
// table through which the script libraries and the parts engine reach them.
//
// The table lives in the library state and is reached under the state lock.
// Each plugin sits behind its own mutex in a shared handle: the slot, a
// sprite's draw hook or a parts layer may hold it. Lock order is always the
// library state first, then a plugin; no plugin lock is held while the state
// lock is taken. Loaded models are shared between instances and caches and
// never change after loading.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/poison_mutex.h"
#include "formats/archive/archive.h"
#include "gfx/texture.h"
#include "scene3d/camera.h"
#include "scene3d/cpu_types.h"
#include "scene3d/effect_state.h"
#include "scene3d/model.h"
#include "scene3d/world_floor.h"

namespace scene3d::renderer {
struct GlRenderer;
}  // namespace scene3d::renderer

namespace scene3d::crestor {

enum class EngineVariant : uint32_t { kCrestor = 0, kGulvane = 1, kOrvick = 2 };

enum class InstanceType : uint32_t {
  kUnset = 0,
  kModel = 1,
  kSkinnedModel = 2,
  kImageQuad = 3,
  kLight = 4,
  kSpecularDirection = 6,
  kEffect = 8,
};

// The 41 light parameters variant 2 renders with.
constexpr std::size_t kLightParamCount = 41;
using CrLightParams = std::array<float, kLightParamCount>;
CrLightParams default_light_params();

enum class TrackState : int32_t { kNone = -1, kStop = 0, kNoLoop = 1, kLoop = 2 };

struct CrMotionTrack {
  SharedMotion motion;
  float frame = 0, begin_frame = 0, end_frame = 0, loop_begin_frame = 0, loop_end_frame = 0;
  int32_t texture_frame = 0;
  TrackState state = TrackState::kNone;
};

struct CrInstance {
  uint32_t type = 0;
  uint32_t version = 0;
  std::optional<std::string> name;
  math::Vec3 pos{};  // z stored negated
  float pitch = 0, roll = 0, yaw = 0;
  math::Vec3 scale{1, 1, 1};
  float alpha = 1, grayscale_rate = 0;
  math::Vec3 diffuse{1, 1, 1}, ambient{}, globe_diffuse{}, vector{};
  float shadow_volume_bone_radius = 0.1f;
  float fps = 30;
  float motion_blend_rate = 0;
  math::Vec3 column_pos{};
  float column_height = 1, column_radius = 1, column_angle = 0;
  bool draw = false, draw_param = false, draw_shadow = false, draw_make_shadow = false, draw_bump = true;
  bool use_mag_speed = true, motion_blend = false, transform_dirty = false;
  int32_t draw_type = 0;
  // Instance numbers of target slots 0 and 1; -1 names none.
  std::array<int32_t, 2> target_instances{-1, -1};
  std::array<math::Vec3, 4> vertex_pos{math::Vec3{-1, 2, 0}, {-1, 0, 0}, {1, 2, 0}, {1, 0, 0}};
  std::array<std::array<float, 2>, 4> vertex_uv{std::array<float, 2>{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  math::Mat4 world_matrix = math::kIdentity;
  std::array<float, 9> normal_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 4> bounding_sphere{};
  CrMotionTrack motion, next_motion;
  std::shared_ptr<const CrModel> model;
  std::vector<std::array<float, 12>> bone_matrices;
  GpuNames bone_buffer;  // the uniform buffer the GL frames upload bone_matrices into
  std::optional<collision::CrFloorMesh> floor;
  std::vector<SharedTexture> images;
  std::optional<std::vector<uint16_t>> height_list;
  std::array<float, 6> height_box{};  // min x, bottom, min z, max x, top, max z of height_list
  uint64_t height_model = 0;          // serial of the model height_list was drawn from
  bool has_light_params = false;
  CrLightParams light_params{};
  int32_t anime_frame = 0;
  float view_depth = 0;
  // The runtime of a loaded effect: a ".pae" particle state in variants 0
  // and 1, a ".3de" effect state in variant 2.
  std::optional<particle::ParticleEffectState> particle_state;
  std::optional<s3de::S3deEffectState> effect_state;
  // The translucent sphere that shows the bounding volume; its own record,
  // drawn after this one.
  std::shared_ptr<CrInstance> shadow_volume_debug;
};

// A slot of the instance table: free, or a record in use.
using InstanceSlot = std::optional<CrInstance>;

struct CrBackCg {
  std::optional<gfx::Texture> texture;
  uint64_t texture_serial = 0;  // a new serial with every texture set
  std::optional<std::string> cg_name;
  int32_t cg_num = 0;
  float blend_rate = 1;
  float dest_x = 0, dest_y = 0;
  float mag = 1;
  bool show = false;
};

// The render-mode words a script sets and reads, one pair of functions each.
enum class RenderMode {
  kRenderMode,
  kShadow,
  kBump,
  kVertexBlend,
  kFog,
  kSpecular,
  kLightMap,
  kSoftFogEdge,
  kSsao,
  kShaderPrecision,
  kTextureResolutionLevel,
  kTextureFilter,
  kBloom,
  kGlare,
  kCount,
};

// The render state's caches of image-quad pictures.
struct CrRenderState {
  // The picture the scene is drawn into and copied onto a bound sprite.
  gfx::Texture target;
  int32_t render_width = 0, render_height = 0;
  std::map<uint32_t, SharedTexture> cg_textures;             // by CG number
  std::map<std::string, SharedTexture, std::less<>> images;  // by image file name
  // The signature of the last frame the CPU path rendered; 0: none since
  // the last reset, so the next frame renders.
  uint64_t last_signature = 0;
  // The plugin clock: when it was bound or its motions last advanced.
  uint32_t last_update_ms = 0;
  // The CPU renderer's depth buffer, shadow map and work lists, kept so that
  // steady frames reuse their storage.
  renderer::CpuFrameStorage cpu;
  // The GL programs and objects of the last GL frame's context and variant.
  std::shared_ptr<renderer::GlRenderer> gl;
  // The context and variant whose renderer failed to build: their frames
  // draw on the CPU without building it again.
  std::weak_ptr<gl::Context> gl_failed_context;
  uint32_t gl_failed_variant = 0;
};

struct CrPlugin {
  std::string name = "CrestorEngine";
  uint32_t version = 0;
  std::vector<InstanceSlot> instances;
  std::unordered_map<std::string, std::shared_ptr<const CrModel>> model_cache;
  std::unordered_map<std::string, std::shared_ptr<const particle::Effect>> particle_effect_cache;
  std::unordered_map<std::string, std::shared_ptr<const s3de::Effect>> effect_cache;
  std::shared_ptr<const archive::Archive> archive;
  // The encoding of the game's texts inside the 3-D files.
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  CrRenderState renderer;
  math::Mat4 projection = math::kIdentity;
  CrCamera camera;
  int32_t sprite = 0;
  bool bound = false, layer_bound = false, suspended = false;
  std::array<int32_t, 4> viewport{};  // x, y, width, height
  // The two draw options: 0 switches the outline pass on, 1 (`lighting`)
  // lights the scene when above 0.
  uint32_t draw_option = 0;
  std::array<int32_t, static_cast<std::size_t>(RenderMode::kCount)> render_modes{};
  int32_t lighting = 1;
  uint32_t fog_type = 0;
  float fog_near = 1, fog_far = 10;
  math::Vec3 fog_color{1, 1, 1};
  math::Vec3 shadow_light_vector{0, -1, 0};
  float shadow_bias = 0;
  int32_t shadow_map_resolution_level = 0;
  float ls_beta_r = 0, ls_beta_m = 0, ls_g = 0, ls_distance = 1;
  math::Vec3 ls_light_dir{0, 0, 1}, ls_light_color{1, 1, 1}, ls_sun_color{1, 1, 1};
  math::Vec3 global_ambient{};
  float post_effect_filter_y = 0, post_effect_filter_cb = 0, post_effect_filter_cr = 0;
  int32_t mag_speed = 1;
  CrLightParams light_params = default_light_params();
  float edge_length = 0.02f, edge_reduction_rate = 0;
  math::Vec3 edge_color{};
  bool use_power2_texture = false, thread_loading_mode = true;
  std::array<CrBackCg, 16> back_cgs{};
  collision::WorldFloor world_floor;
};

struct LockedPlugin {
  core::PoisonMutex mutex;
  CrPlugin plugin;
};
using SharedPlugin = std::shared_ptr<LockedPlugin>;

struct CrPluginTable {
  std::optional<std::string> data_root;  // the game folder; none: plugins get no archive
  // The game's text encoding: the entry names of the 3-D data archives and
  // the texts inside the 3-D files are in it. A plugin takes it when made.
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  std::array<SharedPlugin, 2> slots;
  std::shared_ptr<const archive::Archive> cached_archive;
  bool use_mmap = false;
  // Two engine-wide options a script sets before or after creating plugins;
  // stored and answered only, as the renderer has no use for them.
  int32_t option_anti_aliasing = 0;
  int32_t option_wait_vsync = 0;
  // Motion names by lower-cased model folder, built on first use.
  std::optional<std::map<std::string, std::vector<std::string>>> motion_name_index;
};

// A new plugin has this many free instance records.
constexpr std::size_t kInitialInstances = 16;
// The table never grows past this many records, so that no script number or
// saved table can make it allocate without bound; a number at or past it is
// answered like any other invalid instance number.
constexpr std::size_t kMaxInstances = 65536;

CrPluginTable new_plugin_table();
CrPlugin new_plugin(uint32_t version, std::shared_ptr<const archive::Archive> archive);
CrPlugin new_plugin_without_archive();
// The slot the new plugin went into (0 or 1), or -1 when both are taken or
// the variant's data archive does not open.
int32_t create_plugin(CrPluginTable& table, uint32_t version);
// The plugin in slot 0 or 1; none for another number or an empty slot.
SharedPlugin plugin_at(const CrPluginTable& table, int32_t number);

// A fresh record in use, with the defaults of the plugin's variant.
CrInstance init_instance(uint32_t version);
bool set_instance_type(CrInstance& instance, uint32_t type);
// Grows the table so that `index` exists (doubling, new records free);
// false for a negative index or one at or past the limit.
bool ensure_instance_slot(CrPlugin& plugin, int64_t index);
// The record in use at `index`; none when the number is not valid.
CrInstance* instance_at(CrPlugin& plugin, int64_t index);

bool set_render_mode(const CrPluginTable& table, int32_t plugin_number, RenderMode mode, int32_t value);
int32_t get_render_mode(const CrPluginTable& table, int32_t plugin_number, RenderMode mode);

}  // namespace scene3d::crestor
