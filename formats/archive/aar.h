// AAR archives with stored, ZLB-packed and linked members, and the ZLB blob.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/archive/archive.h"

namespace archive {

namespace zlb {
// The unpacked bytes of a ZLB blob ("ZLB" 0, version 0, sizes, zlib stream).
core::CoreResult<std::vector<uint8_t>> inflate(core::Bytes blob);
}  // namespace zlb

// Holds an AAR archive's index in memory and answers lookups by number, name or stem. The entry
// kind decides how `get` treats a member: follow its link, unpack it or hand out its bytes. An
// entry's number is its position in the entry list, and both lookup maps store that number.
enum class AarEntryKind : int8_t { Link = -1, Zlb = 0, Stored = 1 };

struct AarEntry {
  std::vector<uint8_t> name;
  // Stays empty below version 2, whose index has no link names.
  std::vector<uint8_t> link_name;
  // Counted from the start of the archive; checked against its length in `get`, not on loading.
  uint32_t offset = 0;
  uint32_t size = 0;
  AarEntryKind kind = AarEntryKind::Stored;
};

class AarArchive : public Archive {
 public:
  // Fails on a malformed index rather than returning a partial archive.
  static core::CoreResult<std::shared_ptr<AarArchive>> create(SharedBytes content,
                                                              core::TextEncoding names = core::TextEncoding::ShiftJis);

  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<int32_t> find_number_ci(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  uint32_t count() const override { return static_cast<uint32_t>(m_entries.size()); }

  uint32_t version() const { return m_version; }
  const std::vector<AarEntry>& entries() const { return m_entries; }

 protected:
  std::size_t iter_slots() const override { return m_entries.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;
  bool iter_exact() const override { return true; }

 private:
  SharedBytes m_content;
  uint32_t m_version = 0;
  std::vector<AarEntry> m_entries;
  std::unordered_map<std::string, int32_t> m_names;
  // Mutable, with the map below, so the const lookup can build it on demand.
  mutable std::once_flag m_stem_once;
  mutable std::unordered_map<std::string, int32_t> m_stems;
};

}  // namespace archive
