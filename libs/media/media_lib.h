// The media, input and demo family of native script libraries: the sound
// engine, the sound-file player, the small sound library of one game family,
// and the libraries that only answer fixed values so that scripts declaring
// them link and run.
//
// The family is built anew at every game start and restart; the objects a
// library shares between its functions (the sound-file player's channel) are
// created here and held only by those functions, so two games in one process
// never share one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "audio/engine_channels.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::media_lib {

// The 24 records of the family, in their fixed order.
std::vector<vm::HllLibrary> register_media_libraries(const hll::StateHandle& state);

inline constexpr std::string_view kMediaLibraryOrder[] = {
    "ADVSYS",        "YeltMisc",    "Cursor",      "KelpraInputEngine", "InputDevice", "InputString",
    "DaskelSoundEngine", "MusicSystem", "Sound2ex", "SoundFilePlayer",  "PlayDemo",    "PlayMovie",
    "DrawMovie",     "DrawMovie2",  "DrawMovie3",  "TovanaLogo",        "TovanaLogo2", "TovanaLogo3",
    "TovanaLogo4",   "TovanaLogo5", "FENDRYDemo",  "FENDRYEDemo",       "HoskiriDemo", "HoskiriSDemo",
};

// A record of three warning stubs: Init (Int 1), SetWaveNum, Run.
vm::HllLibrary logo_stub_library(std::string_view name);

// The sound engine; `parse` reads the time-map tables of the .ex data files.
vm::HllLibrary register_daskel_sound_engine(const hll::StateHandle& state, audio::SoundInfoParser parse);
// The "SoundInfo" rows of an .ex data file; nothing when it does not parse.
std::optional<std::vector<audio::meta::SoundInfoRow>> parse_sound_info(std::span<const uint8_t> bytes);

// `channel` is the player's current music channel, -1 when nothing is loaded.
vm::HllLibrary register_sound_file_player(const hll::StateHandle& state, std::shared_ptr<std::atomic<int32_t>> channel);
vm::HllLibrary register_yelt_misc(const hll::StateHandle& state);

// The movie libraries over the state's one movie slot. Load drops the old
// movie; a file of another kind gets an ended placeholder and a warning.
bool load_movie(const hll::StateHandle& state, vm::HllContext& ctx, const core::VexlonString& name);
vm::HllLibrary register_play_movie(const hll::StateHandle& state);
// variant 0 DrawMovie, 1 DrawMovie2, 2 DrawMovie3.
vm::HllLibrary register_movie_library(std::string_view name, int variant, const hll::StateHandle& state);

// The title demo; its pictures sit in a slot of its own, empty at the start.
vm::HllLibrary register_fendry_demo(const hll::StateHandle& state);

// The input libraries; `counter` is InputDevice's shared poll counter.
void add_advsys_input(vm::HllLibrary& lib, const hll::StateHandle& state);
vm::HllLibrary register_cursor(const hll::StateHandle& state);
vm::HllLibrary register_kelpra_input_engine(const hll::StateHandle& state);
vm::HllLibrary register_input_device(const hll::StateHandle& state, std::shared_ptr<std::atomic<int32_t>> counter);
vm::HllLibrary register_input_string(const hll::StateHandle& state);

// Argument-count checks before any argument is converted: "missing HLL
// argument 0" for one argument, "expected at least N HLL arguments" above.
vm::VmResult<void> need_args(std::span<const vm::HllValue> args, std::size_t n);
// A copy of the run's audio handle, taken under the state lock.
audio::AudioSystem audio_of(const hll::StateHandle& state);
// The host path a script file name names, confined to the game and save folders.
std::string host_path_of(vm::HllContext& ctx, const core::VexlonString& name);

}  // namespace libs::media_lib
