// The particle system of ".pae" effects: the stateless random numbers both
// effect kinds draw from, the particle records made when an effect is given
// to an instance, the per-frame update of each object's anchor points and of
// the camera quake, and the model matrix of one particle at one frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "formats/model3d/effect_pae.h"
#include "scene3d/effect_state.h"
#include "scene3d/target_links.h"

namespace scene3d {

namespace particle {

// The golden-ratio step between the counter values of consecutive draws.
constexpr uint32_t kCounterStep = 0x9E3779B9u;

// A float in [0, 1) with 24 random bits: the MurmurHash3 finaliser of x.
float rand01(uint32_t x);

struct CameraQuake {
  bool set = false;
  float pitch = 0, yaw = 0;  // degrees
};

// Evaluates the anchors of every object at `frame`; reports the camera
// quake of the last quake object that is running.
CameraQuake update_state(ParticleEffectState& state, const crestor::TargetLinks& links, float frame);
// The deterministic units of a position (targets, bones, absolute points).
math::Vec3 eval_pos(const std::optional<model3d::particle::ParticlePos>& pos, const crestor::TargetLinks& links);
// The point at path parameter t and the chord from the first to the second anchor.
std::pair<math::Vec3, math::Vec3> path_point(const ParticleObjectState& state,
                                             const model3d::particle::ParticleObject& object, const Particle& particle,
                                             float t);
math::Mat4 particle_matrix(const math::Vec3& eye, const math::Vec3& view_direction, const ParticleObjectState& state,
                           const model3d::particle::ParticleObject& object, const Particle& particle, float frame);

}  // namespace particle

namespace crestor {

// Every instance starts its effect from this seed, so two instances of one
// effect show the same particles.
constexpr uint32_t kParticleSeed = 0x12345678u;
// The particle count of the definition when it stays inside both caps.
std::optional<int64_t> checked_particle_count(const model3d::particle::ParticleEffect& effect);
// The particles all objects ask for together (negative counts as none).
int64_t particle_total(const model3d::particle::ParticleEffect& effect);
particle::ParticleEffectState new_particle_state(std::shared_ptr<const particle::Effect> effect, uint32_t seed);
std::pair<float, float> particle_frame_range(const model3d::particle::ParticleEffect& effect);

}  // namespace crestor
}  // namespace scene3d
