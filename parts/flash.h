// The flash player of a part state: a small tag interpreter over the reader's
// SwfFile (formats/data/swf.h) with a character dictionary, a bitmap table,
// a display list by depth, sprite instances with timelines of their own and
// the frame actions play, stop and go-to-frame; and its frame drawing, the
// display list as textured quads for the parts compositor.
//
// The movie is kept immutable and shared (a copy of a part state shares it);
// the dictionary refers into it, so tags are never copied. Timeline states
// live in one table per player (FlashPlayer::states) and name sprite
// instances by index, so the display state is a plain value. A file decides
// how sprites nest and jump, so every walk is bounded: a run that follows
// more than kMaxFlashRunDepth nested go-to jumps does nothing (each sprite
// run starts its own count at 1, as a fresh run of its timeline), a sprite
// more than kMaxFlashSpriteNesting levels below the main timeline is not run
// (a sprite placing itself ends there), a player holds at most
// kMaxFlashTimelineStates instances, one move executes at most
// kMaxFlashTagsPerMove tags, and drawing stops kMaxFlashDrawDepth levels
// down.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/image_budget.h"
#include "core/vexlon_string.h"
#include "formats/data/swf.h"
#include "gfx/affine.h"
#include "gfx/texture.h"
#include "parts/flat_sound.h"

namespace parts {

inline constexpr int32_t kMaxFlashRunDepth = 16;
// Movies nest a few sprites deep; sixteen levels is the bound the runs have
// always had. With the jump bound it keeps the native recursion of one move
// within 17 x 17 nested runs.
inline constexpr int32_t kMaxFlashSpriteNesting = 16;
inline constexpr std::size_t kMaxFlashTimelineStates = 4096;
inline constexpr int64_t kMaxFlashTagsPerMove = 1 << 20;
inline constexpr int32_t kMaxFlashDrawDepth = 32;

// Red, green, blue, alpha; multipliers in 8.8 fixed point.
struct FlashColorTransform {
  std::array<int16_t, 4> add{0, 0, 0, 0};
  std::array<int32_t, 4> multiply{256, 256, 256, 256};
};

struct FlashDisplayEntry {
  gfx::Mat4 matrix{};
  FlashColorTransform color;
  int32_t instance = -1;  // sprite instance: index into FlashPlayer::states
  uint16_t depth = 0;
  uint16_t character = 0;
  uint8_t blend = 0;
};

struct FlashTimelineState {
  std::vector<FlashDisplayEntry> display;  // ascending depth
  std::size_t tag_cursor = 0;
  int32_t frame = 0;
  bool script_stop = false;
  bool movie_stop = false;
  bool live = false;
};

struct FlashShape {
  data::swf::SwfRect bounds;
  uint16_t bitmap = 0;
};
struct FlashSprite {
  const std::vector<data::swf::SwfTag>* tags = nullptr;  // inside the shared movie
  uint16_t frame_count = 0;
};
struct FlashSound {
  const data::swf::SwfSound* sound = nullptr;  // inside the shared movie
};
using FlashCharacter = std::variant<FlashShape, FlashSprite, FlashSound>;

struct FlashPlayer {
  std::shared_ptr<const data::swf::SwfFile> document;
  core::VexlonString name;
  std::map<uint16_t, FlashCharacter> characters;
  std::map<uint16_t, gfx::Texture> bitmaps;
  // The run's image budget the bitmaps count in, none when uncounted. Each
  // bitmap's pixels hold their lease (shared by the copies of a part state
  // that share the bitmap); a bitmap defined again lets its old copy go
  // before the new one is reserved, so a loop never counts one twice.
  std::shared_ptr<core::ImageBudget> budget;
  std::vector<FlashTimelineState> states;  // states[0] is the main timeline once a movie is loaded
  std::vector<int32_t> free_states;
  uint64_t elapsed = 0;
  int64_t work_left = 0;  // tags the running move may still execute

  FlashTimelineState& main() { return states[0]; }
  const FlashTimelineState* main_state() const { return states.empty() ? nullptr : &states[0]; }
  int32_t frame() const { return states.empty() ? 0 : states[0].frame; }
  uint16_t frame_count() const { return document ? document->frame_count : 0; }
};

// Loads a movie (an AFF container or a plain SWF); its size in pixels, or
// none (the player unchanged) when the bytes do not read. With a budget, the
// bitmaps the movie defines count in it while the player holds them (see
// FlashPlayer::budget).
std::optional<std::pair<int32_t, int32_t>> load_flash(FlashPlayer& player, const core::VexlonString& name,
                                                      std::span<const uint8_t> bytes, bool start,
                                                      FlatSoundPlayer* sounds, core::ImageBudget* budget = nullptr);
// The same from a movie read elsewhere.
std::pair<int32_t, int32_t> install_flash_movie(FlashPlayer& player, const core::VexlonString& name,
                                                data::swf::SwfFile movie, bool start, FlatSoundPlayer* sounds,
                                                core::ImageBudget* budget = nullptr);
// Moves the main timeline to frame n (negative counts as 0) by executing tags.
bool flash_go_to_frame(FlashPlayer& player, int32_t frame, FlatSoundPlayer* sounds);
// The main timeline emptied (display list, dictionary, bitmaps) and run to frame 1.
bool flash_back_to_begin(FlashPlayer& player, FlatSoundPlayer* sounds);
// The tag interpreter: runs state `state` over `tags` to frame `target`;
// `depth` counts the nested go-to jumps of this timeline's run (0 for the
// main timeline's move, 1 for a sprite's run) and `nesting` the sprite levels
// below the main timeline.
bool flash_advance_timeline(FlashPlayer& player, std::span<const data::swf::SwfTag> tags, int32_t state, int32_t target,
                            FlatSoundPlayer* sounds, int32_t depth, int32_t nesting);
// The per-frame playback of the parts update.
void advance_flash(FlashPlayer& player, int32_t elapsed, FlatSoundPlayer* sounds);

// Live sprite instances (the main timeline not counted).
std::size_t flash_instance_count(const FlashPlayer& player);

struct FlashDrawCommand {
  gfx::Mat4 matrix{};
  std::array<int32_t, 4> source_rect{0, 0, 0, 0};
  float alpha = 1;
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  uint16_t bitmap = 0;
  uint8_t blend = 0;
};

// The part's composed values a flash frame is drawn with; the multiply colour
// is packed red | green << 8 | blue << 16.
struct FlashDrawParams {
  int32_t origin_x = 0, origin_y = 0;
  uint8_t alpha = 255;
  std::array<int32_t, 3> add{0, 0, 0};
  float x = 0, y = 0;
  float rotation = 0;  // radians
  float scale_x = 1, scale_y = 1;
  uint32_t multiply = 0xFFFFFF;
};

std::vector<FlashDrawCommand> flash_draw_list(const FlashPlayer& player, const FlashDrawParams& params);

}  // namespace parts
