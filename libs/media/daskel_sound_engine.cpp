// DaskelSoundEngine: music and sound channels, sound-engine ids, sound-effect
// ids and file queries, each a thin adapter over one audio operation.
#include <atomic>
#include <memory>

#include "audio/channel_ops.h"
#include "formats/data/ex.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/mixer_functions.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace {

using vm::HllValue;
using LookupFlag = std::shared_ptr<std::atomic<bool>>;

// How a result reaches the script. Bool and Int01 both serve ops that return bool: Bool hands back
// a script bool, Int01 an int that is 1 or 0. Int is for ops that already return a number. The
// choice sets the type of the returned value, so it has to suit what the script expects from that
// function.
enum class Wrap { Bool, Int01, Int };

// The op's own return type picks the branch at compile time, and w matters just for bool. A true
// result gives Bool{true} under Wrap::Bool and Int{1} under the other two.
template <typename T>
HllRet wrap(Wrap w, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (w == Wrap::Bool) return vm::ret::Bool{value};
    return vm::ret::Int{value ? 1 : 0};
  } else {
    // Numbers ignore w and are narrowed to 32 bits, so a fractional result would lose its fraction
    // here.
    return vm::ret::Int{static_cast<int32_t>(value)};
  }
}

// One int argument: `op(audio, a)`.
template <typename Op>
void add1(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Wrap w, Op op) {
  // The closure holds its own copy of the state handle and of op, since it runs long after this
  // registration call has returned.
  lib.add(name, vm::make_hll_function([state, w, op](HllContext&, Args args) -> VmResult<HllRet> {
            // The count is checked before args[0] is touched, because indexing a span past its end
            // is undefined. A failed check or conversion returns its error before the audio is
            // reached.
            TRY(need_args(args, 1));
            const int32_t a = TRY(hll_arg::to_int(args[0]));
            return wrap(w, op(audio_of(state), a));
          }));
}

// Two int arguments: `op(audio, a, b)`.
template <typename Op>
void add2(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Wrap w, Op op) {
  lib.add(name, vm::make_hll_function([state, w, op](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 2));
            const int32_t a = TRY(hll_arg::to_int(args[0]));
            const int32_t b = TRY(hll_arg::to_int(args[1]));
            // Both arguments are converted before audio_of is called, so a bad second argument
            // leaves the audio untouched. The op gets them in script order.
            return wrap(w, op(audio_of(state), a, b));
          }));
}

// One string argument: `op(audio, name)`.
template <typename Op>
void add_s(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Wrap w, Op op) {
  lib.add(name, vm::make_hll_function([state, w, op](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            const core::VexlonString* s = TRY(hll_arg::to_string(args[0]));
            // The op gets a string of its own instead of working through the pointer into the
            // arguments.
            const core::VexlonString text = *s;
            return wrap(w, op(audio_of(state), text));
          }));
}

// Channel fades: int channel, int ms, int volume percent, bool stop.
template <typename Op>
void add_fade(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Op op) {
  // Takes no Wrap: both channel fades report success as int 1 or 0. The volume is passed on as the
  // script's int, unlike engine_fade, which takes a float.
  lib.add(name, vm::make_hll_function([state, op](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 4));
            const int32_t ch = TRY(hll_arg::to_int(args[0]));
            const int32_t ms = TRY(hll_arg::to_int(args[1]));
            const int32_t vol = TRY(hll_arg::to_int(args[2]));
            const bool stop = TRY(hll_arg::to_bool(args[3]));
            return vm::ret::Int{op(audio_of(state), ch, ms, vol, stop) ? 1 : 0};
          }));
}

