// The software mixer. It owns every sound that is heard: voices (one decoded
// sound each, with position, loop points, loop count, volume and fade), 32
// stream slots fed by continuous sources, and a tree of volume groups whose
// root's output is the mixer's output.
//
// Ownership and threads: the mixer lives behind its own lock (audio/locked.h).
// The engine thread creates, changes and frees voices through the channel
// operations; the host's audio thread pulls frames. Channels never hold a
// pointer into the voice array: they hold a VoiceHandle (index + generation),
// and a slot's generation advances every time it is freed, so a handle to a
// freed voice stays invalid even after the slot is reused. Voices keep their
// SoundData alive by reference; the pull path only reads it.
//
// Arithmetic: every output frame is defined frame by frame (voice stepping,
// nearest-sample resampling, fades, per-voice and per-group clamps). For speed
// a pull mixes blocks voice by voice; since a voice's stepping depends only on
// itself and each group accumulator still receives its voices in index order
// and then the streams in slot order, the output is bit for bit the same as
// mixing one frame at a time. Within a block the work is split so that each
// part runs as a plain loop: the resampling steps of several voices at once
// (they depend only on rate and fraction), then per voice the fade volumes,
// then the samples summed into the group, then the group tree; the tests hold
// this against the rules transcribed frame by frame. All scratch space is
// allocated when the mixer is built, so a pull allocates nothing.
//
// Every output sample is finite and within [-1, 1]: voices play sounds whose
// samples were clamped when they were decoded, a stream's samples are clamped
// as they are mixed (NaN and infinities as silence), and a group whose volume
// product is not finite is silent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio/sound_data.h"
#include "config/sound_groups.h"
#include "core/vexlon_string.h"

namespace audio {

struct VoiceHandle {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const VoiceHandle&) const = default;
};

// The shapes of a fade: c(t) for the elapsed fraction t, 0 <= t < 1.
enum class FadeCurve : uint32_t { Linear = 0, Log = 1, Quadratic = 2, Exponential = 3, Sine = 4, Cosine = 5, Root = 6 };
inline constexpr uint32_t kFadeCurveCount = 7;
float fade_curve(FadeCurve curve, float t);

struct MixerGroup {
  std::optional<uint32_t> parent;
  std::vector<uint32_t> children;
  core::VexlonString name;
  int32_t default_volume = 100;  // as configured, unclamped; never used in mixing
  float volume = 1.0f;           // 0..1
  float internal_volume = 1.0f;  // 0..2, fixed by the configuration
  bool muted = false;
};

struct MixerVoice {
  std::optional<uint32_t> source_number;
  SoundRef data;
  uint32_t position = 0;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;    // 0: the data's frame count
  uint32_t loop_count = 1;  // passes still to play; 0 loops forever
  bool reverse = false;
  uint32_t group = 0;
  double fraction = 0.0;
  FadeCurve fade_curve = FadeCurve::Linear;
  uint32_t fade_length = 0;
  uint32_t fade_elapsed = 0;
  float fade_start = 0.0f;
  float fade_target = 0.0f;
  bool fading = false;
  bool stop_after_fade = false;
  int32_t volume = 100;  // percent
  bool playing = false;
  bool paused = false;

  uint32_t frames() const { return data ? data->frames() : 0; }
  uint32_t rate() const { return data ? data->sample_rate() : 0; }
  // Stops and rewinds; a running fade is left as it is.
  void stop() {
    position = 0;
    fraction = 0.0;
    playing = false;
    paused = false;
  }
  // Ends a running fade at its target volume.
  void finish_fade();
};

// A continuous source in a stream slot (a movie's sound). Refill is called on
// the host's audio thread under the mixer lock with the slot's buffer emptied;
// it appends interleaved stereo frames (left, right, ...) and answers false
// when the source has ended, which frees the slot. A refill of at most
// Mixer::kStreamBufferFloats samples allocates nothing.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Hz of the frames the stream delivers.
  virtual uint32_t sample_rate() const = 0;
  virtual bool refill(std::vector<float>& buffer) = 0;
};

// Volume percent to 0..1 and back, as the group functions and fades read them.
float percent_to_unit(int32_t percent);
int32_t unit_to_percent_rounded(float unit);

