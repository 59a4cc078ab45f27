// Recognising the screen size in a game executable's bytes.
#include "config/engine_exe.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_set>

#include "core/ascii.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/utf8.h"
#include "formats/archive/afa.h"
#include "formats/data/flat.h"

namespace config::engine_exe {

namespace {

// Game executables are a few megabytes; one whose headers and sections span
// far more is not one, and reading them would only waste memory.
constexpr uint64_t kMaxExeBytes = 256ull * 1024 * 1024;

constexpr uint32_t kMinWidth = 320;
constexpr uint32_t kMinHeight = 200;
constexpr uint32_t kMaxSide = 8192;
bool plausible_width(uint32_t w) { return w >= kMinWidth && w <= kMaxSide; }
bool plausible_height(uint32_t h) { return h >= kMinHeight && h <= kMaxSide; }

// The class whose virtual getters return the screen size, as the compiler's
// run-time type descriptor names it, with its terminating zero byte.
constexpr std::string_view kIniFileTypeName{".?AVCIniFile@startup@@\0", 23};

uint16_t u16(std::span<const uint8_t> b, uint64_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Candidates are combined into nothing yet, one agreed size, or a conflict.
class SizeVote {
 public:
  void add(ScreenSize s) {
    if (m_conflict) return;
    if (!m_size) {
      m_size = s;
    } else if (!(*m_size == s)) {
      m_conflict = true;
    }
  }
  bool empty() const { return !m_size && !m_conflict; }
  bool conflict() const { return m_conflict; }
  std::optional<ScreenSize> agreed() const { return m_conflict ? std::nullopt : m_size; }

 private:
  std::optional<ScreenSize> m_size;
  bool m_conflict = false;
};

bool usable(const PeImage& pe, const PeSection& s) { return s.raw_offset + s.raw_size <= pe.bytes.size(); }

std::span<const uint8_t> section_bytes(const PeImage& pe, const PeSection& s) {
  return pe.bytes.subspan(s.raw_offset, s.raw_size);
}

const PeSection* section_of(const PeImage& pe, uint32_t address) {
  uint32_t rel = address - pe.image_base;
  if (address < pe.image_base) return nullptr;
  for (const PeSection& s : pe.sections)
    if (s.virtual_address <= rel && rel - s.virtual_address < s.raw_size) return &s;
  return nullptr;
}

std::optional<uint64_t> file_position(const PeImage& pe, const PeSection& s, uint32_t address) {
  return s.raw_offset + (address - pe.image_base - s.virtual_address);
}

// The constructor's four stores: table address, 1, width and height through
// one base register.
std::optional<std::pair<uint32_t, ScreenSize>> constructor_stores(std::span<const uint8_t> b, std::size_t p) {
  if (b[p] != 0xC7) return std::nullopt;
  uint8_t m = b[p + 1];
  if (!(m <= 3 || m == 6 || m == 7)) return std::nullopt;
  uint8_t n = static_cast<uint8_t>(m + 0x40);
  if (b[p + 6] != 0xC7 || b[p + 7] != n || b[p + 8] != 0x04 || u32(b, p + 9) != 1) return std::nullopt;
  if (b[p + 13] != 0xC7 || b[p + 14] != n || b[p + 15] != 0x08) return std::nullopt;
  if (b[p + 20] != 0xC7 || b[p + 21] != n || b[p + 22] != 0x0C) return std::nullopt;
  uint32_t w = u32(b, p + 16);
  uint32_t h = u32(b, p + 23);
  if (!plausible_width(w) || !plausible_height(h)) return std::nullopt;
  return std::pair{u32(b, p + 2), ScreenSize{w, h}};
}

// Addresses in first-found order, each once.
class UniqueList {
 public:
  void add(uint32_t v) {
    if (m_seen.insert(v).second) m_items.push_back(v);
  }
  bool contains(uint32_t v) const { return m_seen.contains(v); }
  bool empty() const { return m_items.empty(); }
  const std::vector<uint32_t>& items() const { return m_items; }

 private:
  std::unordered_set<uint32_t> m_seen;
  std::vector<uint32_t> m_items;
};

// Calls f for every offset p with p + 32 within the section whose byte is the
// store opcode C7, skipping to each with memchr.
template <typename F>
void for_each_store_start(std::span<const uint8_t> b, F&& f) {
  if (b.size() < 32) return;
  const std::size_t last = b.size() - 32;
  const uint8_t* base = b.data();
  for (std::size_t p = 0; p <= last;) {
    auto* hit = static_cast<const uint8_t*>(std::memchr(base + p, 0xC7, last - p + 1));
    if (!hit) break;
    p = static_cast<std::size_t>(hit - base);
    f(p);
    ++p;
  }
}

// A function that only loads a constant into EAX and returns.
std::optional<uint32_t> constant_getter(const PeImage& pe, uint32_t address) {
  const PeSection* s = section_of(pe, address);
  if (!s) return std::nullopt;
  uint64_t pos = *file_position(pe, *s, address);
  if (pos + 6 > pe.bytes.size()) return std::nullopt;
  if (pe.bytes[pos] != 0xB8 || pe.bytes[pos + 5] != 0xC3) return std::nullopt;
  return u32(pe.bytes, pos + 1);
}

std::optional<ScreenSize> table_size(const PeImage& pe, uint32_t table) {
  const PeSection* s = section_of(pe, table);
  if (!s || s->executable()) return std::nullopt;
  uint64_t pos = *file_position(pe, *s, table);
  // Sixteen slots cover the getters of every known class layout.
  std::vector<uint32_t> slots;
  for (int k = 0; k < 16; ++k) {
    uint64_t at = pos + 4u * static_cast<uint64_t>(k);
    if (at + 4 > pe.bytes.size()) break;
    uint32_t f = u32(pe.bytes, at);
    const PeSection* fs = section_of(pe, f);
    if (!fs || !fs->executable()) break;
    slots.push_back(f);
  }
  if (slots.size() < 8) return std::nullopt;
  for (std::size_t i = 6; i + 1 < slots.size(); ++i) {
    auto w = constant_getter(pe, slots[i]);
    auto h = constant_getter(pe, slots[i + 1]);
    if (w && h && plausible_width(*w) && plausible_height(*h)) return ScreenSize{*w, *h};
  }
  return std::nullopt;
}

// The screen setup pushes height and width and calls a routine that pushes the
// bit depths and window styles 4, 15, 32 and 33.
bool setup_routine(std::span<const uint8_t> b, std::size_t target) {
  std::size_t end = std::min(b.size(), target + 512);
  bool seen[4] = {};
  for (std::size_t i = target; i + 1 < end; ++i) {
    if (b[i] != 0x6A) continue;
    switch (b[i + 1]) {
      case 0x04: seen[0] = true; break;
      case 0x0F: seen[1] = true; break;
      case 0x20: seen[2] = true; break;
      case 0x21: seen[3] = true; break;
      default: break;
    }
  }
  return seen[0] && seen[1] && seen[2] && seen[3];
}

std::optional<ScreenSize> call_arguments(std::span<const uint8_t> b, std::size_t p) {
  if (b[p] != 0x68 || b[p + 5] != 0x68) return std::nullopt;
  uint32_t h = u32(b, p + 1);
  uint32_t w = u32(b, p + 6);
  if (!plausible_width(w) || !plausible_height(h)) return std::nullopt;
  for (std::size_t q = p + 10; q <= p + 41 && q + 5 < b.size(); ++q) {
    if (b[q] != 0xE8) continue;
    auto rel = static_cast<int32_t>(u32(b, q + 1));
    int64_t target = static_cast<int64_t>(q) + 5 + rel;
    if (target < 0 || target + 2 > static_cast<int64_t>(b.size())) continue;
    if (setup_routine(b, static_cast<std::size_t>(target))) return ScreenSize{w, h};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PeImage> parse_pe(std::span<const uint8_t> b) {
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return std::nullopt;
  uint64_t pe = u32(b, 0x3C);
  if (pe + 56 > b.size()) return std::nullopt;
  if (b[pe] != 'P' || b[pe + 1] != 'E' || b[pe + 2] != 0 || b[pe + 3] != 0) return std::nullopt;
  if (u16(b, pe + 24) != 0x10B) return std::nullopt;
  PeImage image;
  image.bytes = b;
  uint16_t count = u16(b, pe + 6);
  uint16_t optional_size = u16(b, pe + 20);
  image.image_base = u32(b, pe + 52);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t h = pe + 24 + optional_size + 40ull * i;
    if (h + 40 > b.size()) return std::nullopt;
    PeSection s;
    s.virtual_address = u32(b, h + 12);
    s.raw_size = u32(b, h + 16);
    s.raw_offset = u32(b, h + 20);
    s.characteristics = u32(b, h + 36);
    image.sections.push_back(s);
  }
  return image;
}

std::optional<ScreenSize> scan_image(std::span<const uint8_t> bytes) {
  auto parsed = parse_pe(bytes);
  if (!parsed) return std::nullopt;
  const PeImage& pe = *parsed;

  // Every list below keeps each address once; the outcome of the vote does not
  // depend on the order of the tables, so sets can stand in for the scans
  // "for each descriptor" and "for each locator" without changing the result,
  // and a file full of descriptors cannot make the scan quadratic.
  UniqueList tables;
  for (const PeSection& s : pe.sections) {
    if (!usable(pe, s) || !s.executable()) continue;
    auto b = section_bytes(pe, s);
    for_each_store_start(b, [&](std::size_t p) {
      if (auto hit = constructor_stores(b, p)) tables.add(hit->first);
    });
  }

  UniqueList descriptors;
  for (const PeSection& s : pe.sections) {
    if (!usable(pe, s) || s.executable()) continue;
    uint64_t base = static_cast<uint64_t>(pe.image_base) + s.virtual_address;
    if (base > UINT32_MAX) continue;
    auto b = section_bytes(pe, s);
    std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    for (std::size_t at = text.find(kIniFileTypeName); at != std::string_view::npos;
         at = text.find(kIniFileTypeName, at + 1)) {
      uint64_t name_address = base + at;
      if (name_address < 8 || name_address - 8 > UINT32_MAX) continue;
      descriptors.add(static_cast<uint32_t>(name_address - 8));
    }
  }

  UniqueList locators;
  if (!descriptors.empty()) {
    for (const PeSection& s : pe.sections) {
      if (!usable(pe, s) || s.executable() || s.raw_size < 20) continue;
      auto b = section_bytes(pe, s);
      for (std::size_t at = 0; at + 20 <= b.size(); at += 4)
        if (u32(b, at) == 0 && u32(b, at + 4) == 0 && descriptors.contains(u32(b, at + 12)))
          locators.add(static_cast<uint32_t>(pe.image_base + s.virtual_address + at));
    }
  }
  if (!locators.empty()) {
    for (const PeSection& s : pe.sections) {
      if (!usable(pe, s) || s.executable()) continue;
      auto b = section_bytes(pe, s);
      for (std::size_t at = 0; at + 4 <= b.size(); at += 4)
        if (locators.contains(u32(b, at)))
          tables.add(static_cast<uint32_t>(pe.image_base + s.virtual_address + at + 4));
    }
  }

  SizeVote from_tables;
  for (uint32_t table : tables.items())
    if (auto size = table_size(pe, table)) from_tables.add(*size);
  if (!from_tables.empty()) return from_tables.agreed();

  SizeVote from_calls;
  for (const PeSection& s : pe.sections) {
    if (!usable(pe, s) || !s.executable()) continue;
    auto b = section_bytes(pe, s);
    for (std::size_t p = 0; p + 10 < b.size(); ++p)
      if (auto size = call_arguments(b, p)) from_calls.add(*size);
  }
  if (!from_calls.empty()) return from_calls.agreed();

  SizeVote from_stores;
  for (const PeSection& s : pe.sections) {
    if (!usable(pe, s) || !s.executable()) continue;
    auto b = section_bytes(pe, s);
    for_each_store_start(b, [&](std::size_t p) {
      if (auto hit = constructor_stores(b, p)) from_stores.add(hit->second);
    });
  }
  return from_stores.agreed();
}

namespace {

// The part of an executable file that the scan can look at: the headers and
// every section's bytes, plus the few bytes a read at the end of a section may
// take. Data appended after the sections (installers, archives) is never read.
std::optional<std::vector<uint8_t>> read_scanned_part(const std::filesystem::path& path, uint64_t file_size) {
  // The DOS header and the PE signature with the file header.
  auto head = core::file::read_prefix(path, 64);
  if (!head || head->size() < 64 || (*head)[0] != 'M' || (*head)[1] != 'Z') return std::nullopt;
  const uint64_t pe = u32(*head, 0x3C);
  if (pe + 56 > file_size) return std::nullopt;
  head = core::file::read_prefix(path, pe + 24);
  if (!head || head->size() < pe + 24) return std::nullopt;
  // The optional header reaches at least to the image base.
  const uint64_t headers_end = std::max<uint64_t>(pe + 24 + u16(*head, pe + 20) + 40ull * u16(*head, pe + 6), pe + 56);
  head = core::file::read_prefix(path, std::min(headers_end, file_size));
  if (!head) return std::nullopt;
  // parse_pe sees only the headers here; it refuses them just as it would the
  // whole file, since a section table past the end of the file fails either way.
  auto headers = parse_pe(*head);
  if (!headers) return std::nullopt;
  uint64_t end = head->size();
  for (const PeSection& section : headers->sections) end = std::max(end, section.raw_offset + section.raw_size);
  // Reads at an address inside a section take at most sixteen table slots of
  // four bytes past its start.
  constexpr uint64_t kReadBeyondSection = 64;
  end = std::min(end + kReadBeyondSection, file_size);
  if (end > kMaxExeBytes) return std::nullopt;
  auto bytes = core::file::read_prefix(path, end);
  if (!bytes || bytes->size() != end) return std::nullopt;
  return std::move(*bytes);
}

// The screen size of one executable file. Whatever the scan reads lies in the
// part read, and a section is complete in it exactly when it is complete in the
// file, so the result is the one of a scan over the whole file.
std::optional<ScreenSize> scan_file(const std::filesystem::path& path, uint64_t file_size) {
  auto bytes = read_scanned_part(path, file_size);
  if (!bytes) return std::nullopt;
  return scan_image(*bytes);
}

}  // namespace

std::optional<ExeCandidate> next_exe_candidate(std::filesystem::directory_iterator& it) {
  std::error_code ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) {
      it = std::filesystem::directory_iterator();
      break;
    }
    const auto& entry = *it;
    std::error_code sec;
    if (entry.is_symlink(sec) || !entry.is_regular_file(sec)) continue;
    std::string ext = entry.path().extension().string();
    if (!core::utf8::is_valid(ext) || ext.size() != 4 || core::ascii::lower(ext) != ".exe") continue;
    uint64_t size = entry.file_size(sec);
    if (sec) continue;
    ExeCandidate candidate{entry.path(), size};
    it.increment(ec);
    if (ec) it = std::filesystem::directory_iterator();
    return candidate;
  }
  return std::nullopt;
}

std::vector<ExeCandidate> exe_candidates(const std::filesystem::path& folder) {
  std::vector<ExeCandidate> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  while (auto candidate = next_exe_candidate(it)) out.push_back(std::move(*candidate));
  return out;
}

namespace {

// The boot name as the executables' and archives' names are compared with it:
// without any trailing ".exe" (as written, in lower case), in lower case.
std::string boot_stem(std::string_view boot_name) {
  std::string name(boot_name);
  while (name.ends_with(".exe")) name.resize(name.size() - 4);
  return core::ascii::lower(name);
}

// A game's FLAT archives hold its animations first; the first entries show
// the screen size as well as all of them would, so no more are looked at.
constexpr std::size_t kFlatEntriesSampled = 256;
// Enough animations to tell the screen's size from the odd one of another size.
constexpr std::size_t kFlatSamples = 32;

struct FlatCandidate {
  std::filesystem::path path;
  std::string lower_name;
};

// The folder's FLAT archives: regular files (links are not followed) whose
// name, in lower case, contains "flat" and ends in ".afa".
void add_flat_candidates(const std::filesystem::path& folder, std::vector<FlatCandidate>& out) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
    const std::string name = it->path().filename().string();
    if (!core::utf8::is_valid(name)) continue;
    std::string lower = core::ascii::lower(name);
    if (!lower.ends_with(".afa") || lower.find("flat") == std::string::npos) continue;
    out.push_back({it->path(), std::move(lower)});
  }
}

// The size that at least three quarters of an archive's sampled animations
// share, or nothing.
std::optional<ScreenSize> flat_archive_size(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular) return std::nullopt;
  auto content = archive::open_mapped(path.string(), true);
  if (!content) return std::nullopt;
  auto afa = archive::AfaArchive::create(*content);
  if (!afa) return std::nullopt;
  const archive::afa::RecordTable& records = (*afa)->records();
  // Each distinct size with its count, in first-seen order.
  std::vector<std::pair<ScreenSize, std::size_t>> tallies;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < std::min(records.size(), kFlatEntriesSampled) && samples < kFlatSamples; ++i) {
    auto data = content->slice((*afa)->data_start() + records[i].offset, records[i].size);
    if (!data) continue;
    auto header = data::flat::read_header(data->bytes);
    if (!header || !header->valid) continue;
    const ScreenSize size{static_cast<uint32_t>(header->values[1]), static_cast<uint32_t>(header->values[2])};
    if (!plausible_width(size.width) || !plausible_height(size.height)) continue;
    ++samples;
    auto tally = std::find_if(tallies.begin(), tallies.end(), [&](const auto& t) { return t.first == size; });
    if (tally == tallies.end()) {
      tallies.emplace_back(size, 1);
    } else {
      ++tally->second;
    }
  }
  if (samples == 0) return std::nullopt;
  std::stable_sort(tallies.begin(), tallies.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (tallies.front().second * 4 >= samples * 3) return tallies.front().first;
  return std::nullopt;
}

}  // namespace

