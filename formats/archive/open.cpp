// Opening an archive whose format only its first bytes tell.
#include <cstring>

#include "formats/archive/aar.h"
#include "formats/archive/afa.h"
#include "formats/archive/afa3.h"
#include "formats/archive/ald.h"
#include "formats/archive/alk.h"
#include "formats/archive/archive.h"
#include "formats/archive/dlf.h"
#include "core/buffer.h"

namespace archive {

namespace {

using Opened = core::CoreResult<std::shared_ptr<const Archive>>;

// Gives each opener in the table one return type by turning a pointer to a concrete archive into a
// pointer to the shared const base. An error is moved across unchanged.
template <typename T>
Opened widen(core::CoreResult<std::shared_ptr<T>> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return std::shared_ptr<const Archive>(std::move(*r));
}

// The length is passed in because some magics hold NUL bytes, where a string compare would stop
// early. The size test comes first so that memcmp does not read past short content.
bool starts(core::Bytes b, const void* magic, std::size_t n) { return b.size() >= n && std::memcmp(b.data(), magic, n) == 0; }

// The sniff table, first match wins; ALD has no magic and takes everything else.
struct Sniff {
  bool (*test)(core::Bytes);
  Opened (*open)(SharedBytes, core::TextEncoding);
};

// The AFAH line that asks for 3 at offset 8 must stand before the general one, which would match
// the same files. Content starting "AFAH" with 2 at offset 8 fails the first test and opens as
// AfaArchive.
const Sniff kSniffs[] = {
    {[](core::Bytes b) { return b.size() >= 12 && starts(b, "AFAH", 4) && core::u32_at(b, 8) == 3; },
     [](SharedBytes s, core::TextEncoding names) { return widen(Afa3Archive::create(std::move(s), names)); }},
    {[](core::Bytes b) { return b.size() >= 12 && starts(b, "AFAH", 4); },
     [](SharedBytes s, core::TextEncoding names) { return widen(AfaArchive::create(std::move(s), names)); }},
    {[](core::Bytes b) { return b.size() >= 4 && starts(b, "AAR\0", 4); },
     [](SharedBytes s, core::TextEncoding names) { return widen(AarArchive::create(std::move(s), names)); }},
    {[](core::Bytes b) { return b.size() >= 4 && starts(b, "ALK0", 4); },
     [](SharedBytes s, core::TextEncoding names) { return widen(AlkArchive::create(std::move(s), names)); }},
    {[](core::Bytes b) { return starts(b, "DLF\0\0\0\0\0", 8); },
     [](SharedBytes s, core::TextEncoding names) { return widen(DlfArchive::create(std::move(s), names)); }},
};

}  // namespace

// The tests look at a view of the bytes, so the content is moved just once: into the opener that
// matched, or into the ALD list below as its single volume.
Opened open_by_magic(SharedBytes content, core::TextEncoding names) {
  for (const auto& s : kSniffs)
    if (s.test(content.bytes())) return s.open(std::move(content), names);
  std::vector<std::optional<SharedBytes>> volumes;
  volumes.emplace_back(std::move(content));
  return widen(AldArchive::create(std::move(volumes), names));
}

}  // namespace archive
