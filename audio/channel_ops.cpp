// Play control, fades, positions and loop settings of channel voices.
#include "audio/channel_ops.h"

#include <algorithm>

#include "audio/channels_detail.h"

namespace audio {

using detail::with_voice;

namespace channel {

// Controls and queries one channel's voice by passing a small lambda to with_voice, which finds
// the voice and runs the lambda with the channels and the mixer locked, so a change of several
// fields is made as one. The value given before the lambda is the answer when no valid voice is
// found. Two flags hold a voice's state: playing stays set during a pause, and paused marks the
// pause. The last two functions do their file and group lookups outside with_voice.
bool play(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    if (!(v.playing && !v.paused)) {
      v.playing = true;
      v.paused = false;
      v.fraction = 0.0;
    }
    return true;
  });
}

bool stop(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    // An idle voice skips the call but still answers true: true means a voice was found, not that
    // it was sounding.
    if (v.playing || v.paused) v.stop();
    return true;
  });
}

bool pause(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    if (!v.playing || v.paused) return false;
    v.paused = true;
    return true;
  });
}

bool restart(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    if (!v.playing || !v.paused) return false;
    v.paused = false;
    return true;
  });
}

bool seek(const AudioSystem& audio, TableId table, int32_t ch, int32_t ms) {
  return with_voice(audio, table, ch, false, [&](Mixer&, MixerVoice& v) {
    // Widened to 64 bits before multiplying, since 200000 ms at 44100 Hz already gives 8820000000,
    // past 32 bits. The division rounds down; 1500 ms gives frame 66150.
    uint64_t frame = static_cast<uint64_t>(std::max(ms, 0)) * v.rate() / 1000u;
    v.position = static_cast<uint32_t>(std::min<uint64_t>(v.frames(), frame));
    v.fraction = 0.0;
    return true;
  });
}

bool is_playing(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) { return v.playing && !v.paused; });
}

bool is_paused(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) { return v.playing && v.paused; });
}

bool is_fading(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) { return v.fading; });
}

int32_t position_ms(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0,
                    [](Mixer&, MixerVoice& v) { return detail::frames_to_ms(v.position, v.rate()); });
}

int32_t length_ms(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0, [](Mixer&, MixerVoice& v) { return detail::frames_to_ms(v.frames(), v.rate()); });
}

uint32_t sample_position(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0u, [](Mixer&, MixerVoice& v) { return v.position; });
}

uint32_t sample_length(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0u, [](Mixer&, MixerVoice& v) { return v.frames(); });
}

uint32_t loop_count(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0u, [](Mixer&, MixerVoice& v) { return v.loop_count; });
}

bool set_loop_count(const AudioSystem& audio, TableId table, int32_t ch, int32_t count) {
  return with_voice(audio, table, ch, false, [&](Mixer&, MixerVoice& v) {
    v.loop_count = static_cast<uint32_t>(std::max(count, 0));
    return true;
  });
}

bool set_loop_start(const AudioSystem& audio, TableId table, int32_t ch, int32_t frame) {
  return with_voice(audio, table, ch, false, [&](Mixer&, MixerVoice& v) {
    // The sign is tested before the cast, since -1 would otherwise become 4294967295 and be cut to
    // the sound's end instead of 0.
    v.loop_start = frame < 0 ? 0 : std::min(static_cast<uint32_t>(frame), v.frames());
    return true;
  });
}

bool set_loop_end(const AudioSystem& audio, TableId table, int32_t ch, int32_t frame) {
  return with_voice(audio, table, ch, false, [&](Mixer&, MixerVoice& v) {
    // Zero, a negative or a value past the end all select the whole sound: with 1000 frames, 0, -5
    // and 1200 store 1000, while 400 stays 400.
    v.loop_end = (frame <= 0 || static_cast<uint32_t>(frame) > v.frames()) ? v.frames() : static_cast<uint32_t>(frame);
    return true;
  });
}

int32_t volume(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0, [](Mixer&, MixerVoice& v) { return v.volume; });
}

bool toggle_reverse_lr(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    v.reverse = !v.reverse;
    return true;
  });
}

uint32_t group(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, 0u, [](Mixer&, MixerVoice& v) { return v.group; });
}

bool fade(const AudioSystem& audio, TableId table, int32_t ch, int32_t ms, int32_t percent, bool stop_flag,
          FadeCurve curve) {
  return with_voice(audio, table, ch, false, [&](Mixer&, MixerVoice& v) {
    // A fade still running is closed before the new request is applied; if it was due to stop the
    // voice, that stop happens now rather than being lost.
    if (v.fading) {
      v.fading = false;
      if (v.stop_after_fade && (v.playing || v.paused)) v.stop();
    }
    if (ms > 0) {
      v.fade_curve = curve;
      // The length is in frames: 500 ms at 44100 Hz is 22050. The lower bound of 1 keeps a very
      // short fade from rounding down to no length.
      v.fade_length = static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t(ms) * v.rate() / 1000u, 1, UINT32_MAX));
      v.fade_elapsed = 0;
      v.fade_start = static_cast<float>(v.volume) / 100.0f;
      v.fade_target = percent_to_unit(percent);
      v.stop_after_fade = stop_flag;
      v.fading = true;
    } else if (stop_flag) {
      if (v.playing || v.paused) v.stop();
    } else {
      v.volume = std::clamp(percent, 0, 100);
      v.fading = false;
    }
    return true;
  });
}

bool stop_fade(const AudioSystem& audio, TableId table, int32_t ch) {
  return with_voice(audio, table, ch, false, [](Mixer&, MixerVoice& v) {
    if (v.fading) {
      // The fade is marked as fully elapsed before finish_fade runs, and a stop that was waiting
      // for its end is then carried out as well.
      v.fade_elapsed = v.fade_length;
      v.finish_fade();
      if (v.stop_after_fade && (v.playing || v.paused)) v.stop();
    }
    return true;
  });
}

}  // namespace channel

int32_t sound_data_length_ms(const AudioSystem& audio, int32_t number) {
  // No channel is involved: the file is found by number and its decoded data measured, so a call
  // may cost a full decode. A missing file or a failed decode gives 0.
  auto file = open_sound_file(audio, 1, number);
  if (!file) return 0;
  SoundRef data = detail::decode_shared(audio, file->data, detail::sound_name(1, number));
  return data ? detail::frames_to_ms(data->frames(), data->sample_rate()) : 0;
}

int32_t sound_group_number(const AudioSystem& audio, int32_t ch) {
  auto source = with_voice(audio, TableId::Sound, ch, std::optional<uint32_t>(),
                           [](Mixer&, MixerVoice& v) { return v.source_number; });
  // An empty source covers both a missing voice and a voice without a number. A number above
  // 2147483647 turns negative in the cast and gives 0 too.
  if (!source || static_cast<int32_t>(*source) < 0) return 0;
  return group_of_sound_number(audio, static_cast<int32_t>(*source));
}

}  // namespace audio
