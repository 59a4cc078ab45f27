// The runtime of ".3de" effects: the particles built once when an effect is
// given to an instance, the per-frame update that plays the effect's sound
// and drives a camera object, key evaluation, and the pose of one particle at
// one frame.
#pragma once

#include <optional>
#include <vector>

#include "formats/archive/archive.h"
#include "scene3d/effect_state.h"

namespace scene3d::s3de {

// Effect sounds map frames to time at this rate.
constexpr float kSoundFramesPerSecond = 30.0f;
// Rejection sampling of creation points and cone directions gives up after
// this many attempts and takes a fixed answer.
constexpr int kMaxSampleAttempts = 100;
std::optional<int64_t> checked_particle_count(const model3d::s3de::S3deEffect& effect);
// The particles all non-camera objects ask for together (negative counts as none).
int64_t particle_total(const model3d::s3de::S3deEffect& effect);
S3deEffectState build_state(std::shared_ptr<const Effect> effect, const archive::Archive* archive);
// Advances the sound and evaluates every object at `frame`; the pose of the
// camera object that drives the camera, if any.
std::optional<CameraPose> update_state(S3deEffectState& state, bool reset, const math::Mat4& instance_matrix,
                                       float frame, float base_pitch, float base_yaw, float base_roll);

math::Vec3 position_at(const std::vector<model3d::s3de::S3dePositionKey>& keys, int32_t move_type, float frame);
math::Vec3 vector_at(const std::vector<model3d::s3de::S3deVectorKey>& keys, const math::Vec3& fallback, float frame);
float scalar_at(const std::vector<model3d::s3de::S3deScalarKey>& keys, float frame);
S3deParticlePose particle_motion(const model3d::s3de::S3deObject& object, const S3deObjectState& state,
                                 const S3deParticle& particle, float scale, float frame);

}  // namespace scene3d::s3de
