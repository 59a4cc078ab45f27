// Voice stepping, resampling, fades, streams and the group tree of the mixer.
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/numeric.h"

namespace audio {

namespace {

// std::clamp(v, -1, 1) for every v, NaN and -0 included.
inline float clamp1(float v) {
  float x = 1.0f < v ? 1.0f : v;
  return -1.0f > x ? -1.0f : x;
}

#if defined(__SSE2__)
// Four lanes of clamp1. The processor's min(a, b) is a < b ? a : b and its
// max(a, b) is a > b ? a : b, NaN included, so these are clamp1's two
// comparisons exactly.
inline __m128 clamp1x4(__m128 v) {
  __m128 x = _mm_min_ps(_mm_set1_ps(1.0f), v);
  return _mm_max_ps(_mm_set1_ps(-1.0f), x);
}
#endif

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#define VEXLON_AVX2 __attribute__((target("avx2")))
#else
constexpr bool kHasAvx2 = false;
#endif

// a[k] += clamp1(b[k]) for n floats.
void add_clamped(float* a, const float* b, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4)
    _mm_storeu_ps(a + k, _mm_add_ps(_mm_loadu_ps(a + k), clamp1x4(_mm_loadu_ps(b + k))));
#endif
  for (; k < n; ++k) a[k] += clamp1(b[k]);
}

// a[k] = clamp1(a[k] * factor) for n floats.
void scale_clamped(float* a, float factor, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 f = _mm_set1_ps(factor);
  for (; k + 4 <= n; k += 4) _mm_storeu_ps(a + k, clamp1x4(_mm_mul_ps(_mm_loadu_ps(a + k), f)));
#endif
  for (; k < n; ++k) a[k] = clamp1(a[k] * factor);
}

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
    EvalStep step{g, static_cast<uint32_t>(m_child_list.size()), 0};
    for (uint32_t child : m_groups[g].children)
      if (child < m_groups.size()) m_child_list.push_back(child);
    step.child_end = static_cast<uint32_t>(m_child_list.size());
    m_steps.push_back(step);
    stack.pop_back();
  }
  std::size_t per_frame = m_groups.size() * 2;
  m_block = std::clamp<std::size_t>(kMaxAccumulatorFloats / per_frame, 1, kPullBlock);
  m_acc.assign(m_block * per_frame, 0.0f);
  m_plan.assign((m_block + 1) * kPlanLanes, 0);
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
  const float* samples;  // the float form, or null
  const uint8_t* pcm16;  // else the 16-bit form
  float* acc;  // the voice's group cell in frame 0 of the block, or null
  double step;
  uint32_t F;
  uint32_t E;
  bool stereo;
  bool whole_step;  // the data rate is a whole multiple of the output rate and no fraction is pending
};

// The start of a frame: a voice at or past its loop end loops or ends. False
// once the voice no longer plays.
inline bool start_voice_frame(const VoiceCursor& c) {
  MixerVoice& v = *c.v;
  if (c.F == 0) {
    v.playing = false;
    return false;
  }
  if (v.position >= c.E) {
    v.position = std::min(v.loop_start, c.F);
    if (v.loop_start < c.E && v.loop_count > 1) {
      v.loop_count -= 1;
    } else if (v.loop_count == 1 || v.loop_start >= c.E) {
      v.playing = false;
      if (v.fading) v.finish_fade();
      return false;
    }
  }
  return true;
}

// The volume of the frame about to be mixed; a running fade also updates the
// voice's volume percent.
inline float voice_frame_volume(MixerVoice& v) {
  if (!v.fading) return static_cast<float>(v.volume) / 100.0f;
  if (v.fade_elapsed >= v.fade_length) return v.stop_after_fade ? 0.0f : v.fade_target;
  float t = std::min(static_cast<float>(v.fade_elapsed) / static_cast<float>(v.fade_length), 1.0f);
  float shaped = v.fade_curve == FadeCurve::Linear ? t : fade_curve(v.fade_curve, t);
  float vol = std::clamp(v.fade_start + (v.fade_target - v.fade_start) * shaped, 0.0f, 1.0f);
  v.volume = static_cast<int32_t>(vol * 100.0f);
  return vol;
}

// Sample i of the voice's data as a float, from either form.
inline float sample_at(const VoiceCursor& c, std::size_t i) { return c.samples ? c.samples[i] : pcm16_at(c.pcm16, i); }

inline void mix_voice_sample(const VoiceCursor& c, std::size_t f, float vol) {
  if (!c.acc) return;
  const MixerVoice& v = *c.v;
  float left = 0.0f, right = 0.0f;
  if (v.position < c.F) {
    if (c.stereo) {
      left = sample_at(c, 2 * std::size_t{v.position});
      right = sample_at(c, 2 * std::size_t{v.position} + 1);
      if (v.reverse) std::swap(left, right);
    } else {
      left = right = sample_at(c, v.position);
    }
  }
  float* cell = c.acc + 2 * f;
  cell[0] += clamp1(vol * left);
  cell[1] += clamp1(vol * right);
}

// The number of whole data frames the voice moves on this frame; the fraction
// carries over.
inline uint32_t take_step(const VoiceCursor& c) {
  // The output rate is at least 8000 and a data rate at most 2^32 - 1, so r
  // stays below 2^32 and the conversion through a 64-bit integer truncates
  // exactly as the clamp-and-truncate of the stepping rule.
  MixerVoice& v = *c.v;
  double r = c.step + v.fraction;
  int64_t whole = static_cast<int64_t>(r);
  v.fraction = r - static_cast<double>(whole);
  return static_cast<uint32_t>(whole);
}

