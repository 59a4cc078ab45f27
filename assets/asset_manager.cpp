// The asset manager: game-folder scan, archive slots, lookups and mounting.
#include "assets/asset_manager.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "assets/cg_cache.h"
#include "core/ascii.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/try.h"
#include "formats/archive/afa.h"
#include "formats/archive/ald.h"

namespace assets {

namespace {

// Turns a game folder into eight archive slots, one per asset kind, and answers lookups from them.
// create() settles a file-name prefix, sorts the matching files by kind and opens them; after
// that, only mount_archive() changes the slots. A lookup runs under the slots' read lock and
// returns a hit that shares ownership of its archive. CG loads go from the bounded cache to a slot
// lookup, then to an image still held elsewhere, and only then to a decode that must fit the image
// budget.
struct Listed {
  std::string name;  // UTF-8, kana composed
  std::string path;  // host path as found
};

// Reads the folder in the order the system gives, unsorted, so create() must not rely on name
// order. Each entry keeps its raw host path for opening beside a composed name for matching. An
// empty folder name means the current directory, and paths then get no leading slash.
core::CoreResult<std::vector<Listed>> list_folder(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::unexpected(core::CoreError::io(fmt::format("{}: {}", dir, std::strerror(errno))));
  std::vector<Listed> out;
  while (dirent* e = ::readdir(d)) {
    std::string_view raw = e->d_name;
    if (raw == "." || raw == "..") continue;
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += raw;
    out.push_back({core::hostpath::compose_kana(core::hostpath::utf8_lossy(raw)), std::move(path)});
  }
  ::closedir(d);
  return out;
}

// The code name's file name without its folder and extension.
std::string stem_of(std::string_view text) {
  std::size_t slash = text.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? text : text.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return core::hostpath::compose_kana(base);
}

// True when at least one file name starts with the stem, ignoring case. An empty stem should be
// kept out by the caller.
bool begins_some(const std::vector<Listed>& listed, std::string_view stem) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const Listed& l) { return core::hostpath::strip_prefix_ci(l.name, stem).has_value(); });
}

// Names are what follows the game prefix, so with prefix "Game" the file "Gameba.afa" belongs to
// the first row. Unused name places are null and must be skipped.
struct KindFiles {
  const char* afa_names[2];
  char ald_letter;  // 0 when the kind has no ALD set
};

// Rows are indexed by the AssetKind value, so their order must follow that enum.
constexpr KindFiles kKindFiles[AssetManager::kKinds] = {
    {{"ba.afa", nullptr}, 'B'},    {{"wa.afa", "sound.afa"}, 'W'}, {{"voice.afa", nullptr}, 0},
    {{"cg.afa", nullptr}, 'G'},    {{"flat.afa", nullptr}, 0},     {{"pact.afa", nullptr}, 0},
    {{"da.afa", "data.afa"}, 'D'}, {{"aff.afa", nullptr}, 0},
};

std::string bytes_text(core::Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// The 1-based asset number of an archive entry number. An AFA record whose
// stored number is 0 or less gets a negative entry number and so has no asset
// number: it is found by name, but no number that names another entry or none
// is handed out for it.
std::optional<int32_t> asset_number_of(int32_t entry_number) {
  // The upper bound is refused because adding one to it would overflow. Entry 0 becomes asset 1.
  if (entry_number < 0 || entry_number == INT32_MAX) return std::nullopt;
  return entry_number + 1;
}

}  // namespace

// Also the first step of create(). Cache and budget sit behind shared pointers, so copies of the
// manager go on sharing them.
AssetManager AssetManager::empty(std::string game_dir, core::TextEncoding encoding, assets::CgCodec codec) {
  AssetManager m;
  m.m_game_dir = std::move(game_dir);
  m.m_encoding = encoding;
  m.m_cg_cache = std::make_shared<CgCache>();
  m.m_image_budget = core::ImageBudget::create();
  m.m_codec = std::move(codec);
  return m;
}

