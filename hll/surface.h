// The two numbered surface tables of the drawing libraries: the Gpx2Plus
// table (numbers from 0) and the legacy table (numbers from 0x100000).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/texture.h"
#include "vm/id_pool.h"

namespace hll {

struct Surface {
  gfx::Texture texture;
  std::optional<gfx::Texture> companion_a;
  std::optional<gfx::Texture> companion_b;
  int32_t number = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t value = 0;
  bool has_alpha = true;
  std::array<uint8_t, 2> flags{};
  // Gpx2Plus: the CG a loaded surface came from (0 otherwise), whether it
  // holds colour data, and whether it is the screen surface Init made.
  int32_t cg_number = 0;
  bool has_pixel = true;
  bool is_main = false;
};

class SurfaceTable {
 public:
  static constexpr int32_t kLegacyBase = 0x100000;

  // Gpx2Plus: the first call makes surface 0 the main surface.
  void init(int32_t width, int32_t height);
  // None for a size of 0 or less, or over the image caps.
  std::optional<int32_t> create(int32_t width, int32_t height);
  Surface* gpx(int32_t number);
  // Drops surface n (n > 0) and frees its number; surface 0 stays.
  void free_gpx(int32_t number);
  // Drops every surface but 0; the table keeps its length.
  void free_all_gpx();

  void ensure_legacy_init(int32_t width, int32_t height);
  // RGBA colour as bytes R, G, B, A from the low byte up. None over the image caps.
  std::optional<int32_t> create_legacy(int32_t width, int32_t height, uint32_t rgba, uint8_t value, bool has_alpha);
  vm::IdPool<Surface>& legacy() { return m_legacy; }
  std::size_t gpx_size() const { return m_gpx.size(); }

  std::array<int64_t, 3> values{0, 1, 0};
  int32_t overlay_flag = 0;
  bool legacy_ready = false;
  bool gpx_ready = false;

 private:
  vm::IdPool<Surface> m_legacy{kLegacyBase, 32};
  std::vector<std::optional<Surface>> m_gpx;
};

}  // namespace hll
