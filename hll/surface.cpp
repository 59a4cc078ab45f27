// Numbering and creation of surfaces in both tables.
#include "hll/surface.h"

#include <algorithm>

#include "core/log.h"
#include "core/numeric.h"
#include "core/table_full.h"

namespace hll {

namespace {

// A size from a script value, checked against the image caps before any
// pixels are allocated.
bool size_allowed(int32_t width, int32_t height) {
  // A width or height of 0 or less passes as 1, because the legacy and main surfaces get a picture
  // of at least 1 x 1. Callers that must refuse such sizes test for them first, as create does.
  if (core::image_size_ok(std::max(width, 1), std::max(height, 1))) return true;
  core::logging::warn("surface of {} x {} is over the size limit; no surface made", width, height);
  return false;
}

// A surface's pixels: every pixel the colour, alpha included; `has_alpha` says
// whether that alpha carries information.
gfx::Texture filled(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool has_alpha) {
  // Each byte is widened to 32 bits before its shift, since 255 << 24 would overflow a signed int.
  // Opaque black (0, 0, 0, 255) packs to 0xFF000000, with red in the lowest byte.
  gfx::Texture t =
      gfx::texture::new_filled(width, height, uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24);
  t.has_alpha = has_alpha;
  return t;
}

// The recorded size may differ from the texture's: a 0 x 5 legacy surface records 0 x 5 and holds
// a 1 x 5 picture. Code that walks pixels must go by the texture's own size.
Surface make(int32_t number, int32_t width, int32_t height, gfx::Texture texture, uint8_t value, bool has_alpha,
             std::shared_ptr<const core::ImageBudget::Lease> lease) {
  Surface s;
  s.texture = std::move(texture);
  s.lease = std::move(lease);
  s.number = number;
  s.width = width;
  s.height = height;
  s.value = value;
  s.has_alpha = has_alpha;
  return s;
}

}  // namespace

bool SurfaceTable::admit(int32_t width, int32_t height, std::shared_ptr<const core::ImageBudget::Lease>& lease) {
  // Cleared first, so that a refusal cannot leave an earlier lease with the caller. A null lease
  // alone is no refusal: without a budget the answer is true and the lease stays null.
  lease.reset();
  if (!size_allowed(width, height)) return false;
  if (!image_budget) return true;
  // The picture is made at least 1 x 1, so that is what it counts.
  std::optional<core::ImageBudget::Lease> l =
      image_budget->reserve_picture("surface", std::max(width, 1), std::max(height, 1));
  if (!l) return false;
  lease = std::make_shared<const core::ImageBudget::Lease>(std::move(*l));
  return true;
}

// Runs once. Surfaces created before it are dropped, and pointers to them with them. A refused
// size still sets the ready flag and leaves entry 0 empty, so later calls do not try again.
void SurfaceTable::init(int32_t width, int32_t height) {
  if (gpx_ready) return;
  m_gpx.clear();
  m_gpx.resize(256);
  m_gpx_live = 0;
  m_gpx_free_from = 0;
  if (std::shared_ptr<const core::ImageBudget::Lease> lease; admit(width, height, lease)) {
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    m_gpx[0] = make(0, width, height, filled(w, h, 0, 0, 0, 255, true), 0, true, std::move(lease));
    m_gpx[0]->is_main = true;
    m_gpx_live = 1;
    m_gpx_free_from = 1;
  }
  values[2] = 0;
  gpx_ready = true;
}

std::optional<int32_t> SurfaceTable::create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !size_allowed(width, height)) return std::nullopt;
  if (m_gpx_live >= kMaxGpxSurfaces) {
    core::logging::warn_table_full("Gpx2Plus", kMaxGpxSurfaces, "surfaces", "surface");
    return std::nullopt;
  }
  std::shared_ptr<const core::ImageBudget::Lease> lease;
  // The budget is asked after the size and count checks, so a full table reserves nothing.
  if (!admit(width, height, lease)) return std::nullopt;
  // The search starts at the lowest index that can be free. With 0 to 255 in use it starts at 256,
  // the end, so the table grows to 512 and gives 256. After surface 3 is freed it starts at 3 and
  // gives that number again.
  auto it = std::find_if(m_gpx.begin() + static_cast<std::ptrdiff_t>(std::min(m_gpx_free_from, m_gpx.size())),
                         m_gpx.end(), [](const auto& e) { return !e.has_value(); });
  std::size_t index;
  if (it == m_gpx.end()) {
    index = m_gpx.size();
    // Growing may move the entries, so a pointer from gpx must not be kept across a create.
    m_gpx.resize(m_gpx.size() + 256);
  } else {
    index = static_cast<std::size_t>(it - m_gpx.begin());
  }
  const auto number = static_cast<int32_t>(index);
  m_gpx[index] = make(number, width, height, filled(width, height, 0, 0, 0, 255, true), 0, true, std::move(lease));
  ++m_gpx_live;
  m_gpx_free_from = index + 1;
  return number;
}

