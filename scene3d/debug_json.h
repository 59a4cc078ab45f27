// The 3-D summary of the engine-state JSON: which plugins exist, their
// cameras and fog, how many instances they have and draw, and which motions
// play. Built on the engine thread under the library state lock; plugin
// locks are only tried, so a plugin another operation holds is left out.
#pragma once

#include <nlohmann/json.hpp>

#include "scene3d/plugin.h"

namespace scene3d::debug {

using JsonValue = nlohmann::ordered_json;

// At most this many playing motions are listed per plugin; all are counted.
constexpr std::size_t kMaxListedMotions = 16;

JsonValue plugins_json(const crestor::CrPluginTable& table);
// [x, y, z], or {"x", "y", "z"} when `as_object` is set.
JsonValue vec3_json(const math::Vec3& v, bool as_object);

}  // namespace scene3d::debug
