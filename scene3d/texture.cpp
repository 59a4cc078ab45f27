// Archive lookups, image decoding and texture records of the 3-D engine.
#include "scene3d/texture.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "formats/cg/cg.h"
#include "formats/model3d/tga3d.h"

namespace scene3d {

uint64_t next_serial() {
  // Shared by every game in the process: numbers only need to differ.
  static std::atomic<uint64_t> counter{0};
  // fetch_add returns the old value, so the first serial is 1. Relaxed order is enough because
  // only the uniqueness of the number matters, not the order of other memory.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace scene3d

namespace scene3d::model {

std::optional<archive::ArchiveEntry> archive_lookup(const archive::Archive& archive, std::string_view folder,
                                                    std::string_view name, std::string_view extension) {
  std::string path;
  if (!folder.empty()) {
    path.append(folder);
    path.push_back('\\');
  }
  path.append(name);
  // No dot is added, so the extension must bring its own: "tex", "a" and ".tga" give "tex\a.tga".
  path.append(extension);
  return archive.get_str(path);
}

std::optional<cg::CgImage> decode_archive_image(core::Bytes bytes) {
  if (auto img = cg::decode(bytes)) return std::move(*img);
  return model3d::math::decode_tga(bytes);
}

Texture3d texture_from_image(const cg::CgImage& image, bool repeat) {
  Texture3d t;
  // An empty or negative size becomes 1, so the texture has at least one pixel.
  t.width = std::max(image.width, 1);
  t.height = std::max(image.height, 1);
  t.has_alpha = image.has_alpha;
  t.repeat = repeat;
  t.mipmap = true;
  // Widened before multiplying, since 32768 x 32768 x 4 would not fit in 32 bits.
  const std::size_t n = std::size_t(t.width) * std::size_t(t.height) * 4;
  if (image.pixels) t.pixels.assign(image.pixels->begin(), image.pixels->begin() + std::min(n, image.pixels->size()));
  // Pads a short or missing buffer with transparent black: a 2 x 2 image with 12 bytes gets its
  // last pixel as zeros.
  t.pixels.resize(n, 0);
  return t;
}

}  // namespace scene3d::model
