// Fuzz target: ".3de" effects. Codes stay in their tables, and an effect of
// finite numbers written back reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/model3d/effect_3de.h"
#include "testing/model3d_writers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto e = model3d::s3de::parse_3de({reinterpret_cast<const char*>(data), size});
  if (!e) return 0;
  for (const auto& o : e->objects) {
    if (o.kind < 0 || o.kind > 2 || o.move_type < 0 || o.move_type > 1 || o.posture_type < 0 || o.posture_type > 4 ||
        o.dir_type < 0 || o.dir_type > 6 || o.create_pos_type < 0 || o.create_pos_type > 2 || o.blend_type < 0 ||
        o.blend_type > 1 || o.emitter_link_type < 0 || o.emitter_link_type > 3)
      __builtin_trap();
    for (const auto& k : o.size_keys)
      if (k.interp < 0 || k.interp > 2) __builtin_trap();
  }
  const std::string text = testing_support::write_3de(*e);
  // Numbers past the float range read as infinities, which the text cannot write.
  if (text.find("inf") != std::string::npos) return 0;
  auto back = model3d::s3de::parse_3de(text);
  if (!back || *back != *e) __builtin_trap();
  return 0;
}