enum class StepEnd : uint8_t { Playing, Ended, Stopped };

// One step of the rules: the voice moves on one data frame, loops back or
// ends at the loop end, then counts the step of its fade.
inline StepEnd step_one(MixerVoice& v, uint32_t E, uint32_t loop_back) {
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
      return StepEnd::Ended;
    }
  }
  if (v.fading) {
    v.fade_elapsed += 1;
    if (v.fade_elapsed >= v.fade_length) {
      v.finish_fade();
      if (v.stop_after_fade) {
        v.stop();
        return StepEnd::Stopped;
      }
    }
  }
  return StepEnd::Playing;
}

// Moves the voice on by n data frames, through loop ends and the end of its
// fade, as n steps of the rules would. A step can be 2^32 / 8000 frames long
// (a sound file may state any rate) and a loop one frame: the steps are
// therefore not taken one by one. Those that neither reach the loop end nor
// complete the fade are taken at once, and after a loop end so are the whole
// passes of the loop that end in another loop end, neither ending the voice
// nor completing the fade. Each event (a loop end, the fade's end) is then
// one step of the rules, and a step costs a few rounds whatever its length.
inline StepEnd step_voice(const VoiceCursor& c, uint32_t n) {
  MixerVoice& v = *c.v;
  const uint32_t E = c.E;
  const auto quiet = [&v](uint64_t k) {
    v.position += static_cast<uint32_t>(k);
    if (v.fading) v.fade_elapsed += static_cast<uint32_t>(k);
  };
  // The steps up to and with the one that completes the fade.
  const auto to_fade_end = [&v]() -> uint64_t {
    if (!v.fading) return UINT64_MAX;
    return v.fade_elapsed < v.fade_length ? uint64_t{v.fade_length} - v.fade_elapsed : 1;
  };
  const uint32_t loop_back = std::min(c.F, v.loop_start);
  uint64_t left = n;
  while (left > 0) {
    // The steps up to and with the one that reaches the loop end.
    const uint64_t to_end = v.position < E ? uint64_t{E} - v.position : 1;
    const uint64_t to_event = std::min(to_end, to_fade_end());
    if (left < to_event) {
      quiet(left);
      return StepEnd::Playing;
    }
    quiet(to_event - 1);
    left -= to_event;
    if (const StepEnd end = step_one(v, E, loop_back); end != StepEnd::Playing) return end;
    if (v.position != loop_back || v.loop_start >= E) continue;
    // At the loop's start: each whole pass from here is E - loop_back steps
    // that end in a loop end. Passes are taken while the loop count allows
    // another loop after them and the fade does not end inside them.
    const uint64_t pass = uint64_t{E} - loop_back;
    uint64_t passes = left / pass;
    if (v.loop_count != 0) passes = std::min<uint64_t>(passes, v.loop_count - 1);
    if (v.fading) passes = std::min(passes, (to_fade_end() - 1) / pass);
    if (v.loop_count != 0) v.loop_count -= static_cast<uint32_t>(passes);
    if (v.fading) v.fade_elapsed += static_cast<uint32_t>(passes * pass);
    left -= passes * pass;
  }
  return StepEnd::Playing;
}

// Mixes frame f of one voice, every rule in order; false once the voice no
// longer plays.
inline bool mix_voice_frame(const VoiceCursor& c, std::size_t f) {
  if (!start_voice_frame(c)) return false;
  mix_voice_sample(c, f, voice_frame_volume(*c.v));
  return step_voice(c, take_step(c)) == StepEnd::Playing;
}

#if defined(__SSE2__)
// Four lanes of the standard min(x, hi) and max(x, lo): the processor's
// min(a, b) is a < b ? a : b and max(a, b) is a > b ? a : b, so with the bound
// first these are the standard ones' comparisons, NaN and -0 included.
inline __m128 min_with(__m128 x, float hi) { return _mm_min_ps(_mm_set1_ps(hi), x); }
inline __m128 max_with(__m128 x, float lo) { return _mm_max_ps(_mm_set1_ps(lo), x); }
#endif

// out[k] = op(in[k]) for m floats, four at a time where the vector unit has
// the operation (op4) and one at a time (op1) for the rest.
template <typename Op4, typename Op1>
inline void each4([[maybe_unused]] Op4 op4, Op1 op1, const float* in, float* out, std::size_t m) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= m; k += 4) _mm_storeu_ps(out + k, op4(_mm_loadu_ps(in + k)));
#endif
  for (; k < m; ++k) out[k] = op1(in[k]);
}

// x[k] = fn(x[k]) through the math library; a frame that did not move
// (elapsed[k] == elapsed[k - 1]) repeats the value before it.
template <typename Fn>
inline void each_call(Fn fn, const uint32_t* elapsed, float* x, std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) x[k] = k > 0 && elapsed[k] == elapsed[k - 1] ? x[k - 1] : fn(x[k]);
}

