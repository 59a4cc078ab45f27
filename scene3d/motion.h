// Motion playback and the per-frame update of a plugin: both motion tracks
// of every instance advance by the elapsed time, skinned instances get their
// bone matrices (blended into the next motion when asked), effect instances
// run and may shake or take over the camera, and every instance gets the
// world matrix, normal matrix and bounding sphere the renderers and the floor
// code read.
//
// Time is counted in frames as f32. Nothing here trusts the numbers a script
// gives: a NaN or infinite fps, frame or elapsed time leaves odd frames behind
// but every index taken from them is a saturating conversion, so no update
// crashes or loops on them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "scene3d/plugin.h"

namespace scene3d::crestor {

using Quat = std::array<float, 4>;  // x, y, z, w

// Receives the sound commands an effect instance's update produced, with the
// instance's number and its effect state (which names the sound entry).
using EffectSoundSink = std::function<void(std::size_t instance, const s3de::S3deEffectState& state,
                                           const s3de::S3deSoundCommand& command)>;

// Advances every instance of the plugin by `ms` milliseconds (negative moves
// back); always true. The sink may be empty: the commands are dropped then.
bool update(CrPlugin& plugin, int32_t ms, const EffectSoundSink& sink = {});

// Moves a track on by `frames`: stopped and empty tracks stay, play-once
// tracks stop at their end, looping ones wrap inside their loop range.
void advance_track(CrMotionTrack& track, float frames);

// The rotation and position of bone `k` at the track's frame: the identity
// when the track has no such keys.
std::pair<Quat, math::Vec3> sample_motion_bone(const CrMotionTrack& track, std::size_t k);
void compute_bone_matrices(CrInstance& instance);
void compute_world_matrix(CrInstance& instance);
// The instance's world matrix; computed on the spot (not stored) while the
// placement is dirty.
math::Mat4 current_world_matrix(const CrInstance& instance);
// The world matrix of bone `k`: the instance's world matrix times the bone's
// skinning matrix. None without a model or a pose for that bone.
std::optional<math::Mat4> bone_world_matrix(const CrInstance& instance, int64_t k);
// A point in bone `k`'s space taken to world space, through bone_world_matrix.
std::optional<math::Vec3> bone_local_to_world(const CrInstance& instance, int64_t k, const math::Vec3& p);

bool set_debug_shadow_volume(CrInstance& instance, int32_t on);
// A unit sphere of 17 rings of 17 vertices with a one-pixel texture of the colour.
std::shared_ptr<const CrModel> build_sphere_model(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace scene3d::crestor
