// The music and sound functions of the QLIM libraries: thin adapters that read
// integer arguments, copy the audio system's handle out of the library state
// and call one channel operation on it, outside the library state's lock.
#include "audio/channel_ops.h"
#include "hll/args.h"
#include "libs/sprite/bodies.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace {

using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
using A = const audio::AudioSystem&;
using Op1 = int32_t (*)(A, int32_t);
using Op2 = int32_t (*)(A, int32_t, int32_t);

// One-argument operations by name.
struct Unary {
  // Key under which add_sound_bodies stores the finished body; scripts' function names are matched
  // through it.
  const char* name;
  // A plain function pointer, which the rows can supply because their lambdas capture nothing;
  // that also lets the table be constexpr.
  Op1 op;
};
// The argument is a channel in the rows that call it `c` and a data number in those that call it
// `n`. So Sound_GetGroupNum asks about a channel, while Sound_GetGroupNumFromDataNum asks about a
// sound's number. Sound_GetLength and Sound_GetTimeLength give the same millisecond length under
// two names.
constexpr Unary kUnary[] = {
    {"Music_IsExist", [](A a, int32_t n) -> int32_t { return audio::music_data_exists(a, n); }},
    {"Music_Unprepare", [](A a, int32_t c) -> int32_t { return audio::music_unprepare(a, c); }},
    {"Music_Play", [](A a, int32_t c) -> int32_t { return audio::music_play(a, c); }},
    {"Music_Stop", [](A a, int32_t c) -> int32_t { return audio::music_stop(a, c); }},
    {"Music_IsPlay", [](A a, int32_t c) -> int32_t { return audio::music_is_playing(a, c); }},
    {"Music_GetLoopCount", [](A a, int32_t c) { return static_cast<int32_t>(audio::music_loop_count(a, c)); }},
    {"Music_StopFade", [](A a, int32_t c) -> int32_t { return audio::music_stop_fade(a, c); }},
    {"Music_IsFade", [](A a, int32_t c) -> int32_t { return audio::music_is_fading(a, c); }},
    {"Music_Pause", [](A a, int32_t c) -> int32_t { return audio::music_pause(a, c); }},
    {"Music_Restart", [](A a, int32_t c) -> int32_t { return audio::music_restart(a, c); }},
    {"Music_IsPause", [](A a, int32_t c) -> int32_t { return audio::music_is_paused(a, c); }},
    {"Music_GetPos", [](A a, int32_t c) { return audio::music_position_ms(a, c); }},
    {"Music_GetLength", [](A a, int32_t c) { return audio::music_length_ms(a, c); }},
    {"Music_GetSamplePos", [](A a, int32_t c) { return static_cast<int32_t>(audio::music_sample_position(a, c)); }},
    {"Music_GetSampleLength", [](A a, int32_t c) { return static_cast<int32_t>(audio::music_sample_length(a, c)); }},
    {"Sound_IsExist", [](A a, int32_t n) -> int32_t { return audio::sound_data_exists(a, n); }},
    {"Sound_Unprepare", [](A a, int32_t c) -> int32_t { return audio::sound_unprepare(a, c); }},
    {"Sound_Play", [](A a, int32_t c) -> int32_t { return audio::sound_play(a, c); }},
    {"Sound_Stop", [](A a, int32_t c) -> int32_t { return audio::sound_stop(a, c); }},
    {"Sound_IsPlay", [](A a, int32_t c) -> int32_t { return audio::sound_is_playing(a, c); }},
    {"Sound_GetLoopCount", [](A a, int32_t c) { return static_cast<int32_t>(audio::sound_loop_count(a, c)); }},
    {"Sound_StopFade", [](A a, int32_t c) -> int32_t { return audio::sound_stop_fade(a, c); }},
    {"Sound_IsFade", [](A a, int32_t c) -> int32_t { return audio::sound_is_fading(a, c); }},
    {"Sound_GetPos", [](A a, int32_t c) { return audio::sound_position_ms(a, c); }},
    {"Sound_GetLength", [](A a, int32_t c) { return audio::sound_length_ms(a, c); }},
    {"Sound_GetTimeLength", [](A a, int32_t c) { return audio::sound_length_ms(a, c); }},
    {"Sound_ReverseLR", [](A a, int32_t c) -> int32_t { return audio::sound_set_reverse_lr(a, c); }},
    {"Sound_GetVolume", [](A a, int32_t c) { return audio::sound_volume(a, c); }},
    {"Sound_GetGroupNum", [](A a, int32_t c) { return audio::sound_group_number(a, c); }},
    {"Sound_GetGroupNumFromDataNum", [](A a, int32_t n) { return audio::group_of_sound_number(a, n); }},
};