// The shaped fractions c(t) of fade_curve, in place, for m fractions t: the
// same operations in the same order, one curve to a loop, the math library
// called in a loop of its own and the plain arithmetic four lanes at a time.
void shape_fractions(FadeCurve curve, const uint32_t* elapsed, float* x, std::size_t m) {
#if defined(__SSE2__)
#define VEXLON_EACH4(expr4, expr1) each4([](__m128 t) { return expr4; }, [](float t) { return expr1; }, x, x, m)
#else
#define VEXLON_EACH4(expr4, expr1) each4(0, [](float t) { return expr1; }, x, x, m)
#endif
  constexpr float kPi = std::numbers::pi_v<float>;
  switch (curve) {
    case FadeCurve::Linear: return;
    case FadeCurve::Log:
      // clamp(-log(max(1 - t, 1e-7)) / 7, 0, 1)
      VEXLON_EACH4(max_with(_mm_sub_ps(_mm_set1_ps(1.0f), t), 1e-7f), std::max(1.0f - t, 1e-7f));
      each_call([](float a) { return std::log(a); }, elapsed, x, m);
      VEXLON_EACH4(max_with(min_with(_mm_div_ps(_mm_xor_ps(t, _mm_set1_ps(-0.0f)), _mm_set1_ps(7.0f)), 1.0f), 0.0f),
                   std::clamp(-t / 7.0f, 0.0f, 1.0f));
      return;
    case FadeCurve::Quadratic:
      VEXLON_EACH4(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), t), _mm_sub_ps(_mm_set1_ps(1.0f), t))),
                   1.0f - (1.0f - t) * (1.0f - t));
      return;
    case FadeCurve::Exponential:
      VEXLON_EACH4(_mm_sub_ps(_mm_set1_ps(1.0f), t), 1.0f - t);
      each_call([](float a) { return std::pow(100.0f, a); }, elapsed, x, m);
      VEXLON_EACH4(_mm_div_ps(_mm_sub_ps(_mm_set1_ps(100.0f), t), _mm_set1_ps(99.0f)), (100.0f - t) / 99.0f);
      return;
    case FadeCurve::Sine:
      VEXLON_EACH4(_mm_div_ps(_mm_mul_ps(t, _mm_set1_ps(kPi)), _mm_set1_ps(2.0f)), t * kPi / 2.0f);
      each_call([](float a) { return std::cos(a); }, elapsed, x, m);
      VEXLON_EACH4(_mm_sub_ps(_mm_set1_ps(1.0f), t), 1.0f - t);
      return;
    case FadeCurve::Cosine:
      VEXLON_EACH4(_mm_mul_ps(t, _mm_set1_ps(kPi)), t * kPi);
      each_call([](float a) { return std::cos(a); }, elapsed, x, m);
      VEXLON_EACH4(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), t), _mm_set1_ps(0.5f)), (1.0f - t) * 0.5f);
      return;
    case FadeCurve::Root:
      // The square root is correctly rounded in both forms.
      VEXLON_EACH4(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(max_with(_mm_sub_ps(_mm_set1_ps(1.0f), t), 0.0f))),
                   1.0f - std::sqrt(std::max(1.0f - t, 0.0f)));
      return;
  }
#undef VEXLON_EACH4
}

// The fade volumes of m frames whose elapsed counts are elapsed[k], all below
// the fade's length: the per-frame arithmetic of voice_frame_volume, each step
// for the whole run before the next.
void fade_volumes(const MixerVoice& v, const uint32_t* elapsed, std::size_t m, float* vols) {
  const float start = v.fade_start;
  const float span = v.fade_target - v.fade_start;
  const float length = static_cast<float>(v.fade_length);
  if (v.fade_length >= (1u << 31)) {
    for (std::size_t k = 0; k < m; ++k) {
      float t = std::min(static_cast<float>(elapsed[k]) / length, 1.0f);
      vols[k] = std::clamp(start + span * fade_curve(v.fade_curve, t), 0.0f, 1.0f);
    }
    return;
  }
  // Below 2^31 the signed conversion gives the same float as the unsigned one.
  const int32_t* e = reinterpret_cast<const int32_t*>(elapsed);
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128 l = _mm_set1_ps(length);
  if (v.fade_curve == FadeCurve::Linear) {
    // The fraction is the shaped fraction: one pass.
    const __m128 a = _mm_set1_ps(start), b = _mm_set1_ps(span);
    for (; k + 4 <= m; k += 4) {
      __m128 t = min_with(_mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + k))), l), 1.0f);
      _mm_storeu_ps(vols + k, max_with(min_with(_mm_add_ps(a, _mm_mul_ps(b, t)), 1.0f), 0.0f));
    }
  }
#endif
  const std::size_t done = k;  // the linear curve's frames already finished
#if defined(__SSE2__)
  for (; k + 4 <= m; k += 4)
    _mm_storeu_ps(vols + k,
                  min_with(_mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + k))), l), 1.0f));
#endif
  for (; k < m; ++k) vols[k] = std::min(static_cast<float>(e[k]) / length, 1.0f);
  shape_fractions(v.fade_curve, elapsed + done, vols + done, m - done);
  k = done;
#if defined(__SSE2__)
  const __m128 a = _mm_set1_ps(start), b = _mm_set1_ps(span);
  for (; k + 4 <= m; k += 4)
    _mm_storeu_ps(vols + k, max_with(min_with(_mm_add_ps(a, _mm_mul_ps(b, _mm_loadu_ps(vols + k))), 1.0f), 0.0f));
#endif
  for (; k < m; ++k) vols[k] = std::clamp(start + span * vols[k], 0.0f, 1.0f);
}

enum class Layout : uint8_t { Mono, Stereo, Swapped };

