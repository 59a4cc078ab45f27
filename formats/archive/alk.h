// ALK archives: a numbered slot table of offsets and sizes, without names.
#pragma once

#include <memory>
#include <vector>

#include "formats/archive/archive.h"

namespace archive {

class AlkArchive : public Archive {
 public:
  struct Slot {
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  static core::CoreResult<std::shared_ptr<AlkArchive>> create(SharedBytes content,
                                                              core::TextEncoding names = core::TextEncoding::ShiftJis);

  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  // Present slots only, as every archive counts its entries.
  uint32_t count() const override;
  // Every slot of the table, empty ones included: the numbers run below this.
  uint32_t slot_count() const { return static_cast<uint32_t>(m_slots.size()); }

 protected:
  std::size_t iter_slots() const override { return m_slots.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;

 private:
  std::vector<Slot> m_slots;
  SharedBytes m_content;
};

}  // namespace archive
