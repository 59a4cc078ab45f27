// DLF dungeon archives: 300 fixed slots, three files for each of 100 dungeons.
#pragma once

#include <array>
#include <memory>

#include "formats/archive/archive.h"

namespace archive {

// Serves a fixed slot table through the Archive interface, with create filling m_slots and
// m_content before the lookups use them.
class DlfArchive : public Archive {
 public:
  static constexpr std::size_t kSlots = 300;
  struct Slot {
    // 0 marks an empty slot, whatever the size says.
    uint32_t offset = 0;
    uint32_t size = 0;
  };

  static core::CoreResult<std::shared_ptr<DlfArchive>> create(SharedBytes content,
                                                              core::TextEncoding names = core::TextEncoding::ShiftJis);

  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  uint32_t count() const override;

 protected:
  // Counts all slots, empty ones too; iter_item yields nothing for those and the iterator passes
  // over them.
  std::size_t iter_slots() const override { return kSlots; }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override;

 private:
  std::array<Slot, kSlots> m_slots{};
  SharedBytes m_content;
};

}  // namespace archive
