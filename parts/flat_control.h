// The engine operations on FLAT and flash part states: loading an animation
// or a movie into a state, starting, stopping and seeking it, its rate, CG
// swaps and queries, and the per-frame step of both players.
//
// Files are found in the engine's FLAT- and flash-data tables first, then in
// the game's archives (PartsAssetSource). A file that does not read leaves
// the state as it was and creates no part. Control operations switch a state
// of another kind to an empty player of the right kind first, and then answer
// false: the new player has nothing loaded. State numbers are 1 to 3.
#pragma once

#include <cstdint>
#include <utility>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "parts/engine.h"
#include "parts/flat_sound.h"

namespace parts {

// FLAT.
bool load_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, bool stop, int32_t state,
               const assets::AssetManager* assets);
inline bool set_flat(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t state,
                     const assets::AssetManager* assets) {
  return load_flat(e, n, name, false, state, assets);
}
inline bool set_flat_and_stop(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t state,
                              const assets::AssetManager* assets) {
  return load_flat(e, n, name, true, state, assets);
}
bool start_flat(PartsEngineState& e, int32_t n, int32_t state);
bool stop_flat(PartsEngineState& e, int32_t n, int32_t state);
bool go_frame_flat(PartsEngineState& e, int32_t n, int32_t frame, int32_t state);
bool back_flat_to_begin_frame(PartsEngineState& e, int32_t n, int32_t state);
bool step_flat_to_final_frame(PartsEngineState& e, int32_t n, int32_t state);
bool jump_flat_label(PartsEngineState& e, int32_t n, const core::VexlonString& label, int32_t state);
int32_t get_flat_frame(const PartsEngineState& e, int32_t n, const core::VexlonString& label, int32_t state);
bool change_flat_cg(PartsEngineState& e, int32_t n, const core::VexlonString& image, const core::VexlonString& cg,
                    int32_t state, const assets::AssetManager* assets);
void set_flat_fps_rate(PartsEngineState& e, int32_t n, int32_t state, float rate);
float get_flat_fps_rate(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_flat_fps(const PartsEngineState& e, int32_t n, int32_t state);
std::pair<int32_t, int32_t> get_flat_game_view_size(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_flat_end_frame(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_flat_current_frame(const PartsEngineState& e, int32_t n, int32_t state);
bool is_flat_end(const PartsEngineState& e, int32_t n, int32_t state);
bool is_flat_stop(const PartsEngineState& e, int32_t n, int32_t state);
core::VexlonString get_flat_name(const PartsEngineState& e, int32_t n, int32_t state);
bool exists_flat_file(const PartsEngineState& e, const core::VexlonString& name, const assets::AssetManager* assets);

// Flash.
bool load_flash(PartsEngineState& e, int32_t n, const core::VexlonString& name, bool play, int32_t state,
                const assets::AssetManager* assets, FlatSoundPlayer* sounds);
inline bool set_flash(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t state,
                      const assets::AssetManager* assets, FlatSoundPlayer* sounds) {
  return load_flash(e, n, name, true, state, assets, sounds);
}
inline bool set_flash_and_stop(PartsEngineState& e, int32_t n, const core::VexlonString& name, int32_t state,
                               const assets::AssetManager* assets, FlatSoundPlayer* sounds) {
  return load_flash(e, n, name, false, state, assets, sounds);
}
bool start_flash(PartsEngineState& e, int32_t n, int32_t state);
bool stop_flash(PartsEngineState& e, int32_t n, int32_t state);
bool go_frame_flash(PartsEngineState& e, int32_t n, int32_t frame, int32_t state, FlatSoundPlayer* sounds);
bool back_flash_to_begin_frame(PartsEngineState& e, int32_t n, int32_t state, FlatSoundPlayer* sounds);
bool step_flash_to_final_frame(PartsEngineState& e, int32_t n, int32_t state, FlatSoundPlayer* sounds);
int32_t get_flash_end_frame(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_flash_current_frame(const PartsEngineState& e, int32_t n, int32_t state);
bool is_flash_end(const PartsEngineState& e, int32_t n, int32_t state);
bool exists_flash_file(const PartsEngineState& e, const core::VexlonString& name, const assets::AssetManager* assets);

// The per-frame step of the FLAT and flash players of every part's current
// state, in draw order: `elapsed` milliseconds, or `speed_up_elapsed` for a
// part with speed-up on; parts with update locked stay.
void step_animation_players(PartsEngineState& e, int32_t elapsed, int32_t speed_up_elapsed, FlatSoundPlayer* sounds);

}  // namespace parts