// The samples of a voice's data in either form, read as floats one at a
// time (at), two, four or eight at a time into the low lanes of a vector
// (load2, load4, load8; the other lanes undefined). The 16-bit form's sample
// becomes the very float the float form would hold (the integer converts
// exactly and the scale is a power of two), so both forms mix to the same
// bits, and it is converted as it is loaded, without a pass of its own.
struct FloatSamples {
  const float* p;
  float at(std::size_t i) const { return p[i]; }
  const void* address(std::size_t i) const { return p + i; }
  FloatSamples offset(std::size_t i) const { return {p + i}; }
#if defined(__SSE2__)
  __m128 load2(std::size_t i) const { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + i))); }
  __m128 load4(std::size_t i) const { return _mm_loadu_ps(p + i); }
#endif
#if defined(__x86_64__)
  VEXLON_AVX2 __m256 load8(std::size_t i) const { return _mm256_loadu_ps(p + i); }
#endif
};

struct Pcm16Samples {
  const uint8_t* block;
  float at(std::size_t i) const { return pcm16_at(block, i); }
  const void* address(std::size_t i) const { return block + 2 * i; }
  Pcm16Samples offset(std::size_t i) const { return {block + 2 * i}; }
#if defined(__SSE2__)
  // The 16-bit lanes widened with their sign: each doubled into a 32-bit
  // lane, then shifted down arithmetically.
  static __m128 floats4(__m128i v) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), _mm_set1_ps(kPcm16Scale));
  }
  __m128 load2(std::size_t i) const {
    int32_t two;
    std::memcpy(&two, block + 2 * i, 4);
    return floats4(_mm_cvtsi32_si128(two));
  }
  __m128 load4(std::size_t i) const {
    return floats4(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 2 * i)));
  }
#endif
#if defined(__x86_64__)
  VEXLON_AVX2 __m256 load8(std::size_t i) const {
    const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2 * i)));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kPcm16Scale));
  }
#endif
};

// The left and right sample of data frame `at`.
template <Layout kLayout, typename Src>
inline void gather(Src src, std::size_t at, float* frame) {
  if constexpr (kLayout == Layout::Mono) {
    frame[0] = frame[1] = src.at(at);
  } else if constexpr (kLayout == Layout::Stereo) {
    frame[0] = src.at(2 * at);
    frame[1] = src.at(2 * at + 1);
  } else {
    frame[0] = src.at(2 * at + 1);
    frame[1] = src.at(2 * at);
  }
}

// The volumes of a run's frames: one for each frame (a fade), or one for
// them all. pair(k) holds frame k's volume in lanes 0 and 1 and frame
// k + 1's in lanes 2 and 3; quad(k) does the same for frames k to k + 3.
struct EachVolume {
  const float* v;
  float at(std::size_t k) const { return v[k]; }
#if defined(__SSE2__)
  __m128 pair(std::size_t k) const {
    const __m128 x = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(v + k)));
    return _mm_unpacklo_ps(x, x);
  }
#endif
#if defined(__x86_64__)
  VEXLON_AVX2 __m256 quad(std::size_t k) const {
    const __m128 v4 = _mm_loadu_ps(v + k);
    return _mm256_set_m128(_mm_unpackhi_ps(v4, v4), _mm_unpacklo_ps(v4, v4));
  }
#endif
};

struct OneVolume {
  float v;
  float at(std::size_t) const { return v; }
#if defined(__SSE2__)
  __m128 pair(std::size_t) const { return _mm_set1_ps(v); }
#endif
#if defined(__x86_64__)
  VEXLON_AVX2 __m256 quad(std::size_t) const { return _mm256_set1_ps(v); }
#endif
};

#if defined(__x86_64__)
// add_frames four frames to a register; answers how many frames it added.
template <typename Src, typename Vols>
VEXLON_AVX2 std::size_t add_frames_avx2(Src src, Vols vols, std::size_t m, float* out) {
  const __m256 hi = _mm256_set1_ps(1.0f), lo = _mm256_set1_ps(-1.0f);
  std::size_t k = 0;
  for (; k + 4 <= m; k += 4) {
    __m256 x = _mm256_max_ps(lo, _mm256_min_ps(hi, _mm256_mul_ps(vols.quad(k), src.load8(2 * k))));
    _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(_mm256_loadu_ps(out + 2 * k), x));
  }
  return k;
}
#endif

// Adds m stereo frames in a row, the first at sample 0 of `src`, frame k
// scaled by its volume, to the accumulator.
template <typename Src, typename Vols>
void add_frames(Src src, Vols vols, std::size_t m, float* out) {
  std::size_t k = 0;
#if defined(__x86_64__)
  if (kHasAvx2) k = add_frames_avx2(src, vols, m, out);
#endif
#if defined(__SSE2__)
  for (; k + 2 <= m; k += 2) {
    __m128 x = clamp1x4(_mm_mul_ps(vols.pair(k), src.load4(2 * k)));
    _mm_storeu_ps(out + 2 * k, _mm_add_ps(_mm_loadu_ps(out + 2 * k), x));
  }
#endif
  for (; k < m; ++k) {
    out[2 * k] += clamp1(vols.at(k) * src.at(2 * k));
    out[2 * k + 1] += clamp1(vols.at(k) * src.at(2 * k + 1));
  }
}

// The frames of a resampling voice come from its plan: moved[k] is how many
// data frames it moved on before frame k of the block (k up to the block's
// length), so frame k steps by moved[k + 1] - moved[k].
struct Plan {
  const uint32_t* moved;
  uint32_t at(std::size_t k) const { return moved[k]; }
  uint32_t step(std::size_t k) const { return at(k + 1) - at(k); }
};

