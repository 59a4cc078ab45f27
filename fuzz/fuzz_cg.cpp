// Fuzz target: sniffs and decodes arbitrary bytes through the CG dispatcher,
// with a base source that answers every lookup with the input itself, and
// round-trips small decoded images through the QNT encoder; a JPEG decodes to
// the same pixels through the RGB entry that AJP images use. Every picture is
// within the image limit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/numeric.h"
#include "formats/cg/cg.h"
#include "formats/cg/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  core::Bytes bytes(data, size);
  cg::sniff(bytes);
  (void)cg::read_metadata(bytes);
  cg::CgBaseSource self;
  self.by_index = [bytes](uint32_t) -> std::optional<cg::CgBaseEntry> { return cg::CgBaseEntry{nullptr, bytes}; };
  self.by_name = [bytes](std::span<const uint8_t>) -> std::optional<cg::CgBaseEntry> {
    return cg::CgBaseEntry{nullptr, bytes};
  };
  auto img = cg::decode_with_base(bytes, &self, 0);
  if (!img) return 0;
  const std::size_t n = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height) * 4;
  if (!img->pixels || img->pixels->size() != n) __builtin_trap();
  // Whatever the header said, the picture is held to the image limit.
  if (!core::image_size_ok(img->width, img->height)) __builtin_trap();
  if (img->cg_type == cg::CgType::Jpeg) {
    auto rgb = cg::decode_jpeg_rgb(bytes);
    if (!rgb || rgb->rgb.size() != n / 4 * 3) __builtin_trap();
    for (std::size_t i = 0; i < rgb->rgb.size(); ++i)
      if (rgb->rgb[i] != (*img->pixels)[i / 3 * 4 + i % 3]) __builtin_trap();
  }
  if (img->width > 0 && img->height > 0 && n <= 256 * 256 * 4) {
    img->has_alpha = true;
    auto file = cg::encode(*img, cg::CgType::Qnt);
    if (!file) __builtin_trap();
    auto back = cg::decode(*file);
    if (!back || *back->pixels != *img->pixels) __builtin_trap();
  }
  return 0;
}