core::CoreResult<AssetManager> AssetManager::create(std::string game_dir, core::Bytes code_name_in,
                                                    core::TextEncoding encoding, assets::CgCodec codec) {
  AssetManager m = empty(std::move(game_dir), encoding, std::move(codec));
  core::Bytes code_name = core::cut_at_nul(code_name_in);
  std::string stem = stem_of(core::encoding::decode(code_name, encoding));
  // Without a stem there is nothing to match, so the manager comes back with no archives and the
  // folder is not read.
  if (stem.empty()) return m;

  std::vector<Listed> listed = TRY(list_folder(m.m_game_dir));
  std::string prefix;
  if (begins_some(listed, stem)) {
    prefix = stem;
  } else {
    // The first candidate spelling that some file begins with wins.
    for (const auto& candidate : core::hostpath::path_candidates(code_name, encoding)) {
      std::string s = stem_of(candidate);
      if (!s.empty() && begins_some(listed, s)) {
        prefix = s;
        break;
      }
    }
    if (prefix.empty()) {
      // A lone .ain file is taken as naming the game. With two or more the choice would be a
      // guess, so none is used.
      std::vector<const Listed*> ains;
      for (const auto& l : listed) {
        auto ext = core::hostpath::extension_of(l.name);
        if (ext && core::ascii::iequals(*ext, "ain")) ains.push_back(&l);
      }
      if (ains.size() == 1 && !stem_of(ains[0]->name).empty()) prefix = stem_of(ains[0]->name);
    }
    // Nothing matched, so the plain stem stands and may still be replaced by the ALD base below.
    if (prefix.empty()) prefix = stem;
  }

  // Collects what stands before the type letter, volume letter and ".ald", six characters in all:
  // "GameGA.ald" gives "Game". The set folds the many volumes of one game into one base.
  std::set<std::string> ald_bases;
  for (const auto& l : listed) {
    const std::string& n = l.name;
    // At least one character must remain for the base, and the check also keeps the indexing from
    // the end in range.
    if (n.size() <= 6) continue;
    char type = core::ascii::upper(n[n.size() - 6]);
    char letter = n[n.size() - 5];
    bool is_letter = core::ascii::is_letter(letter);
    if ((type == 'B' || type == 'D' || type == 'G' || type == 'W') && is_letter &&
        core::ascii::iequals(std::string_view(n).substr(n.size() - 4), ".ald"))
      ald_bases.insert(n.substr(0, n.size() - 6));
  }
  bool base_is_prefix = std::any_of(ald_bases.begin(), ald_bases.end(),
                                    [&](const std::string& b) { return core::hostpath::eq_ignore_case(b, prefix); });
  // Example: the stem is "Start" but the folder holds only "GameGA.ald" and "GameWA.ald", so the
  // prefix becomes "Game". With two different bases the earlier choice stays.
  if (!base_is_prefix && ald_bases.size() == 1) prefix = *ald_bases.begin();

  listed = TRY(list_folder(m.m_game_dir));
  const std::string canonical_dir = core::hostpath::canonicalize_lenient(m.m_game_dir).value_or(m.m_game_dir);
  // Volumes are kept by position and may have gaps; both arrays are filled first and opened only
  // after the whole listing has been sorted.
  std::array<std::vector<std::optional<std::string>>, kKinds> ald_volumes;
  std::array<std::optional<std::string>, kKinds> afa_paths;
  for (const auto& l : listed) {
    auto rest = core::hostpath::strip_prefix_ci(l.name, prefix);
    if (!rest) continue;
    auto ext = core::hostpath::extension_of(l.name);
    if (!ext) continue;
    // Files of other types are dropped before the folder check, so they cause no warning.
    const bool wanted = core::ascii::iequals(*ext, "ex") || core::ascii::iequals(*ext, "wai") ||
                        core::ascii::iequals(*ext, "bgi") || core::ascii::iequals(*ext, "fnl") ||
                        core::ascii::iequals(*ext, "ald") || core::ascii::iequals(*ext, "afa");
    if (!wanted) continue;
    if (!core::hostpath::resolves_under(l.path, canonical_dir)) {
      core::logging::warn("skipping {}: it leads outside the game folder", l.path);
      continue;
    }
    if (core::ascii::iequals(*ext, "ex") || core::ascii::iequals(*ext, "wai") || core::ascii::iequals(*ext, "bgi") ||
        core::ascii::iequals(*ext, "fnl")) {
      auto& field = core::ascii::iequals(*ext, "ex")    ? m.m_ex_path
                    : core::ascii::iequals(*ext, "wai") ? m.m_wai_path
                    : core::ascii::iequals(*ext, "bgi") ? m.m_bgi_path
                                                        : m.m_fnl_path;
      // The first file found of each of these types is kept; for ALD volumes and AFA files below,
      // a later match replaces an earlier one.
      if (!field) field = l.path;
    } else if (core::ascii::iequals(*ext, "ald")) {
      // The rest must have room for type letter, volume letter and ".ald". With prefix "Game",
      // "GameGB.ald" leaves "GB.ald": type G, volume B.
      if (rest->size() < 6) continue;
      auto place_byte = static_cast<uint8_t>(core::ascii::upper((*rest)[1]));
      // A byte below 'A' would wrap the unsigned subtraction into a huge index.
      if (place_byte < 'A') continue;
      std::size_t place = place_byte - 'A';
      char type = core::ascii::upper((*rest)[0]);
      // The numbers are AssetKind values: Music, Sound, Cg and Data. Other letters are ignored.
      int kind = type == 'B' ? 0 : type == 'W' ? 1 : type == 'G' ? 3 : type == 'D' ? 6 : -1;
      if (kind < 0) continue;
      auto& vols = ald_volumes[kind];
      // Growing to the volume's place leaves absent volumes empty, so files A and C give three
      // places with the middle one unset.
      if (vols.size() <= place) vols.resize(place + 1);
      vols[place] = l.path;
    } else if (core::ascii::iequals(*ext, "afa")) {
      // The whole remainder must equal a listed name, so a file with further text between prefix
      // and name is not taken.
      for (std::size_t k = 0; k < kKinds; ++k)
        for (const char* name : kKindFiles[k].afa_names)
          if (name && core::ascii::iequals(*rest, name)) afa_paths[k] = l.path;
    }
  }

  // A damaged archive costs only its own assets: it is logged and skipped.
  for (std::size_t k = 0; k < kKinds; ++k) {
    if (!ald_volumes[k].empty()) {
      // The lambda gives TRY a function of its own to return from, so a failed volume ends this
      // archive and not create().
      auto opened = [&]() -> core::CoreResult<std::shared_ptr<archive::AldArchive>> {
        if (ald_volumes[k].size() > kAldFileMax)
          return std::unexpected(core::CoreError::format(
              "ALD", fmt::format("volume count {} exceeds ALD_FILEMAX ({})", ald_volumes[k].size(), kAldFileMax)));
        std::vector<std::optional<archive::SharedBytes>> vols;
        // Absent volumes are passed on as empty places, so that later volumes keep their position.
        for (const auto& p : ald_volumes[k]) {
          if (p)
            vols.emplace_back(TRY(archive::open_mapped(*p, true)));
          else
            vols.emplace_back();
        }
        return archive::AldArchive::create(std::move(vols), m.m_encoding);
      }();
      if (opened) {
        // Single marks a fixed set: mounts are refused for it, and name lookups give nothing.
        m.m_slots.set(k, {ArchiveSlot::Kind::Single, {std::move(*opened)}});
      } else {
        // The first volume present stands for the set in the log; there is one, since the list
        // only grows when a file is placed in it.
        std::string first;
        for (const auto& p : ald_volumes[k])
          if (p) {
            first = *p;
            break;
          }
        core::logging::error("cannot open ALD archive {}: {}", first, opened.error().message());
      }
    }
    // Runs after the ALD step, so when both open for one kind the AFA list replaces the ALD set.
    // If the AFA fails, the ALD set stays.
    if (afa_paths[k]) {
      auto opened = [&]() -> core::CoreResult<std::shared_ptr<archive::AfaArchive>> {
        return archive::AfaArchive::create(TRY(archive::open_mapped(*afa_paths[k], true)), m.m_encoding);
      }();
      if (opened)
        m.m_slots.set(k, {ArchiveSlot::Kind::List, {std::move(*opened)}});
      else
        core::logging::error("cannot open AFA archive {}: {}", *afa_paths[k], opened.error().message());
    }
  }
  return m;
}

