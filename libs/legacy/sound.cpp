// vmSound: sound effects on the sound system's sound channels, numbered as
// the channels are; a play always starts from the beginning. RingPlay spreads
// repeated effects over a ring of channels with one rotating counter, kept
// behind a lock of its own; LoadMemory plays a sound a character file embeds.
#include <algorithm>
#include <memory>
#include <mutex>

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

// The sound number of a sound that no archive numbers.
constexpr int32_t kNoNumber = -1;

struct VmSoundRingCounter {
  std::mutex mutex;
  int32_t next = 0;
};

// The channels channel ... channel + count - 1 that can hold a sound: none is
// negative or past the sound system's last channel number, so a huge count
// walks only those.
int64_t first_channel(int32_t channel) { return std::max<int64_t>(channel, 0); }
int64_t end_channel(int32_t channel, int32_t count) {
  return std::min<int64_t>(int64_t{channel} + count, int64_t{audio::kMaxChannelNumber} + 1);
}

bool restart(const audio::AudioSystem& au, int32_t channel) {
  audio::sound_stop(au, channel);
  return audio::sound_play(au, channel);
}

}  // namespace

void add_sound_bodies(Bodies& b, const hll::StateHandle& state) {
  auto ring = std::make_shared<VmSoundRingCounter>();
  b["Load"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t number = TRY(arg::int_at(a, 1));
    return ret::Int{state->with([&](hll::HllState& hs) { return audio::sound_prepare(hs.audio, channel, number); })};
  });
  b["LoadMemory"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t memory = TRY(arg::int_at(a, 1));
    if (memory <= 0) return ret::Int{0};
    return ret::Int{state->with([&](hll::HllState& hs) {
      const auto bytes = hs.chr_cache.entry_data(memory);
      // No asset number: the voice takes no table parameters of a numbered sound.
      return bytes && audio::sound_prepare_bytes(hs.audio, channel, kNoNumber, *bytes, std::nullopt);
    })};
  });
  b["Unload"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t count = TRY(arg::int_at(a, 1));
    state->with([&](hll::HllState& hs) {
      for (int64_t c = first_channel(channel), end = end_channel(channel, count); c < end; ++c)
        audio::sound_unprepare(hs.audio, static_cast<int32_t>(c));
    });
    return ret::Void{};
  });
  b["Play"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    TRY(arg::int_at(a, 1));  // read for its kind only
    return ret::Int{state->with([&](hll::HllState& hs) { return restart(hs.audio, channel); })};
  });
  b["RingPlay"] = vm::make_hll_function([state, ring](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t size = TRY(arg::int_at(a, 1));
    if (size > 0) {
      int32_t k;
      {
        std::lock_guard lock(ring->mutex);
        k = ring->next;
        ring->next = static_cast<int32_t>(static_cast<uint32_t>(k) + 1);
      }
      int32_t offset = k % size;
      if (offset < 0) offset += size;
      channel = static_cast<int32_t>(static_cast<uint32_t>(channel) + static_cast<uint32_t>(offset));
    }
    return ret::Int{state->with([&](hll::HllState& hs) { return restart(hs.audio, channel); })};
  });
  b["IsPlay"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t channel = TRY(arg::int_at(a, 0));
    const int32_t count = TRY(arg::int_at(a, 1));
    return ret::Int{state->with([&](hll::HllState& hs) {
      for (int64_t c = first_channel(channel), end = end_channel(channel, count); c < end; ++c)
        if (audio::sound_is_playing(hs.audio, static_cast<int32_t>(c))) return true;
      return false;
    })};
  });
}

}  // namespace libs::legacy
