// The per-instance runtime records of both effect kinds: the particle state of
// a ".pae" effect (variants 0 and 1) and the state of a ".3de" effect
// (variant 2). An effect instance owns one of them; the definitions they
// point to are shared read-only with the plugin's caches.
//
// Neither is a simulation. Every particle is fixed when the state is built
// from a counter-based random sequence, and what it looks like at a frame is
// a pure function of that record, the definition and the values the last
// update left in its object's state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "formats/archive/archive.h"
#include "scene3d/effect_loader.h"
#include "scene3d/math3d.h"

namespace scene3d {

// The most particles one effect object, and one whole effect, may ask for.
// Both counts come from the effect file; an effect past either does not
// load rather than allocate what the file asks.
constexpr int64_t kMaxParticlesPerObject = 65536;
constexpr int64_t kMaxParticlesPerEffect = 262144;
// The most particles the effect instances of one plug-in hold together. One
// effect may be given to any number of instances, so the per-effect cap
// alone bounds nothing. Four effects at that cap fit, far more than a scene
// shows at once; the records then take about 40 MB for ".pae" effects and
// about 140 MB for ".3de" ones. A load that would pass it is refused.
constexpr int64_t kMaxParticlesPerPlugin = 4 * kMaxParticlesPerEffect;

namespace particle {

struct Particle {
  math::Vec3 offset_a{}, offset_b{};
  float begin_frame = 0, end_frame = 0;
  float polar = 0, azimuth = 0;  // radians; radial children only
};

struct ParticleObjectState {
  std::vector<Particle> particles;
  std::size_t object_index = 0;
  math::Vec3 pos_a{}, pos_b{};
  math::Vec3 direction{}, side{};
};

struct ParticleEffectState {
  std::vector<ParticleObjectState> objects;
  std::shared_ptr<const Effect> effect;
  bool camera_quake = true;
};

}  // namespace particle

namespace s3de {

enum class SoundOp : int32_t { kPlay = 0, kStop = 1 };

struct S3deSoundCommand {
  SoundOp op = SoundOp::kPlay;
  int32_t start_ms = 0;
};

struct S3deParticle {
  float birth_frame = 0, death_frame = 0;
  math::Vec3 start_position{}, offset{}, direction{}, emitter_direction{};
  float speed = 0, acceleration = 0, move_distance = 0, move_curve = 0;
  float begin_size = 0, end_size = 0;
  float begin_size_x = 0, end_size_x = 0, begin_size_y = 0, end_size_y = 0;
  float offset_x = 0, offset_y = 0;
  math::Vec3 begin_rot{}, end_rot{};
  float alpha_fade_in_frame = 0, alpha_fade_out_frame = 0;
};

struct S3deObjectState {
  std::vector<S3deParticle> particles;
  math::Vec3 position{};
  float size = 1, size_x = 1, size_y = 1, alpha = 1;
  math::Vec3 rotation{};
  // Rz(rz) Rx(-rx) Ry(-ry) of `rotation`, made once per update for the
  // particles that follow the emitter's turn.
  math::Mat4 emitter_matrix = math::kIdentity;
  math::Vec3 mul_color{1, 1, 1}, add_color{};
};

struct S3deEffectState {
  std::optional<archive::ArchiveEntry> sound;
  std::vector<S3deObjectState> objects;
  // Filled by an update and handed to the caller's sound sink before that
  // update returns, so it never holds more than one update's commands.
  std::vector<S3deSoundCommand> sound_commands;
  std::shared_ptr<const Effect> effect;
  float last_frame = 0;
  bool sound_playing = false;
};

struct S3deParticlePose {
  bool alive = false;
  math::Mat4 rotation = math::kIdentity;
  math::Vec3 position{};
  std::array<float, 2> billboard_size{};
  float size = 0;
};

// A camera pose an effect's camera object asks for (position in engine space).
struct CameraPose {
  math::Vec3 position{};
  float pitch = 0, yaw = 0, roll = 0;
};

}  // namespace s3de
}  // namespace scene3d
