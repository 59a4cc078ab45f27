// The parts asset source and CG name numbering.
#include "parts/asset_source.h"

#include <string>

namespace parts {

namespace {

// These kind numbers select the asset type in the archive calls below, so they must match the
// numbering that the asset manager uses.
constexpr uint8_t kCgKind = 3;
constexpr uint8_t kFlatKind = 4;
constexpr uint8_t kFlashKind = 7;

// The name tables are keyed by raw bytes, so a lookup matches the exact bytes of the name, with no
// case folding or re-encoding.
std::vector<uint8_t> key_of(const core::VexlonString& s) { return {s.bytes().begin(), s.bytes().end()}; }

// Four bytes per pixel, multiplied in 64 bits: 640 by 480 gives 1228800. A zero or negative side
// counts as 0 bytes, which also keeps a negative value from turning into a huge unsigned one.
uint64_t rgba_bytes(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
}

// Returns a copy of the file, from the engine's table if the name is there, even when its entry is
// empty. An empty result therefore stands both for an empty file and for a missing one, and
// callers cannot tell them apart.
std::vector<uint8_t> file_bytes(const std::map<std::vector<uint8_t>, std::vector<uint8_t>>& table,
                                const assets::AssetManager* assets, uint8_t kind, std::span<const uint8_t> name) {
  if (auto it = table.find(std::vector<uint8_t>(name.begin(), name.end())); it != table.end()) return it->second;
  if (!assets) return {};
  auto hit = assets->get_by_name(kind, name);
  if (!hit) return {};
  const auto bytes = hit->entry.bytes();
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::shared_ptr<const cg::CgImage> PartsAssetSource::load_cg(int32_t number) const {
  return lookup_cg_by_number(m_engine, number, m_assets);
}

std::shared_ptr<const cg::CgImage> PartsAssetSource::load_cg_by_name(const core::VexlonString& name) const {
  return lookup_cg(m_engine, name, m_assets);
}

// A table hit answers without asking the archives, and nothing is loaded either way.
bool PartsAssetSource::cg_exists(int32_t number) const {
  if (m_engine.cg_image_table.contains(number)) return true;
  return m_assets && m_assets->exists(kCgKind, number);
}

std::optional<int32_t> PartsAssetSource::archive_cg_number(const core::VexlonString& name) const {
  if (!m_assets) return std::nullopt;
  return m_assets->find_number(kCgKind, name.bytes());
}

bool PartsAssetSource::cg_exists_by_name(const core::VexlonString& name) const {
  return m_engine.cg_name_table.contains(key_of(name)) || archive_cg_number(name).has_value();
}

// The engine's number-to-name table wins over the name stored in the archive entry. A number known
// to neither gives none.
std::optional<core::VexlonString> PartsAssetSource::cg_name(int32_t number) const {
  if (auto it = m_engine.cg_number_names.find(number); it != m_engine.cg_number_names.end())
    return core::VexlonString::from_slice(it->second);
  if (!m_assets) return std::nullopt;
  auto hit = m_assets->get(kCgKind, number);
  if (!hit) return std::nullopt;
  return core::VexlonString::from_slice(hit->entry.name);
}

std::vector<uint8_t> PartsAssetSource::flat_bytes_by_name(std::span<const uint8_t> name) const {
  return file_bytes(m_engine.flat_data, m_assets, kFlatKind, name);
}

std::vector<uint8_t> PartsAssetSource::flash_bytes_by_name(std::span<const uint8_t> name) const {
  return file_bytes(m_engine.flash_data, m_assets, kFlashKind, name);
}

// Tells a CG that is absent (none) from one that is present, which load_frames relies on to refuse
// a series with a missing frame before it decodes anything.
std::optional<uint64_t> PartsAssetSource::decoded_size(const core::VexlonString& name) const {
  if (auto it = m_engine.cg_name_table.find(key_of(name)); it != m_engine.cg_name_table.end())
    return it->second ? rgba_bytes(it->second->width, it->second->height) : 0;
  if (!m_assets) return std::nullopt;
  auto header = m_assets->cg_metadata_by_name(name.bytes());
  if (!header) return std::nullopt;
  return rgba_bytes(header->width, header->height);
}

std::optional<uint64_t> PartsAssetSource::decoded_size(int32_t number) const {
  if (auto it = m_engine.cg_image_table.find(number); it != m_engine.cg_image_table.end())
    return it->second ? rgba_bytes(it->second->width, it->second->height) : 0;
  if (!m_assets) return std::nullopt;
  auto header = m_assets->cg_metadata(number);
  if (!header) return std::nullopt;
  return rgba_bytes(header->width, header->height);
}

// A table entry that holds a null image does not end the search; the archives are tried next. A
// table image is shared with the table, while an archive image is handed over in a new shared
// pointer.
std::shared_ptr<const cg::CgImage> lookup_cg(const PartsEngineState& e, const core::VexlonString& name,
                                             const assets::AssetManager* assets) {
  if (auto it = e.cg_name_table.find(key_of(name)); it != e.cg_name_table.end() && it->second) return it->second;
  if (!assets) return nullptr;
  auto hit = assets->load_cg_by_name(name.bytes());
  if (!hit) return nullptr;
  return std::make_shared<const cg::CgImage>(std::move(hit->first));
}

std::shared_ptr<const cg::CgImage> lookup_cg_by_number(const PartsEngineState& e, int32_t number,
                                                       const assets::AssetManager* assets) {
  if (auto it = e.cg_image_table.find(number); it != e.cg_image_table.end() && it->second) return it->second;
  if (!assets) return nullptr;
  auto image = assets->load_cg(number);
  if (!image) return nullptr;
  return std::make_shared<const cg::CgImage>(std::move(*image));
}

// Works on bytes and replaces only the first field: "a%db%d" with 3 becomes "a3b%d".
core::VexlonString expand_cg_name_number(const core::VexlonString& name, int32_t n) {
  const auto b = name.bytes();
  std::size_t p = 0;
  while (p < b.size() && b[p] != '%') ++p;
  const std::string digits = std::to_string(n);
  // No '%' was found, so the number goes at the end: "cg" with 12 becomes "cg12".
  if (p == b.size()) {
    std::vector<uint8_t> out(b.begin(), b.end());
    out.insert(out.end(), digits.begin(), digits.end());
    return core::VexlonString::from_bytes(std::move(out));
  }
  std::size_t i = p + 1;
  bool zero = false;
  // Only one '0' is taken as the flag. Further zeros are read as width digits and do not change
  // the value.
  if (i < b.size() && b[i] == '0') {
    zero = true;
    ++i;
  }
  // The width is read in 64 bits and stops growing past the limit, so a
  // long run of digits cannot overflow it.
  int64_t width = 0;
  while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
    if (width <= kMaxCgNameWidth) width = width * 10 + (b[i] - '0');
    ++i;
  }
  // Covers a name that ends inside the field, another conversion letter, and an excessive width.
  // The width is tested before any padding is built, so it cannot cause a huge allocation.
  if (i >= b.size() || (b[i] != 'd' && b[i] != 'i' && b[i] != 'u') || width > kMaxCgNameWidth) return name;
  std::string field;
  const auto w = static_cast<std::size_t>(width);
  // The width is a minimum, so a longer number is never cut: "%02d" with 123 gives "123". This
  // test also keeps the subtraction w - digits.size() below from wrapping.
  if (digits.size() >= w) {
    field = digits;
  } else if (zero) {
    // The sign goes before the zeros and counts toward the width: "%04d" with -5 has two
    // characters, gets two zeros and becomes "-005".
    const bool negative = n < 0;
    const std::string magnitude = negative ? digits.substr(1) : digits;
    field = (negative ? "-" : "") + std::string(w - digits.size(), '0') + magnitude;
  } else {
    field = std::string(w - digits.size(), ' ') + digits;
  }
  std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(p));
  out.insert(out.end(), field.begin(), field.end());
  // i stands on the conversion letter, so copying resumes one byte after it.
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(i) + 1, b.end());
  return core::VexlonString::from_bytes(std::move(out));
}

}  // namespace parts