// How far ahead of the frame being mixed its data is fetched.
constexpr std::size_t kPrefetchFrames = 32;

#if defined(__x86_64__)
// mix_planned_run for stereo data of a voice that moves on at most one data
// frame per frame (its step is below 1): four frames read from at most four
// data frames in a row, loaded at once and put in place by a permutation.
// Stops before a load that would pass the data's end (F frames); answers how
// many frames it added.
template <bool kSwapped, typename Src, typename Vols>
VEXLON_AVX2 std::size_t mix_near_run_avx2(Src src, const uint32_t* moved, std::size_t m, uint64_t base, uint64_t F,
                                          Vols vols, float* out) {
  const __m256i sides = kSwapped ? _mm256_setr_epi32(1, 0, 1, 0, 1, 0, 1, 0) : _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
  const __m256 hi = _mm256_set1_ps(1.0f), lo = _mm256_set1_ps(-1.0f);
  std::size_t k = 0;
  for (; k + 4 <= m; k += 4) {
    const uint64_t first = base + moved[k];
    if (first + 4 > F) break;
    if (k + kPrefetchFrames < m)
      __builtin_prefetch(src.address(static_cast<std::size_t>(2 * (base + moved[k + kPrefetchFrames]))));
    __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(moved + k)), _mm_set1_epi32(static_cast<int>(moved[k])));
    d = _mm_add_epi32(d, d);  // each frame's first float, 0 to 6
    __m256i idx = _mm256_add_epi32(_mm256_set_m128i(_mm_unpackhi_epi32(d, d), _mm_unpacklo_epi32(d, d)), sides);
    __m256 x = _mm256_permutevar8x32_ps(src.load8(static_cast<std::size_t>(2 * first)), idx);
    x = _mm256_max_ps(lo, _mm256_min_ps(hi, _mm256_mul_ps(vols.quad(k), x)));
    _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(_mm256_loadu_ps(out + 2 * k), x));
  }
  return k;
}
#endif

// Adds m frames to the accumulator `out`, frame k read from data frame
// p + moved[k] - moved[0] and scaled by vols[k]: the arithmetic of
// mix_voice_sample, two frames to a vector. `near`: no frame moves on more
// than one data frame; F: the data's frame count.
template <Layout kLayout, typename Src, typename Vols>
void mix_planned_run(Src src, const uint32_t* moved, std::size_t m, uint64_t p, Vols vols, float* out,
                     [[maybe_unused]] bool near, [[maybe_unused]] uint64_t F) {
  constexpr std::size_t kWidth = kLayout == Layout::Mono ? 1 : 2;
  const uint64_t base = p - moved[0];  // modulo 2^64: base + moved[k] is the frame
  std::size_t k = 0;
#if defined(__x86_64__)
  if constexpr (kLayout != Layout::Mono)
    if (near && kHasAvx2) k = mix_near_run_avx2<kLayout == Layout::Swapped>(src, moved, m, base, F, vols, out);
#endif
#if defined(__SSE2__)
  for (; k + 2 <= m; k += 2) {
    // The data of frames further on is asked for early: many voices read
    // their own stretches of data at once, more than the processor follows.
    if (k + kPrefetchFrames < m)
      __builtin_prefetch(src.address(static_cast<std::size_t>(kWidth * (base + moved[k + kPrefetchFrames]))));
    const auto a = static_cast<std::size_t>(kWidth * (base + moved[k]));
    const auto b = static_cast<std::size_t>(kWidth * (base + moved[k + 1]));
    __m128 x;
    if constexpr (kLayout == Layout::Mono) {
      x = _mm_unpacklo_ps(_mm_set_ss(src.at(a)), _mm_set_ss(src.at(b)));
      x = _mm_unpacklo_ps(x, x);
    } else {
      x = _mm_movelh_ps(src.load2(a), src.load2(b));
      if constexpr (kLayout == Layout::Swapped) x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
    }
    _mm_storeu_ps(out + 2 * k, _mm_add_ps(_mm_loadu_ps(out + 2 * k), clamp1x4(_mm_mul_ps(vols.pair(k), x))));
  }
#endif
  for (; k < m; ++k) {
    float frame[2];
    gather<kLayout>(src, static_cast<std::size_t>(base + moved[k]), frame);
    out[2 * k] += clamp1(vols.at(k) * frame[0]);
    out[2 * k + 1] += clamp1(vols.at(k) * frame[1]);
  }
}

// Calls mix(samples, volumes) with the voice's samples in their form and the
// run's volumes: those of its fade, one for each frame, or else the voice's
// own for them all.
template <typename Mix>
void with_sources(const VoiceCursor& c, bool fading, const float* vols, Mix&& mix) {
  const OneVolume own{static_cast<float>(c.v->volume) / 100.0f};
  if (c.samples) {
    if (fading)
      mix(FloatSamples{c.samples}, EachVolume{vols});
    else
      mix(FloatSamples{c.samples}, own);
  } else if (fading) {
    mix(Pcm16Samples{c.pcm16}, EachVolume{vols});
  } else {
    mix(Pcm16Samples{c.pcm16}, own);
  }
}