// Only the slots are copied; the new object has its own mutex, which nobody else can hold yet.
ArchiveSlots::ArchiveSlots(const ArchiveSlots& other) {
  std::shared_lock lock(other.m_mutex);
  m_slots = other.m_slots;
}

// Copies under the other's lock, releases it, then locks its own. The two locks are never held
// together, so two threads assigning in opposite directions cannot deadlock.
ArchiveSlots& ArchiveSlots::operator=(const ArchiveSlots& other) {
  if (this == &other) return *this;
  std::array<ArchiveSlot, kAssetKinds> copy;
  {
    std::shared_lock lock(other.m_mutex);
    copy = other.m_slots;
  }
  std::unique_lock lock(m_mutex);
  m_slots = std::move(copy);
  return *this;
}

// Returns a copy whose shared pointers keep the archives alive after the lock is released.
ArchiveSlot ArchiveSlots::get(std::size_t kind) const {
  std::shared_lock lock(m_mutex);
  return m_slots[kind];
}

void ArchiveSlots::set(std::size_t kind, ArchiveSlot slot) {
  std::unique_lock lock(m_mutex);
  m_slots[kind] = std::move(slot);
}

// The size check and the insertion share one write lock, so two mounts at once cannot both take
// the last place. With max 8, a list of seven grows to eight and the next call fails.
bool ArchiveSlots::push_front(std::size_t kind, std::shared_ptr<const archive::Archive> archive, std::size_t max) {
  std::unique_lock lock(m_mutex);
  ArchiveSlot& slot = m_slots[kind];
  if (slot.kind == ArchiveSlot::Kind::Single || slot.archives.size() >= max) return false;
  slot.kind = ArchiveSlot::Kind::List;
  slot.archives.insert(slot.archives.begin(), std::move(archive));
  return true;
}

