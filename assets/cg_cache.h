// CgCache: decoded CGs by number or name, bounded per image and in total, with
// the least recently used evicted first.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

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
  void clear();

  uint64_t total_bytes() const;
  std::size_t size() const;
  bool contains(const Key& key) const;

 private:
  struct Entry {
    cg::CgImage image;
    int32_t number = 0;
    uint64_t stamp = 0;
  };
  static std::string flat_key(const Key& key);

  mutable std::mutex m_lock;
  std::unordered_map<std::string, Entry> m_entries;
  uint64_t m_total = 0;
  uint64_t m_counter = 0;
};

}  // namespace assets
