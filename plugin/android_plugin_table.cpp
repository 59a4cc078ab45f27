// The plug-in table until its slots land: the version word and the engine's
// name, every slot empty.
#include <cstdint>

#include "plugin/c_layer.h"

struct PluginTable {
  uint64_t words[35];
};

namespace android_plugin {

namespace {
constexpr PluginTable kTable = {{2}};
}

const PluginTable* table() noexcept { return &kTable; }

}  // namespace android_plugin
