// SoundFilePlayer: one sound file named by the script, decoded whole into a
// free music channel that the library keeps as its current channel.

#include "audio/channel_ops.h"
#include "audio/decoder.h"
#include "core/file.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace {

using Slot = std::shared_ptr<std::atomic<int32_t>>;

// A sound file is read and decoded whole. Its size is held to what the
// decoders take of 16-bit stereo (kMaxDecodedSamples, some 46 minutes at
// 48 kHz in 512 MiB), well above what games ship: the longest tracks run ten
// minutes or so, 110 MiB as uncompressed 48 kHz WAV. Anything larger, a
// folder or a named pipe counts as a missing file. A 16-bit WAV file's bytes
// become its sound where they lie, so even a file near the limit is held
// once.
constexpr uint64_t kMaxSoundFileBytes = uint64_t{512} << 20;

std::optional<std::vector<uint8_t>> read_whole(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = core::file::read_all(path, kMaxSoundFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool starts_with(std::span<const uint8_t> b, std::size_t at, std::string_view text) {
  return b.size() >= at + text.size() && std::equal(text.begin(), text.end(), b.begin() + at,
                                                    [](char c, uint8_t u) { return static_cast<uint8_t>(c) == u; });
}

// The decoders in the player's order: WAV by signature, Ogg by signature
// (Opus, then the general decoder, then Vorbis), else by the name's extension.
// The WAV decoder takes the file's bytes over when it converts them in place;
// when it fails they are left for the others.
audio::SoundRef decode_file(std::vector<uint8_t>& file, const std::string& path) {
  namespace d = audio::decoder;
  auto usable = [](audio::AudioResult<audio::SoundRef> r) -> audio::SoundRef {
    return r && *r && (*r)->frames() > 0 ? *r : nullptr;
  };
  const std::span<const uint8_t> bytes = file;
  if (bytes.size() >= 12 && starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WAVE")) {
    if (auto s = usable(d::decode_wav_file(file))) return s;
  } else if (starts_with(bytes, 0, "OggS")) {
    if (d::is_ogg_opus(bytes)) return usable(d::decode_ogg_opus(bytes));
    if (auto s = usable(d::decode_probed(bytes, "ogg"))) return s;
    return usable(d::decode_ogg_vorbis(bytes));
  }
  std::string hint;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) hint = path.substr(dot + 1);
  return usable(d::decode_probed(bytes, hint));
}

// Puts a new voice of `data` into music channel `channel`, freeing the old one.
bool install(const audio::AudioSystem& audio, int32_t channel, audio::SoundRef data) {
  auto channels = audio.channels->lock();
  auto mixer = audio.mixer->lock();
  audio::ChannelTable& table = channels->music;
  std::optional<audio::VoiceHandle>* entry = table.entry(channel);
  if (!entry) {
    const int64_t index = int64_t{channel} - table.base;
    if (index < 0) return false;
    table.entries.resize(static_cast<std::size_t>(index) + 256);
    entry = table.entry(channel);
    if (!entry) return false;
  }
  if (*entry) mixer->free_voice(**entry);
  *entry = mixer->create_voice(std::move(data), std::nullopt);
  return true;
}

VmResult<HllRet> load(const hll::StateHandle& state, const Slot& slot, HllContext& ctx, Args args) {
  const core::VexlonString name = TRY(hll_arg::string_at(args, 0));
  const audio::AudioSystem audio = audio_of(state);
  if (const int32_t old = slot->exchange(-1); old >= 0) audio::music_unprepare(audio, old);
  const int32_t channel = audio::free_music_channel(audio);
  const std::string path = host_path_of(ctx, name);
  audio::SoundRef data;
  // The decoded sound counts in the run's budget while the channel holds it.
  if (channel >= 0)
    if (auto bytes = read_whole(path)) data = audio::count_sound(audio, decode_file(*bytes, path), path);
  if (!data || !install(audio, channel, std::move(data))) {
    core::logging::warn("[HLL:SoundFilePlayer] WARNING: Cannot load {}",
                        core::short_quote(path, core::kQuotedPathBytes));
    slot->exchange(-1);
    return vm::ret::Bool{false};
  }
  slot->exchange(channel);
  return vm::ret::Bool{true};
}

// A function of the current channel: `op(audio, channel, args)`; `empty` when none.
template <typename Op>
void add_current(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, const Slot& slot,
                 bool hold_state, HllRet empty, Op op) {
  lib.add(name, vm::make_hll_function([=](HllContext&, Args args) -> VmResult<HllRet> {
            const int32_t channel = slot->load();
            if (channel < 0) return empty;
            if (hold_state) {
              std::lock_guard lock(state->mutex());
              return op(state->unlocked().audio, channel, args);
            }
            return op(audio_of(state), channel, args);
          }));
}

}  // namespace

