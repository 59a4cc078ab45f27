// Loaders outside the asset manager's kinds: a CG by number from an archive a
// library opened itself, the cached lookup of named `.ex` data files in the
// 3-D data archive and the game folder, and the sound loader through which the
// audio channels find sound files.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/archive/archive.h"
#include "assets/archive_codec.h"
#include "assets/asset_manager.h"
#include "formats/cg/cg_image.h"
#include "formats/data/ex.h"

namespace assets {

core::CoreResult<cg::CgImage> load_cg_from(const archive::Archive& archive, int32_t number, const assets::CgDecodeFn& decode);

// The cache key of a reader name, or nothing when the name is only separators.
std::optional<std::string> ex_cache_key(core::Bytes reader_name, core::TextEncoding enc);
// The member names tried for a reader name, in order (UTF-8).
std::vector<std::string> ex_candidate_names(core::Bytes reader_name, core::TextEncoding enc);
// The bytes of a data file kept loose in the game folder under a member name
// ('\' or '/' separated, any letter case), or nothing when there is none or
// the name would lead out of the folder.
std::optional<std::vector<uint8_t>> read_game_folder_file(std::string_view game_dir, std::string_view member);

template <typename ExFile>
class ExFileLoader;
// The loader over the engine's EX reader, and its parse step (the model shared).
using ExLoader = ExFileLoader<data::ex::ExFile>;
core::CoreResult<std::shared_ptr<const data::ex::ExFile>> parse_ex_file(core::Bytes bytes);

// Every answer, found or not, stands for the rest of the run, so the many table
// queries of a game parse each file once. A file is looked for in the 3-D data
// archive first and then loose in the game folder, under the same names. The
// parsed type and the data archive come from the modules that own them.
template <typename ExFile>
class ExFileLoader {
 public:
  using Parse = std::function<core::CoreResult<std::shared_ptr<const ExFile>>(core::Bytes)>;
  // The 3-D data archive under the folder the loader recorded (none yet: no folder).
  using DataArchive =
      std::function<std::shared_ptr<const archive::Archive>(const std::optional<std::string>& folder)>;

  // `encoding` is the game's: reader names and archive names are in it.
  ExFileLoader(DataArchive data_archive, Parse parse, core::TextEncoding encoding)
      : m_data_archive(std::move(data_archive)), m_parse(std::move(parse)), m_encoding(encoding) {}

  // The 3-D engine's game folder: set from the first lookup that names one.
  std::optional<std::string>& game_folder() { return m_game_folder; }
  std::size_t cached() const { return m_cache.size(); }
  // Forgets every answer; the recorded folder stays.
  void clear_cache() { m_cache.clear(); }
  std::shared_ptr<const archive::Archive> data_archive() const {
    return m_data_archive ? m_data_archive(m_game_folder) : nullptr;
  }

  std::shared_ptr<const ExFile> load(std::string_view game_dir, core::Bytes reader_name) {
    auto key = ex_cache_key(reader_name, m_encoding);
    if (!key) return nullptr;
    if (auto it = m_cache.find(*key); it != m_cache.end()) return it->second;
    if (!m_game_folder && !game_dir.empty() && !same_as_current(game_dir)) m_game_folder = std::string(game_dir);
    std::shared_ptr<const ExFile> answer;
    const std::vector<std::string> names = ex_candidate_names(reader_name, m_encoding);
    if (auto data = data_archive()) {
      for (const auto& name : names) {
        auto encoded = core::encoding::encode(name, m_encoding);
        auto entry = data->get_by_name(core::Bytes(encoded));
        if (!entry) continue;
        if (auto parsed = m_parse(entry->bytes())) {
          answer = std::move(*parsed);
          break;
        }
      }
    }
    // Games without the file in a data archive keep it beside their other data.
    for (std::size_t i = 0; !answer && !game_dir.empty() && i < names.size(); ++i) {
      auto bytes = read_game_folder_file(game_dir, names[i]);
      if (!bytes) continue;
      if (auto parsed = m_parse(core::Bytes(*bytes))) answer = std::move(*parsed);
    }
    m_cache[*key] = answer;
    return answer;
  }

 private:
  static bool same_as_current(std::string_view dir);

  DataArchive m_data_archive;
  Parse m_parse;
  core::TextEncoding m_encoding;
  std::optional<std::string> m_game_folder;
  std::unordered_map<std::string, std::shared_ptr<const ExFile>> m_cache;
};

bool names_current_folder(std::string_view dir);

// A sound file: its shared bytes and the asset number it was found under.
struct SoundFile {
  archive::EntryData data;
  std::optional<uint32_t> source_number;
  core::Bytes bytes() const { return data.bytes; }
};

// How the audio channels find sound files. Asset kinds: 0 music, 1 sound, 2 a
// further kind searched by name only; numbers are 1-based.
class SoundLoader {
 public:
  virtual ~SoundLoader() = default;
  virtual bool exists(uint8_t kind, int32_t number) const = 0;
  virtual bool exists_named(uint8_t kind, core::Bytes name) const = 0;
  virtual std::optional<SoundFile> open(uint8_t kind, int32_t number) const = 0;
  virtual std::optional<SoundFile> open_named(uint8_t kind, core::Bytes name) const = 0;
};

// The sound loader over a copy of the game's asset manager.
class AssetSoundLoader final : public SoundLoader {
 public:
  explicit AssetSoundLoader(AssetManager assets) : m_assets(std::move(assets)) {}
  bool exists(uint8_t kind, int32_t number) const override { return m_assets.exists(kind, number); }
  bool exists_named(uint8_t kind, core::Bytes name) const override { return m_assets.find_number(kind, name).has_value(); }
  std::optional<SoundFile> open(uint8_t kind, int32_t number) const override;
  std::optional<SoundFile> open_named(uint8_t kind, core::Bytes name) const override;
  const AssetManager& assets() const { return m_assets; }

 private:
  AssetManager m_assets;
};

template <typename ExFile>
bool ExFileLoader<ExFile>::same_as_current(std::string_view dir) {
  return names_current_folder(dir);
}

}  // namespace assets
