// The 3-D data archive's name mapping: a view that lists members under their
// logical names and unpacks ZLB-wrapped members on fetch.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/archive/archive.h"

namespace archive {

namespace afa3d {
// True when some member's name ends in ".pol.zlb" (any letter case).
bool has_zlb_models(const Archive& archive);
// The view's lookup key: normalised, then '/' to '\' and A-Z to lower case.
std::string name_key(core::Bytes name, core::TextEncoding enc);
}  // namespace afa3d

class ZlbArchive : public Archive {
 public:
  struct Record {
    std::vector<uint8_t> name;
    int32_t inner_number = 0;
    bool zlb = false;
  };

  static std::shared_ptr<ZlbArchive> create(std::shared_ptr<const Archive> inner);

  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  uint32_t count() const override { return static_cast<uint32_t>(m_records.size()); }

  const std::vector<Record>& records() const { return m_records; }

 protected:
  std::size_t iter_slots() const override { return m_records.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;
  bool iter_exact() const override { return true; }

 private:
  std::shared_ptr<const Archive> m_inner;
  std::vector<Record> m_records;
  std::unordered_map<std::string, int32_t> m_keys;
};

}  // namespace archive
