// Fuzz target: arbitrary bytes as an FNA font library; every glyph slot of a
// parsed library decodes to a bitmap of its size or to nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/data/fna.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned({data, data + size}));
  if (!lib) {
    (void)lib.error().message();
    return 0;
  }
  // A bounded number of glyphs per input keeps each run short.
  int budget = 256;
  for (const auto& font : lib->fonts)
    for (const auto& face : font.faces)
      for (const auto& g : face.glyphs) {
        if (budget-- == 0) return 0;
        auto bitmap = data::fna::decode_glyph(*lib, g);
        if (bitmap && bitmap->coverage.size() != std::size_t(g.width) * g.height) __builtin_trap();
      }
  return 0;
}
