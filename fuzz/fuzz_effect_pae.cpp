// Fuzz target: ".pae" particle effects. Codes stay in their tables, no texture
// name is empty, and an effect of finite numbers written back reads as the
// same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/model3d/effect_pae.h"
#include "testing/model3d_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto e = model3d::particle::parse_pae({reinterpret_cast<const char*>(data), size});
  if (!e) return 0;
  for (const auto& o : e->objects) {
    if (o.type < 0 || o.type > 3 || o.move_type < 0 || o.move_type > 2 || o.blend_type < 0 || o.blend_type > 1 ||
        o.up_vec_type < 0 || o.up_vec_type > 2 || o.frame_reference_type < 0 || o.frame_reference_type > 1)
      __builtin_trap();
    for (const auto& t : o.textures)
      if (t.empty()) __builtin_trap();
  }
  const std::string text = testing_support::write_pae(*e);
  if (text.find("inf") != std::string::npos) return 0;
  auto back = model3d::particle::parse_pae(text);
  if (!back || *back != *e) __builtin_trap();
  return 0;
}