vm::HllLibrary register_sound_file_player(const hll::StateHandle& state, Slot slot) {
  namespace a = audio;
  using A = const a::AudioSystem&;
  auto lib = vm::HllLibrary::create("SoundFilePlayer");
  lib.add("Load", vm::make_hll_function(
                      [state, slot](HllContext& ctx, Args args) { return load(state, slot, ctx, args); }));
  lib.add("Release", vm::make_hll_function([state, slot](HllContext&, Args) -> VmResult<HllRet> {
            if (const int32_t c = slot->exchange(-1); c >= 0) a::music_unprepare(audio_of(state), c);
            return vm::ret::Void{};
          }));
  // Play checks its argument before it looks at the channel.
  lib.add("Play", vm::make_hll_function([state, slot](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            const int32_t loops = TRY(hll_arg::to_int(args[0]));
            const int32_t c = slot->load();
            if (c < 0) return vm::ret::Bool{false};
            const a::AudioSystem audio = audio_of(state);
            a::music_set_loop_count(audio, c, loops);
            a::music_play(audio, c);
            return vm::ret::Bool{true};
          }));
  add_current(lib, "Stop", state, slot, false, vm::ret::Bool{false}, [](A s, int32_t c, Args) -> VmResult<HllRet> {
    a::music_stop(s, c);
    return vm::ret::Bool{true};
  });
  add_current(lib, "IsPlay", state, slot, true, vm::ret::Bool{false},
              [](A s, int32_t c, Args) -> VmResult<HllRet> { return vm::ret::Bool{a::music_is_playing(s, c)}; });
  add_current(lib, "GetDuration", state, slot, true, vm::ret::Int{0},
              [](A s, int32_t c, Args) -> VmResult<HllRet> { return vm::ret::Int{a::music_length_ms(s, c)}; });
  add_current(lib, "GetPosition", state, slot, true, vm::ret::Int{0},
              [](A s, int32_t c, Args) -> VmResult<HllRet> { return vm::ret::Int{a::music_position_ms(s, c)}; });
  lib.add("BeginFadeVolume", vm::make_hll_function([state, slot](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 2));
            const int32_t volume = TRY(hll_arg::to_int(args[0]));
            const int32_t ms = TRY(hll_arg::to_int(args[1]));
            const int32_t c = slot->load();
            if (c < 0) return vm::ret::Bool{false};
            a::music_fade(audio_of(state), c, ms, volume, false);
            return vm::ret::Bool{true};
          }));
  add_current(lib, "StopFadeVolume", state, slot, false, vm::ret::Bool{false},
              [](A s, int32_t c, Args) -> VmResult<HllRet> {
                a::music_stop_fade(s, c);
                return vm::ret::Bool{true};
              });
  add_current(lib, "IsFadeVolume", state, slot, true, vm::ret::Bool{false},
              [](A s, int32_t c, Args) -> VmResult<HllRet> { return vm::ret::Bool{a::music_is_fading(s, c)}; });
  hll::registry::add_const_bool(lib, "Update", true);
  return lib;
}

}  // namespace libs::media_lib