class Mixer {
 public:
  static constexpr std::size_t kStreamSlots = 32;
  // The host pulls at most this many frames per lock.
  static constexpr std::size_t kPullBlock = 512;
  // How many voices have their resampling steps planned together: enough
  // independent chains of double arithmetic to keep the processor busy.
  static constexpr std::size_t kPlanLanes = 32;
  // Room reserved in every stream buffer: 4096 stereo frames, more than a
  // movie's sound delivers per refill.
  static constexpr std::size_t kStreamBufferFloats = 8192;

  Mixer(std::vector<MixerGroup> groups, uint32_t configured, uint32_t master, uint32_t output_rate);
  Mixer(Mixer&&) = default;
  Mixer& operator=(Mixer&&) = default;

  uint32_t output_rate() const { return m_output_rate; }
  uint32_t master_index() const { return m_master; }
  uint32_t configured_count() const { return m_configured; }
  std::span<const MixerGroup> groups() const { return m_groups; }
  MixerGroup& group(uint32_t index) { return m_groups[index]; }

  VoiceHandle create_voice(SoundRef data, std::optional<uint32_t> source_number);
  bool free_voice(VoiceHandle handle);
  // The voice of a valid handle, else null.
  MixerVoice* voice(VoiceHandle handle);
  std::size_t voice_slots() const { return m_voices.size(); }

  // The first free stream slot, or -1 (the stream is then released at once).
  int add_stream(std::unique_ptr<AudioStream> stream, int32_t percent);
  bool set_stream_volume(int slot, int32_t percent);
  bool remove_stream(int slot);
  bool stream_in_use(int slot) const;

  std::pair<float, float> next_frame();
  // Whole frames into buffer[2i], buffer[2i + 1]; an odd last element is kept.
  void fill_stereo(std::span<float> buffer);
  // Mixes and discards `frames` frames so that positions and fades move on.
  void advance_frames(uint64_t frames);

  // The product of the volumes from the group to the root; 0 when any of them
  // is muted or the index names no group.
  float group_volume(uint32_t index) const;

 private:
  struct VoiceSlot {
    bool in_use = false;
    uint32_t generation = 0;
    MixerVoice voice;
  };
  struct StreamSlot {
    bool in_use = false;
    std::vector<float> buffer;
    std::unique_ptr<AudioStream> stream;
    double read_position = 0.0;
    float volume = 1.0f;
  };

  // Mixes `frames` (at most m_block) frames into out (interleaved, may be null).
  void mix_block(float* out, std::size_t frames);
  void mix_voices(std::size_t frames);
  void mix_stream(StreamSlot& s, std::size_t frames);

  std::vector<MixerGroup> m_groups;
  uint32_t m_configured = 0;
  uint32_t m_master = 0;
  uint32_t m_output_rate = 44100;
  std::vector<VoiceSlot> m_voices;
  std::array<StreamSlot, kStreamSlots> m_streams;
  // Groups children first, the root last: the order in which their outputs are
  // formed, so the tree is summed without recursion. Each step names its
  // children as a range of m_child_list.
  struct EvalStep {
    uint32_t group;
    uint32_t child_begin;
    uint32_t child_end;
  };
  // A group's accumulator: m_block interleaved stereo frames, one group after
  // the other.
  float* group_acc(uint32_t group) { return m_acc.data() + std::size_t{group} * 2 * m_block; }

  std::vector<EvalStep> m_steps;
  std::vector<uint32_t> m_child_list;
  std::size_t m_block = kPullBlock;
  std::vector<float> m_acc;  // groups x m_block frames x 2
  std::vector<uint32_t> m_plan;  // (m_block + 1) x kPlanLanes moves of the voices being mixed
};

namespace mixer {

// The rate the engine mixes at: the host's rate when it gives one (0 asks for
// 48000; others are kept within 8000..192000), else the configuration's.
uint32_t output_rate_for(const config::SoundConfig& config, std::optional<uint32_t> host_rate);

// Builds the group tree from the sound configuration.
Mixer from_config(const config::SoundConfig& config, std::optional<uint32_t> host_rate = std::nullopt);

}  // namespace mixer
}  // namespace audio
