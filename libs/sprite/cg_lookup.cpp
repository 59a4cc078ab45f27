// CG lookups of the sprite libraries: the screen's in-memory CG tables before
// the archives, as the parts engine looks CGs up.
#include "libs/sprite/bodies.h"

namespace libs::sprite {

namespace {

// Answers three questions about a CG, its image, its header and whether it exists, each by number
// or by name. All of them try the parts engine's table first and the archives only on a miss, so
// they agree on a CG that both hold. Without assets the archive step counts as not found. No lock
// is taken here; the caller must already have access to the state.
constexpr auto kCgKind = static_cast<uint8_t>(assets::AssetKind::Cg);

const cg::CgImage* table_by_number(const hll::HllState& hs, int32_t cg) {
  const auto it = hs.parts.cg_image_table.find(cg);
  // An entry holding a null pointer counts as a miss, and the search goes on to the archives.
  return it != hs.parts.cg_image_table.end() ? it->second.get() : nullptr;
}
const cg::CgImage* table_by_name(const hll::HllState& hs, const core::VexlonString& name) {
  // The key is the name's raw bytes, so it matches only in the same encoding.
  const auto it = hs.parts.cg_name_table.find(std::vector<uint8_t>(name.bytes().begin(), name.bytes().end()));
  return it != hs.parts.cg_name_table.end() ? it->second.get() : nullptr;
}
assets::CgHeader header_of(const cg::CgImage& image) {
  assets::CgHeader h;
  // This assigns the metrics base alone; the type is set separately.
  static_cast<cg::CgMetrics&>(h) = image.metrics();
  h.type = image.cg_type;
  return h;
}

}  // namespace

std::optional<cg::CgImage> cg_by_number(const hll::HllState& hs, int32_t cg) {
  if (const cg::CgImage* image = table_by_number(hs, cg)) return *image;
  if (!hs.assets) return std::nullopt;
  return hs.assets->load_cg(cg);
}

std::optional<std::pair<cg::CgImage, int32_t>> cg_by_name(const hll::HllState& hs, const core::VexlonString& name) {
  if (const cg::CgImage* image = table_by_name(hs, name)) return std::pair{*image, 0};
  if (!hs.assets) return std::nullopt;
  return hs.assets->load_cg_by_name(name.bytes());
}

std::optional<assets::CgHeader> cg_header_by_number(const hll::HllState& hs, int32_t cg) {
  if (const cg::CgImage* image = table_by_number(hs, cg)) return header_of(*image);
  return hs.assets ? hs.assets->cg_metadata(cg) : std::nullopt;
}

std::optional<assets::CgHeader> cg_header_by_name(const hll::HllState& hs, const core::VexlonString& name) {
  if (const cg::CgImage* image = table_by_name(hs, name)) return header_of(*image);
  return hs.assets ? hs.assets->cg_metadata_by_name(name.bytes()) : std::nullopt;
}

bool cg_exists_by_number(const hll::HllState& hs, int32_t cg) {
  return table_by_number(hs, cg) || (hs.assets && hs.assets->exists(kCgKind, cg));
}

bool cg_exists_by_name(const hll::HllState& hs, const core::VexlonString& name) {
  return table_by_name(hs, name) || (hs.assets && hs.assets->find_number(kCgKind, name.bytes()).has_value());
}

hll::CgInMemory cg_in_memory(const hll::HllState& hs) {
  // The callable refers to hs and hands out pointers into its table, so neither may be used after
  // the state or the entry is gone.
  return [&hs](int32_t cg) { return table_by_number(hs, cg); };
}

}  // namespace libs::sprite
