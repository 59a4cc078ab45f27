// The 3-D summary for inspection.
#include "scene3d/debug_json.h"

#include <mutex>

namespace scene3d::debug {

namespace {

// Builds a JSON snapshot of the plugins. plugins_json walks the slots, tries each plugin's lock
// and, while holding it, passes the plugin to plugin_json, which describes it and hands its drawn
// count back through an out parameter, so that the caller can add up the total.
const char* fog_type_name(uint32_t type) {
  switch (type) {
    case 1: return "LINEAR";
    case 2: return "LIGHT_SCATTERING";
    default: return "NONE";
  }
}

const char* state_name(crestor::TrackState state) {
  switch (state) {
    case crestor::TrackState::kNoLoop: return "NOLOOP";
    case crestor::TrackState::kLoop: return "LOOP";
    default: return "STOP";
  }
}

JsonValue plugin_json(std::size_t slot, const crestor::CrPlugin& p, int64_t& drawn) {
  int64_t count = 0;
  drawn = 0;
  JsonValue motions = JsonValue::array();
  for (const auto& record : p.instances) {
    // Empty records and those of type 0 are left out before counting, so instanceCount can be
    // smaller than the size of p.instances.
    if (!record || record->type == 0) continue;
    ++count;
    if (record->draw) ++drawn;
    const auto& track = record->motion;
    // kNone is filtered out here, so the STOP default of state_name never stands for it. Reaching
    // the cap ends only the listing; the loop runs on to complete both counts.
    if (motions.size() < kMaxListedMotions && track.state != crestor::TrackState::kNone && track.motion) {
      motions.push_back({{"name", track.motion->name}, {"state", state_name(track.state)}, {"frame", track.frame}});
    }
  }
  JsonValue camera = {{"pos", vec3_json(p.camera.pos, false)},
                      {"pitch", p.camera.pitch},
                      {"yaw", p.camera.yaw},
                      {"roll", p.camera.roll}};
  return {{"slot", slot},
          {"name", p.name},
          {"camera", std::move(camera)},
          {"fogType", fog_type_name(p.fog_type)},
          {"instanceCount", count},
          {"drawnInstanceCount", drawn},
          {"activeMotions", std::move(motions)}};
}

}  // namespace

JsonValue vec3_json(const math::Vec3& v, bool as_object) {
  if (as_object) return {{"x", v[0]}, {"y", v[1]}, {"z", v[2]}};
  return JsonValue::array({v[0], v[1], v[2]});
}

JsonValue plugins_json(const crestor::CrPluginTable& table) {
  JsonValue plugins = JsonValue::array();
  int64_t total_drawn = 0;
  for (std::size_t slot = 0; slot < table.slots.size(); ++slot) {
    const auto& shared = table.slots[slot];
    if (!shared) continue;
    // Never wait: the caller holds the library state lock, and a plugin
    // holder may be waiting for it.
    std::unique_lock lock(shared->mutex, std::try_to_lock);
    // The totals cover just the plugins that get past this line.
    if (!lock.owns_lock() || shared->mutex.poisoned()) continue;
    int64_t drawn = 0;
    plugins.push_back(plugin_json(slot, shared->plugin, drawn));
    total_drawn += drawn;
  }
  JsonValue out;
  // The size has to be read before plugins is moved into the result below.
  out["activePluginCount"] = plugins.size();
  out["drawnInstances"] = total_drawn;
  out["plugins"] = std::move(plugins);
  return out;
}

}  // namespace scene3d::debug
