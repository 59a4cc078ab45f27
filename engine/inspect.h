// What the host shows before a game runs: the game summary of a folder, and
// the description of one file of a save folder (its kind, role, slot, key,
// comments and a PNG thumbnail for images), each one compact JSON object.
//
// The save-file description reads the file with the save and image readers
// below the engine and never changes anything: it runs on any host thread,
// needs no engine and keeps no state. Cheap name rules come before any
// content is read, and an image is decoded only when both its extension and
// its leading bytes say it is one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "vm/save_budget.h"

namespace engine {

struct GameInfo;

// Keys in ascending byte order, no white space between tokens.
std::string game_title_json(const GameInfo& info);

namespace inspect {

// The run of 1 to 6 ASCII digits that ends the name before its first '.'.
std::optional<int32_t> slot_from_file_name(std::string_view file_name);

// The save-file description of `name` (a path; only its last component
// counts) holding `bytes`, or none for a file the host should not list: an
// empty or temporary file, or one no reader recognises or accepts. Each JSON
// reader holds the text, its document and what it makes to `budget` bytes
// (the saves' budget; tests lower it), so a JSON file that would pass it is
// one no reader accepts.
std::optional<nlohmann::json> inspect_save_file(std::string_view name, std::span<const uint8_t> bytes,
                                                std::size_t budget = vm::kMaxSaveBuildBytes);

// With a slot: role "slot" and the number; without: role "global", slot null.
void set_slot_role(nlohmann::json& record, std::optional<int32_t> slot);

struct Thumbnail {
  std::vector<uint8_t> png;
  int32_t width = 0;
  int32_t height = 0;
};

// The longer side of a thumbnail: a list of saves shows small pictures.
inline constexpr int32_t kThumbnailMaxSide = 480;

// RGBA pixels (rows top to bottom) as a PNG of at most kThumbnailMaxSide on
// the longer side, each pixel the truncated average of its source box. None
// for an empty image or pixels that do not cover width x height.
std::optional<Thumbnail> save_thumbnail(std::span<const uint8_t> rgba, int32_t width, int32_t height);

// Each comment in the encoding; blank ones (empty or white space alone) are
// dropped, the others kept untrimmed in their order.
std::vector<std::string> decode_comments(std::span<const core::VexlonString> comments, core::TextEncoding encoding);

// The comment of a struct save file, empty when it has none; none for bytes
// that are not exactly such a file (one object with "structs" and an optional
// "comment" and nothing else, each struct a non-empty object with a string
// "name" and a "values" member), or whose text and document would take more
// than `budget` bytes; every file a struct save writes fits the saves' budget.
std::optional<std::string> read_struct_file_comment(std::span<const uint8_t> bytes,
                                                    std::size_t budget = vm::kMaxSaveBuildBytes);

// Standard base64 with '=' padding.
std::string base64(std::span<const uint8_t> bytes);

}  // namespace inspect
}  // namespace engine