// Mixes one voice over `frames` frames from its plan: between loop ends and
// the end of its fade the frames form runs whose samples, volumes and sums
// are each formed in a loop of their own; the frame that reaches a loop end or
// completes the fade, and a frame that starts at one, take the rules one by
// one. Answers how many frames' steps the voice took before it stopped (all
// of them while it plays on); nullopt when it was stopped and rewound.
std::optional<std::size_t> mix_planned_voice(const VoiceCursor& c, Plan plan, std::size_t frames) {
  MixerVoice& v = *c.v;
  uint32_t elapsed[Mixer::kPullBlock];
  float vols[Mixer::kPullBlock];
  const Layout layout = !c.stereo ? Layout::Mono : v.reverse ? Layout::Swapped : Layout::Stereo;
  const bool near = c.step < 1.0;  // step + fraction is below 2: whole steps of 0 or 1
  for (std::size_t f = 0; f < frames;) {
    if (c.F == 0 || v.position >= c.E || (v.fading && v.fade_elapsed >= v.fade_length)) {
      if (!start_voice_frame(c)) return f;
      mix_voice_sample(c, f, voice_frame_volume(v));
      StepEnd end = step_voice(c, plan.step(f));
      if (end == StepEnd::Stopped) return std::nullopt;
      if (end == StepEnd::Ended) return f + 1;
      ++f;
      continue;
    }
    // The run ends with the first frame whose step reaches the loop end or
    // the fade's end; the fade's elapsed count moves with the position, so
    // one distance covers both. Moves only grow, so that frame is found by
    // halving.
    uint64_t room = c.E - v.position;
    if (v.fading) room = std::min<uint64_t>(room, v.fade_length - v.fade_elapsed);
    const uint32_t base = plan.at(f);
    std::size_t lo = f + 1, hi = frames + 1;  // the first i in lo..frames with moved(i) - base >= room, else hi
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (plan.at(mid) - base >= room)
        hi = mid;
      else
        lo = mid + 1;
    }
    const bool ends = lo <= frames;
    const std::size_t m = (ends ? lo : frames) - f;
    // Where the voice stands: at its last frame when that frame's step is
    // still to be taken, else after the run.
    const uint32_t moved = (ends ? plan.at(f + m - 1) : plan.at(f + m)) - base;
    if (v.fading) {
      const uint32_t offset = v.fade_elapsed - base;  // modulo 2^32
      for (std::size_t k = 0; k < m; ++k) elapsed[k] = plan.at(f + k) + offset;
      fade_volumes(v, elapsed, m, vols);
      v.volume = static_cast<int32_t>(vols[m - 1] * 100.0f);
      v.fade_elapsed += moved;
    }
    if (c.acc) {
      const uint32_t* run = plan.moved + f;
      float* out = c.acc + 2 * f;
      const auto mix = [&](auto src, auto volumes) {
        if (layout == Layout::Mono)
          mix_planned_run<Layout::Mono>(src, run, m, v.position, volumes, out, near, c.F);
        else if (layout == Layout::Stereo)
          mix_planned_run<Layout::Stereo>(src, run, m, v.position, volumes, out, near, c.F);
        else
          mix_planned_run<Layout::Swapped>(src, run, m, v.position, volumes, out, near, c.F);
      };
      with_sources(c, v.fading, vols, mix);
    }
    v.position += moved;
    f += m;
    if (ends) {
      StepEnd end = step_voice(c, plan.step(f - 1));
      if (end == StepEnd::Stopped) return std::nullopt;
      if (end == StepEnd::Ended) return f;
    }
  }
  return frames;
}

// A voice whose data rate is a whole multiple of the output rate moves a fixed
// n frames per output frame with a fraction that stays 0. Between loop ends
// and fade completions such a voice is mixed in runs: the same per-frame
// arithmetic, without the per-frame checks.
void mix_voice_runs(const VoiceCursor& c, uint32_t n, std::size_t frames) {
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
      if (!mix_voice_frame(c, f)) return;
      ++f;
      continue;
    }
    // The volumes first (a loop the compiler vectorises), then the samples.
    float vols[Mixer::kPullBlock];
    const bool fading = v.fading;
    if (fading) {
      uint32_t elapsed[Mixer::kPullBlock];
      for (std::size_t k = 0; k < m; ++k) elapsed[k] = v.fade_elapsed + n * static_cast<uint32_t>(k);
      fade_volumes(v, elapsed, m, vols);
      v.volume = static_cast<int32_t>(vols[m - 1] * 100.0f);
      v.fade_elapsed += n * static_cast<uint32_t>(m);
    }
    if (c.acc) {
      float* out = c.acc + 2 * f;
      const std::size_t pos = v.position;
      const auto mix = [&](auto src, auto volumes) {
        if (c.stereo && n == 1 && !v.reverse) {
          add_frames(src.offset(2 * pos), volumes, m, out);  // the data's frames are the frames to add
          return;
        }
        float frame[2 * Mixer::kPullBlock];
        for (std::size_t k = 0; k < m; ++k) {
          const std::size_t at = pos + n * k;
          if (!c.stereo)
            gather<Layout::Mono>(src, at, frame + 2 * k);
          else if (v.reverse)
            gather<Layout::Swapped>(src, at, frame + 2 * k);
          else
            gather<Layout::Stereo>(src, at, frame + 2 * k);
        }
        add_frames(FloatSamples{frame}, volumes, m, out);
      };
      with_sources(c, fading, vols, mix);
    }
    v.position += n * static_cast<uint32_t>(m);
    f += m;
  }
}

constexpr std::size_t kPlanLanes = Mixer::kPlanLanes;