std::optional<ScreenSize> scan_flat_archives(const std::filesystem::path& game_dir,
                                             std::optional<std::string_view> boot_name) {
  std::vector<FlatCandidate> candidates;
  add_flat_candidates(game_dir, candidates);
  if (auto data = core::hostpath::find_existing_ci((game_dir / "Data").string())) {
    std::error_code ec;
    if (std::filesystem::is_directory(*data, ec)) add_flat_candidates(*data, candidates);
  }
  std::optional<std::string> preferred;
  if (boot_name) {
    std::string name = boot_stem(*boot_name) + "flat.afa";
    if (name != "flat.afa") preferred = std::move(name);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const FlatCandidate& a, const FlatCandidate& b) {
    const bool pa = preferred && a.lower_name == *preferred, pb = preferred && b.lower_name == *preferred;
    if (pa != pb) return pa;
    return a.lower_name < b.lower_name;
  });
  for (const FlatCandidate& c : candidates)
    if (auto size = flat_archive_size(c.path)) return size;
  return std::nullopt;
}

std::optional<ScreenSize> read_settings(const std::filesystem::path& game_dir,
                                        std::optional<std::string_view> boot_name) {
  std::vector<ExeCandidate> candidates = exe_candidates(game_dir);
  std::optional<std::string> wanted;
  if (boot_name) wanted = boot_stem(*boot_name);
  auto matches = [&](const ExeCandidate& c) {
    if (!wanted) return false;
    std::string stem = c.path.stem().string();
    return core::utf8::is_valid(stem) && core::ascii::lower(stem) == *wanted;
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const ExeCandidate& a, const ExeCandidate& b) {
    bool ma = matches(a), mb = matches(b);
    if (ma != mb) return ma;
    return a.size > b.size;
  });
  std::optional<ScreenSize> weak;
  for (const ExeCandidate& c : candidates) {
    auto size = scan_file(c.path, c.size);
    if (!size) continue;
    // 800 x 600 is also what many titles leave at the engine default, so it is
    // only taken when nothing better turns up.
    if (!(size->width == 800 && size->height == 600)) return size;
    weak = size;
    break;
  }
  // The animations are drawn at the screen size: they outvote a weak 800 x 600.
  if (auto size = scan_flat_archives(game_dir, boot_name)) return size;
  // One title keeps its full-HD size outside the executable.
  if (boot_name && core::ascii::lower(*boot_name) == "brannok10") {
    auto image = core::hostpath::find_existing_ci((game_dir / "Brannok10.ain").string());
    std::error_code ec;
    if (image && std::filesystem::is_regular_file(*image, ec)) return ScreenSize{1920, 1080};
  }
  return weak;
}

}  // namespace config::engine_exe
