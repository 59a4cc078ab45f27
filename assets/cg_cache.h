// CgCache: decoded CGs by number or name, bounded per image and in total, with
// the least recently used evicted first; and every decoded CG that a holder
// still keeps, by the archive member it came from.
//
// The bounded part keeps small images alive between uses. The held part keeps
// nothing alive: it names each decoded image weakly, so a second load of an
// image that a sprite or part still shows (one too large for the bounded
// part, or loaded by another number or name) gets the same shared pixels
// instead of a second decoded copy. Its entries go with their last holder;
// the names of those gone are swept as new ones are filed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "formats/archive/archive.h"
#include "formats/cg/cg_image.h"

namespace assets {

class CgCache {
 public:
  // No single image above 16 MiB is kept, and the cache holds at most 64 MiB
  // (one 2048 x 2048 RGBA image is 16 MiB; four fit).
  static constexpr uint64_t kMaxImageBytes = 16ull * 1024 * 1024;
  static constexpr uint64_t kMaxTotalBytes = 64ull * 1024 * 1024;

  // A number key and a name key never collide; names are kept byte for byte.
  using Key = std::variant<int32_t, std::string>;
  struct Hit {
    cg::CgImage image;
    int32_t number = 0;
  };

  // Marks the entry as just used and returns it.
  std::optional<Hit> lookup(const Key& key);
  void insert(const Key& key, const cg::CgImage& image, int32_t number);
  // Drops the bounded part; images still held stay shared.
  void clear();

  // The image decoded from member `entry` of `archive` while some holder
  // still keeps it. A member is named by its archive, its number and where
  // its bytes lie: the same bytes of the same archive decode to the same
  // picture (difference images take their bases from that archive), and two
  // members are never taken for one even where a file gives both one number.
  std::optional<cg::CgImage> find_held(const std::shared_ptr<const archive::Archive>& archive,
                                       const archive::ArchiveEntry& entry);
  // Files a freshly decoded image of that member as held and answers the
  // image to hand out: one that another load filed meanwhile and is still
  // held, else this one.
  cg::CgImage hold(const std::shared_ptr<const archive::Archive>& archive, const archive::ArchiveEntry& entry,
                   cg::CgImage image);

  uint64_t total_bytes() const;
  std::size_t size() const;
  bool contains(const Key& key) const;
  // Names of held images filed and not yet swept (some may be gone).
  std::size_t held_names() const;

 private:
  struct Entry {
    cg::CgImage image;
    int32_t number = 0;
    uint64_t stamp = 0;
  };
  // A held image: its facts without pixels, and weak names of its pixels and
  // of its archive (an archive freed and another made at its address is not
  // the same source).
  struct Held {
    cg::CgImage facts;
    std::weak_ptr<const std::vector<uint8_t>> pixels;
    std::weak_ptr<const archive::Archive> archive;
  };
  struct Source {
    const archive::Archive* archive = nullptr;
    int32_t number = 0;
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    bool operator==(const Source&) const = default;
    static Source of(const archive::Archive* a, const archive::ArchiveEntry& e) {
      return {a, e.number, e.bytes().data(), e.bytes().size()};
    }
  };
  struct SourceHash {
    std::size_t operator()(const Source& s) const {
      const std::size_t h = std::hash<const void*>()(s.archive) * 0x9E3779B97F4A7C15ull;
      return h ^ std::hash<const void*>()(s.bytes) ^ (s.size << 1) ^ (static_cast<std::size_t>(s.number) << 17);
    }
  };
  static std::string flat_key(const Key& key);
  std::optional<cg::CgImage> live(const Held& held, const std::shared_ptr<const archive::Archive>& archive) const;

  mutable std::mutex m_lock;
  std::unordered_map<std::string, Entry> m_entries;
  uint64_t m_total = 0;
  uint64_t m_counter = 0;
  std::unordered_map<Source, Held, SourceHash> m_held;
  // The held count at which names of images gone are swept next: twice the
  // count after a sweep, so filing stays constant time on average.
  std::size_t m_sweep_at = 64;
};

}  // namespace assets
