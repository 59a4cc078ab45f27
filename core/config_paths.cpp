// Path helpers of the start-up configuration.
#include "core/config_paths.h"

#include <system_error>

namespace core::config_paths {

namespace {

// Length of the valid UTF-8 sequence at the start of the text, or 0.
std::size_t utf8_sequence(std::string_view s) {
  // The text must not be empty; both callers test that before each call.
  auto b = static_cast<uint8_t>(s[0]);
  if (b < 0x80) return 1;
  std::size_t len;
  // min is the smallest code point that needs this length; anything below it is an overlong form.
  uint32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<uint8_t>(s[k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Folds only A to Z; other bytes, including those of accented letters, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = utf8_sequence(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t n = utf8_sequence(text);
    // Skipping a single byte guarantees progress and lets decoding resume at the next one. A
    // cut-off E2 82 therefore yields two replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

// Resolves one component at a time; an exact spelling wins over a match that differs in case.
std::optional<std::filesystem::path> find_existing_ci(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling symlink counts as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
  std::filesystem::path current = path.has_root_path() ? path.root_path() : std::filesystem::path();
  for (const auto& part : path.relative_path()) {
    std::filesystem::path exact = current / part;
    // Directory iteration never lists the dot entries, so they are taken as they stand.
    if (part == "." || part == ".." || std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
      current = exact;
      continue;
    }
    // A relative path starts with an empty current, which cannot be opened as a folder; "." is
    // used for listing only and stays out of the result.
    std::filesystem::path folder = current.empty() ? std::filesystem::path(".") : current;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<std::filesystem::path> hit;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // If several entries differ only in case, the first one listed wins, and that order is
      // unspecified.
      if (ascii_iequal(it->path().filename().string(), part.string())) {
        hit = current / it->path().filename();
        break;
      }
    }
    if (!hit) return std::nullopt;
    current = *hit;
  }
  return current;
}

// Compares whole components, so /a/bc is not within /a/b, while a folder is within itself.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  // Resolves symlinks and ".." first; the tail of the path need not exist.
  auto base = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  auto b = base.begin(), t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

// Only separators change; the case of the names is kept, which find_existing_ci can resolve.
std::filesystem::path join_game_path(const std::filesystem::path& folder, std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\\') c = '/';
  return folder / s;
}

std::string safe_component(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  // These names would mean no entry, the folder itself or its parent when joined to a path.
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

}  // namespace core::config_paths
