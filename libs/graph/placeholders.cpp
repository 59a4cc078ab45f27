// The placeholder libraries DrawPluginManager, PixelRestore and
// StretchHelper, and the pieces every small library of the family shares.
#include <algorithm>
#include <string>

#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace plugin {

vm::VmResult<void> need(std::span<const vm::HllValue> args, std::size_t n) {
  if (args.size() >= n) return {};
  if (n == 1) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
  return std::unexpected(vm::VmError::message("expected at least " + std::to_string(n) + " HLL arguments"));
}

uint8_t color_byte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace plugin

vm::HllLibrary register_draw_plugin_manager() {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawPluginManager");
  // Every drawing plug-in is built in, so loading one always succeeds.
  hll::registry::add_const_int(lib, "Load", 1);
  hll::registry::add_const_int(lib, "IsLoad", 1);
  return lib;
}

vm::HllLibrary register_pixel_restore() {
  vm::HllLibrary lib = vm::HllLibrary::create("PixelRestore");
  hll::registry::add_warn_const_bool(lib, "Init", false);
  hll::registry::add_warn_const_bool(lib, "Draw", false);
  hll::registry::add_warn_noop(lib, "Set");
  hll::registry::add_warn_noop(lib, "Delete");
  return lib;
}

vm::HllLibrary register_stretch_helper() {
  vm::HllLibrary lib = vm::HllLibrary::create("StretchHelper");
  hll::registry::add_warn_noop(lib, "SetInternalResolution");
  return lib;
}

}  // namespace libs::graph_lib