// Steps the fractions of 16 voices over `frames` frames and records their
// running moves: plan[j * row + k] is how many data frames lane j moved on
// before frame k, for k up to `frames`. The stepping is take_step's; a step is
// below 2^19 (a 32-bit data rate over an output rate of at least 8000), so r
// truncates the same through a 32-bit integer, which the vector unit
// converts, and a block's moves stay below 2^28.
constexpr std::size_t kLanes16 = 16;

// The frames from f on, one lane at a time, and the moves after the last
// frame: the plan of frames the vector loops leave over. lanes[j] holds lane
// j's moves before frame f.
void finish_plan(const double* step, double* fraction, uint32_t* lanes, std::size_t count, uint32_t* plan,
                 std::size_t row, std::size_t f, std::size_t frames) {
  for (; f < frames; ++f)
    for (std::size_t j = 0; j < count; ++j) {
      double r = step[j] + fraction[j];
      int32_t whole = static_cast<int32_t>(r);
      fraction[j] = r - static_cast<double>(whole);
      plan[j * row + f] = lanes[j];
      lanes[j] += static_cast<uint32_t>(whole);
    }
  for (std::size_t j = 0; j < count; ++j) plan[j * row + frames] = lanes[j];
}

void plan_moves16(const double* step, double* fraction, uint32_t* plan, std::size_t row, std::size_t frames) {
  constexpr int kPairs = kLanes16 / 2, kQuads = kLanes16 / 4;
  std::size_t f = 0;
#if defined(__SSE2__)
  __m128d s[kPairs], fr[kPairs];
  for (int i = 0; i < kPairs; ++i) {
    s[i] = _mm_loadu_pd(step + 2 * i);
    fr[i] = _mm_loadu_pd(fraction + 2 * i);
  }
  __m128i moved[kQuads];  // lanes 4i to 4i + 3
  for (int i = 0; i < kQuads; ++i) moved[i] = _mm_setzero_si128();
  // Four frames at a time; the four rows of moves are turned into four
  // frames of each lane.
  for (; f + 4 <= frames; f += 4) {
    __m128 rows[kQuads][4];
    for (int q = 0; q < 4; ++q) {
      __m128i whole[kPairs];
      for (int i = 0; i < kPairs; ++i) {
        __m128d r = _mm_add_pd(s[i], fr[i]);
        whole[i] = _mm_cvttpd_epi32(r);  // two lanes in the low half
        fr[i] = _mm_sub_pd(r, _mm_cvtepi32_pd(whole[i]));
      }
      for (int i = 0; i < kQuads; ++i) {
        rows[i][q] = _mm_castsi128_ps(moved[i]);
        moved[i] = _mm_add_epi32(moved[i], _mm_unpacklo_epi64(whole[2 * i], whole[2 * i + 1]));
      }
    }
    for (int h = 0; h < kQuads; ++h) {
      _MM_TRANSPOSE4_PS(rows[h][0], rows[h][1], rows[h][2], rows[h][3]);
      for (int i = 0; i < 4; ++i) _mm_storeu_ps(reinterpret_cast<float*>(plan + (4 * h + i) * row + f), rows[h][i]);
    }
  }
  for (int i = 0; i < kPairs; ++i) _mm_storeu_pd(fraction + 2 * i, fr[i]);
  uint32_t lanes[kLanes16];
  for (int i = 0; i < kQuads; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * i), moved[i]);
#else
  uint32_t lanes[kLanes16] = {};
#endif
  finish_plan(step, fraction, lanes, kLanes16, plan, row, f, frames);
}

#if defined(__x86_64__)
// plan_moves16 for all kPlanLanes lanes with four lanes to a register. The
// fraction's chain truncates r with the rounding instruction, which gives the
// same double as the conversion there and back (r is below 2^31) in fewer
// cycles; the whole steps for the moves are converted off the chain. Every
// lane is the same sequence of IEEE operations as take_step's.
VEXLON_AVX2 void plan_moves_avx2(const double* step, double* fraction, uint32_t* plan,
                                                     std::size_t row, std::size_t frames) {
  constexpr int kQuads = kPlanLanes / 4;
  __m256d s[kQuads], fr[kQuads];
  __m128i moved[kQuads];  // lanes 4i to 4i + 3
  for (int i = 0; i < kQuads; ++i) {
    s[i] = _mm256_loadu_pd(step + 4 * i);
    fr[i] = _mm256_loadu_pd(fraction + 4 * i);
    moved[i] = _mm_setzero_si128();
  }
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    __m128 rows[kQuads][4];
    for (int q = 0; q < 4; ++q) {
      for (int i = 0; i < kQuads; ++i) {
        __m256d r = _mm256_add_pd(s[i], fr[i]);
        fr[i] = _mm256_sub_pd(r, _mm256_round_pd(r, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        rows[i][q] = _mm_castsi128_ps(moved[i]);
        moved[i] = _mm_add_epi32(moved[i], _mm256_cvttpd_epi32(r));
      }
    }
    for (int h = 0; h < kQuads; ++h) {
      _MM_TRANSPOSE4_PS(rows[h][0], rows[h][1], rows[h][2], rows[h][3]);
      for (int i = 0; i < 4; ++i) _mm_storeu_ps(reinterpret_cast<float*>(plan + (4 * h + i) * row + f), rows[h][i]);
    }
  }
  uint32_t lanes[kPlanLanes];
  for (int i = 0; i < kQuads; ++i) {
    _mm256_storeu_pd(fraction + 4 * i, fr[i]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4 * i), moved[i]);
  }
  finish_plan(step, fraction, lanes, kPlanLanes, plan, row, f, frames);
}