// Accepts two argument shapes: (id, file, music) and (id, file, text, music). The count alone
// tells them apart, and music_at records where the bool sits, index 2 or 3. Another count is an
// error, not a false result.
VmResult<HllRet> prepare(const hll::StateHandle& state, Args args) {
  std::size_t music_at = 2;
  if (args.size() == 4) {
    const core::VexlonString* third = TRY(hll_arg::to_string(args[2]));
    // The four-argument form goes on just when its extra string is empty. With text in it the call
    // answers false before taking the lock, and neither the id nor the file name is looked at.
    if (!third->is_empty()) return vm::ret::Bool{false};
    music_at = 3;
  } else if (args.size() != 3) {
    return std::unexpected(vm::VmError::message("Invalid DaskelSoundEngine.Prepare overload"));
  }
  // The lock is taken here by hand because the audio is reached through unlocked() below. It is
  // held over the remaining conversions and engine_prepare, and the guard releases it on the early
  // error returns too.
  std::lock_guard lock(state->mutex());
  const int32_t id = TRY(hll_arg::to_int(args[0]));
  const core::VexlonString* file = TRY(hll_arg::to_string(args[1]));
  const bool music = TRY(hll_arg::to_bool(args[music_at]));
  return vm::ret::Bool{audio::engine_prepare(state->unlocked().audio, id, *file, music)};
}

// Script order is id, ms, volume, stop, curve, but audio::engine_fade takes id, ms, stop, curve,
// volume. The reordering matters when editing the call: bool, int and float convert to each other
// silently, so a swap would still compile.
VmResult<HllRet> engine_fade(const hll::StateHandle& state, Args args) {
  const int32_t id = TRY(hll_arg::int_at(args, 0));
  const int32_t ms = TRY(hll_arg::int_at(args, 1));
  const float volume = TRY(hll_arg::float_at(args, 2));
  const bool stop = TRY(hll_arg::bool_at(args, 3));
  const int32_t curve = TRY(hll_arg::int_at(args, 4));
  return vm::ret::Bool{audio::engine_fade(audio_of(state), id, ms, stop, curve, volume)};
}

// Computes a * b / 1000, so it makes no difference which argument is the time and which the rate.
// For 1500 and 44100 the product is 66150000 and the result 66150. Division drops the fraction: 1
// and 44100 give 44, and -1 and 44100 give -44.
VmResult<HllRet> milliseconds_to_samples(Args args) {
  TRY(need_args(args, 2));
  // Widened to 64 bits before multiplying: 60000 times 44100 is 2646000000, already past the int32
  // range, while the product of two 32-bit values fits in int64.
  const int64_t a = TRY(hll_arg::to_int(args[0]));
  const int64_t b = TRY(hll_arg::to_int(args[1]));
  // A quotient wider than 32 bits keeps its low 32 bits, so it wraps and is not clamped.
  return vm::ret::Int{static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a * b / 1000)))};
}

// Gives two results: the name through the reference argument at index 1, and 1 or 0 as the return
// value. The reference is written on a miss as well, so the script's variable ends up empty and
// does not keep its old text.
VmResult<HllRet> sound_file_name(const hll::StateHandle& state, Args args) {
  const int32_t number = TRY(hll_arg::int_at(args, 0));
  std::optional<core::VexlonString> name = audio::sound_file_name(audio_of(state), number);
  const bool found = name.has_value();
  TRY(hll_arg::set_ref_string_at(args, 1, found ? std::move(*name) : core::VexlonString{}));
  return vm::ret::Int{found ? 1 : 0};
}

// Declared names of the library being linked decide the numbered-name mode;
// a declaration naming Prepare also loads the time maps.
VmResult<HllRet> pre_link(const hll::StateHandle& state, const LookupFlag& by_name, const audio::SoundInfoParser& parse,
                          HllContext& ctx) {
  const auto& libs = ctx.vm.image.libraries;
  // Without a valid library index there are no declarations to inspect, so by_name keeps its
  // present value, which is false from registration on, and no time maps are loaded.
  if (ctx.library < 0 || static_cast<std::size_t>(ctx.library) >= libs.size()) return vm::ret::Void{};
  bool seek = false, prepare_declared = false;
  for (const auto& fn : libs[static_cast<std::size_t>(ctx.library)].functions) {
    // A view over the declared name's raw bytes, so the comparisons below are exact and
    // case-sensitive and copy nothing.
    const std::string_view n(reinterpret_cast<const char*>(fn.name.bytes().data()), fn.name.bytes().size());
    seek = seek || n == "Sound_Seek";
    prepare_declared = prepare_declared || n == "Prepare";
  }
  // Stored on each link, also when the answer is false, so linking a library that does not declare
  // Sound_Seek turns the named mode off again.
  by_name->exchange(seek);
  if (prepare_declared) audio::load_time_maps(audio_of(state), parse);
  return vm::ret::Void{};
}

}  // namespace

