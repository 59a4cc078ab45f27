// The addressing shared by the operation files: a plugin by table and
// number, locked for the length of the call, and a valid instance in it.
#pragma once

#include <mutex>

#include "scene3d/plugin.h"

namespace scene3d::crestor::ops {

// Runs f on the locked plugin of a valid number; `absent` otherwise.
template <class R, class F>
R with_plugin(const CrPluginTable& table, uint32_t number, R absent, F&& f) {
  if (number >= 2 || !table.slots[number]) return absent;
  const SharedPlugin shared = table.slots[number];
  std::lock_guard lock(shared->mutex);
  return f(shared->plugin);
}

// Runs f on a valid instance of the locked plugin; `absent` otherwise.
template <class R, class F>
R with_instance(const CrPluginTable& table, uint32_t number, int64_t index, R absent, F&& f) {
  return with_plugin(table, number, absent, [&](CrPlugin& p) -> R {
    CrInstance* in = instance_at(p, index);
    if (!in) return absent;
    return f(p, *in);
  });
}

inline math::Vec3 to_script(const math::Vec3& v) { return {v[0], v[1], -v[2]}; }

// (x, y, -z) over the length of (x, y, z); zero when that length is not above 0.
inline math::Vec3 script_direction(float x, float y, float z) {
  float len2 = x * x + y * y + z * z;
  if (!(len2 > 0)) return {0, 0, 0};
  float len = std::sqrt(len2);
  return {x / len, y / len, -z / len};
}

}  // namespace scene3d::crestor::ops
