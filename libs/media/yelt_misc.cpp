// YeltMisc: music and sound functions over the numbered channels, and the
// struct files of one game family.
#include "audio/channel_ops.h"
#include "core/log.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"

namespace libs::media_lib {

namespace {

using Ints = std::array<int32_t, 5>;

// A sound function of `n` int arguments; `op` answers what the call returns.
template <typename Op>
void add_ints(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, std::size_t n, Op op) {
  lib.add(name, vm::make_hll_function([state, n, op](HllContext&, Args args) -> VmResult<HllRet> {
            if (n == 1 || n == 2 || n == 4) TRY(need_args(args, n));
            Ints v{};
            for (std::size_t i = 0; i < n; ++i) v[i] = TRY(hll_arg::int_at(args, i));
            return op(audio_of(state), v);
          }));
}

}  // namespace

vm::HllLibrary register_yelt_misc(const hll::StateHandle& state) {
  namespace a = audio;
  using A = const a::AudioSystem&;
  auto lib = vm::HllLibrary::create("YeltMisc");
  lib.add_unimplemented("SaveStruct");
  lib.add_unimplemented("LoadStruct");
  hll::registry::add_warn_noop(lib, "Init");
  // The functions a game declares as void still answer the audio call's result
  // (1 or 0), which a void declaration discards. FadePlay's last three
  // arguments are read but unused: the music starts at once.
  add_ints(lib, "FadePlay", state, 5, [](A s, const Ints& v) -> HllRet {
    a::music_prepare(s, v[0], v[1]);
    return vm::ret::Int{a::music_play(s, v[0]) ? 1 : 0};
  });
  add_ints(lib, "IsPlay", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::music_is_playing(s, v[0]) ? 1 : 0}; });
  add_ints(lib, "Stop", state, 1, [](A s, const Ints& v) -> HllRet {
    return vm::ret::Int{a::music_stop(s, v[0]) ? 1 : 0};
  });
  add_ints(lib, "Fade", state, 4, [](A s, const Ints& v) -> HllRet {
    return vm::ret::Int{a::music_fade(s, v[0], v[1], v[2], v[3] != 0) ? 1 : 0};
  });
  hll::registry::add_warn_const_int(lib, "IsFade", 0);
  add_ints(lib, "SoundLoad", state, 2,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_prepare(s, v[0], v[1]) ? 1 : 0}; });
  add_ints(lib, "SoundPlay", state, 2, [](A s, const Ints& v) -> HllRet {
    if (v[1] != 1) core::logging::warn("[HLL:YeltMisc] WARNING: sound loop is not supported");
    return vm::ret::Int{a::sound_play(s, v[0]) ? 1 : 0};
  });
  add_ints(lib, "SoundStop", state, 1, [](A s, const Ints& v) -> HllRet {
    return vm::ret::Int{a::sound_stop(s, v[0]) ? 1 : 0};
  });
  add_ints(lib, "SoundFade", state, 4, [](A s, const Ints& v) -> HllRet {
    return vm::ret::Int{a::sound_fade(s, v[0], v[1], v[2], v[3] != 0) ? 1 : 0};
  });
  add_ints(lib, "SoundReverseLR", state, 1, [](A s, const Ints& v) -> HllRet {
    return vm::ret::Int{a::sound_set_reverse_lr(s, v[0]) ? 1 : 0};
  });
  add_ints(lib, "SoundIsPlay", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_is_playing(s, v[0]) ? 1 : 0}; });
  add_ints(lib, "SoundRelease", state, 1,
           [](A s, const Ints& v) -> HllRet { return vm::ret::Int{a::sound_unprepare(s, v[0]) ? 1 : 0}; });
  lib.add("IsMute", vm::make_hll_function([](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(hll_arg::int_at(args, 0));
            return vm::ret::Int{0};
          }));
  return lib;
}

}  // namespace libs::media_lib
