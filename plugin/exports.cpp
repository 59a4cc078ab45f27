// The three symbols the shared library exports: the plug-in table and the two
// text copies a host may make at any time while a plug-in handle lives.
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

// A PluginHandle begins with the RuntimeHandle it owns.
RuntimeHandle* runtime_of(PluginHandle* plugin) { return *reinterpret_cast<RuntimeHandle**>(plugin); }

int32_t copy_text_layout(RuntimeHandle& h, uint64_t* sequence, char* destination, size_t capacity) {
  return h.runtime->text_layout->copy_json(sequence, destination, capacity);
}

int32_t copy_recent_line_source(RuntimeHandle& h, uint64_t serial, char* destination, size_t capacity) {
  const std::optional<std::string> source = h.runtime->translation->recent_source(serial);
  if (!source) return -1;
  return copy_out_string(*source, destination, capacity) == 1 ? 0 : -2;
}

}  // namespace
}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" const PluginTable* pd_android_engine_plugin_v1(void) { return android_plugin::table(); }

extern "C" int32_t pd_android_copy_text_layout_v1(PluginHandle* plugin, uint64_t* sequence, char* destination,
                                                  size_t capacity) {
  if (plugin == nullptr) return -1;
  return guarded(-1, [&] {
    RuntimeHandle* h = runtime_of(plugin);
    return h ? copy_text_layout(*h, sequence, destination, capacity) : -1;
  });
}

extern "C" int32_t pd_android_copy_recent_line_source_v1(PluginHandle* plugin, uint64_t serial, char* destination,
                                                         size_t capacity) {
  if (plugin == nullptr) return -1;
  return guarded(-1, [&] {
    RuntimeHandle* h = runtime_of(plugin);
    return h ? copy_recent_line_source(*h, serial, destination, capacity) : -1;
  });
}
