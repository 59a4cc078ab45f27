// AssetManager: a game's archives by asset kind, found by the common file-name
// prefix in the game folder, with 1-based asset numbers and the shared CG cache.
//
// The assets layer joins the format readers: archives (formats/archive) hold
// the entries, the CG codecs (formats/cg) decode them, and the CG codec here
// (archive_codec.h) gives difference images their base from the archive that
// holds them. The loaders (loaders.h) fetch and cache what the libraries ask for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "assets/archive_codec.h"
#include "core/image_budget.h"
#include "formats/archive/archive.h"

namespace assets {

class CgCache;

enum class AssetKind : uint8_t { Music = 0, Sound = 1, Voice = 2, Cg = 3, Flat = 4, Activity = 5, Data = 6, Flash = 7 };

struct ArchiveSlot {
  enum class Kind : uint8_t { Empty, Single, List };
  Kind kind = Kind::Empty;
  // Single: the one ALD set. List: one to eight archives, searched front first.
  std::vector<std::shared_ptr<const archive::Archive>> archives;
};

inline constexpr std::size_t kAssetKinds = 8;

// The archive slots of every kind: the one part of a built manager that a
// running game changes. Mounting only ever puts a further archive in front of
// a kind's list; readers and a mount may run on different threads, so the
// slots sit behind a reader-writer lock of their own. A copy takes the slots
// as they stand and does not see later mounts.
class ArchiveSlots {
 public:
  ArchiveSlots() = default;
  ArchiveSlots(const ArchiveSlots& other);
  ArchiveSlots& operator=(const ArchiveSlots& other);

  // The slot of a kind (below kAssetKinds) as it stands now.
  ArchiveSlot get(std::size_t kind) const;
  void set(std::size_t kind, ArchiveSlot slot);
  // Runs fn on the slot of a kind under the read lock.
  template <typename Fn>
  decltype(auto) read(std::size_t kind, Fn&& fn) const {
    std::shared_lock lock(m_mutex);
    return fn(m_slots[kind]);
  }
  // Puts the archive in front of the kind's list (an empty kind becomes a list
  // of it); false, leaving the slot alone, for a kind that holds a single
  // fixed archive or a list that already holds `max` archives.
  bool push_front(std::size_t kind, std::shared_ptr<const archive::Archive> archive, std::size_t max);

 private:
  mutable std::shared_mutex m_mutex;
  std::array<ArchiveSlot, kAssetKinds> m_slots;
};

struct AssetHit {
  archive::ArchiveEntry entry;
  std::shared_ptr<const archive::Archive> archive;
  int32_t number = 0;  // name lookups: the 1-based asset number, or 0 for an entry that has none
};

class AssetManager {
 public:
  static constexpr std::size_t kAldFileMax = 255;
  static constexpr std::size_t kMaxListArchives = 8;
  static constexpr std::size_t kKinds = kAssetKinds;

  // Finds and opens the game's archives. An archive that fails to open is
  // logged and skipped; only an unreadable game folder fails the whole build.
  // `encoding` is the game's: names in scripts and archives are in it.
  static core::CoreResult<AssetManager> create(std::string game_dir, core::Bytes code_name, core::TextEncoding encoding,
                                               assets::CgCodec codec = assets::archive_codec());
  // A manager without archives (what a game runs with when the build failed).
  static AssetManager empty(std::string game_dir, core::TextEncoding encoding,
                            assets::CgCodec codec = assets::archive_codec());

  std::optional<AssetHit> get(uint8_t kind, int32_t number) const;
  bool exists(uint8_t kind, int32_t number) const;
  std::optional<int32_t> find_number(uint8_t kind, core::Bytes name) const;
  std::optional<AssetHit> get_by_name(uint8_t kind, core::Bytes name) const;
  std::vector<archive::ArchiveEntryInfo> list(uint8_t kind) const;

  // Mounts the AFA archive of that name from the game folder
  // in front of the kind's list, while the game runs; const because the
  // archive lists are the manager's only state that grows after the build.
  bool mount_archive(uint8_t kind, core::Bytes name) const;
  bool archive_exists(core::Bytes name) const;
  std::optional<std::string> resolve_archive_path(core::Bytes name) const;

  // A CG that some holder still keeps comes back with the same shared pixels;
  // a fresh decode is refused, with a warning, when its bytes would take the
  // run's image budget past its limit.
  std::optional<cg::CgImage> load_cg(int32_t number) const;
  std::optional<std::pair<cg::CgImage, int32_t>> load_cg_by_name(core::Bytes name) const;
  std::optional<CgHeader> cg_metadata(int32_t number) const;
  std::optional<CgHeader> cg_metadata_by_name(core::Bytes name) const;
  void clear_cg_cache() const;

  const std::string& game_dir() const { return m_game_dir; }
  core::TextEncoding encoding() const { return m_encoding; }
  const std::optional<std::string>& bgi_path() const { return m_bgi_path; }
  const std::optional<std::string>& wai_path() const { return m_wai_path; }
  const std::optional<std::string>& ex_path() const { return m_ex_path; }
  const std::optional<std::string>& fnl_path() const { return m_fnl_path; }
  ArchiveSlot slot(uint8_t kind) const { return m_slots.get(kind); }
  const std::shared_ptr<CgCache>& cg_cache() const { return m_cg_cache; }
  // The run's budget of decoded images and text pictures, shared by copies
  // (the fonts of the run count their text pictures in it too).
  const std::shared_ptr<core::ImageBudget>& image_budget() const { return m_image_budget; }
  bool use_mmap() const { return m_use_mmap; }

 private:
  AssetManager() = default;
  std::optional<cg::CgImage> decode_hit(const AssetHit& hit, int32_t number) const;
  // The held image of the hit, else its decoded image within the budget.
  std::optional<cg::CgImage> held_or_decoded(const AssetHit& hit, int32_t number) const;

  std::string m_game_dir;
  core::TextEncoding m_encoding = core::TextEncoding::ShiftJis;
  std::optional<std::string> m_bgi_path, m_wai_path, m_ex_path, m_fnl_path;
  // Mutable for mount_archive alone: a running game adds archives to the
  // lists of a manager that is otherwise fixed once built.
  mutable ArchiveSlots m_slots;
  std::shared_ptr<CgCache> m_cg_cache;
  std::shared_ptr<core::ImageBudget> m_image_budget;
  assets::CgCodec m_codec;
  bool m_use_mmap = true;
};

}  // namespace assets
