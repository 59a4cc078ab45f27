// Voice stepping, resampling, fades, streams and the group tree of the mixer.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/numeric.h"

namespace audio {

namespace {

float clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }

bool is_name(const core::VexlonString& name, std::initializer_list<std::string_view> spellings) {
  for (std::string_view s : spellings)
    if (name.view() == s) return true;
  return false;
}

// "Master" and the Japanese name of the master group in Shift-JIS and UTF-8.
constexpr std::string_view kMasterAscii = "Master";
constexpr std::string_view kMasterSjis = "\x83\x7D\x83\x58\x83\x5E\x81\x5B";
constexpr std::string_view kMasterUtf8 = "\xE3\x83\x9E\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC";
// "Voice" and the Japanese word for voice in Shift-JIS and UTF-8.
constexpr std::string_view kVoiceAscii = "Voice";
constexpr std::string_view kVoiceSjis = "\x89\xB9\x90\xBA";
constexpr std::string_view kVoiceUtf8 = "\xE9\x9F\xB3\xE5\xA3\xB0";

// The accumulator block holds at most this many floats, so a configuration
// with very many groups mixes in shorter blocks instead of a huge buffer.
constexpr std::size_t kMaxAccumulatorFloats = 65536;

}  // namespace

float fade_curve(FadeCurve curve, float t) {
  switch (curve) {
    case FadeCurve::Linear: return t;
    case FadeCurve::Log: return std::clamp(-std::log(std::max(1.0f - t, 1e-7f)) / 7.0f, 0.0f, 1.0f);
    case FadeCurve::Quadratic: return 1.0f - (1.0f - t) * (1.0f - t);
    case FadeCurve::Exponential: return (100.0f - std::pow(100.0f, 1.0f - t)) / 99.0f;
    case FadeCurve::Sine: return 1.0f - std::cos(t * std::numbers::pi_v<float> / 2.0f);
    case FadeCurve::Cosine: return (1.0f - std::cos(t * std::numbers::pi_v<float>)) * 0.5f;
    case FadeCurve::Root: return 1.0f - std::sqrt(std::max(1.0f - t, 0.0f));
  }
  return t;
}

float percent_to_unit(int32_t percent) {
  return std::clamp(static_cast<float>(percent) / 100.0f, 0.0f, 1.0f);
}

int32_t unit_to_percent_rounded(float unit) { return core::saturating_i32(std::round(unit * 100.0f)); }

void MixerVoice::finish_fade() {
  fading = false;
  volume = unit_to_percent_rounded(fade_target);
}

Mixer::Mixer(std::vector<MixerGroup> groups, uint32_t configured, uint32_t master, uint32_t output_rate)
    : m_groups(std::move(groups)), m_configured(configured), m_master(master), m_output_rate(output_rate) {
  m_voices.reserve(32);
  // Post-order from the root with an explicit stack: children before parents.
  std::vector<std::pair<uint32_t, std::size_t>> stack{{m_master, 0}};
  std::vector<bool> seen(m_groups.size(), false);
  seen[m_master] = true;
  while (!stack.empty()) {
    auto& [g, next] = stack.back();
    if (next < m_groups[g].children.size()) {
      uint32_t child = m_groups[g].children[next++];
      if (child < m_groups.size() && !seen[child]) {
        seen[child] = true;
        stack.push_back({child, 0});
      }
      continue;
    }
    EvalStep step{g, static_cast<uint32_t>(m_child_list.size()), 0, 1.0f, false};
    for (uint32_t child : m_groups[g].children)
      if (child < m_groups.size()) m_child_list.push_back(child);
    step.child_end = static_cast<uint32_t>(m_child_list.size());
    m_steps.push_back(step);
    stack.pop_back();
  }
  std::size_t per_frame = m_groups.size() * 2;
  m_block = std::clamp<std::size_t>(kMaxAccumulatorFloats / per_frame, 1, kPullBlock);
  m_acc.assign(m_block * per_frame, 0.0f);
  m_output.assign(per_frame, 0.0f);
  for (StreamSlot& s : m_streams) s.buffer.reserve(kStreamBufferFloats);
}

