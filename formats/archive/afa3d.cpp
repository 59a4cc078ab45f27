// The ZLB name-mapping view over a 3-D data archive.
#include "formats/archive/afa3d.h"

#include <algorithm>

#include "core/ascii.h"
#include "formats/archive/aar.h"

namespace archive {

namespace {

// Presents another archive under logical names, dropping or shortening stored suffixes and
// inflating ".zlb" members when they are fetched. ZlbArchive::create walks the inner archive once,
// and for each member stores a record with its logical name and inner number, plus a lookup key.
// The view numbers members by their place in that walk, and get() translates back to the inner
// number.
struct SuffixRow {
  std::string_view stored;
  std::string_view logical;
  bool zlb;
};

// Tried in order; the first whose stored suffix ends the lower-cased name wins.
constexpr SuffixRow kSuffixes[] = {
    {".zlb", "", true},          {".png.qnt", ".png", false},    {".bmp.qnt", ".bmp", false},
    {".tga.qnt", ".tga", false}, {".txtex.ex", ".txtex", false}, {".wav.ogg", ".wav", false},
};


// The name must be longer than the suffix, so a member called just ".zlb" keeps its name and is
// not inflated.
bool ends_with(const std::vector<uint8_t>& s, std::string_view suffix) {
  return s.size() > suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

}  // namespace

namespace afa3d {

bool has_zlb_models(const Archive& archive) {
  auto it = archive.iter();
  while (auto item = it.next()) {
    std::vector<uint8_t> lower = item->name;
    for (auto& c : lower) c = core::ascii::lower_byte(c);
    static constexpr std::string_view kPol = ".pol.zlb";
    // Here a name that consists of the suffix alone does count, unlike in ends_with.
    if (lower.size() >= kPol.size() &&
        std::equal(kPol.begin(), kPol.end(), lower.end() - static_cast<std::ptrdiff_t>(kPol.size())))
      return true;
  }
  return false;
}

std::string name_key(core::Bytes name, core::TextEncoding enc) {
  std::string key = archive::normalized_key(name, enc);
  for (auto& c : key) {
    if (c == '/')
      c = '\\';
    else
      c = core::ascii::lower(c);
  }
  return key;
}

}  // namespace afa3d

std::shared_ptr<ZlbArchive> ZlbArchive::create(std::shared_ptr<const Archive> inner) {
  auto view = std::make_shared<ZlbArchive>();
  view->m_name_encoding = inner->name_encoding();
  auto it = inner->iter();
  while (auto item = it.next()) {
    std::vector<uint8_t> name = item->name;
    std::replace(name.begin(), name.end(), uint8_t{'/'}, uint8_t{'\\'});
    std::vector<uint8_t> lower = name;
    for (auto& c : lower) c = core::ascii::lower_byte(c);
    Record r;
    r.inner_number = item->number;
    r.name = name;
    for (const auto& row : kSuffixes) {
      if (!ends_with(lower, row.stored)) continue;
      // The logical suffix keeps the stored name's own letter case.
      std::size_t stem = name.size() - row.stored.size();
      r.name.assign(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(stem));
      // Copies the start of the stored suffix, as long as the logical one. "A.PNG.QNT" has a stem
      // of 1 byte and takes ".PNG", giving "A.PNG"; for ".zlb" nothing is copied, so "x.pol.zlb"
      // becomes "x.pol".
      r.name.insert(r.name.end(), name.begin() + static_cast<std::ptrdiff_t>(stem),
                    name.begin() + static_cast<std::ptrdiff_t>(stem + row.logical.size()));
      r.zlb = row.zlb;
      break;
    }
    // Runs before the push, while the size is still this record's number. If two members map to
    // one key the first keeps it, and the later one can be reached by number only.
    view->m_keys.try_emplace(afa3d::name_key(r.name, view->m_name_encoding),
                             static_cast<int32_t>(view->m_records.size()));
    view->m_records.push_back(std::move(r));
  }
  view->m_inner = std::move(inner);
  return view;
}

bool ZlbArchive::exists(int32_t number) const {
  return number >= 0 && static_cast<std::size_t>(number) < m_records.size();
}

std::optional<int32_t> ZlbArchive::find_number(core::Bytes name) const {
  // The same key function as in create(), so letter case and slash direction do not matter.
  auto it = m_keys.find(afa3d::name_key(name, m_name_encoding));
  if (it == m_keys.end()) return std::nullopt;
  return it->second;
}

std::optional<ArchiveEntry> ZlbArchive::get(int32_t number) const {
  if (!exists(number)) return std::nullopt;
  const Record& r = m_records[number];
  auto inner = m_inner->get(r.inner_number);
  if (!inner) return std::nullopt;
  std::vector<uint8_t> block;
  if (r.zlb) {
    // A member that does not inflate is reported as absent.
    auto unpacked = zlb::inflate(inner->bytes());
    if (!unpacked) return std::nullopt;
    block = std::move(*unpacked);
  } else {
    block.assign(inner->bytes().begin(), inner->bytes().end());
  }
  return ArchiveEntry{EntryData::owned(std::move(block)), r.name, number};
}

std::optional<ArchiveEntryInfo> ZlbArchive::iter_item(std::size_t slot) const {
  // The size is given as 0, not the member's real size; that is known after get().
  return ArchiveEntryInfo{m_records[slot].name, 0, static_cast<int32_t>(slot)};
}

}  // namespace archive
