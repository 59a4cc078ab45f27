// The plugin's camera and the view matrix every frame, shading constant,
// picking and path query builds from it.
#pragma once

#include "scene3d/math3d.h"

namespace scene3d::crestor {

// Angles in degrees. While `override_active` is set the override values
// stand in for the position and angles, quake offsets included.
struct CrCamera {
  math::Vec3 pos{};
  float pitch = 0, roll = 0, yaw = 0;
  float quake_pitch = 0, quake_yaw = 0;
  bool override_active = false;
  math::Vec3 override_pos{};
  float override_pitch = 0, override_yaw = 0, override_roll = 0;
};

// Looks down negative z with y up when every angle is 0.
math::Mat4 camera_view_matrix(const CrCamera& camera);

}  // namespace scene3d::crestor
