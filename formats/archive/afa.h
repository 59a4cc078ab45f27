// AFA archives: the index-based archive shared by every AFA version, and the
// reader of versions 1 and 2 (which hands version 3 files to its own reader).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/archive/archive.h"
#include "formats/archive/names.h"

namespace archive {

namespace afa {

// The records of an index with every name in one pool, so a large index costs
// two allocations rather than one per record.
class RecordTable {
 public:
  struct Record {
    uint32_t name_offset = 0;
    uint32_t name_length = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t number = 0;
    int32_t unknown0 = 0;
    int32_t unknown1 = 0;
  };

  void reserve(std::size_t records, std::size_t name_bytes) {
    m_records.reserve(records);
    m_names.reserve(name_bytes);
  }
  void push(core::Bytes name, uint32_t offset, uint32_t size, int32_t number, int32_t unknown0, int32_t unknown1) {
    m_records.push_back({static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(name.size()), offset, size,
                         number, unknown0, unknown1});
    m_names.append(reinterpret_cast<const char*>(name.data()), name.size());
  }
  std::size_t size() const { return m_records.size(); }
  const Record& operator[](std::size_t i) const { return m_records[i]; }
  Record& operator[](std::size_t i) { return m_records[i]; }
  std::string_view name(std::size_t i) const {
    return std::string_view(m_names).substr(m_records[i].name_offset, m_records[i].name_length);
  }
  core::Bytes name_bytes(std::size_t i) const { return archive::as_bytes(name(i)); }

 private:
  std::vector<Record> m_records;
  std::string m_names;
};

}  // namespace afa

// An archive whose records come from an index table: lookups go through hash
// indexes built once, on first use.
class AfaIndexArchive : public Archive {
 public:
  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<int32_t> find_number_ci(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  std::optional<ArchiveEntry> get_by_name(core::Bytes name) const override;
  std::optional<ArchiveEntry> get_by_name_ci(core::Bytes name) const override;
  uint32_t count() const override { return static_cast<uint32_t>(m_records.size()); }

  const afa::RecordTable& records() const { return m_records; }
  uint64_t data_start() const { return m_data_start; }
  bool numbered() const { return m_numbered; }

 protected:
  std::size_t iter_slots() const override { return m_records.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;
  bool iter_exact() const override { return true; }

  std::optional<std::size_t> position_of(int32_t number) const;
  std::optional<ArchiveEntry> entry_at(std::size_t position) const;

  afa::RecordTable m_records;
  SharedBytes m_content;
  uint64_t m_data_start = 0;
  bool m_numbered = false;

 private:
  // Open addressing over keys that view the records' names and the stored stem
  // keys (neither moves once built); the first key inserted wins. Building it
  // for a large index allocates a few blocks rather than one node per key.
  class FlatIndex {
   public:
    void reserve(std::size_t keys);
    void insert(std::string_view key, uint32_t position);
    std::optional<uint32_t> find(std::string_view key) const;

   private:
    struct Slot {
      uint32_t hash = 0;
      uint32_t key = 0;  // index into m_keys + 1, 0 when empty
    };
    std::vector<Slot> m_slots;
    std::vector<std::pair<std::string_view, uint32_t>> m_keys;
    std::size_t m_mask = 0;
  };
  const FlatIndex& exact_index() const;
  const FlatIndex& ci_index() const;
  const std::unordered_map<int32_t, std::size_t>& number_index() const;

  mutable std::once_flag m_exact_once, m_ci_once, m_number_once;
  mutable FlatIndex m_exact, m_ci;
  mutable std::vector<std::string> m_stems;
  mutable std::unordered_map<int32_t, std::size_t> m_numbers;
};

class AfaArchive : public AfaIndexArchive {
 public:
  static core::CoreResult<std::shared_ptr<AfaArchive>> create(SharedBytes content,
                                                              core::TextEncoding names = core::TextEncoding::ShiftJis);

  uint32_t version() const { return m_version; }
  uint32_t reserved() const { return m_reserved; }
  uint32_t compressed_size() const { return m_compressed_size; }
  uint32_t unpacked_size() const { return m_unpacked_size; }
  uint64_t data_size() const { return m_data_size; }

 private:
  uint32_t m_version = 0;
  uint32_t m_reserved = 0;
  uint32_t m_compressed_size = 0;
  uint32_t m_unpacked_size = 0;
  uint64_t m_data_size = 0;
};

}  // namespace archive
