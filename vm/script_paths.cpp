// Script file paths, home folder, host-path scrubbing and the calendar clock.
#include "vm/script_paths.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/encoding.h"
#include "core/hostpath.h"
#include "vm/vm.h"

namespace vm {

namespace {

// The path when it stays below the folder it is joined to. Scripts come from
// game data, so a path naming the host's root, a drive or a parent of the
// folder is refused rather than followed; so is a drive-relative "C:name",
// which names another folder on the machine the game was made for.
std::optional<std::string> confined(const std::string& s) {
  if (core::hostpath::is_absolute(s) || core::hostpath::has_drive_prefix(s)) return std::nullopt;
  int depth = 0;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find('/', start), s.size());
    const std::string_view part(s.data() + start, end - start);
    if (part == "..") {
      if (--depth < 0) return std::nullopt;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return s;
}

// A path exists when the file system reports anything at all for it.
bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::exists(p, ec);
}

bool is_any(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

constexpr std::array<std::string_view, 12> kHostPrefixes = {
    "/Users/", "/var/", "/private/var/", "/data/",           "/storage/", "/sdcard/",
    "/home/",  "/tmp/", "/private/tmp/", "/System/Library/", "/Library/", "/Applications/"};

bool host_path_at(std::string_view t) {
  for (auto p : kHostPrefixes)
    if (t.starts_with(p)) return true;
  return core::hostpath::has_drive_prefix(t) && core::hostpath::is_absolute(t);
}

}  // namespace

std::string script_path_text(const core::VexlonString& path, core::TextEncoding enc) {
  std::string s = core::encoding::decode(path.bytes(), enc);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string join_path(std::string_view base, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.remove_suffix(1);
  if (base.empty()) return std::string(path);
  return std::string(base) + "/" + std::string(path);
}

std::string find_game_file(const VmOptions& o, const core::VexlonString& path) {
  namespace hp = core::hostpath;
  const std::string s = script_path_text(path, o.encoding());
  const auto& roots = o.context->roots();
  if (roots) {
    // The host's folders are registered: its mapping decides, and keeps the
    // result inside them. A name written in the other double-byte encoding
    // is tried only when the first spelling finds nothing.
    const auto r1 = hp::resolve_for_read(roots, s);
    if (r1 && exists(*r1)) return hp::utf8_lossy(*r1);
    if (const auto a = hp::alternate_decoding(path.bytes(), o.encoding())) {
      const auto r2 = hp::resolve_for_read(roots, *a);
      if (r2 && exists(*r2)) return hp::utf8_lossy(*r2);
    }
    return r1 ? hp::utf8_lossy(*r1) : std::string();
  }
  const auto rel = confined(s);
  if (!rel) return {};
  const std::string j1 = join_path(o.game_dir, *rel);
  if (exists(j1)) return hp::utf8_lossy(j1);
  // The other encoding's reading of the name is held to the same folder as
  // the first one before it is joined or walked.
  const auto a = hp::alternate_decoding(path.bytes(), o.encoding());
  const auto arel = a ? confined(*a) : std::nullopt;
  if (!arel) return hp::utf8_lossy(j1);
  const std::string j2 = join_path(o.game_dir, *arel);
  if (exists(j2)) return hp::utf8_lossy(j2);
  if (const auto found = hp::find_existing_ci(j2)) return hp::utf8_lossy(*found);
  return hp::utf8_lossy(j1);
}

std::string resolve_save_path(const VmOptions& o, const core::VexlonString& path, std::vector<std::string>* made) {
  const std::string s = script_path_text(path, o.encoding());
  if (o.save_folder) {
    if (!confined(s)) return {};
    return core::hostpath::resolve_in_root(*o.save_folder, s, true).value_or(std::string());
  }
  if (o.context->roots()) return core::hostpath::resolve_for_write(o.context->roots(), s, made).value_or(std::string());
  const auto rel = confined(s);
  return rel ? join_path(o.game_dir, *rel) : std::string();
}

std::string resolve_game_path(const VmOptions& o, const core::VexlonString& path, std::vector<std::string>* made) {
  const std::string s = script_path_text(path, o.encoding());
  if (o.context->roots()) return core::hostpath::resolve_for_write(o.context->roots(), s, made).value_or(std::string());
  const auto rel = confined(s);
  return rel ? join_path(o.game_dir, *rel) : std::string();
}

std::string scrub_host_paths(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t p = 0;
  while (p < t.size()) {
    const std::string_view rest = t.substr(p);
    if (rest.starts_with("http://") || rest.starts_with("https://")) {
      std::size_t e = p;
      while (e < t.size() && !is_any(t[e], "\t\n\f\r ")) ++e;
      out.append(t.substr(p, e - p));
      p = e;
      continue;
    }
    if ((p == 0 || is_any(t[p - 1], "\t\n\r \"'(,:=[")) && host_path_at(rest)) {
      std::size_t e = p;
      while (e < t.size() && !is_any(t[e], "\t\n\f\r \"'),;]")) ++e;
      out.append("<path>");
      p = e;
      continue;
    }
    out.push_back(t[p++]);
  }
  return out;
}

CalendarTime calendar_time(int64_t seconds, int64_t nanoseconds) {
  if (seconds < 0) seconds = nanoseconds = 0;
  const int64_t days = seconds / 86400;
  const int64_t sod = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  CalendarTime c;
  c.year = static_cast<int32_t>(year);
  c.month = static_cast<int32_t>(month);
  c.day = static_cast<int32_t>(day);
  c.weekday = static_cast<int32_t>(((days + 4) % 7 + 7) % 7);
  c.hour = static_cast<int32_t>(sod / 3600);
  c.minute = static_cast<int32_t>(sod % 3600 / 60);
  c.second = static_cast<int32_t>(sod % 60);
  c.millisecond = static_cast<int32_t>(nanoseconds / 1000000);
  return c;
}

CalendarTime utc_date_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  if (ns < 0) return calendar_time(0, 0);
  return calendar_time(ns / 1000000000, ns % 1000000000);
}

}  // namespace vm
