// The three symbols the shared library exports: the plug-in table and the two
// text copies a host may make at any time while a plug-in handle lives.
#include <climits>
#include <cstring>

#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

// A PluginHandle begins with the RuntimeHandle it owns.
RuntimeHandle* runtime_of(PluginHandle* plugin) { return *reinterpret_cast<RuntimeHandle**>(plugin); }

// FNV-1a over the layout text: the host compares digests to skip a copy of
// an unchanged layout.
uint64_t layout_digest(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

int32_t copy_text_layout(RuntimeHandle& h, uint64_t* digest, char* destination, size_t capacity) {
  engine::Runtime& rt = *h.runtime;
  std::lock_guard guard(rt.text_layout_lock);
  // A layout left by an unwinding writer may be cut short: refused.
  if (rt.text_layout_lock.poisoned()) return -1;
  const std::string& layout = rt.text_layout;
  if (digest) *digest = layout.empty() ? 0 : layout_digest(layout);
  if (layout.empty()) {
    if (destination && capacity) destination[0] = '\0';
    return 0;
  }
  if (layout.size() > static_cast<size_t>(INT32_MAX)) return -1;
  const auto length = static_cast<int32_t>(layout.size());
  if (destination == nullptr) return length;
  if (layout.size() >= capacity) {
    if (capacity) destination[0] = '\0';
    return -2;
  }
  std::memcpy(destination, layout.data(), layout.size());
  destination[layout.size()] = '\0';
  return length;
}

int32_t copy_recent_line_source(RuntimeHandle& h, uint64_t serial, char* destination, size_t capacity) {
  const engine::TranslationLine line = h.runtime->translation->recent_line();
  if (line.serial == 0 || line.text.empty() || (serial != 0 && serial != line.serial)) return -1;
  return copy_out_string(line.text, destination, capacity) == 1 ? 0 : -2;
}

}  // namespace
}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" const PluginTable* pd_android_engine_plugin_v1(void) { return android_plugin::table(); }

extern "C" int32_t pd_android_copy_text_layout_v1(PluginHandle* plugin, uint64_t* digest, char* destination,
                                                  size_t capacity) {
  if (plugin == nullptr) return -1;
  return guarded(-1, [&] {
    RuntimeHandle* h = runtime_of(plugin);
    return h ? copy_text_layout(*h, digest, destination, capacity) : -1;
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
