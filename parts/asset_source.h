// Where parts code finds its pictures and animation files: the engine's own
// in-memory tables first, then the game's archives; and the naming of a
// numbered series of CGs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "formats/cg/cg_image.h"
#include "parts/engine.h"

namespace parts {

// Borrowed references to the engine's tables and the optional asset manager;
// it lives for one call. Every answer is a miss (none, false, empty) when
// neither has the asset, never an error. The component refresh, numeral fonts
// and the overlay use the five CG operations; the engine-image readers also
// the two file operations.
class PartsAssetSource {
 public:
  PartsAssetSource(const PartsEngineState& engine, const assets::AssetManager* assets)
      : m_engine(engine), m_assets(assets) {}

  std::shared_ptr<const cg::CgImage> load_cg(int32_t number) const;
  std::shared_ptr<const cg::CgImage> load_cg_by_name(const core::VexlonString& name) const;
  bool cg_exists(int32_t number) const;
  bool cg_exists_by_name(const core::VexlonString& name) const;
  // The number the CG archives give a name, if any archive has it.
  std::optional<int32_t> archive_cg_number(const core::VexlonString& name) const;
  std::optional<core::VexlonString> cg_name(int32_t number) const;
  std::vector<uint8_t> flat_bytes_by_name(std::span<const uint8_t> name) const;
  std::vector<uint8_t> flash_bytes_by_name(std::span<const uint8_t> name) const;

  // The decoded size in bytes a CG would take, from the table or the archive
  // header alone (nothing is decoded); none when the CG does not exist.
  std::optional<uint64_t> decoded_size(const core::VexlonString& name) const;
  std::optional<uint64_t> decoded_size(int32_t number) const;

  const assets::AssetManager* assets() const { return m_assets; }
  // The run's budget of decoded images, none without archives.
  core::ImageBudget* image_budget() const { return m_assets ? m_assets->image_budget().get() : nullptr; }

 private:
  const PartsEngineState& m_engine;
  const assets::AssetManager* m_assets;
};

// The engine's CG lookups: its table, then the archives.
std::shared_ptr<const cg::CgImage> lookup_cg(const PartsEngineState& e, const core::VexlonString& name,
                                             const assets::AssetManager* assets);
std::shared_ptr<const cg::CgImage> lookup_cg_by_number(const PartsEngineState& e, int32_t number,
                                                       const assets::AssetManager* assets);

// The name of CG number n in a series: the first '%' field of the name
// ('%d', '%i' or '%u' with an optional '0' flag and width) holds the number;
// a name without '%' gets the number appended. A field that is not such a
// conversion, or whose width is above kMaxCgNameWidth, leaves the name as it is.
inline constexpr int64_t kMaxCgNameWidth = 65535;
core::VexlonString expand_cg_name_number(const core::VexlonString& name, int32_t n);

}  // namespace parts
