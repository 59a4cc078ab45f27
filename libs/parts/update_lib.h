// What the per-frame update, the motion clock and the engine-image bodies of
// the PartsEngine library share: the sound players a call hands the engine,
// the frame step itself and the message-window upkeep with its brightness.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hll/sound_players.h"
#include "hll/state.h"
#include "libs/parts/parts_lib.h"
#include "parts/flat_sound.h"
#include "parts/input.h"
#include "parts/motion.h"

namespace libs::parts_lib {

// The MainEXFile entry that holds the message windows' brightness, in UTF-8;
// it is looked up in the game's own encoding.
inline constexpr std::string_view kBrightnessEntry = "Ｅ＿メッセージウィンドウ.明るさ乗算色";

// The engine's two sound seams over the library state's sound player: the
// one the library state holds when it holds one, else the archives' player
// when the run has archives, the audio system's otherwise. Lives no longer
// than the call that made it (it borrows the state).
class EngineSounds final : public parts::MotionSoundPlayer, public parts::FlatSoundPlayer {
 public:
  EngineSounds(hll::HllState& hs, const PartsLibState& ls);
  void play_sound(int32_t number) override { player().play_sound(number); }
  void play_sound_data(std::span<const uint8_t> bytes) override { player().play_sound_data(bytes); }
  void play_key_sound(std::span<const uint8_t> bytes, float, float) override {
    player().play_sound_data_again(bytes);
  }

 private:
  hll::PartsSoundPlayer& player() {
    if (m_own) return *m_own;
    return m_archive ? static_cast<hll::PartsSoundPlayer&>(*m_archive) : m_audio;
  }
  hll::PartsSoundPlayer* m_own = nullptr;
  hll::AudioSoundPlayer m_audio;
  std::optional<hll::ArchiveSoundPlayer> m_archive;
};

// Closes one level of the input bracket: the bracket flag and depth, the
// watched buttons when it closes, the clicked part and the press and drag
// records. PartsEngine's EndInput also forgets the part taken as pressed;
// TrelloqGUIEngine's EndClick keeps it, so that a press begun inside the
// bracket and released after it still clicks.
void end_input_bracket(parts::PartsEngineState& e, bool keep_pressed_part);

// The motion clock's sounds: each due number plays once through the run's
// audio channels alone; a number they do not know is not looked up in the
// sound archives, as the sounds of an update are. The library state's own
// player stands in when it holds one. Lives no longer than the call that
// made it.
class MotionSounds final : public parts::MotionSoundPlayer {
 public:
  MotionSounds(hll::HllState& hs, const PartsLibState& ls) : m_own(ls.sound_player.get()), m_audio(hs.audio) {}
  void play_sound(int32_t number) override {
    if (m_own)
      m_own->play_sound(number);
    else
      m_audio.play_sound(number);
  }

 private:
  hll::PartsSoundPlayer* m_own;
  hll::AudioSoundPlayer m_audio;
};

// The options the input pass takes from the run.
parts::input::InputOptions input_options(const hll::HllState& hs, const PartsLibState& ls);

// Copies the host's input as it stands into the screen engine.
void refresh_input_snapshot(hll::HllState& hs);

// One frame after the arguments were read: input copied in, the message
// window flag, audio upkeep, movies, animations (by `elapsed`, parts with
// speed-up by `speed_up_elapsed`, negative values as 0), the input pass, the
// touched components and the composed screen.
void run_frame(hll::HllState& hs, PartsLibState& ls, int32_t elapsed, int32_t speed_up_elapsed, bool window_shown);

// The brightness the game's database gives the message windows: its entry
// clamped to 0..255, 0 without a database, an entry or an integer value.
int32_t message_window_brightness(const hll::HllState& hs);

// The message-window step of UpdateComponent: reads its arguments (elapsed,
// fast flag, and with five or more the activity and alpha rates), writes the
// brightness into every message window and advances them. On an argument
// error nothing has changed.
vm::VmResult<void> update_message_windows(hll::HllState& hs, std::span<const vm::HllValue> args);

// The code a script of this version sees for a stored message type.
int32_t script_message_type(int32_t code, bool version_8_plus, bool version_11_plus, bool double_click);
// The motion clock after a step of elapsed x rate; both saturate at the int range.
int32_t saturated_motion_step(int32_t clock, int32_t elapsed, int32_t rate);

}  // namespace libs::parts_lib
