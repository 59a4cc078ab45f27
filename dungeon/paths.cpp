// Path joins and case-insensitive resolution of the dungeon engine's files.
#include "dungeon/paths.h"

#include <fmt/format.h>

#include "core/hostpath.h"

namespace dungeon {
namespace {

// Builds file names for the engine and looks them up ignoring case; join_path does the text work,
// and the lookups pass its result to core::hostpath.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_absolute_text(std::string_view p) {
  if (p.empty()) return false;
  if (p[0] == '/' || p[0] == '\\') return true;
  // A drive counts only with a separator after it: "C:/a" is absolute, while "C:a" is joined to
  // the base.
  return p.size() > 2 && is_ascii_letter(p[0]) && p[1] == ':' && (p[2] == '/' || p[2] == '\\');
}

}  // namespace

std::string join_path(std::string_view base, std::string_view relative) {
  std::string rel = core::hostpath::to_slash_string(relative);
  if (is_absolute_text(rel)) return rel;
  std::size_t skip = rel.find_first_not_of('/');
  std::string_view rest = skip == std::string::npos ? std::string_view{} : std::string_view(rel).substr(skip);
  if (base.empty()) return std::string(rest);
  std::string out(base);
  // The base is not converted, so one ending in a backslash still gets a '/'.
  if (out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::optional<std::string> resolve_case_insensitive(std::string_view path) {
  return core::hostpath::find_existing_ci(path);
}

std::string map_file_path(std::string_view base, int32_t number) {
  // The width includes the sign: 7 gives "0007" and -5 gives "-005".
  std::string joined = join_path(base, fmt::format("Map/{:04d}.map", number));
  return resolve_case_insensitive(joined).value_or(joined);
}

std::string data_map_name(int32_t number, std::string_view extension) {
  return fmt::format("Data/map{:02d}{}", number, extension);
}

std::optional<std::string> find_game_file(std::string_view game_folder, std::string_view relative) {
  const std::string rel = core::hostpath::to_slash_string(relative);
  // Must precede the join, because join_path returns an absolute name without the folder.
  if (is_absolute_text(rel)) return std::nullopt;
  auto found = resolve_case_insensitive(join_path(game_folder, rel));
  if (!found) return std::nullopt;
  auto root = core::hostpath::canonicalize_lenient(game_folder);
  // Checked on the entry found, since links and ".." can lead elsewhere than the text suggests.
  if (!root || !core::hostpath::resolves_under(*found, *root)) return std::nullopt;
  return found;
}

}  // namespace dungeon