VoiceHandle Mixer::create_voice(SoundRef data, std::optional<uint32_t> source_number) {
  MixerVoice voice;
  voice.loop_end = data ? data->frames() : 0;
  voice.data = std::move(data);
  voice.source_number = source_number;
  for (uint32_t i = 0; i < m_voices.size(); ++i) {
    VoiceSlot& slot = m_voices[i];
    if (slot.in_use) continue;
    slot.in_use = true;
    slot.generation += 1;
    slot.voice = std::move(voice);
    return {i, slot.generation};
  }
  m_voices.push_back({true, 1, std::move(voice)});
  return {static_cast<uint32_t>(m_voices.size() - 1), 1};
}

MixerVoice* Mixer::voice(VoiceHandle handle) {
  if (handle.index >= m_voices.size()) return nullptr;
  VoiceSlot& slot = m_voices[handle.index];
  if (!slot.in_use || slot.generation != handle.generation) return nullptr;
  return &slot.voice;
}

bool Mixer::free_voice(VoiceHandle handle) {
  if (!voice(handle)) return false;
  VoiceSlot& slot = m_voices[handle.index];
  slot.voice = MixerVoice{};
  slot.in_use = false;
  slot.generation += 1;
  return true;
}

int Mixer::add_stream(std::unique_ptr<AudioStream> stream, int32_t percent) {
  for (std::size_t i = 0; i < kStreamSlots; ++i) {
    StreamSlot& s = m_streams[i];
    if (s.in_use) continue;
    s.in_use = true;
    s.buffer.clear();
    s.stream = std::move(stream);
    s.read_position = 0.0;
    s.volume = percent_to_unit(percent);
    return static_cast<int>(i);
  }
  return -1;
}

bool Mixer::set_stream_volume(int slot, int32_t percent) {
  if (!stream_in_use(slot)) return false;
  m_streams[slot].volume = std::min(static_cast<float>(percent) / 100.0f, 1.0f);
  return true;
}

bool Mixer::remove_stream(int slot) {
  if (!stream_in_use(slot)) return false;
  StreamSlot& s = m_streams[slot];
  s.stream.reset();
  s.buffer.clear();
  s.in_use = false;
  return true;
}

bool Mixer::stream_in_use(int slot) const {
  return slot >= 0 && static_cast<std::size_t>(slot) < kStreamSlots && m_streams[slot].in_use;
}

float Mixer::group_volume(uint32_t index) const {
  if (index >= m_groups.size()) return 0.0f;
  float product = 1.0f;
  // Parents are checked as they are met; the walk is bounded by the group count
  // so a malformed tree cannot loop.
  std::optional<uint32_t> g = index;
  for (std::size_t steps = 0; g && steps <= m_groups.size(); ++steps) {
    const MixerGroup& group = m_groups[*g];
    if (group.muted) return 0.0f;
    product *= group.volume;
    g = group.parent;
  }
  return product;
}

