// The operations behind the 3-D script functions. They share these rules:
//
// - A plugin is addressed by table and number as an unsigned 32-bit value
//   (a script's negative int is out of range); a number of 2 or more or an
//   empty slot changes nothing and gives the absent answer: false, none,
//   0.0 or -1 as each function says.
// - An instance number is valid when it is at least 0, below the table
//   length and not a free record.
// - Script space and engine space differ in the sign of z: points and
//   directions are stored as (x, y, -z) and answered as (x, y, -stored z);
//   an instance's heading is stored negated. Direction setters normalise
//   and store (0, 0, 0) for a zero vector.
// - Operations taking the table lock the plugin themselves (the caller holds
//   the library state lock, which always comes first); those taking a
//   CrPlugin& run on a plugin the caller has locked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_manager.h"
#include "gfx/pool.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "scene3d/motion.h"
#include "scene3d/plugin.h"

namespace scene3d::crestor {

// Plugins as a whole. The draw hook that binding gives the sprite renders
// its bands on `pool` when one is given. Without a screen (no sprite table
// and scene) unbinding, release, suspension and resumption change the
// plugin alone: the sprite steps need a screen.
bool bind_plugin(const CrPluginTable& table, uint32_t number, int32_t sprite, gfx::SpriteTable& sprites,
                 uint32_t now_ms, gfx::WorkerPool* pool = nullptr);
bool unbind_plugin(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites);
bool release_plugin(CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites);
int32_t plugin_count(const CrPluginTable& table);
bool set_viewport(const CrPluginTable& table, uint32_t number, int32_t x, int32_t y, int32_t width, int32_t height,
                  gfx::SpriteTable& sprites, gfx::Scene& scene);
void restore_viewport(CrPlugin& plugin, int32_t x, int32_t y, int32_t width, int32_t height);
bool suspend(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites, gfx::Scene* scene);
bool resume(const CrPluginTable& table, uint32_t number, gfx::SpriteTable* sprites, gfx::Scene* scene);
bool is_suspended(const CrPluginTable& table, uint32_t number);
// Receives the effect sound commands of update_plugins with the number of
// the plugin they came from.
using PluginSoundSink = std::function<void(uint32_t plugin, std::size_t instance, const s3de::S3deEffectState& state,
                                           const s3de::S3deSoundCommand& command)>;
void update_plugins(const CrPluginTable& table, uint32_t now_ms, const PluginSoundSink& sink = {});
void set_mag_speed(const CrPluginTable& table, int32_t value);
// Sizes below 0 count as 0. A size past the image limit leaves no picture
// (0 x 0) rather than allocating it; the draw paths then draw nothing.
void set_render_size(CrPlugin& plugin, int32_t width, int32_t height);
CrRenderState new_render_state();

// Camera and projection.
bool set_projection(CrPlugin& plugin, float width, float height, float near, float far, float fov_degrees);
bool set_camera_pos(const CrPluginTable& table, uint32_t number, float x, float y, float z);
std::optional<math::Vec3> camera_pos(const CrPluginTable& table, uint32_t number);
bool set_camera_yaw(const CrPluginTable& table, uint32_t number, float degrees);
bool set_camera_pitch(const CrPluginTable& table, uint32_t number, float degrees);
bool set_camera_roll(const CrPluginTable& table, uint32_t number, float degrees);
std::optional<float> camera_yaw(const CrPluginTable& table, uint32_t number);
std::optional<float> camera_pitch(const CrPluginTable& table, uint32_t number);
std::optional<float> camera_roll(const CrPluginTable& table, uint32_t number);
std::optional<math::Vec3> camera_x_vector(const CrPluginTable& table, uint32_t number);
std::optional<math::Vec3> camera_y_vector(const CrPluginTable& table, uint32_t number);
std::optional<math::Vec3> camera_z_vector(const CrPluginTable& table, uint32_t number);
std::optional<std::array<int32_t, 2>> transform_pos_to_view_pos(const CrPluginTable& table, uint32_t number, float x,
                                                                float y, float z);

// Instances and their placement.
int32_t create_instance(CrPlugin& plugin);
// A fresh default record at `index`, growing the table; false past the
// table's limit.
bool init_instance_slot(CrPlugin& plugin, int64_t index);
bool release_instance(CrPlugin& plugin, int64_t index);
bool set_instance_pos(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z);
std::optional<math::Vec3> instance_pos(const CrPluginTable& table, uint32_t number, int64_t index);
bool set_instance_yaw(const CrPluginTable& table, uint32_t number, int64_t index, float degrees);
bool set_instance_pitch(const CrPluginTable& table, uint32_t number, int64_t index, float degrees);
bool set_instance_roll(const CrPluginTable& table, uint32_t number, int64_t index, float degrees);
std::optional<float> instance_yaw(const CrPluginTable& table, uint32_t number, int64_t index);
std::optional<float> instance_pitch(const CrPluginTable& table, uint32_t number, int64_t index);
std::optional<float> instance_roll(const CrPluginTable& table, uint32_t number, int64_t index);
bool set_instance_vector(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z);
bool set_instance_column_pos(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z);
std::optional<math::Vec3> instance_column_pos(const CrPluginTable& table, uint32_t number, int64_t index);
std::optional<bool> instance_draw_param(const CrPluginTable& table, uint32_t number, int64_t index, int32_t kind);
bool set_instance_draw_param(const CrPluginTable& table, uint32_t number, int64_t index, int32_t kind, int32_t value);
bool set_instance_mesh_show(CrInstance& instance, std::string_view mesh_name, bool show);
int32_t instance_bone_index(const CrInstance& instance, std::string_view bone_name);
std::optional<math::Vec3> local_pos_to_world_by_bone(const CrPluginTable& table, uint32_t number, int64_t index,
                                                     int64_t bone, float x, float y, float z);

// Motion tracks.
bool swap_instance_motion(CrPlugin& plugin, int64_t index);
bool free_instance_next_motion(CrPlugin& plugin, int64_t index);
bool set_motion_frame_range(CrPlugin& plugin, int64_t index, bool next, float begin, float end,
                            const assets::AssetManager* assets);
bool set_motion_loop_frame_range(CrPlugin& plugin, int64_t index, bool next, float begin, float end,
                                 const assets::AssetManager* assets);

// Lights.
bool set_light_param(const CrPluginTable& table, uint32_t number, uint64_t index, float value);
float light_param(const CrPluginTable& table, uint32_t number, uint64_t index);
void reset_light_params(CrPlugin& plugin);
bool load_instance_light_params(const CrPluginTable& table, uint32_t number, int64_t index);
bool store_instance_light_params(const CrPluginTable& table, uint32_t number, int64_t index);
bool set_ls_light_dir(const CrPluginTable& table, uint32_t number, float x, float y, float z);
std::optional<math::Vec3> ls_light_dir(const CrPluginTable& table, uint32_t number);
bool set_shadow_light_dir(const CrPluginTable& table, uint32_t number, float x, float y, float z);
std::optional<math::Vec3> shadow_light_vector(const CrPluginTable& table, uint32_t number);

// Paths, heights and picking. A point list is all x, all y, all z (script space).
struct PointList {
  std::vector<float> x, y, z;
};
bool find_path(const CrPluginTable& table, uint32_t number, float sx, float sy, float sz, float gx, float gy, float gz);
std::optional<PointList> path_line(const CrPluginTable& table, uint32_t number, bool straighten);
bool find_instance_path(const CrPluginTable& table, uint32_t number, int64_t index, float sx, float sy, float sz,
                        float gx, float gy, float gz);
std::optional<PointList> instance_path_line(const CrPluginTable& table, uint32_t number, int64_t index);
// The height of the instance's floor under (x, z), or 0.0 where it has none.
float instance_height_at(const CrPluginTable& table, uint32_t number, int64_t index, float x, float z);
std::optional<math::Vec3> intersect_eye_vec(const CrPluginTable& table, uint32_t number, int64_t index, int32_t pixel_x,
                                            int32_t pixel_y);

// 3-D data file queries.
bool file_exists_3d(CrPluginTable& table, std::string_view name, int32_t kind);
bool instance_data_exists(CrPlugin& plugin, int64_t index, std::string_view name);
bool instance_motion_exists(CrPlugin& plugin, int64_t index, std::string_view motion_name);
std::vector<std::string> motion_name_list(CrPluginTable& table, std::string_view folder);
bool poly_motion_exists(CrPluginTable& table, std::string_view folder);
const std::map<std::string, std::vector<std::string>>* motion_name_index(CrPluginTable& table);

}  // namespace scene3d::crestor