// Asset 1 is entry 0, and numbers of 0 or less are refused before the subtraction. The frontmost
// archive with the entry wins. The hit's own number field stays 0, as the caller already knows the
// number.
std::optional<AssetHit> AssetManager::get(uint8_t kind, int32_t number) const {
  if (kind >= kKinds || number <= 0) return std::nullopt;
  return m_slots.read(kind, [&](const ArchiveSlot& slot) -> std::optional<AssetHit> {
    for (const auto& a : slot.archives)
      if (auto e = a->get(number - 1)) return AssetHit{std::move(*e), a, 0};
    return std::nullopt;
  });
}

bool AssetManager::exists(uint8_t kind, int32_t number) const {
  if (kind >= kKinds || number <= 0) return false;
  return m_slots.read(kind, [&](const ArchiveSlot& slot) {
    for (const auto& a : slot.archives)
      if (a->exists(number - 1)) return true;
    return false;
  });
}

// The first archive that knows the name decides: if its entry has no asset number the answer is
// empty, and later archives are not asked.
std::optional<int32_t> AssetManager::find_number(uint8_t kind, core::Bytes name) const {
  if (kind >= kKinds) return std::nullopt;
  return m_slots.read(kind, [&](const ArchiveSlot& slot) -> std::optional<int32_t> {
    if (slot.kind != ArchiveSlot::Kind::List) return std::nullopt;
    for (const auto& a : slot.archives)
      if (auto n = a->find_number_ci(name)) return asset_number_of(*n);
    return std::nullopt;
  });
}

// Unlike find_number(), an entry without an asset number is still a hit, with number 0.
std::optional<AssetHit> AssetManager::get_by_name(uint8_t kind, core::Bytes name) const {
  if (kind >= kKinds) return std::nullopt;
  return m_slots.read(kind, [&](const ArchiveSlot& slot) -> std::optional<AssetHit> {
    if (slot.kind != ArchiveSlot::Kind::List) return std::nullopt;
    for (const auto& a : slot.archives) {
      if (auto e = a->get_by_name_ci(name)) {
        // The number has to be read before the entry is moved into the hit.
        const int32_t number = asset_number_of(e->number).value_or(0);
        return AssetHit{std::move(*e), a, number};
      }
    }
    return std::nullopt;
  });
}

