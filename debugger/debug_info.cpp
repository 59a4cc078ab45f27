// The debug-information file: reading, parsing and the line-table lookups.
#include "debugger/debug_info.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "core/try.h"
#include "core/utf8.h"
#include "debugger/text.h"

namespace debugger {

namespace {

using Json = nlohmann::json;

std::string invalid(std::string_view what) { return fmt::format("Invalid debug info JSON: {}", what); }

// The JSON library stores a non-negative integer from the text as unsigned and a negative one as
// signed, so each is checked in its own type. Read as signed, 18446744073709551615 would wrap to
// -1 and pass the range check. A number such as 3.0 is stored as floating point and falls through
// to the last error.
std::expected<int32_t, std::string> int32_of(const Json& j) {
  if (j.is_number_integer()) {
    if (j.is_number_unsigned()) {
      const auto u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT32_MAX)) return static_cast<int32_t>(u);
    } else {
      const auto i = j.get<int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<int32_t>(i);
    }
    return std::unexpected(invalid("number out of range for a 32-bit integer"));
  }
  return std::unexpected(invalid("expected an integer in a mapping"));
}

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters pass through unchanged.
char fold(char c) {
  if (c == '\\') return '/';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Comparing sizes first works because fold maps one byte to one byte. `Src\Main.x` equals
// `src/main.x`, but "." and ".." are not resolved here.
bool same_path(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Leaves letter case alone, unlike fold, because the result is also used to open files.
std::string slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Canonicalising fails for a path that does not exist; the path then comes back as given, so it
// can still be compared as text.
std::filesystem::path canonical_or_same(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

std::expected<DebugInfo, std::string> DebugInfo::load(const std::filesystem::path& path) {
  const auto read = text_util::read_file(path, text_util::kMaxDebugInfoBytes);
  if (!read)
    return std::unexpected(fmt::format("Cannot load debug information file {}: {}", path.string(), read.error()));
  const std::string& text = *read;
  if (!core::utf8::is_valid(text))
    return std::unexpected(
        fmt::format("Cannot load debug information file {}: {}", path.string(), "stream did not contain valid UTF-8"));
  std::filesystem::path base = path.parent_path();
  // A bare file name has an empty parent; its sources are looked up from the current directory.
  if (base.empty()) base = ".";
  return parse(text, base);
}

// Checks run from syntax to repeated keys, shape and entries, with the version text last. A file
// of another version that also has a malformed mapping therefore reports the mapping.
std::expected<DebugInfo, std::string> DebugInfo::parse(std::string_view text, std::filesystem::path base_folder) {
  // A repeated field of the top-level object is a fault of the file; the
  // JSON reader would keep the last one, so it is caught while reading.
  // Other keys are skipped, however often they appear.
  bool repeated = false;
  std::set<std::string> top_keys;
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Keys of the top-level object arrive at depth 1, so a "version" inside a nested object is not
    // counted. Returning true keeps the parsed value; the fault is only flagged here and reported
    // after parsing.
    if (event != Json::parse_event_t::key || depth != 1) return true;
    const auto& key = parsed.get_ref<const std::string&>();
    if ((key == "version" || key == "sources" || key == "mappings") && !top_keys.insert(key).second) repeated = true;
    return true;
  };
  Json root;
  try {
    root = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return std::unexpected(invalid(e.what()));
  }
  if (repeated) return std::unexpected(invalid("repeated key"));
  const Json* version = nullptr;
  const Json* sources = nullptr;
  const Json* mappings = nullptr;
  if (root.is_object()) {
    // The pointers refer into `root`, which must stay alive and unmodified while they are used.
    auto find = [&](const char* key) -> const Json* {
      auto it = root.find(key);
      return it == root.end() ? nullptr : &*it;
    };
    version = find("version");
    sources = find("sources");
    mappings = find("mappings");
    if (!version) return std::unexpected(invalid("missing field `version`"));
    if (!sources) return std::unexpected(invalid("missing field `sources`"));
    if (!mappings) return std::unexpected(invalid("missing field `mappings`"));
  } else if (root.is_array()) {
    // The positional form carries the same three values in fixed order, as in ["alpha-1", ["a.x"],
    // [[0, 0, 1]]].
    if (root.size() != 3) return std::unexpected(invalid(fmt::format("array of {} elements, expected 3", root.size())));
    version = &root[0];
    sources = &root[1];
    mappings = &root[2];
  } else {
    return std::unexpected(invalid("expected an object or an array"));
  }
  if (!version->is_string()) return std::unexpected(invalid("`version` is not a string"));
  if (!sources->is_array()) return std::unexpected(invalid("`sources` is not an array"));
  if (!mappings->is_array()) return std::unexpected(invalid("`mappings` is not an array"));
  DebugInfo info;
  for (const Json& s : *sources) {
    if (!s.is_string()) return std::unexpected(invalid("a source name is not a string"));
    info.m_sources.push_back(s.get<std::string>());
  }
  for (const Json& m : *mappings) {
    if (!m.is_array() || m.size() != 3) return std::unexpected(invalid("a mapping is not an array of three integers"));
    LineTableEntry e;
    e.address = TRY(int32_of(m[0]));
    e.source = TRY(int32_of(m[1]));
    e.line = TRY(int32_of(m[2]));
    info.m_mappings.push_back(e);
  }
  const std::string v = version->get<std::string>();
  if (v != kVersion) return std::unexpected(fmt::format("Unsupported debug information format: {}", v));
  info.m_base = std::move(base_folder);
  // One empty slot per source, so an index checked against m_sources is valid for m_cache too.
  info.m_cache.resize(info.m_sources.size());
  return info;
}

// Finds the first entry past the address and steps back one. With entries at 0, 10 and 20, address
// 14 gives the entry at 10 and address 20 its own. An address beyond the last entry still gets
// that entry's line.
std::optional<SourceLine> DebugInfo::line_at(uint32_t address) const {
  const auto a = static_cast<int32_t>(address);
  auto it = std::upper_bound(m_mappings.begin(), m_mappings.end(), a,
                             [](int32_t x, const LineTableEntry& e) { return x < e.address; });
  if (it == m_mappings.begin()) return std::nullopt;
  --it;
  return SourceLine{it->source, it->line};
}

std::optional<uint32_t> DebugInfo::address_of_line(int32_t source, int32_t line) const {
  if (source < 0 || static_cast<std::size_t>(source) >= m_sources.size() || line <= 0) return std::nullopt;
  auto it = std::lower_bound(m_mappings.begin(), m_mappings.end(), std::pair(source, line),
                             [](const LineTableEntry& e, const std::pair<int32_t, int32_t>& key) {
                               return std::pair(e.source, e.line) < key;
                             });
  // The search can run on into the next source's entries, which must not answer for this one.
  if (it == m_mappings.end() || it->source != source) return std::nullopt;
  return static_cast<uint32_t>(it->address);
}

// The first match in source order wins, so of two sources sharing a last component, a bare name
// finds the lower index.
std::optional<int32_t> DebugInfo::file_index(std::string_view path) const {
  const std::string p = slashes(path);
  if (p.starts_with("/")) {
    const std::string wanted = canonical_or_same(p).string();
    const std::filesystem::path base = canonical_or_same(m_base);
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
      // Both sides are canonicalised, so symbolic links and ".." do not prevent a match. A source
      // name that is itself absolute replaces the base when joined.
      const std::string candidate = canonical_or_same(base / slashes(m_sources[i])).string();
      if (same_path(candidate, wanted)) return static_cast<int32_t>(i);
    }
    return std::nullopt;
  }
  for (std::size_t i = 0; i < m_sources.size(); ++i) {
    const std::string name = slashes(m_sources[i]);
    const std::size_t slash = name.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    // "main.x" matches a source recorded as "lib/src/main.x", but "src/main.x" does not: only the
    // whole name or its last component counts.
    if (same_path(p, name) || same_path(p, last)) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> DebugInfo::source_path(int32_t source) const {
  if (source < 0 || static_cast<std::size_t>(source) >= m_sources.size()) return std::nullopt;
  return m_base / slashes(m_sources[static_cast<std::size_t>(source)]);
}

// `encoding` matters only on the call that fills the cache; later calls return the lines as first
// decoded.
std::optional<std::string> DebugInfo::source_line(int32_t source, int32_t line, core::TextEncoding encoding) {
  if (source < 0 || static_cast<std::size_t>(source) >= m_sources.size() || line <= 0) return std::nullopt;
  auto& slot = m_cache[static_cast<std::size_t>(source)];
  if (!slot) {
    auto read = text_util::read_file(*source_path(source), text_util::kMaxSourceBytes);
    // The slot stays empty after a failed read, so the next call tries the file again.
    if (!read) return std::nullopt;
    std::string text = std::move(*read);
    if (!core::utf8::is_valid(text))
      text = core::encoding::decode({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, encoding);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is also a line, even when empty: "a\r\nb\n" gives "a", "b" and
    // "", and an empty file gives one empty line.
    for (;;) {
      const std::size_t nl = text.find('\n', start);
      std::string piece = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
      lines.push_back(std::move(piece));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    slot = std::move(lines);
  }
  // Lines count from 1. Zero and negatives were refused above, so the subtraction below cannot
  // wrap.
  if (static_cast<std::size_t>(line) > slot->size()) return std::nullopt;
  return (*slot)[static_cast<std::size_t>(line) - 1];
}

}  // namespace debugger
