// engine_subsystems_new: everything the native libraries of one game run
// share, built once per run on the engine thread after the machine: the
// library state with its screen, the audio system with the game's mixer
// configuration and the mixer settings saved by the last run, and the fonts:
// the default faces of the runtime's fonts root, replaced by the faces the
// game configures, with the host's custom face over them and its fallback
// face after them, then a system face for Hangul or Cyrillic when no face
// has it, and the bitmap fonts: the font library the game folder ships, then
// the configured one over it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "config/game_config.h"
#include "hll/state.h"

namespace gfx {
class WorkerPool;
namespace font {
class FontsRoot;
}
}  // namespace gfx
namespace vm {
struct VmOptions;
}

namespace engine {

struct SubsystemOptions {
  // The rate the host pulls audio at; none when the pump advances sound itself.
  std::optional<uint32_t> sample_rate;
  // Without a screen the state has no graphics context (the console runner).
  bool with_screen = true;
  // Where the screen's default Gothic and Mincho faces and the system faces
  // for missing scripts are found (the runtime's); none leaves the screen
  // with only the configured and the host's faces.
  gfx::font::FontsRoot* fonts_root = nullptr;
  // Draw with a GL context of the engine's own; when none can be made the
  // run warns once and draws every frame on the CPU.
  bool use_gl = false;
};

// The state in its shared handle, or the text that ends the start. The
// configured font files must load: a Gothic, Mincho or custom face that does
// not, or a bitmap font library that cannot be read, fails with the setting
// named in the text. The game folder's own font library never fails the
// start: one that cannot be read or loaded leaves the default faces.
// `quirks` are the machine's quirk bytes (vm/hacks.h): the state keeps them
// and both font managers take their font flags.
std::expected<hll::StateHandle, std::string> engine_subsystems_new(const config::GameConfig& game,
                                                                   const vm::VmOptions& options,
                                                                   const hll::EngineOptions& quirks,
                                                                   const SubsystemOptions& host, gfx::WorkerPool& pool);

}  // namespace engine
