// Light parameter, light-scattering and shadow-light operations.
#include "scene3d/operations.h"
#include "scene3d/ops_common.h"

namespace scene3d::crestor {

using ops::to_script;
using ops::with_instance;
using ops::with_plugin;

// The index is unsigned, so this one comparison also refuses a negative number that was converted
// on the way in. It has to precede the array access in the lambda.
bool set_light_param(const CrPluginTable& table, uint32_t number, uint64_t index, float value) {
  if (index >= kLightParamCount) return false;
  return with_plugin(table, number, false, [&](CrPlugin& p) {
    p.light_params[index] = value;
    return true;
  });
}

// Zero stands for a bad index and a missing plugin as well as for a stored zero; callers cannot
// tell these apart.
float light_param(const CrPluginTable& table, uint32_t number, uint64_t index) {
  if (index >= kLightParamCount) return 0.0f;
  return with_plugin(table, number, 0.0f, [&](CrPlugin& p) { return p.light_params[index]; });
}

// Resets only the plugin's own set; values already copied into instances stay.
void reset_light_params(CrPlugin& plugin) { plugin.light_params = default_light_params(); }

// Copies the plugin's whole set into the instance; store_instance_light_params goes the other way.
// Instances without has_light_params are refused, and the flag is not raised here.
bool load_instance_light_params(const CrPluginTable& table, uint32_t number, int64_t index) {
  return with_instance(table, number, index, false, [](CrPlugin& p, CrInstance& in) {
    if (!in.has_light_params) return false;
    in.light_params = p.light_params;
    return true;
  });
}

// Overwrites every light parameter of the plugin with the instance's copy, so values set earlier
// through set_light_param are lost.
bool store_instance_light_params(const CrPluginTable& table, uint32_t number, int64_t index) {
  return with_instance(table, number, index, false, [](CrPlugin& p, CrInstance& in) {
    if (!in.has_light_params) return false;
    p.light_params = in.light_params;
    return true;
  });
}

bool set_ls_light_dir(const CrPluginTable& table, uint32_t number, float x, float y, float z) {
  return with_plugin(table, number, false, [&](CrPlugin& p) {
    p.ls_light_dir = ops::script_direction(x, y, z);
    return true;
  });
}

std::optional<math::Vec3> ls_light_dir(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [](CrPlugin& p) { return std::optional(to_script(p.ls_light_dir)); });
}

// Kept apart from ls_light_dir: setting either direction leaves the other as it was.
bool set_shadow_light_dir(const CrPluginTable& table, uint32_t number, float x, float y, float z) {
  return with_plugin(table, number, false, [&](CrPlugin& p) {
    p.shadow_light_vector = ops::script_direction(x, y, z);
    return true;
  });
}

std::optional<math::Vec3> shadow_light_vector(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [](CrPlugin& p) { return std::optional(to_script(p.shadow_light_vector)); });
}

}  // namespace scene3d::crestor
