// AFA archives: the index-based archive shared by every AFA version, and the
// reader of versions 1 and 2 (which hands version 3 files to its own reader).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/archive/archive.h"
#include "core/archive/names.h"

namespace core {

// An archive whose records come from an index table: lookups go through hash
// indexes built once, on first use.
class AfaIndexArchive : public Archive {
 public:
  // True when the number maps to a record; the record's data range is not tested, so get may still
  // return nothing.
  bool exists(int32_t number) const override;
  // Returns the record's stored number, which in a numbered archive can differ from its position.
  std::optional<int32_t> find_no(Bytes name) const override;
  std::optional<int32_t> find_no_ci(Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  std::optional<ArchiveEntry> get_by_name(Bytes name) const override;
  std::optional<ArchiveEntry> get_by_name_ci(Bytes name) const override;
  uint32_t count() const override { return static_cast<uint32_t>(m_records.size()); }

  const std::vector<afa::IndexRecord>& records() const { return m_records; }
  uint64_t data_start() const { return m_data_start; }
  bool numbered() const { return m_numbered; }

 protected:
  std::size_t iter_slots() const override { return m_records.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;
  bool iter_exact() const override { return true; }

  std::optional<std::size_t> position_of(int32_t number) const;
  std::optional<ArchiveEntry> entry_at(std::size_t position) const;

  // Must be filled before the first lookup and left unchanged after it, since the indexes store
  // positions in this vector.
  std::vector<afa::IndexRecord> m_records;
  SharedBytes m_content;
  // Added to each record's offset to find its bytes in m_content.
  uint64_t m_data_start = 0;
  // Chooses how position_of reads a number: through the number index when true, as a plain
  // position when false.
  bool m_numbered = false;

 private:
  using Index = std::unordered_map<std::string, std::size_t>;
  const Index& exact_index() const;
  const Index& ci_index() const;
  const std::unordered_map<int32_t, std::size_t>& number_index() const;

  // One flag per index, so a lookup builds just the index it needs, and threads that arrive
  // together wait for a single build.
  mutable std::once_flag m_exact_once, m_ci_once, m_number_once;
  // Mutable because the const lookups fill them on first use.
  mutable Index m_exact, m_ci;
  mutable std::unordered_map<int32_t, std::size_t> m_numbers;
};

class AfaArchive : public AfaIndexArchive {
 public:
  static CoreResult<std::shared_ptr<AfaArchive>> open(SharedBytes content);

  uint32_t version() const { return m_version; }
  uint32_t reserved() const { return m_reserved; }
  uint32_t compressed_size() const { return m_compressed_size; }
  uint32_t unpacked_size() const { return m_unpacked_size; }
  uint64_t data_size() const { return m_data_size; }

 private:
  uint32_t m_version = 0;
  // Stays 0 for version 3, whose path through open does not set it.
  uint32_t m_reserved = 0;
  // For versions 1 and 2, the INFO size less 16, even when the table was inflated from a longer
  // stretch.
  uint32_t m_compressed_size = 0;
  uint32_t m_unpacked_size = 0;
  uint64_t m_data_size = 0;
};

}  // namespace core
