// The music, sound and sound-engine channel operations: play control, fades,
// positions, loop settings and queries. Each resolves its channel to a valid
// voice first; an unknown, negative, empty or stale channel answers false or 0
// and changes nothing. The per-table forms serve all three tables; the music_
// and sound_ names are what the script libraries call.
#pragma once

#include "audio/system.h"

namespace audio {

namespace channel {
// Offers voice operations that take the table as an argument, and beneath them thin wrappers that
// fix it to Music or Sound. The wrappers add no logic: those that prepare a channel also fix the
// asset kind, 0 for music and 1 for sound, and the rest hand straight on. A channel needs a
// prepared voice before play, seek, fade or the settings can act on it. sound_data_length_ms
// stands apart, since it takes a sound number and needs no channel.
bool play(const AudioSystem& audio, TableId table, int32_t channel);
bool stop(const AudioSystem& audio, TableId table, int32_t channel);
// True only when a sounding voice was paused; an idle or already paused voice gives false, so
// false does not prove that the channel is empty.
bool pause(const AudioSystem& audio, TableId table, int32_t channel);
// Lifts a pause and carries on from the same position; a voice that is not paused gives false.
// play also lifts a pause, but starts an idle voice too.
bool restart(const AudioSystem& audio, TableId table, int32_t channel);
// Moves the position only, leaving the play and pause state alone. Negative times go to 0 and
// times past the end go to the end.
bool seek(const AudioSystem& audio, TableId table, int32_t channel, int32_t ms);
bool is_playing(const AudioSystem& audio, TableId table, int32_t channel);
// Never true together with is_playing for the same state of a voice; both are false for an idle
// voice or an empty channel.
bool is_paused(const AudioSystem& audio, TableId table, int32_t channel);
bool is_fading(const AudioSystem& audio, TableId table, int32_t channel);
// Rounded down to whole milliseconds: frame 100 at 44100 Hz gives 2. A 0 may also mean that there
// is no voice.
int32_t position_ms(const AudioSystem& audio, TableId table, int32_t channel);
int32_t length_ms(const AudioSystem& audio, TableId table, int32_t channel);
// Counted in frames, the unit that set_loop_start and set_loop_end take, so no rate conversion is
// needed between them.
uint32_t sample_position(const AudioSystem& audio, TableId table, int32_t channel);
uint32_t sample_length(const AudioSystem& audio, TableId table, int32_t channel);
uint32_t loop_count(const AudioSystem& audio, TableId table, int32_t channel);
bool set_loop_count(const AudioSystem& audio, TableId table, int32_t channel, int32_t count);
bool set_loop_start(const AudioSystem& audio, TableId table, int32_t channel, int32_t frame);
// A frame of 0 or less selects the end of the sound, whereas set_loop_start takes 0 as the first
// frame.
bool set_loop_end(const AudioSystem& audio, TableId table, int32_t channel, int32_t frame);
int32_t volume(const AudioSystem& audio, TableId table, int32_t channel);
bool toggle_reverse_lr(const AudioSystem& audio, TableId table, int32_t channel);
uint32_t group(const AudioSystem& audio, TableId table, int32_t channel);
// A duration of 0 or less acts at once: with stop set the voice is stopped and percent is unused,
// otherwise percent, held to 0 to 100, becomes the volume. A positive one starts from the voice's
// volume and only sets the fade up, so the call returns before it has run.
bool fade(const AudioSystem& audio, TableId table, int32_t channel, int32_t ms, int32_t percent, bool stop,
          FadeCurve curve = FadeCurve::Linear);
// Answers true even when no fade is running; a fade that was to stop the voice stops it now.
bool stop_fade(const AudioSystem& audio, TableId table, int32_t channel);
}  // namespace channel

int32_t sound_data_length_ms(const AudioSystem& audio, int32_t number);

inline bool music_prepare(const AudioSystem& a, int32_t ch, int32_t number) {
  return prepare_channel(a, TableId::Music, ch, 0, number);
}
inline bool sound_prepare(const AudioSystem& a, int32_t ch, int32_t number) {
  return prepare_channel(a, TableId::Sound, ch, 1, number);
}
// The caller supplies the file's bytes. The source may be left empty; sound_group_number gives 0
// for a voice that has no source number.
inline bool music_prepare_bytes(const AudioSystem& a, int32_t ch, int32_t number, std::span<const uint8_t> bytes,
                                std::optional<uint32_t> source) {
  return prepare_channel_from_bytes(a, TableId::Music, ch, 0, number, bytes, source);
}
inline bool sound_prepare_bytes(const AudioSystem& a, int32_t ch, int32_t number, std::span<const uint8_t> bytes,
                                std::optional<uint32_t> source) {
  return prepare_channel_from_bytes(a, TableId::Sound, ch, 1, number, bytes, source);
}
inline bool music_unprepare(const AudioSystem& a, int32_t ch) { return unprepare_channel(a, TableId::Music, ch); }
inline bool sound_unprepare(const AudioSystem& a, int32_t ch) { return unprepare_channel(a, TableId::Sound, ch); }
inline bool music_play(const AudioSystem& a, int32_t ch) { return channel::play(a, TableId::Music, ch); }
inline bool sound_play(const AudioSystem& a, int32_t ch) { return channel::play(a, TableId::Sound, ch); }
inline bool music_stop(const AudioSystem& a, int32_t ch) { return channel::stop(a, TableId::Music, ch); }
inline bool sound_stop(const AudioSystem& a, int32_t ch) { return channel::stop(a, TableId::Sound, ch); }
inline bool music_pause(const AudioSystem& a, int32_t ch) { return channel::pause(a, TableId::Music, ch); }
inline bool music_restart(const AudioSystem& a, int32_t ch) { return channel::restart(a, TableId::Music, ch); }
inline bool music_seek(const AudioSystem& a, int32_t ch, int32_t ms) { return channel::seek(a, TableId::Music, ch, ms); }
inline bool music_is_playing(const AudioSystem& a, int32_t ch) { return channel::is_playing(a, TableId::Music, ch); }
inline bool sound_is_playing(const AudioSystem& a, int32_t ch) { return channel::is_playing(a, TableId::Sound, ch); }
inline bool music_is_paused(const AudioSystem& a, int32_t ch) { return channel::is_paused(a, TableId::Music, ch); }
inline bool music_is_fading(const AudioSystem& a, int32_t ch) { return channel::is_fading(a, TableId::Music, ch); }
inline bool sound_is_fading(const AudioSystem& a, int32_t ch) { return channel::is_fading(a, TableId::Sound, ch); }
inline int32_t music_position_ms(const AudioSystem& a, int32_t ch) { return channel::position_ms(a, TableId::Music, ch); }
inline int32_t sound_position_ms(const AudioSystem& a, int32_t ch) { return channel::position_ms(a, TableId::Sound, ch); }
inline int32_t music_length_ms(const AudioSystem& a, int32_t ch) { return channel::length_ms(a, TableId::Music, ch); }
inline int32_t sound_length_ms(const AudioSystem& a, int32_t ch) { return channel::length_ms(a, TableId::Sound, ch); }
inline uint32_t music_sample_position(const AudioSystem& a, int32_t ch) {
  return channel::sample_position(a, TableId::Music, ch);
}
inline uint32_t music_sample_length(const AudioSystem& a, int32_t ch) {
  return channel::sample_length(a, TableId::Music, ch);
}
inline uint32_t music_loop_count(const AudioSystem& a, int32_t ch) { return channel::loop_count(a, TableId::Music, ch); }
inline uint32_t sound_loop_count(const AudioSystem& a, int32_t ch) { return channel::loop_count(a, TableId::Sound, ch); }
inline bool music_set_loop_count(const AudioSystem& a, int32_t ch, int32_t n) {
  return channel::set_loop_count(a, TableId::Music, ch, n);
}
inline bool sound_set_loop_count(const AudioSystem& a, int32_t ch, int32_t n) {
  return channel::set_loop_count(a, TableId::Sound, ch, n);
}
inline bool music_set_loop_start(const AudioSystem& a, int32_t ch, int32_t f) {
  return channel::set_loop_start(a, TableId::Music, ch, f);
}
inline bool music_set_loop_end(const AudioSystem& a, int32_t ch, int32_t f) {
  return channel::set_loop_end(a, TableId::Music, ch, f);
}
inline int32_t sound_volume(const AudioSystem& a, int32_t ch) { return channel::volume(a, TableId::Sound, ch); }
// Each call flips the left and right reversal instead of setting it, so a second call undoes the
// first.
inline bool sound_set_reverse_lr(const AudioSystem& a, int32_t ch) {
  return channel::toggle_reverse_lr(a, TableId::Sound, ch);
}
// The .wai group of the voice's data number; 0 without one.
int32_t sound_group_number(const AudioSystem& audio, int32_t channel);
// No curve is passed, so this fade is Linear; another curve needs channel::fade.
inline bool music_fade(const AudioSystem& a, int32_t ch, int32_t ms, int32_t percent, bool stop) {
  return channel::fade(a, TableId::Music, ch, ms, percent, stop);
}
inline bool sound_fade(const AudioSystem& a, int32_t ch, int32_t ms, int32_t percent, bool stop) {
  return channel::fade(a, TableId::Sound, ch, ms, percent, stop);
}
inline bool music_stop_fade(const AudioSystem& a, int32_t ch) { return channel::stop_fade(a, TableId::Music, ch); }
inline bool sound_stop_fade(const AudioSystem& a, int32_t ch) { return channel::stop_fade(a, TableId::Sound, ch); }

}  // namespace audio
