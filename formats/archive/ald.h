// ALD volume sets: lettered volumes of 256-byte sectors with a shared entry map.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "formats/archive/archive.h"

namespace archive {

class AldArchive : public Archive {
 public:
  // One slot per volume letter, in order; a missing letter is nothing.
  static core::CoreResult<std::shared_ptr<AldArchive>> create(std::vector<std::optional<SharedBytes>> volumes,
                                                              core::TextEncoding names = core::TextEncoding::ShiftJis);

  bool exists(int32_t number) const override;
  std::optional<int32_t> find_number(core::Bytes name) const override;
  std::optional<ArchiveEntry> get(int32_t number) const override;
  uint32_t count() const override;
  std::optional<ArchiveEntryInfo> entry_info(int32_t number) const;

  // The offsets undone from volume A's obfuscated size field (zero when plain).
  const std::array<uint8_t, 3>& size_field_offsets() const { return m_offsets; }

 protected:
  std::size_t iter_slots() const override { return m_map_volume.size(); }
  std::optional<ArchiveEntryInfo> iter_item(std::size_t slot) const override {
    return entry_info(static_cast<int32_t>(slot));
  }

 private:
  struct Volume {
    SharedBytes content;
    std::vector<uint64_t> slots;
  };
  // (volume index, byte offset of the entry header) of an existing number.
  std::optional<std::pair<std::size_t, uint64_t>> locate(int32_t number) const;

  std::vector<std::optional<Volume>> m_volumes;
  std::vector<std::optional<core::Bytes>> m_volume_bytes;
  std::vector<uint16_t> m_map_volume;
  std::vector<int32_t> m_map_pointer;
  std::array<uint8_t, 3> m_offsets{};
};

}  // namespace archive
