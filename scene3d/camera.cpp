// The camera's view matrix.
#include "scene3d/camera.h"

#include <cmath>

namespace scene3d::crestor {

namespace {
constexpr float kDegToRad = 0.017453292f;
}

math::Mat4 camera_view_matrix(const CrCamera& camera) {
  math::Vec3 eye;
  float pitch, yaw, roll;
  if (camera.override_active) {
    eye = camera.override_pos;
    pitch = camera.override_pitch;
    yaw = camera.override_yaw;
    roll = camera.override_roll;
  } else {
    eye = camera.pos;
    // Quake offsets are in degrees like the angles, so they must be added before the conversion
    // below.
    pitch = camera.pitch + camera.quake_pitch;
    yaw = camera.yaw + camera.quake_yaw;
    roll = camera.roll;
  }
  pitch *= kDegToRad;
  yaw *= kDegToRad;
  roll *= kDegToRad;
  float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
  float cr = std::cos(roll), sr = std::sin(roll);
  // Yaw 90 with pitch 0 looks along (-1, 0, 0); positive pitch tilts the view upwards.
  math::Vec3 dir = {-cp * sy, sp, -cp * cy};
  // Stays perpendicular to dir at every angle: at pitch 90, roll 0 it is (sy, 0, cy), where a
  // fixed y axis would be parallel to dir.
  math::Vec3 up = {cr * (sp * sy) - sr * cy, cr * cp, cr * (sp * cy) + sr * sy};
  return math::look_to(eye, dir, up);
}

}  // namespace scene3d::crestor
