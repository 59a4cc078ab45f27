// Host paths: the registered game and save folders, the mapping of script
// paths onto them, and case-insensitive name matching (whole-file writes are core/file.h).
//
// Scripts name files with backslashes, in any letter case and now and then as
// absolute paths of the machine the game was made for. Every mapping here keeps
// the result inside its folder: a path that would leave it is refused, and a
// refusal is "no path" (an empty optional), never an empty string that a later
// join could turn into a relative path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"

namespace core::hostpath {

// The folders of one game, each with its canonical form computed once when the
// game's context is built (core/game_context.h holds them).
struct HostRoots {
  std::string game;
  std::string game_canonical;
  std::string save;
  std::string save_canonical;
};

HostRoots make_roots(std::string game, std::string save);

// Script paths.
std::string game_path_to_string(std::span<const uint8_t> game_bytes, TextEncoding enc);
std::string to_slash_string(std::string_view text);
// Reading: the save folder first, then the game folder, names matched
// case-insensitively. Without folders the text comes back unchanged.
std::optional<std::string> resolve_for_read(const std::optional<HostRoots>& roots, std::string_view text);
// Writing, replacing, deleting: always under the save folder with the script's
// spelling; missing parent folders are created, and with `made` listed there
// so that a caller whose write then fails can take them away again. A path
// past the host limits (core/file.h) is refused before anything is made.
std::optional<std::string> resolve_for_write(const std::optional<HostRoots>& roots, std::string_view text,
                                             std::vector<std::string>* made = nullptr);
std::optional<std::string> resolve_in_root(std::string_view root, std::string_view text, bool reject_symlinks);
// A plain join for callers that already hold a base folder: no confinement.
std::string join_game_path(std::string_view base, std::string_view text);

// The steps the mappings are made of.
// A drive letter and a colon at the start ("C:", "d:").
bool has_drive_prefix(std::string_view text);
// Rooted at '/' or '\', or at a drive ("C:\", "C:/"). "C:name" is not: it
// reads as a plain name.
bool is_absolute(std::string_view text);
std::optional<std::string> canonicalize_lenient(std::string_view path);
std::optional<std::vector<std::string>> normalize_relative(std::string_view text);
std::optional<std::vector<std::string>> relative_to_root(std::string_view path, std::string_view root,
                                                         std::string_view canonical_root);
std::optional<std::vector<std::string>> script_relative(std::string_view text, const HostRoots& roots);
bool is_within_root(std::string_view root, std::string_view canonical_root, const std::vector<std::string>& relative,
                    bool reject_symlinks);
// True when the path's components begin with all of the folder's components.
bool lies_under(std::string_view path, std::string_view folder);
// True when the file, with every link followed, lies under the canonical
// folder: a link in a game folder must not hand out another folder's files.
// This is the one test that reads, listings and every other walk of a host
// folder hold what they find to.
bool resolves_under(std::string_view path, std::string_view canonical_folder);
// The canonical folder that what lies at `path` (a path the read mapping gave)
// is held to: the save folder's or the game folder's, whichever of the two
// the path lies in, the inner one when one folder holds the other, as a read
// that finds a file there holds it. Nothing when the path lies in neither.
std::optional<std::string> read_bound(const HostRoots& roots, std::string_view path);

// Case-insensitive names.
// The existing entry a path names ignoring case, spelled as on disk: the
// exact spelling first at every level, then the others in listing order,
// going back to the next spelling of a folder when one leads nowhere.
std::optional<std::string> find_existing_ci(std::string_view path);
std::string compose_kana(std::string_view text);
bool eq_ignore_case(std::string_view a, std::string_view b);
// The spellings of game bytes under the other encodings, in the order script
// paths try them after the game's own encoding `current`.
std::vector<std::string> path_candidates(std::span<const uint8_t> game_bytes, TextEncoding current);
std::optional<std::string> alternate_decoding(std::span<const uint8_t> game_bytes, TextEncoding current);
std::optional<std::string> extension_of(std::string_view text);
std::optional<std::string> strip_prefix_ci(std::string_view text, std::string_view prefix);
// Bytes that are not valid UTF-8 become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace core::hostpath
