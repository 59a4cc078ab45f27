// Connects the CG dispatcher to archives: base images come from the archive that
// holds the decoded CG (by 0-based index, or by name with the archive's
// case-insensitive rule).
#include "assets/archive_codec.h"

#include "core/try.h"
#include "formats/archive/archive.h"
#include "formats/cg/cg.h"

namespace assets {

namespace {

std::optional<cg::CgBaseEntry> base_entry(std::optional<archive::ArchiveEntry> entry) {
  if (!entry) return std::nullopt;
  return cg::CgBaseEntry{entry->data.owner, entry->bytes()};
}

}  // namespace

CgCodec archive_codec() {
  CgCodec codec;
  codec.decode = [](std::span<const uint8_t> bytes, const archive::Archive& archive) -> core::CoreResult<cg::CgImage> {
    cg::CgBaseSource source;
    source.by_index = [&archive](uint32_t index) -> std::optional<cg::CgBaseEntry> {
      if (index > static_cast<uint32_t>(INT32_MAX)) return std::nullopt;
      return base_entry(archive.get(static_cast<int32_t>(index)));
    };
    source.by_name = [&archive](std::span<const uint8_t> name) { return base_entry(archive.get_by_name_ci(name)); };
    return cg::decode_with_base(bytes, &source, 0);
  };
  codec.metadata = [](std::span<const uint8_t> bytes) -> core::CoreResult<CgHeader> {
    CgHeader out;
    static_cast<cg::CgMetrics&>(out) = TRY(cg::read_metadata(bytes));
    out.type = cg::sniff(bytes);
    return out;
  };
  return codec;
}

}  // namespace assets