// Archives follow in search order without merging, so an entry that two archives hold is listed
// twice. The read lock is held for the whole walk, and a mount waits until it ends.
std::vector<archive::ArchiveEntryInfo> AssetManager::list(uint8_t kind) const {
  std::vector<archive::ArchiveEntryInfo> out;
  if (kind >= kKinds) return out;
  m_slots.read(kind, [&](const ArchiveSlot& slot) {
    for (const auto& a : slot.archives) {
      auto it = a->iter();
      while (auto item = it.next()) out.push_back(std::move(*item));
    }
  });
  return out;
}

// Tries the name in the game's encoding first, and an alternate decoding only if that finds no
// file.
std::optional<std::string> AssetManager::resolve_archive_path(core::Bytes name_in) const {
  core::Bytes name = core::cut_at_nul(name_in);
  const std::string canonical_dir = core::hostpath::canonicalize_lenient(m_game_dir).value_or(m_game_dir);
  // Script-named archives stay inside the game folder: an absolute name must
  // point into it, and no step may lead out of it.
  auto lookup = [&](const std::string& text) -> std::optional<std::string> {
    std::optional<std::vector<std::string>> rel;
    if (core::hostpath::is_absolute(text)) {
      // An absolute name is cut down to its part below the game folder, then normalized like a
      // relative one.
      auto stripped = core::hostpath::relative_to_root(text, m_game_dir, canonical_dir);
      if (!stripped) return std::nullopt;
      std::string joined;
      for (const auto& c : *stripped) joined += (joined.empty() ? "" : "/") + c;
      rel = core::hostpath::normalize_relative(joined);
    } else {
      rel = core::hostpath::normalize_relative(text);
    }
    // A name that comes down to the folder itself leaves no steps and names no archive.
    if (!rel || rel->empty()) return std::nullopt;
    std::string path = m_game_dir;
    // No slash is put before the first step when the folder name is empty, or the path would start
    // at the file system root.
    for (const auto& c : *rel) path += (path.empty() || path.back() == '/' ? "" : "/") + c;
    // The check is made on the file actually found, since a link inside the folder can still lead
    // out of it.
    auto confined = [&](std::optional<std::string> found) -> std::optional<std::string> {
      if (!found || !core::hostpath::resolves_under(*found, canonical_dir)) return std::nullopt;
      return found;
    };
    // Compares exact case and only decides whether the name is tried as it stands; "x.afa" that is
    // not found goes on to "x.afa.afa".
    auto ends = [&](std::string_view s) { return path.size() >= 4 && path.compare(path.size() - 4, 4, s) == 0; };
    if (ends(".afa") || ends(".AFA"))
      if (auto f = confined(core::hostpath::find_existing_ci(path))) return f;
    if (auto f = confined(core::hostpath::find_existing_ci(path + ".afa"))) return f;
    return confined(core::hostpath::find_existing_ci(path + ".AFA"));
  };
  if (auto found = lookup(core::hostpath::game_path_to_string(name, m_encoding))) return found;
  if (auto alt = core::hostpath::alternate_decoding(name, m_encoding)) return lookup(*alt);
  return std::nullopt;
}

bool AssetManager::archive_exists(core::Bytes name) const { return resolve_archive_path(name).has_value(); }

// The kind is tested early to spare the file work for a fixed set, and push_front() tests again
// under its lock because the slot may have changed meanwhile. Each failure returns false and
// leaves the slots as they were.
bool AssetManager::mount_archive(uint8_t kind, core::Bytes name) const {
  if (kind >= kKinds || m_slots.get(kind).kind == ArchiveSlot::Kind::Single) return false;
  // The file is found, read and parsed before the slots are locked, so a
  // large index never holds up the readers.
  auto path = resolve_archive_path(name);
  if (!path) return false;
  auto content = archive::open_mapped(*path, m_use_mmap);
  if (!content) return false;
  // Any AFA version mounts, the packed index of version 3 as well.
  auto opened = archive::AfaArchive::create(std::move(*content), m_encoding);
  if (!opened) return false;
  if (!m_slots.push_front(kind, std::move(*opened), kMaxListArchives)) return false;
  // The new archive is searched first, so a cached CG of a number or name it
  // also holds is no longer the one a lookup finds.
  if (kind == static_cast<uint8_t>(AssetKind::Cg)) m_cg_cache->clear();
  return true;
}

