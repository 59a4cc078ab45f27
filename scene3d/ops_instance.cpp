// Instance table, placement and motion-track operations.
#include "core/numeric.h"
#include "scene3d/instance_load.h"
#include "scene3d/operations.h"
#include "scene3d/ops_common.h"

namespace scene3d::crestor {

using ops::to_script;
using ops::with_instance;

namespace {

// Placement setters raise transform_dirty so the next use rebuilds the world matrix.
template <class F>
bool place(const CrPluginTable& table, uint32_t number, int64_t index, F&& f) {
  return with_instance(table, number, index, false, [&](CrPlugin&, CrInstance& in) {
    f(in);
    in.transform_dirty = true;
    return true;
  });
}

// The fallback is an empty optional, which keeps a missing instance apart from an angle of zero.
template <class F>
std::optional<float> read_angle(const CrPluginTable& table, uint32_t number, int64_t index, F&& f) {
  return with_instance(table, number, index, std::optional<float>{},
                       [&](CrPlugin&, CrInstance& in) { return std::optional<float>(f(in)); });
}

// The draw-parameter kind a plugin answers to: its variant without the lowest bit.
bool draw_param_kind_matches(const CrPlugin& p, int32_t kind) {
  // Variants 2 and 3 both answer to kind 2, and an odd kind matches none. Comparing in 64 bits
  // keeps a negative kind from equalling a large unsigned version.
  return static_cast<int64_t>(kind) == static_cast<int64_t>(p.version & ~1u);
}

// Gives null for a missing instance and also for a track in state kNone, so callers that get a
// pointer know that both the instance and a track in use exist.
CrMotionTrack* track_of(CrPlugin& plugin, int64_t index, bool next) {
  CrInstance* in = instance_at(plugin, index);
  if (!in) return nullptr;
  CrMotionTrack& t = next ? in->next_motion : in->motion;
  return t.state == TrackState::kNone ? nullptr : &t;
}

// Variants 0 and 1 show image-quad frames by CG number: a range change
// prepares frames begin to end - 1, stopping at the first that fails.
bool prepare_frames(CrPlugin& plugin, const CrInstance& in, float begin, float end,
                    const assets::AssetManager* assets) {
  // Later variants and other instance types have no frames to prepare, which counts as success.
  if (plugin.version > static_cast<uint32_t>(EngineVariant::kGulvane) ||
      in.type != static_cast<uint32_t>(InstanceType::kImageQuad))
    return true;
  // Saturating avoids the undefined conversion of a float that does not fit an int32. A range of 3
  // to 6 prepares 3, 4 and 5; an empty or reversed range prepares nothing and answers true.
  int32_t b = core::saturating_i32(begin), e = core::saturating_i32(end);
  bool result = true;
  for (int64_t n = b; n < e; ++n) {
    result = prepare_cg_frame(plugin, static_cast<uint32_t>(n), assets);
    if (!result) break;
  }
  return result;
}

}  // namespace

// Replaces whatever the slot held with a fresh instance. The slot has to be ensured first, because
// the element access below does no bounds check.
bool init_instance_slot(CrPlugin& plugin, int64_t index) {
  if (!ensure_instance_slot(plugin, index)) return false;
  plugin.instances[static_cast<std::size_t>(index)] = init_instance(plugin.version);
  return true;
}

// Takes the lowest empty slot, so released numbers come back into use: with 0 and 2 filled and 1
// released, it answers 1. With no gap, n equals the table size and a slot just past the end is
// asked for.
int32_t create_instance(CrPlugin& plugin) {
  std::size_t n = 0;
  while (n < plugin.instances.size() && plugin.instances[n]) ++n;
  // A table at its limit answers -1, as the libraries do for a bad plugin.
  if (!init_instance_slot(plugin, static_cast<int64_t>(n))) return -1;
  return static_cast<int32_t>(n);
}

// Empties the slot without shrinking the table, so the other instances keep their numbers.
bool release_instance(CrPlugin& plugin, int64_t index) {
  if (!instance_at(plugin, index)) return false;
  plugin.instances[static_cast<std::size_t>(index)].reset();
  return true;
}

// Script z and stored z have opposite signs: (1, 2, 3) is kept as (1, 2, -3), and instance_pos
// converts back on reading.
bool set_instance_pos(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z) {
  return place(table, number, index, [&](CrInstance& in) { in.pos = {x, y, -z}; });
}
std::optional<math::Vec3> instance_pos(const CrPluginTable& table, uint32_t number, int64_t index) {
  return with_instance(table, number, index, std::optional<math::Vec3>{},
                       [](CrPlugin&, CrInstance& in) { return std::optional(to_script(in.pos)); });
}
// Yaw is the one angle stored with its sign reversed. Setting 30 stores -30, and instance_yaw
// negates it again to answer 30; the setter and getter have to change together.
bool set_instance_yaw(const CrPluginTable& table, uint32_t number, int64_t index, float degrees) {
  return place(table, number, index, [&](CrInstance& in) { in.yaw = -degrees; });
}
bool set_instance_pitch(const CrPluginTable& table, uint32_t number, int64_t index, float degrees) {
  return place(table, number, index, [&](CrInstance& in) { in.pitch = degrees; });
}
bool set_instance_roll(const CrPluginTable& table, uint32_t number, int64_t index, float degrees) {
  return place(table, number, index, [&](CrInstance& in) { in.roll = degrees; });
}
std::optional<float> instance_yaw(const CrPluginTable& table, uint32_t number, int64_t index) {
  return read_angle(table, number, index, [](const CrInstance& in) { return -in.yaw; });
}
std::optional<float> instance_pitch(const CrPluginTable& table, uint32_t number, int64_t index) {
  return read_angle(table, number, index, [](const CrInstance& in) { return in.pitch; });
}
std::optional<float> instance_roll(const CrPluginTable& table, uint32_t number, int64_t index) {
  return read_angle(table, number, index, [](const CrInstance& in) { return in.roll; });
}

// This goes through with_instance rather than place, so transform_dirty stays as it was.
bool set_instance_vector(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z) {
  return with_instance(table, number, index, false, [&](CrPlugin&, CrInstance& in) {
    in.vector = ops::script_direction(x, y, z);
    return true;
  });
}

// Flips z as set_instance_pos does, but leaves transform_dirty alone. Particle targets read this
// value directly and add it to the instance position.
bool set_instance_column_pos(const CrPluginTable& table, uint32_t number, int64_t index, float x, float y, float z) {
  return with_instance(table, number, index, false, [&](CrPlugin&, CrInstance& in) {
    in.column_pos = {x, y, -z};
    return true;
  });
}

std::optional<math::Vec3> instance_column_pos(const CrPluginTable& table, uint32_t number, int64_t index) {
  return with_instance(table, number, index, std::optional<math::Vec3>{},
                       [](CrPlugin&, CrInstance& in) { return std::optional(to_script(in.column_pos)); });
}

// An empty result covers both a missing instance and a kind that the plugin's variant does not
// answer to.
std::optional<bool> instance_draw_param(const CrPluginTable& table, uint32_t number, int64_t index, int32_t kind) {
  return with_instance(table, number, index, std::optional<bool>{}, [&](CrPlugin& p, CrInstance& in) {
    return draw_param_kind_matches(p, kind) ? std::optional(in.draw_param) : std::nullopt;
  });
}

// A kind that does not match leaves the instance unchanged and answers false. Any nonzero value,
// negative ones included, stores true.
bool set_instance_draw_param(const CrPluginTable& table, uint32_t number, int64_t index, int32_t kind, int32_t value) {
  return with_instance(table, number, index, false, [&](CrPlugin& p, CrInstance& in) {
    if (!draw_param_kind_matches(p, kind)) return false;
    in.draw_param = value != 0;
    return true;
  });
}

// Names are compared exactly, and only the first mesh with a matching name changes. No model or no
// such mesh answers false.
bool set_instance_mesh_show(CrInstance& instance, std::string_view mesh_name, bool show) {
  if (!instance.model) return false;
  for (const auto& mesh : instance.model->meshes) {
    if (mesh.name == mesh_name) {
      // The flag lives in the shared model: every instance of it follows.
      const_cast<CrMesh&>(mesh).hidden = !show;
      return true;
    }
  }
  return false;
}

// The result is the bone's position in the model's list, first match winning. Both a missing model
// and an unknown name answer -1, so test the result before using it as an index.
int32_t instance_bone_index(const CrInstance& instance, std::string_view bone_name) {
  if (!instance.model) return -1;
  const auto& bones = instance.model->bones;
  for (std::size_t k = 0; k < bones.size(); ++k) {
    if (bones[k].name == bone_name) return static_cast<int32_t>(k);
  }
  return -1;
}

std::optional<math::Vec3> local_pos_to_world_by_bone(const CrPluginTable& table, uint32_t number, int64_t index,
                                                     int64_t bone, float x, float y, float z) {
  return with_instance(table, number, index, std::optional<math::Vec3>{},
                       [&](CrPlugin&, CrInstance& in) -> std::optional<math::Vec3> {
                         // A bone without a matrix ends the call here, before any work on the
                         // placement.
                         if (!bone_world_matrix(in, bone)) return std::nullopt;
                         // The placement setters only raise the flag, so the world matrix may
                         // still describe the old position. Without this rebuild, a point asked
                         // for just after a move would come out at the former place.
                         if (in.transform_dirty) compute_world_matrix(in);
                         auto p = bone_local_to_world(in, bone, {x, y, -z});
                         if (!p) return std::nullopt;
                         return to_script(*p);
                       });
}

// Whole tracks change places, so state, motion and frame ranges travel together. An empty next
// track is swapped in as well, leaving the main track empty.
bool swap_instance_motion(CrPlugin& plugin, int64_t index) {
  CrInstance* in = instance_at(plugin, index);
  if (!in) return false;
  std::swap(in->motion, in->next_motion);
  return true;
}

// Touches only the next track and answers false when it is already empty. Setting the state
// matters as much as dropping the motion, since track_of decides by state alone whether a track is
// in use.
bool free_instance_next_motion(CrPlugin& plugin, int64_t index) {
  CrMotionTrack* t = track_of(plugin, index, true);
  if (!t) return false;
  t->motion.reset();
  t->state = TrackState::kNone;
  return true;
}

// The range is stored before the frames are prepared, so false can mean two things: no track in
// use and nothing changed, or a frame that failed with the new range already in place.
bool set_motion_frame_range(CrPlugin& plugin, int64_t index, bool next, float begin, float end,
                            const assets::AssetManager* assets) {
  CrMotionTrack* t = track_of(plugin, index, next);
  if (!t) return false;
  t->begin_frame = begin;
  t->end_frame = end;
  // The dereference holds because track_of has just found this same instance.
  return prepare_frames(plugin, *instance_at(plugin, index), begin, end, assets);
}

// Works like set_motion_frame_range but writes only the loop bounds; the overall range is neither
// changed nor compared with them.
bool set_motion_loop_frame_range(CrPlugin& plugin, int64_t index, bool next, float begin, float end,
                                 const assets::AssetManager* assets) {
  CrMotionTrack* t = track_of(plugin, index, next);
  if (!t) return false;
  t->loop_begin_frame = begin;
  t->loop_end_frame = end;
  return prepare_frames(plugin, *instance_at(plugin, index), begin, end, assets);
}

}  // namespace scene3d::crestor
