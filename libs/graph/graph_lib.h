// The graph family of native script libraries: VadeDorid, which draws on the
// sprites of the shared sprite table and on the screen, Gpx2Plus, which
// draws on its own numbered surfaces and shows surface 0 on the screen, and
// the small drawing plug-in, font and placeholder libraries built after them
// (libs/graph/plugin_libraries.h).
//
// Every function reads all of its arguments before it takes the shared
// state's lock, then holds that lock for one drawing operation of gfx/ and
// lets it go; none keeps a pixel loop of its own. A source is always drawn
// from a private copy taken under the lock, so one sprite or surface may be
// source and destination of a call. The functions that wait (Gpx2Plus.Update
// and EffectCopy) release the lock before they pump the host or sleep, and
// EffectCopy takes the lock of its own random generator only inside the
// state's lock. The family is built anew at every game start: the generator
// and everything else a library holds belong to that one run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mt19937.h"
#include "gfx/texture.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::graph_lib {

// The family's records in their fixed order: the two large drawing libraries
// first, then the drawing plug-in, font and placeholder libraries.
inline constexpr std::string_view kGraphLibraryOrder[] = {
    "VadeDorid",  "Gpx2Plus",           "DrawEffect",         "DrawNumeral", "DrawPluginManager", "DrawRain",
    "DrawRipple", "DrawSimpleText",     "DrawSnow",           "FillAngle",   "PixelRestore",      "StretchHelper",
    "NewFont",    "HadruneBrannokFont", "TextSurfaceManager", "MenuMsg"};

std::vector<vm::HllLibrary> register_graph_libraries(const hll::StateHandle& state);
// The same with the clock the animated sprite libraries read (a steady clock above).
std::vector<vm::HllLibrary> register_graph_libraries(
    const hll::StateHandle& state, std::shared_ptr<const std::function<std::chrono::nanoseconds()>> clock);
vm::HllLibrary register_draw_graph(const hll::StateHandle& state);
vm::HllLibrary register_gpx2plus(const hll::StateHandle& state);

// The two game-profile bytes of the shared state these libraries read, by
// their place in the profile (bytes 0 and 3).
// Gpx2Plus.CopyStretchReduceAMap halves the source width when the first is
// set; VadeDorid.FillAMap also drops the sprite's drawn text when the second is.
inline constexpr std::size_t kGpxReduceAmapHalfWidthOption = 0;
inline constexpr std::size_t kFillAmapClearsTextOption = 3;

// The shake transition's generator, shared by EffectCopy's calls of one run.
struct GpxRandom {
  std::mutex mutex;
  core::Mt19937 rng{5489};
};

// The geometry of one part-screen transition frame.
struct GpxEffectFrame {
  int32_t effect = 0;
  int32_t dest_x = 0, dest_y = 0;
  int32_t from_x = 0, from_y = 0;
  int32_t to_x = 0, to_y = 0;
  int32_t width = 0, height = 0;
};

// One frame of a part-screen transition into `dest` at `progress`: fades
// through black (kinds 2 and 3) or white (4 and 5), the shake (27, which
// draws two numbers from `rng` a frame), and a cross-fade for every other kind.
void effect_copy_frame(const GpxEffectFrame& frame, gfx::Texture& dest, const gfx::Texture& from,
                       const gfx::Texture& to, core::Mt19937& rng, float progress);

// With the state locked: copies surface 0 onto the cleared screen and ends the
// frame; nothing when surface 0 does not exist.
void present_gpx_screen(hll::HllState& state);
// With the state locked: a private copy of the screen (-1) or of sprite n
// (made when absent); none below -1 or without a graphics context.
std::optional<gfx::Texture> sprite_pixels(hll::HllState& state, int32_t number);

// The message buffer's limit: a message box holds a few hundred characters,
// so a script that appends past this is runaway; the rest is dropped.
inline constexpr std::size_t kMaxGpxMessageBytes = std::size_t{1} << 20;

// The tag readers of the message layout. A number is an optional sign and
// at least one digit; its value saturates at the largest 64-bit value and its
// low 32 bits are taken. Each answers the value(s) and the bytes read.
std::optional<std::pair<int32_t, std::size_t>> parse_tag_int(std::span<const uint8_t> text);
std::optional<std::pair<int32_t, std::size_t>> parse_size_tag(std::span<const uint8_t> text, std::string_view prefix);
struct ColorTag {
  int32_t r = 0, g = 0, b = 0;
  std::size_t length = 0;
};
std::optional<ColorTag> parse_color_tag(std::span<const uint8_t> text, std::string_view prefix);
// The height, in font sizes, of the line that starts the text.
int32_t line_max_font_size(int32_t size, std::span<const uint8_t> text);

}  // namespace libs::graph_lib