#endif

// The moves of all kPlanLanes lanes (see plan_moves16).
void plan_moves(const double* step, double* fraction, uint32_t* plan, std::size_t row, std::size_t frames) {
  static_assert(kPlanLanes % kLanes16 == 0);
#if defined(__x86_64__)
  if (kHasAvx2) return plan_moves_avx2(step, fraction, plan, row, frames);
#endif
  for (std::size_t j = 0; j < kPlanLanes; j += kLanes16)
    plan_moves16(step + j, fraction + j, plan + j * row, row, frames);
}

// Mixes a batch of voices, in order, over `frames` frames; `plan` has room
// for the moves of every lane over a block (see Plan).
void mix_voice_batch(const VoiceCursor* group, std::size_t count, uint32_t* plan, std::size_t frames) {
  // The lanes of voices on whole steps (and unused lanes) plan a step of 0.
  double step[kPlanLanes] = {}, fraction[kPlanLanes] = {};
  bool resampling = false;
  for (std::size_t j = 0; j < count; ++j)
    if (!group[j].whole_step) {
      step[j] = group[j].step;
      fraction[j] = group[j].v->fraction;
      resampling = true;
    }
  const std::size_t row = frames + 1;
  if (resampling) plan_moves(step, fraction, plan, row, frames);
  for (std::size_t j = 0; j < count; ++j) {
    const VoiceCursor& c = group[j];
    if (c.whole_step) {
      mix_voice_runs(c, static_cast<uint32_t>(c.step), frames);
      continue;
    }
    const double start_fraction = c.v->fraction;
    std::optional<std::size_t> taken = mix_planned_voice(c, Plan{plan + j * row}, frames);
    if (!taken) continue;  // stopped and rewound: the fraction is 0
    if (*taken == frames) {
      c.v->fraction = fraction[j];
    } else {
      // The voice ended inside the block: its fraction is the one after the
      // steps it took.
      c.v->fraction = start_fraction;
      for (std::size_t k = 0; k < *taken; ++k) take_step(c);
    }
  }
}

}  // namespace

void Mixer::mix_voices(std::size_t frames) {
  // Each accumulator cell must receive its voices in index order, so voices
  // are mixed one after the other, each over the whole block. A resampling
  // voice's whole steps depend only on its rate and its fraction, never on
  // loops or fades, so they are planned first for several voices at once
  // (independent chains the processor overlaps), then each voice is mixed
  // from its plan.
  VoiceCursor batch[kPlanLanes];
  std::size_t count = 0;
  for (VoiceSlot& slot : m_voices) {
    MixerVoice& v = slot.voice;
    if (!slot.in_use || !v.playing || v.paused) continue;
    const SoundData& d = *v.data;
    uint32_t F = d.frames();
    batch[count++] = {&v,
                      d.float_data(),
                      d.pcm16_data(),
                      v.group < m_groups.size() ? group_acc(v.group) : nullptr,
                      static_cast<double>(d.sample_rate()) / static_cast<double>(m_output_rate),
                      F,
                      (v.loop_end != 0 && v.loop_end <= F) ? v.loop_end : F,
                      d.channels() == 2,
                      d.sample_rate() % m_output_rate == 0 && v.fraction == 0.0};
    if (count == kPlanLanes) {
      mix_voice_batch(batch, count, m_plan.data(), frames);
      count = 0;
    }
  }
  if (count > 0) mix_voice_batch(batch, count, m_plan.data(), frames);
}

void Mixer::mix_stream(StreamSlot& s, std::size_t frames) {
  float* acc = group_acc(m_master);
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
    // A stream's samples come straight from its decoder: a NaN or an infinity
    // among them is silence, as in a decoded sound.
    float* cell = acc + 2 * f;
    cell[0] += clamp_sample(s.volume * s.buffer[2 * i]);
    cell[1] += clamp_sample(s.volume * s.buffer[2 * i + 1]);
    double rate = std::max<uint32_t>(s.stream->sample_rate(), 1);
    s.read_position += rate / static_cast<double>(m_output_rate);
  }
}

void Mixer::mix_block(float* out, std::size_t frames) {
  for (uint32_t g = 0; g < m_groups.size(); ++g) std::fill_n(group_acc(g), 2 * frames, 0.0f);
  mix_voices(frames);
  for (StreamSlot& s : m_streams)
    if (s.in_use) mix_stream(s, frames);
  if (!out) return;
  // Children before parents, each group's output replaces its accumulator:
  // the accumulated frame first, then each child's clamped output in order,
  // scaled and clamped. Volumes and mute flags change only between pulls, so
  // each group's factor is formed once per block.
  const std::size_t n = 2 * frames;
  for (const EvalStep& step : m_steps) {
    const MixerGroup& group = m_groups[step.group];
    float* a = group_acc(step.group);
    if (group.muted) {
      std::fill_n(a, n, 0.0f);
      continue;
    }
    for (uint32_t i = step.child_begin; i < step.child_end; ++i) add_clamped(a, group_acc(m_child_list[i]), n);
    // Volumes come from whole percents and internal volumes from a
    // configuration that refuses what is not finite; a factor that is not a
    // number all the same silences the group rather than handing the host NaN.
    const float factor = group.volume * group.internal_volume;
    scale_clamped(a, std::isfinite(factor) ? factor : 0.0f, n);
  }
  std::copy_n(group_acc(m_master), n, out);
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
