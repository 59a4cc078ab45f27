// Fuzz target: the 3-D TGA reader. A decoded image holds exactly
// width x height x 4 bytes within the image limit, with alpha for 32 bits.
#include <cstddef>
#include <cstdint>

#include "core/numeric.h"
#include "formats/model3d/tga3d.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto img = model3d::math::decode_tga({data, size});
  if (!img) return 0;
  if (img->width < 1 || img->height < 1 || !core::image_size_ok(img->width, img->height)) __builtin_trap();
  if (!img->pixels || img->pixels->size() != std::size_t(img->width) * std::size_t(img->height) * 4) __builtin_trap();
  if (img->has_alpha != (data[16] == 32)) __builtin_trap();
  return 0;
}
