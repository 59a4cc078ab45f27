// Plugins, their instance tables and the two-slot plugin table.
#include "scene3d/plugin.h"

#include <mutex>

#include "scene3d/data_archive.h"

namespace scene3d::crestor {

CrLightParams default_light_params() {
  // Value-initialised because the list below covers only the first 33 of the 41 parameters; the
  // last eight stay 0.
  CrLightParams p{};
  const float head[] = {1.0f,  1.0f,   0.22f, 0.3f,  0.1f, 0.2f, 0.01f, 0.3f, -1.0f, -1.0f, 1.0f,
                        1.2f,  1.2f,   1.2f,  0.5f,  0.5f, 0.5f, 0.3f,  0.3f, 0.3f,  0.25f, 1.25f,
                        0.05f, 140.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f,  1.0f, 0.5f,  0.5f,  0.5f};
  std::copy(std::begin(head), std::end(head), p.begin());
  return p;
}

CrPluginTable new_plugin_table() { return {}; }

CrPlugin new_plugin(uint32_t version, std::shared_ptr<const archive::Archive> archive) {
  CrPlugin p;
  p.version = version;
  p.archive = std::move(archive);
  // The new slots are empty optionals, so all of them start free. A null archive is accepted and
  // simply stored.
  p.instances.resize(kInitialInstances);
  p.draw_option = version == static_cast<uint32_t>(EngineVariant::kGulvane) ? 1 : 0;
  return p;
}

CrPlugin new_plugin_without_archive() { return new_plugin(static_cast<uint32_t>(EngineVariant::kOrvick), nullptr); }

int32_t create_plugin(CrPluginTable& table, uint32_t version) {
  int32_t slot = !table.slots[0] ? 0 : !table.slots[1] ? 1 : -1;
  if (slot < 0) return -1;
  std::shared_ptr<const archive::Archive> archive;
  if (table.data_root) {
    // The archive is opened before the slot is touched, so a failure returns -1 and leaves the
    // slot free. Without a data root this step is skipped and creation still succeeds.
    archive = open_data_archive(version, table, table.use_mmap);
    if (!archive) return -1;
  }
  auto locked = std::make_shared<LockedPlugin>();
  locked->plugin = new_plugin(version, std::move(archive));
  // Copied once; a later change of the table's encoding does not reach this plugin.
  locked->plugin.encoding = table.encoding;
  table.slots[slot] = std::move(locked);
  return slot;
}

// Returns a shared handle, so the plugin stays alive for the caller even if its slot is emptied
// meanwhile. Its contents still need the plugin's mutex.
SharedPlugin plugin_at(const CrPluginTable& table, int32_t number) {
  if (number != 0 && number != 1) return nullptr;
  return table.slots[number];
}

CrInstance init_instance(uint32_t version) {
  CrInstance i;
  i.version = version;
  i.draw_param = version == static_cast<uint32_t>(EngineVariant::kGulvane);
  return i;
}

bool set_instance_type(CrInstance& instance, uint32_t type) {
  // A type can be set only once, and 0 is refused. Numbers without a case below are still accepted
  // and stored.
  if (instance.type != 0 || type == 0) return false;
  switch (static_cast<InstanceType>(type)) {
    case InstanceType::kModel:
      if (instance.version == static_cast<uint32_t>(EngineVariant::kOrvick)) instance.draw = true;
      break;
    case InstanceType::kImageQuad:
      // A quad without a motion gets a stopped track with all frames at 0 in place of the kNone
      // state; an existing motion is left as it is.
      if (!instance.motion.motion) {
        auto& t = instance.motion;
        t.frame = t.begin_frame = t.end_frame = t.loop_begin_frame = t.loop_end_frame = 0;
        t.texture_frame = 0;
        t.state = TrackState::kStop;
      }
      break;
    case InstanceType::kLight:
      if (instance.version > static_cast<uint32_t>(EngineVariant::kGulvane)) {
        instance.has_light_params = true;
        instance.light_params = default_light_params();
      }
      break;
    default: break;
  }
  instance.type = type;
  return true;
}

bool ensure_instance_slot(CrPlugin& plugin, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(kMaxInstances)) return false;
  auto needed = static_cast<std::size_t>(index);
  if (needed < plugin.instances.size()) return true;
  // Starts from 1 for an empty table, since doubling 0 would never end. With 16 records, index 40
  // grows the table to 64. The resize can move the records, which invalidates pointers obtained
  // from instance_at.
  std::size_t length = plugin.instances.empty() ? 1 : plugin.instances.size();
  while (length <= needed) length *= 2;
  plugin.instances.resize(length);
  return true;
}

// Never grows the table; a number past its end gives null just as a free slot does.
CrInstance* instance_at(CrPlugin& plugin, int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(plugin.instances.size())) return nullptr;
  auto& slot = plugin.instances[static_cast<std::size_t>(index)];
  return slot ? &*slot : nullptr;
}

bool set_render_mode(const CrPluginTable& table, int32_t plugin_number, RenderMode mode, int32_t value) {
  // The local handle is declared before the lock, so the mutex outlives the guard that releases
  // it.
  auto plugin = plugin_at(table, plugin_number);
  if (!plugin || mode >= RenderMode::kCount) return false;
  std::lock_guard lock(plugin->mutex);
  plugin->plugin.render_modes[static_cast<std::size_t>(mode)] = value;
  return true;
}

int32_t get_render_mode(const CrPluginTable& table, int32_t plugin_number, RenderMode mode) {
  auto plugin = plugin_at(table, plugin_number);
  // An invalid plugin or mode also answers 0, which a caller cannot tell from a stored 0.
  if (!plugin || mode >= RenderMode::kCount) return 0;
  std::lock_guard lock(plugin->mutex);
  return plugin->plugin.render_modes[static_cast<std::size_t>(mode)];
}

}  // namespace scene3d::crestor