namespace {

// One voice's stepping state for a block: the fields that do not change while
// it plays, kept beside the voice.
struct VoiceCursor {
  MixerVoice* v;
  const float* samples;
  float* acc;  // the voice's group cell in frame 0 of the block, or null
  double step;
  uint32_t F;
  uint32_t E;
  bool stereo;
};

// Mixes frame f of one voice; false once the voice no longer plays.
inline bool mix_voice_frame(const VoiceCursor& c, std::size_t f, std::size_t stride) {
  MixerVoice& v = *c.v;
  const uint32_t F = c.F, E = c.E;
  if (F == 0) {
    v.playing = false;
    return false;
  }
  if (v.position >= E) {
    v.position = std::min(v.loop_start, F);
    if (v.loop_start < E && v.loop_count > 1) {
      v.loop_count -= 1;
    } else if (v.loop_count == 1 || v.loop_start >= E) {
      v.playing = false;
      if (v.fading) v.finish_fade();
      return false;
    }
  }

  float vol;
  if (v.fading) {
    if (v.fade_elapsed >= v.fade_length) {
      vol = v.stop_after_fade ? 0.0f : v.fade_target;
    } else {
      float t = std::min(static_cast<float>(v.fade_elapsed) / static_cast<float>(v.fade_length), 1.0f);
      float shaped = v.fade_curve == FadeCurve::Linear ? t : fade_curve(v.fade_curve, t);
      vol = std::clamp(v.fade_start + (v.fade_target - v.fade_start) * shaped, 0.0f, 1.0f);
      v.volume = static_cast<int32_t>(vol * 100.0f);
    }
  } else {
    vol = static_cast<float>(v.volume) / 100.0f;
  }

  if (c.acc) {
    float left = 0.0f, right = 0.0f;
    if (v.position < F) {
      if (c.stereo) {
        left = c.samples[2 * std::size_t{v.position}];
        right = c.samples[2 * std::size_t{v.position} + 1];
        if (v.reverse) std::swap(left, right);
      } else {
        left = right = c.samples[v.position];
      }
    }
    float* cell = c.acc + f * stride;
    cell[0] += clamp1(vol * left);
    cell[1] += clamp1(vol * right);
  }

  // The output rate is at least 8000 and a data rate at most 2^32 - 1, so r
  // stays below 2^32 and the conversion through a 64-bit integer truncates
  // exactly as the clamp-and-truncate of the stepping rule.
  double r = c.step + v.fraction;
  int64_t whole = static_cast<int64_t>(r);
  v.fraction = r - static_cast<double>(whole);
  uint32_t n = static_cast<uint32_t>(whole);

  // Whole steps that neither reach the loop end nor complete the fade are
  // taken at once; the rest one frame at a time.
  if (uint64_t{v.position} + n < E && (!v.fading || uint64_t{v.fade_elapsed} + n < v.fade_length)) {
    v.position += n;
    if (v.fading) v.fade_elapsed += n;
    return true;
  }
  const uint32_t loop_back = std::min(F, v.loop_start);
  for (uint32_t k = 0; k < n; ++k) {
    v.position += 1;
    if (v.position >= E) {
      if (v.loop_start < E && v.loop_count >= 2) {
        v.loop_count -= 1;
        v.position = loop_back;
      } else if (v.loop_start < E && v.loop_count == 0) {
        v.position = loop_back;
      } else {
        v.position = loop_back;
        v.playing = false;
        if (v.fading) v.finish_fade();
        return false;
      }
    }
    if (v.fading) {
      v.fade_elapsed += 1;
      if (v.fade_elapsed >= v.fade_length) {
        v.finish_fade();
        if (v.stop_after_fade) {
          v.stop();
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

namespace {

// A voice whose data rate is a whole multiple of the output rate moves a fixed
// n frames per output frame with a fraction that stays 0. Between loop ends
// and fade completions such a voice is mixed in runs: the same per-frame
// arithmetic, without the per-frame checks.
void mix_voice_runs(const VoiceCursor& c, uint32_t n, std::size_t frames, std::size_t stride) {
  MixerVoice& v = *c.v;
  for (std::size_t f = 0; f < frames;) {
    std::size_t m = 0;
    if (c.F > 0 && v.position < c.E && (!v.fading || v.fade_elapsed < v.fade_length)) {
      // Frame k of the run steps to position + n (k + 1), which must stay
      // below the loop end, and likewise for the fade's elapsed frames.
      uint64_t limit = (c.E - 1 - v.position) / n;
      if (v.fading) limit = std::min<uint64_t>(limit, (v.fade_length - 1 - v.fade_elapsed) / n);
      m = static_cast<std::size_t>(std::min<uint64_t>(limit, frames - f));
    }
    if (m == 0) {
      if (!mix_voice_frame(c, f, stride)) return;
      ++f;
      continue;
    }
    // The volumes first (a loop the compiler vectorises), then the samples.
    float vols[Mixer::kPullBlock];
    if (v.fading) {
      const float start = v.fade_start;
      const float span = v.fade_target - v.fade_start;
      const float length = static_cast<float>(v.fade_length);
      const uint32_t elapsed = v.fade_elapsed;
      if (v.fade_curve == FadeCurve::Linear && v.fade_length < (1u << 31)) {
        // Below 2^31 the signed conversion gives the same float as the unsigned one.
        // The min and clamp are spelled out as the standard ones compare, in a
        // form the vectoriser takes.
        const int32_t e = static_cast<int32_t>(elapsed), step = static_cast<int32_t>(n);
        const int32_t count = static_cast<int32_t>(m);
        for (int32_t k = 0; k < count; ++k) {
          float t = static_cast<float>(e + step * k) / length;
          t = 1.0f < t ? 1.0f : t;
          float x = start + span * t;
          x = x < 0.0f ? 0.0f : x;
          x = 1.0f < x ? 1.0f : x;
          vols[k] = x;
        }
      } else {
        for (std::size_t k = 0; k < m; ++k) {
          float t = std::min(static_cast<float>(elapsed + n * static_cast<uint32_t>(k)) / length, 1.0f);
          vols[k] = std::clamp(start + span * fade_curve(v.fade_curve, t), 0.0f, 1.0f);
        }
      }
      v.volume = static_cast<int32_t>(vols[m - 1] * 100.0f);
      v.fade_elapsed = elapsed + n * static_cast<uint32_t>(m);
    } else {
      std::fill_n(vols, m, static_cast<float>(v.volume) / 100.0f);
    }
    if (c.acc) {
      float* out = c.acc + f * stride;
      const float* src = c.samples;
      const std::size_t pos = v.position;
      if (c.stereo && n == 1 && !v.reverse && stride == 2) {
        const float* in = src + 2 * pos;
        for (std::size_t k = 0; k < m; ++k) {
          out[2 * k] += clamp1(vols[k] * in[2 * k]);
          out[2 * k + 1] += clamp1(vols[k] * in[2 * k + 1]);
        }
      } else {
        for (std::size_t k = 0; k < m; ++k) {
          std::size_t at = pos + n * k;
          float left, right;
          if (c.stereo) {
            left = src[2 * at];
            right = src[2 * at + 1];
            if (v.reverse) std::swap(left, right);
          } else {
            left = right = src[at];
          }
          out[k * stride] += clamp1(vols[k] * left);
          out[k * stride + 1] += clamp1(vols[k] * right);
        }
      }
    }
    v.position += n * static_cast<uint32_t>(m);
    f += m;
  }
}

}  // namespace

void Mixer::mix_voices(std::size_t frames) {
  // Each accumulator cell must receive its voices in index order. Voices are
  // taken in that order: a voice on a whole-number step is mixed over the
  // block in runs; consecutive resampling voices are stepped a few at a time,
  // frame by frame, so the processor works on several independent resampling
  // chains at once.
  constexpr std::size_t kBatch = 4;
  const std::size_t stride = m_groups.size() * 2;
  VoiceCursor batch[kBatch];
  bool alive[kBatch];
  std::size_t count = 0;
  auto flush = [&] {
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t j = 0; j < count; ++j)
        if (alive[j]) alive[j] = mix_voice_frame(batch[j], f, stride);
    count = 0;
  };
  for (VoiceSlot& slot : m_voices) {
    MixerVoice& v = slot.voice;
    if (!slot.in_use || !v.playing || v.paused) continue;
    const SoundData& d = *v.data;
    uint32_t F = d.frames();
    VoiceCursor cursor{&v,
                       d.samples().data(),
                       v.group < m_groups.size() ? m_acc.data() + v.group * 2 : nullptr,
                       static_cast<double>(d.sample_rate()) / static_cast<double>(m_output_rate),
                       F,
                       (v.loop_end != 0 && v.loop_end <= F) ? v.loop_end : F,
                       d.channels() == 2};
    if (d.sample_rate() % m_output_rate == 0 && v.fraction == 0.0) {
      flush();
      mix_voice_runs(cursor, d.sample_rate() / m_output_rate, frames, stride);
      continue;
    }
    batch[count] = cursor;
    alive[count++] = true;
    if (count == kBatch) flush();
  }
  flush();
}

void Mixer::mix_stream(StreamSlot& s, std::size_t frames) {
  const std::size_t stride = m_groups.size() * 2;
  float* acc = m_acc.data() + m_master * 2;
  for (std::size_t f = 0; f < frames; ++f) {
    std::size_t i = s.read_position > 0.0 ? static_cast<std::size_t>(s.read_position) : 0;
    if (2 * i + 1 >= s.buffer.size()) {
      s.buffer.clear();
      bool more = s.stream->refill(s.buffer);
      if (!more || s.buffer.size() < 2) {
        s.stream.reset();
        s.buffer.clear();
        s.in_use = false;
        return;
      }
      s.read_position = 0.0;
      i = 0;
    }
    float* cell = acc + f * stride;
    cell[0] += clamp1(s.volume * s.buffer[2 * i]);
    cell[1] += clamp1(s.volume * s.buffer[2 * i + 1]);
    double rate = std::max<uint32_t>(s.stream->sample_rate(), 1);
    s.read_position += rate / static_cast<double>(m_output_rate);
  }
}

void Mixer::mix_block(float* out, std::size_t frames) {
  const std::size_t stride = m_groups.size() * 2;
  std::fill_n(m_acc.data(), frames * stride, 0.0f);
  mix_voices(frames);
  for (StreamSlot& s : m_streams)
    if (s.in_use) mix_stream(s, frames);
  if (!out) return;
  // Volumes and mute flags change only between pulls, so each group's factor
  // is formed once per block.
  for (EvalStep& step : m_steps) {
    const MixerGroup& group = m_groups[step.group];
    step.muted = group.muted;
    step.factor = group.volume * group.internal_volume;
  }
  float* o = m_output.data();
  const uint32_t* children = m_child_list.data();
  for (std::size_t f = 0; f < frames; ++f) {
    const float* acc = m_acc.data() + f * stride;
    for (const EvalStep& step : m_steps) {
      const uint32_t g = step.group;
      if (step.muted) {
        o[2 * g] = o[2 * g + 1] = 0.0f;
        continue;
      }
      float left = acc[2 * g], right = acc[2 * g + 1];
      for (uint32_t i = step.child_begin; i < step.child_end; ++i) {
        left += clamp1(o[2 * children[i]]);
        right += clamp1(o[2 * children[i] + 1]);
      }
      o[2 * g] = clamp1(left * step.factor);
      o[2 * g + 1] = clamp1(right * step.factor);
    }
    out[2 * f] = o[2 * m_master];
    out[2 * f + 1] = o[2 * m_master + 1];
  }
}

std::pair<float, float> Mixer::next_frame() {
  float frame[2];
  mix_block(frame, 1);
  return {frame[0], frame[1]};
}

void Mixer::fill_stereo(std::span<float> buffer) {
  std::size_t frames = buffer.size() / 2;
  for (std::size_t done = 0; done < frames;) {
    std::size_t n = std::min(m_block, frames - done);
    mix_block(buffer.data() + 2 * done, n);
    done += n;
  }
}

void Mixer::advance_frames(uint64_t frames) {
  while (frames > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(m_block, frames));
    mix_block(nullptr, n);
    frames -= n;
  }
}

namespace mixer {

uint32_t output_rate_for(const config::SoundConfig& config, std::optional<uint32_t> host_rate) {
  if (host_rate) return *host_rate == 0 ? 48000 : std::clamp<uint32_t>(*host_rate, 8000, 192000);
  // The configuration's rate is 44100 unless a caller set another; it is kept
  // in the same range, which the voice stepping relies on.
  return config.output_rate == 0 ? 44100 : std::clamp<uint32_t>(config.output_rate, 8000, 192000);
}

Mixer from_config(const config::SoundConfig& config, std::optional<uint32_t> host_rate) {
  float default_unit = percent_to_unit(config.default_volume);
  auto make = [](core::VexlonString name, int32_t default_volume, float volume) {
    MixerGroup g;
    g.name = std::move(name);
    g.default_volume = default_volume;
    g.volume = volume;
    return g;
  };
  std::vector<MixerGroup> groups;
  uint32_t master = 0;
  uint32_t configured = static_cast<uint32_t>(config.groups.size());
  if (config.groups.empty()) {
    for (const char* name : {"Music", "Sound", "Master"})
      groups.push_back(make(core::VexlonString::from_raw(name), config.default_volume, default_unit));
    master = 2;
  } else {
    for (const auto& g : config.groups) groups.push_back(make(g.name, g.default_volume, percent_to_unit(g.default_volume)));
    if (is_name(groups[0].name, {kMasterAscii, kMasterSjis, kMasterUtf8})) {
      master = 0;
    } else {
      groups.push_back(make(core::VexlonString::from_raw("Master"), config.default_volume, default_unit));
      master = configured;
    }
  }
  for (const auto& [index, factor] : config.internal_volumes)
    if (index >= 0 && static_cast<std::size_t>(index) < groups.size()) groups[index].internal_volume = factor;
  uint32_t parent = master;
  for (uint32_t i = 0; i < groups.size(); ++i) {
    if (i == master) continue;
    groups[i].parent = parent;
    groups[parent].children.push_back(i);
    if (is_name(groups[i].name, {kVoiceAscii, kVoiceSjis, kVoiceUtf8})) parent = i;
  }
  return Mixer(std::move(groups), configured, master, output_rate_for(config, host_rate));
}

}  // namespace mixer
}  // namespace audio
