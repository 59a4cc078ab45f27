// The two numbered surface tables of the drawing libraries: the Gpx2Plus
// table (numbers from 0) and the legacy table (numbers from 0x100000).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image_budget.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "vm/id_pool.h"

namespace hll {

// What a legacy message drew into a surface, for the text capture: the runs
// as UTF-8 (lines joined by a line feed), where the message started and the
// style of its last run. The overlay keeps a picture it built from the record
// in `derived_cache`; every change to the record drops it.
struct LegacySurfaceText {
  std::string text;
  int32_t shadow_surface = 0;
  int32_t edge_surface = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  float size = 0;
  gfx::font::Color color;
  float edge_width = 0;
  gfx::font::Color edge_color;
  int32_t shadow_offset = 0;
  gfx::font::Color shadow_color;
  std::shared_ptr<const gfx::Texture> derived_cache;
  // The translation revision and the text's content key the picture in
  // `derived_cache` was drawn for.
  uint64_t overlay_revision = 0;
  uint64_t overlay_key = 0;
};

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
  // Legacy surfaces: the text a message drew here (none until it draws), and
  // the mark of the text overlay on a surface whose text it replaces, which
  // legacy sprite drawing then leaves out.
  std::optional<LegacySurfaceText> text;
  bool overlay_hidden = false;
  // The bytes of the picture made with the surface, counted in the run's
  // budget while the surface lives (drawing into the picture keeps them).
  std::shared_ptr<const core::ImageBudget::Lease> lease;
};

class SurfaceTable {
 public:
  static constexpr int32_t kLegacyBase = 0x100000;
  // Gpx2Plus surfaces live at once: far more than a game keeps, few enough
  // that a script creating surfaces in a loop cannot exhaust memory with the
  // table alone.
  static constexpr std::size_t kMaxGpxSurfaces = 65536;
  // Legacy surfaces live at once, the main surface among them, for the same
  // reason: each counts its pixels in the image budget, but many tiny ones
  // would still grow the table without bound.
  static constexpr std::size_t kMaxLegacySurfaces = 65536;

  // Gpx2Plus: the first call makes surface 0 the main surface.
  void init(int32_t width, int32_t height);
  // None for a size of 0 or less, over the image caps or the budget, or when
  // kMaxGpxSurfaces surfaces live already (with a warning).
  std::optional<int32_t> create(int32_t width, int32_t height);
  Surface* gpx(int32_t number);
  // Drops surface n (n > 0) and frees its number; surface 0 stays.
  void free_gpx(int32_t number);
  // Drops every surface but 0; the table keeps its length.
  void free_all_gpx();

  void ensure_legacy_init(int32_t width, int32_t height);
  // RGBA colour as bytes R, G, B, A from the low byte up. None over the image
  // caps or the budget, or when kMaxLegacySurfaces surfaces live already (with
  // a warning).
  std::optional<int32_t> create_legacy(int32_t width, int32_t height, uint32_t rgba, uint8_t value, bool has_alpha);
  // A legacy surface in the lowest free entry: with an alpha map every pixel
  // is the colour's four bytes, without one its colour at alpha 255 (RGB
  // storage). None as create_legacy gives none. Sizes of 0 or less make 1 x 1
  // pictures; the recorded size keeps the values given.
  std::optional<int32_t> create_legacy_maps(int32_t width, int32_t height, uint32_t rgba, bool has_pixel_map,
                                            bool has_alpha_map);
  // Empties every legacy entry (the table keeps its length) and clears the ready flag.
  void release_all_legacy();
  // The legacy main surface: entry 0x100000 when it is occupied and marked.
  Surface* legacy_main();
  vm::IdPool<Surface>& legacy() { return m_legacy; }
  std::size_t gpx_size() const { return m_gpx.size(); }

  // The run's budget of decoded images and text pictures: every surface made
  // with a size counts its picture in it, and one past it is refused with a
  // warning as one over the image caps is. None counts nothing.
  std::shared_ptr<core::ImageBudget> image_budget;

  std::array<int64_t, 3> values{0, 1, 0};
  int32_t overlay_flag = 0;
  // A library showed a main surface (the legacy one, or the drawing
  // library's screen surface) and no composition of the legacy sprites has
  // replaced it since: frames draw that picture under the scene and leave it
  // as it is, so what the game shows is what the player sees.
  bool main_shown = false;
  bool legacy_ready = false;
  bool gpx_ready = false;

 private:
  // Whether a surface of this size may be made: within the image caps and
  // the budget, whose lease it then gives; false with a warning.
  bool admit(int32_t width, int32_t height, std::shared_ptr<const core::ImageBudget::Lease>& lease);
  // The lowest free legacy number; none with a warning when the table is full.
  std::optional<int32_t> legacy_number();

  vm::IdPool<Surface> m_legacy{kLegacyBase, 32};
  std::vector<std::optional<Surface>> m_gpx;
  // Gpx2Plus entries in use, and an index below which none is free.
  std::size_t m_gpx_live = 0;
  std::size_t m_gpx_free_from = 0;
};

}  // namespace hll