// ---------------------------------------------------------------------------

// A CG that fails to decode gives nothing; one refused for its size (past the
// image limit) says so, as a picture the budget refuses does.
std::optional<cg::CgImage> AssetManager::decode_hit(const AssetHit& hit, int32_t number) const {
  // A codec may come without a decode function, and calling an empty std::function throws.
  if (!m_codec.decode) return std::nullopt;
  auto image = m_codec.decode(hit.entry.bytes(), *hit.archive);
  if (!image) {
    if (cg::is_over_image_limit(image.error()))
      core::logging::warn("CG {} is refused: {}", number, image.error().message());
    return std::nullopt;
  }
  return std::move(*image);
}

// The order matters: a held image needs no second decode or budget check, and a refused image
// returns before it is filed. hold() may answer with the image another thread filed first, so its
// result is the one to use.
std::optional<cg::CgImage> AssetManager::held_or_decoded(const AssetHit& hit, int32_t number) const {
  if (auto held = m_cg_cache->find_held(hit.archive, hit.entry)) return held;
  auto image = decode_hit(hit, number);
  if (!image) return std::nullopt;
  if (!cg::hold_in_budget(*image, m_image_budget.get(), fmt::format("CG {}", number))) return std::nullopt;
  return m_cg_cache->hold(hit.archive, hit.entry, std::move(*image));
}

std::optional<cg::CgImage> AssetManager::load_cg(int32_t number) const {
  if (auto hit = m_cg_cache->lookup(number)) return hit->image;
  auto asset = get(static_cast<uint8_t>(AssetKind::Cg), number);
  if (!asset) return std::nullopt;
  auto image = held_or_decoded(*asset, number);
  if (!image) return std::nullopt;
  // An image above the cache's size limit is not stored here, yet is still returned; while someone
  // keeps it, the next load finds it through the held part.
  m_cg_cache->insert(number, *image, number);
  return image;
}

std::optional<std::pair<cg::CgImage, int32_t>> AssetManager::load_cg_by_name(core::Bytes name) const {
  // The key keeps the name's exact bytes while the archive lookup ignores case, so two spellings
  // take two cache entries that can share the same pixels.
  CgCache::Key key = bytes_text(name);
  if (auto hit = m_cg_cache->lookup(key)) return std::pair{hit->image, hit->number};
  auto asset = get_by_name(static_cast<uint8_t>(AssetKind::Cg), name);
  if (!asset) return std::nullopt;
  auto image = held_or_decoded(*asset, asset->number);
  if (!image) return std::nullopt;
  m_cg_cache->insert(key, *image, asset->number);
  return std::pair{*image, asset->number};
}

// Goes straight to the entry's bytes, past the CG cache and the image budget.
std::optional<CgHeader> AssetManager::cg_metadata(int32_t number) const {
  auto asset = get(static_cast<uint8_t>(AssetKind::Cg), number);
  if (!asset || !m_codec.metadata) return std::nullopt;
  auto meta = m_codec.metadata(asset->entry.bytes());
  if (!meta) return std::nullopt;
  return *meta;
}

std::optional<CgHeader> AssetManager::cg_metadata_by_name(core::Bytes name) const {
  auto asset = get_by_name(static_cast<uint8_t>(AssetKind::Cg), name);
  if (!asset || !m_codec.metadata) return std::nullopt;
  auto meta = m_codec.metadata(asset->entry.bytes());
  if (!meta) return std::nullopt;
  return *meta;
}

void AssetManager::clear_cg_cache() const { m_cg_cache->clear(); }

}  // namespace assets