// Null for a number that is negative, past the table or empty.
Surface* SurfaceTable::gpx(int32_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= m_gpx.size() || !m_gpx[static_cast<std::size_t>(number)])
    return nullptr;
  return &*m_gpx[static_cast<std::size_t>(number)];
}

void SurfaceTable::free_gpx(int32_t number) {
  const auto i = static_cast<std::size_t>(number);
  // The sign is tested before the index is used, as a negative number turns into a huge one in the
  // cast. Freeing an empty entry changes nothing, which keeps the live count right.
  if (number <= 0 || i >= m_gpx.size() || !m_gpx[i]) return;
  m_gpx[i].reset();
  --m_gpx_live;
  m_gpx_free_from = std::min(m_gpx_free_from, i);
}

void SurfaceTable::free_all_gpx() {
  for (std::size_t i = 1; i < m_gpx.size(); ++i) m_gpx[i].reset();
  // Recounted from entry 0 alone, which is empty when init was refused its size or has not run.
  m_gpx_live = !m_gpx.empty() && m_gpx[0] ? 1 : 0;
  m_gpx_free_from = std::min<std::size_t>(m_gpx_free_from, 1);
}

void SurfaceTable::ensure_legacy_init(int32_t width, int32_t height) {
  if (legacy_ready) return;
  // A fresh pool, so legacy surfaces made before this call are dropped.
  m_legacy = vm::IdPool<Surface>(kLegacyBase, 32);
  if (std::shared_ptr<const core::ImageBudget::Lease> lease; admit(width, height, lease)) {
    const int32_t number = kLegacyBase;
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    Surface main = make(number, width, height, filled(w, h, 0, 0, 0, 255, true), 0, true, std::move(lease));
    main.is_main = true;
    (void)m_legacy.set(number, std::move(main));
  }
  legacy_ready = true;
}

std::optional<int32_t> SurfaceTable::create_legacy_maps(int32_t width, int32_t height, uint32_t rgba,
                                                        bool has_pixel_map, bool has_alpha_map) {
  std::optional<int32_t> number = legacy_number();
  std::shared_ptr<const core::ImageBudget::Lease> lease;
  // A full table stops here before admit runs, so no budget is taken for it.
  if (!number || !admit(width, height, lease)) return std::nullopt;
  const int32_t w = std::max(width, 1), h = std::max(height, 1);
  gfx::Texture t = has_alpha_map ? gfx::texture::new_filled(w, h, rgba) : gfx::texture::new_opaque(w, h, rgba);
  Surface s = make(*number, width, height, std::move(t), 0, has_alpha_map, std::move(lease));
  s.has_pixel = has_pixel_map;
  (void)m_legacy.set(*number, std::move(s));
  return number;
}

std::optional<int32_t> SurfaceTable::legacy_number() {
  if (m_legacy.live() >= kMaxLegacySurfaces) {
    core::logging::warn_table_full("vmSurface", kMaxLegacySurfaces, "surfaces", "surface");
    return std::nullopt;
  }
  return m_legacy.next_free();
}

void SurfaceTable::release_all_legacy() {
  // The main surface goes too. With the flag cleared, the next ensure_legacy_init builds a new
  // pool and main surface.
  for (std::size_t i = 0; i < m_legacy.size(); ++i) m_legacy.free(m_legacy.base() + static_cast<int32_t>(i));
  legacy_ready = false;
}

Surface* SurfaceTable::legacy_main() {
  Surface* s = m_legacy.get(kLegacyBase);
  // The mark is needed because an ordinary surface can hold the base number when no main surface
  // was made.
  return s && s->is_main ? s : nullptr;
}

std::optional<int32_t> SurfaceTable::create_legacy(int32_t width, int32_t height, uint32_t rgba, uint8_t value,
                                                   bool has_alpha) {
  std::optional<int32_t> number = legacy_number();
  std::shared_ptr<const core::ImageBudget::Lease> lease;
  if (!number || !admit(width, height, lease)) return std::nullopt;
  // For 0x80402010 this gives r 0x10, g 0x20, b 0x40 and a 0x80; without alpha, the 0x80 is
  // replaced by 255 below.
  const auto r = static_cast<uint8_t>(rgba), g = static_cast<uint8_t>(rgba >> 8), b = static_cast<uint8_t>(rgba >> 16),
             a = static_cast<uint8_t>(rgba >> 24);
  const int32_t w = std::max(width, 1), h = std::max(height, 1);
  gfx::Texture t = filled(w, h, r, g, b, has_alpha ? a : 255, has_alpha);
  (void)m_legacy.set(*number, make(*number, width, height, std::move(t), value, has_alpha, std::move(lease)));
  return number;
}

}  // namespace hll
