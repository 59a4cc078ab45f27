// vmMusic: music on the sound system's music channels, numbered as the
// channels are. The library remembers which music number each channel was
// last prepared with, behind a lock of its own, so that preparing the same
// music again costs nothing.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "audio/channel_ops.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// The channel count a script set, and the music number each channel was
// last prepared with. Only channels prepared since Init (and not emptied by
// a failed load since) are held: the others record 0, so a count near 2^31
// costs nothing.
struct VmMusicState {
  std::mutex mutex;
  int32_t channels = 0;
  std::unordered_map<int32_t, int32_t> prepared;

  int32_t prepared_number(int32_t channel) const {
    const auto it = prepared.find(channel);
    return it == prepared.end() ? 0 : it->second;
  }
};

template <typename Fn>
vm::HllFunction on_audio(const hll::StateHandle& state, std::size_t args, Fn fn) {
  return vm::make_hll_function([state, args, fn](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    int32_t v[4] = {};
    for (std::size_t i = 0; i < args; ++i) v[i] = TRY(arg::int_at(a, i));
    return ret::Int{state->with([&](hll::HllState& hs) { return fn(hs.audio, v) ? 1 : 0; })};
  });
}

}  // namespace

void add_music_bodies(Bodies& b, const hll::StateHandle& state) {
  auto music = std::make_shared<VmMusicState>();
  b["Init"] = vm::make_hll_function([music](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t count = TRY(arg::int_at(a, 0));
    std::lock_guard lock(music->mutex);
    music->channels = std::max(count, 0);
    music->prepared.clear();
    return ret::Void{};
  });
  b["Prepare"] = vm::make_hll_function([music, state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t number = TRY(arg::int_at(a, 1));
    {
      std::lock_guard lock(music->mutex);
      if (channel < 0 || channel >= music->channels) return ret::Int{0};
      if (music->prepared_number(channel) == number) return ret::Int{1};
    }
    // The library's own lock is never held with the state's.
    const bool ok = state->with([&](hll::HllState& hs) { return audio::music_prepare(hs.audio, channel, number); });
    {
      std::lock_guard lock(music->mutex);
      // A load that fails still ends the channel's music and leaves it
      // empty, so the number it held is forgotten: preparing that music
      // again must load it rather than answer 1 for a silent channel.
      if (!ok)
        music->prepared.erase(channel);
      else if (channel < music->channels)
        music->prepared[channel] = number;
    }
    return ret::Int{ok ? 1 : 0};
  });
  b["Play"] =
      on_audio(state, 1, [](const audio::AudioSystem& au, const int32_t* v) { return audio::music_play(au, v[0]); });
  b["Stop"] =
      on_audio(state, 1, [](const audio::AudioSystem& au, const int32_t* v) { return audio::music_stop(au, v[0]); });
  b["IsPlay"] = on_audio(
      state, 1, [](const audio::AudioSystem& au, const int32_t* v) { return audio::music_is_playing(au, v[0]); });
  b["Fade"] = on_audio(state, 4, [](const audio::AudioSystem& au, const int32_t* v) {
    return audio::music_fade(au, v[0], v[1], v[2], v[3] != 0);
  });
}

}  // namespace libs::legacy
