// Fuzz target: the ".opr" settings text and, when the bytes are a data file,
// the mesh extra data and the data-file effect form. Settings text only ever
// adds the flags it may set; no mesh slot appears or disappears.
#include <cstddef>
#include <cstdint>

#include "formats/data/ex.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/mesh_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace model3d::parser;
  const auto enc = core::TextEncoding::Utf8;
  PolFile pol;
  for (const char* name : {"arm", "body(alpha)", "farm"}) {
    PolMesh m;
    m.name = name;
    m.flags = mesh_flags_from_name(name);
    pol.meshes.push_back(m);
  }
  pol.meshes.insert(pol.meshes.begin() + 1, std::nullopt);
  const PolFile before = pol;
  apply_mesh_settings({data, size}, pol, enc);
  constexpr uint32_t kSettable = kMeshAdditive | kMeshNoEdge | kMeshNoDepthWrite | kMeshHeightDetection |
                                 kMeshOwnSpecularColor | kMeshOwnSpecularPower | kMeshNoShadowReceive;
  for (std::size_t i = 0; i < pol.meshes.size(); ++i) {
    if (pol.meshes[i].has_value() != before.meshes[i].has_value()) __builtin_trap();
    if (!pol.meshes[i]) continue;
    const uint32_t was = before.meshes[i]->flags, now = pol.meshes[i]->flags;
    if ((now & was) != was || ((now & ~was) & ~kSettable) != 0) __builtin_trap();
  }
  auto file = data::ex::load({data, size});
  if (!file) return 0;
  model3d::model::apply_mesh_extra_data(*file, pol, enc);
  (void)model3d::s3de::effect_from_ex(*file, enc);
  return 0;
}