// Turns the bytes of a data file into sound info rows. It yields nullopt when the file does not
// load, has no SoundInfo table or lacks one of the four columns; a table without usable rows
// yields an empty vector instead.
std::optional<std::vector<audio::meta::SoundInfoRow>> parse_sound_info(std::span<const uint8_t> bytes) {
  auto file = data::ex::load(bytes);
  if (!file) return std::nullopt;
  const data::ex::ExTable* table = nullptr;
  // The assignment inside the condition keeps the search going past a block that has the right
  // name but is not a table: as_table then leaves table null and the next block is tried.
  for (const auto& block : file->blocks)
    if (block.name == core::VexlonString::from_raw("SoundInfo") && (table = block.value.as_table())) break;
  if (!table) return std::nullopt;
  // A column named twice is found by its first place.
  int columns[4] = {-1, -1, -1, -1};
  // The order here fixes the meaning of columns[0] to columns[3] in the row loop below, so both
  // must change together.
  const char* const wanted[4] = {"Name", "Group", "LoopBeginSample", "LoopEndSample"};
  // Columns are matched by name, so the table may order them freely and hold others. With fields
  // Group, Name, Name, columns[0] becomes 1 and columns[1] becomes 0. The index stays below both
  // the field count and the column count, since cell() is called with it later.
  for (std::size_t c = 0; c < table->fields->size() && c < table->columns; ++c)
    for (int k = 0; k < 4; ++k)
      if (columns[k] < 0 && (*table->fields)[c].name == core::VexlonString::from_raw(wanted[k]))
        columns[k] = static_cast<int>(c);
  // One missing column rejects the whole table, which also keeps -1 from reaching cell().
  for (int c : columns)
    if (c < 0) return std::nullopt;
  std::vector<audio::meta::SoundInfoRow> rows;
  for (uint32_t r = 0; r < table->rows; ++r) {
    const auto* name = table->cell(r, columns[0]).as_string();
    const auto* group = table->cell(r, columns[1]).as_int();
    const auto* begin = table->cell(r, columns[2]).as_int();
    const auto* end = table->cell(r, columns[3]).as_int();
    // A row with a cell of another type is left out and the rest are kept, so a row's place in the
    // result can differ from its place in the table.
    if (name && group && begin && end) rows.push_back({*name, *group, *begin, *end});
  }
  return rows;
}