// Two-argument operations by name; in each row the first argument is the channel.
struct Binary {
  const char* name;
  Op2 op;
};
// The two Prepare rows test the channel before the audio call, and && stops there: Music_Prepare
// with channel -1 and number 5 answers 0 and nothing is loaded. The other rows pass the channel on
// as it came.
constexpr Binary kBinary[] = {
    {"Music_Prepare", [](A a, int32_t c, int32_t n) -> int32_t { return c >= 0 && audio::music_prepare(a, c, n); }},
    {"Music_SetLoopCount", [](A a, int32_t c, int32_t n) -> int32_t { return audio::music_set_loop_count(a, c, n); }},
    {"Music_SetLoopStartPos",
     [](A a, int32_t c, int32_t f) -> int32_t { return audio::music_set_loop_start(a, c, f); }},
    {"Music_SetLoopEndPos", [](A a, int32_t c, int32_t f) -> int32_t { return audio::music_set_loop_end(a, c, f); }},
    {"Music_Seek", [](A a, int32_t c, int32_t ms) -> int32_t { return audio::music_seek(a, c, ms); }},
    {"Sound_Prepare", [](A a, int32_t c, int32_t n) -> int32_t { return c >= 0 && audio::sound_prepare(a, c, n); }},
    {"Sound_SetLoopCount", [](A a, int32_t c, int32_t n) -> int32_t { return audio::sound_set_loop_count(a, c, n); }},
};

// The audio handle, copied so that the channel operation runs without the library lock.
audio::AudioSystem audio_of(const Handles& h) {
  // The lambda returns by value, so what leaves the locked section is a copy of the handle and not
  // a reference into the library state.
  return h.hll->with([](hll::HllState& hs) { return hs.audio; });
}

// Builds the body for an operation of N integers: it checks the count, converts the arguments,
// fetches the handle and passes both to `call`. N also fixes the array size, so the callers' v[0]
// to v[N-1] are in range.
template <std::size_t N, typename Call>
vm::HllFunction adapter(const Handles& h, Call call) {
  // The handles and the call are captured by value, since the body is stored in the map and runs
  // long after registration.
  return fn([h, call](vm::HllContext&, Args args) -> VmResult<vm::HllRet> {
    TRY(need_args(args, N));
    std::array<int32_t, N> v{};
    // Arguments are converted in order, and the first one that fails ends the call with its error
    // before the audio system is reached.
    for (std::size_t i = 0; i < N; ++i) v[i] = TRY(arg::int_at(args, i));
    // Fetched on each call and not at registration, so the body works on the handle the state
    // holds at that moment.
    const audio::AudioSystem a = audio_of(h);
    return int_ret(call(a, v));
  });
}

}  // namespace

void add_sound_bodies(Bodies& b, const Handles& h) {
  // Each body captures only the operation's pointer from the row. Assignment through b[...] means
  // a name already in the map gets this body instead.
  for (const Unary& u : kUnary)
    b[u.name] = adapter<1>(h, [op = u.op](A a, const std::array<int32_t, 1>& v) { return op(a, v[0]); });
  for (const Binary& u : kBinary)
    b[u.name] = adapter<2>(h, [op = u.op](A a, const std::array<int32_t, 2>& v) { return op(a, v[0], v[1]); });
  // One builder serves both fades. The first three integers pass through unchanged and the fourth
  // becomes a flag: 2, 1000, 50, 7 calls the fade with 2, 1000, 50, true.
  const auto fade = [h](bool music) {
    return adapter<4>(h, [music](A a, const std::array<int32_t, 4>& v) -> int32_t {
      return music ? audio::music_fade(a, v[0], v[1], v[2], v[3] != 0)
                   : audio::sound_fade(a, v[0], v[1], v[2], v[3] != 0);
    });
  };
  b["Music_Fade"] = fade(true);
  b["Sound_Fade"] = fade(false);
  // Takes no input, so the arguments are neither counted nor read.
  b["Sound_GetUnuseChannel"] = fn(
      [h](vm::HllContext&, Args) -> VmResult<vm::HllRet> { return int_ret(audio::free_sound_channel(audio_of(h))); });
}

}  // namespace libs::sprite