// Builds the whole function table. The closures share two things: the state handle and the by_name
// flag, which _PreLink writes and the four exist and prepare functions for numbered music and
// sound read.
vm::HllLibrary register_daskel_sound_engine(const hll::StateHandle& state, audio::SoundInfoParser parse) {
  namespace a = audio;
  auto lib = vm::HllLibrary::create("DaskelSoundEngine");
  // Held by shared_ptr because each closure copies its captures: they must see the one flag that
  // _PreLink sets, not a copy of its starting value.
  auto by_name = std::make_shared<std::atomic<bool>>(false);
  libs::core_lib::register_mixer_functions(lib, state);

  // The parser is moved into this closure, its sole user, so parse must not be used further down.
  lib.add("_PreLink", vm::make_hll_function([state, by_name, parse = std::move(parse)](
                                                HllContext& ctx, Args) { return pre_link(state, by_name, parse, ctx); }));
  hll::registry::add_noop(lib, "SetGlobalFocus");

  // Music channels.
  add1(lib, "Music_IsExist", state, Wrap::Bool, [by_name](const a::AudioSystem& s, int32_t n) {
    // The flag is read at each call and not at registration, because _PreLink sets it after this
    // table is built.
    return by_name->load() ? a::music_data_exists_named(s, n) : a::music_data_exists(s, n);
  });
  add2(lib, "Music_Prepare", state, Wrap::Int01, [by_name](const a::AudioSystem& s, int32_t ch, int32_t n) {
    return by_name->load() ? a::music_prepare_named(s, ch, n) : a::music_prepare(s, ch, n);
  });
  add1(lib, "Music_Unprepare", state, Wrap::Int01, a::music_unprepare);
  add1(lib, "Music_Play", state, Wrap::Int01, a::music_play);
  add1(lib, "Music_Stop", state, Wrap::Int01, a::music_stop);
  add1(lib, "Music_IsPlay", state, Wrap::Bool, a::music_is_playing);
  add2(lib, "Music_SetLoopCount", state, Wrap::Int01, a::music_set_loop_count);
  add1(lib, "Music_GetLoopCount", state, Wrap::Int, a::music_loop_count);
  add2(lib, "Music_SetLoopStartPos", state, Wrap::Int01, a::music_set_loop_start);
  add2(lib, "Music_SetLoopEndPos", state, Wrap::Int01, a::music_set_loop_end);
  add_fade(lib, "Music_Fade", state, a::music_fade);
  add1(lib, "Music_StopFade", state, Wrap::Int01, a::music_stop_fade);
  add1(lib, "Music_IsFade", state, Wrap::Bool, a::music_is_fading);
  add1(lib, "Music_Pause", state, Wrap::Int01, a::music_pause);
  add1(lib, "Music_Restart", state, Wrap::Int01, a::music_restart);
  add1(lib, "Music_IsPause", state, Wrap::Bool, a::music_is_paused);
  add1(lib, "Music_GetPos", state, Wrap::Int, a::music_position_ms);
  add1(lib, "Music_GetLength", state, Wrap::Int, a::music_length_ms);
  add1(lib, "Music_GetSamplePos", state, Wrap::Int, a::music_sample_position);
  add1(lib, "Music_GetSampleLength", state, Wrap::Int, a::music_sample_length);
  add2(lib, "Music_Seek", state, Wrap::Int01, a::music_seek);

  // Sound channels.
  add1(lib, "Sound_IsExist", state, Wrap::Bool, [by_name](const a::AudioSystem& s, int32_t n) {
    return by_name->load() ? a::sound_data_exists_named(s, n) : a::sound_data_exists(s, n);
  });
  add2(lib, "Sound_Prepare", state, Wrap::Int01, [by_name](const a::AudioSystem& s, int32_t ch, int32_t n) {
    return by_name->load() ? a::sound_prepare_named(s, ch, n) : a::sound_prepare(s, ch, n);
  });
  add1(lib, "Sound_Unprepare", state, Wrap::Int01, a::sound_unprepare);
  add1(lib, "Sound_Play", state, Wrap::Int01, a::sound_play);
  add1(lib, "Sound_Stop", state, Wrap::Int01, a::sound_stop);
  add1(lib, "Sound_IsPlay", state, Wrap::Bool, a::sound_is_playing);
  add_fade(lib, "Sound_Fade", state, a::sound_fade);
  add1(lib, "Sound_StopFade", state, Wrap::Int01, a::sound_stop_fade);
  add1(lib, "Sound_IsFade", state, Wrap::Bool, a::sound_is_fading);
  add1(lib, "Sound_GetTimeLength", state, Wrap::Int, a::sound_length_ms);
  lib.add_unimplemented("Sound_GetGroupNum");
  add1(lib, "Sound_GetGroupNumFromDataNum", state, Wrap::Int, a::group_of_sound_number);
  lib.add_unimplemented("Sound_PrepareFromFile");
  add1(lib, "Sound_GetDataLength", state, Wrap::Int, a::sound_data_length_ms);

  // Group getters: games read 0 from every one of them.
  for (const char* n : {"GetMasterGroup", "GetBGMGroup", "GetSEGroup", "GetVoiceGroup", "GetGimicSEGroup",
                        "GetBackVoiceGroup"})
    hll::registry::add_const_int(lib, n, 0);

  // Sound-effect ids and sound-engine ids.
  lib.add_unimplemented("GetFreeSeID");
  add1(lib, "IsExistSeID", state, Wrap::Bool, a::se_id_exists);
  lib.add("SetSeParam", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 3));
            const int32_t id = TRY(hll_arg::to_int(args[0]));
            const int32_t interval = TRY(hll_arg::to_int(args[1]));
            const bool overlap = TRY(hll_arg::to_bool(args[2]));
            // A negative id is answered with false here and does not reach se_set_params.
            if (id < 0) return vm::ret::Bool{false};
            return vm::ret::Bool{a::se_set_params(audio_of(state), id, interval, overlap)};
          }));
  lib.add("PlaySe", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 2));
            const int32_t id = TRY(hll_arg::to_int(args[0]));
            const core::VexlonString name = *TRY(hll_arg::to_string(args[1]));
            return vm::ret::Bool{a::se_play(audio_of(state), id, name)};
          }));
  add1(lib, "StopSe", state, Wrap::Bool, a::se_stop);
  add1(lib, "IsPlaySe", state, Wrap::Bool, a::se_is_playing);
  lib.add_unimplemented("GetFreeID");
  add1(lib, "IsExistID", state, Wrap::Bool, a::engine_id_exists);
  lib.add("Prepare", vm::make_hll_function([state](HllContext&, Args args) { return prepare(state, args); }));
  // The id functions report success as a script bool, where the Music_ and Sound_ actions above
  // return int 1 or 0.
  add1(lib, "Unprepare", state, Wrap::Bool, a::engine_unprepare);
  add1(lib, "Play", state, Wrap::Bool, a::engine_play);
  add1(lib, "Stop", state, Wrap::Bool, a::engine_stop);
  add1(lib, "IsPlay", state, Wrap::Bool, a::engine_is_playing);
  add2(lib, "SetLoopCount", state, Wrap::Bool, a::engine_set_loop_count);
  add1(lib, "GetLoopCount", state, Wrap::Int, a::engine_loop_count);
  add1(lib, "Pause", state, Wrap::Bool, a::engine_pause);
  add1(lib, "Restart", state, Wrap::Bool, a::engine_restart);
  add1(lib, "IsPause", state, Wrap::Bool, a::engine_is_paused);
  lib.add("Fade", vm::make_hll_function([state](HllContext&, Args args) { return engine_fade(state, args); }));
  add1(lib, "StopFade", state, Wrap::Bool, a::engine_stop_fade);
  add1(lib, "IsFade", state, Wrap::Bool, a::engine_is_fading);
  add2(lib, "Seek", state, Wrap::Bool, a::engine_seek);
  add1(lib, "GetPos", state, Wrap::Int, a::engine_position_ms);
  add1(lib, "GetLength", state, Wrap::Int, a::engine_length_ms);
  add1(lib, "GetGroupNum", state, Wrap::Int, a::engine_group);

  // Files, groups and conversions.
  add_s(lib, "IsExistFile", state, Wrap::Bool, a::sound_file_exists);
  add_s(lib, "GetLengthFromFile", state, Wrap::Int, a::sound_file_length_ms);
  add_s(lib, "GetGroupNumFromFile", state, Wrap::Int, a::sound_file_group);
  lib.add("GetGroupVolume", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            const int32_t group = TRY(hll_arg::to_int(args[0]));
            // Written out instead of using add1, since wrap would cast the volume to an int and
            // turn 0.5 into 0.
            return vm::ret::Float{a::group_volume(audio_of(state), group)};
          }));
  lib.add("MillisecondsToSamples",
          vm::make_hll_function([](HllContext&, Args args) { return milliseconds_to_samples(args); }));
  lib.add("GetSoundFileName",
          vm::make_hll_function([state](HllContext&, Args args) { return sound_file_name(state, args); }));
  return lib;
}

}  // namespace libs::media_lib
