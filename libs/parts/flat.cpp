// FLAT and flash animations in part states: loading them running or stopped,
// their control, rate, labels and CG swaps, and their queries. The loads
// named after a worker thread load at once, and nothing is ever loading.
#include "hll/args.h"
#include "hll/sound_players.h"
#include "libs/parts/component_lib.h"
#include "parts/engine.h"
#include "parts/flat_control.h"
#include "parts/flat_sound.h"

namespace libs::parts_lib {

namespace {

// The sound seam for one call: the engine's sounds, with the archives behind
// them when the game has any.
template <typename Fn>
auto with_sounds(hll::HllState& hs, Fn&& fn) {
  // The player and its adapter are locals of this call, so the pointer given to `fn` is good only
  // until `fn` returns and must not be kept by the engine. The test also guards the dereference of
  // `hs.assets` below. Both branches have to give the same type, because the return type is
  // deduced; callers manage this by taking the common `parts::FlatSoundPlayer*` whichever adapter
  // stands behind it.
  if (hs.assets) {
    hll::ArchiveSoundPlayer player(hs.audio, *hs.assets);
    parts::FlatSoundAdapter<hll::ArchiveSoundPlayer> seam(player);
    return fn(&seam);
  }
  hll::AudioSoundPlayer player(hs.audio);
  parts::FlatSoundAdapter<hll::AudioSoundPlayer> seam(player);
  return fn(&seam);
}

// (part, name, state) loads.
template <typename Load>
BodyMaker loader(Load load) {
  // `load` is captured by value because the maker is stored in the body table and runs long after
  // this function has returned.
  return maker([load](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // Each argument is read before the load starts, so a call with a bad part, name or state
    // leaves through TRY with the part state unchanged.
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{load(hs, n, name, state)};
  });
}

// (part, state) functions answering what `fn` gives.
template <typename Fn>
BodyMaker part_state(Fn fn) {
  // Unlike the loader, this leaves the wrapping of the answer to `fn`: some queries answer Int or
  // Float and others Bool, so each callback names `VmResult<HllRet>` as its return type.
  return maker([fn](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t state = TRY(arg::int_at(a, 1));
    return fn(hs, n, state);
  });
}

// The arguments are not read at all, so a call is answered the same whatever it passes.
BodyMaker answer_false() {
  return maker([](hll::HllState&, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> { return ret::Bool{false}; });
}

}  // namespace

// SetPartsCG must already be in the table when this runs, since one entry below is built from it
// and is left out otherwise. The other entries do not depend on what the table holds.
void add_flat_bodies(BodyTable& t) {
  // Flash.
  t["SetPartsFlash"] = loader([](hll::HllState& hs, int32_t n, const core::VexlonString& name, int32_t state) {
    // The inner lambda captures by reference, which holds because with_sounds runs it before
    // returning, while the loader's local name is still alive.
    return with_sounds(hs, [&](parts::FlatSoundPlayer* s) {
      return parts::set_flash(hs.parts, n, name, state, hs.assets.get(), s);
    });
  });
  t["SetPartsFlashAndStop"] = loader([](hll::HllState& hs, int32_t n, const core::VexlonString& name, int32_t state) {
    return with_sounds(hs, [&](parts::FlatSoundPlayer* s) {
      return parts::set_flash_and_stop(hs.parts, n, name, state, hs.assets.get(), s);
    });
  });
  // Starting and stopping take no sound seam; of the flash controls, only those that move to
  // another frame are given one.
  t["StartPartsFlash"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::start_flash(hs.parts, n, st)};
  });
  t["StopPartsFlash"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::stop_flash(hs.parts, n, st)};
  });
  // Three arguments with the frame in the middle, so the part_state helper, which reads the state
  // from place 1, cannot serve here.
  t["GoFramePartsFlash"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t frame = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{with_sounds(
        hs, [&](parts::FlatSoundPlayer* s) { return parts::go_frame_flash(hs.parts, n, frame, state, s); })};
  });
  t["BackPartsFlashBeginFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{with_sounds(
        hs, [&](parts::FlatSoundPlayer* s) { return parts::back_flash_to_begin_frame(hs.parts, n, st, s); })};
  });
  t["StepPartsFlashFinalFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{with_sounds(
        hs, [&](parts::FlatSoundPlayer* s) { return parts::step_flash_to_final_frame(hs.parts, n, st, s); })};
  });
  t["GetPartsFlashCurrentFrameNumber"] =
      part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
        return ret::Int{parts::get_flash_current_frame(hs.parts, n, st)};
      });
  t["GetPartsFlashEndFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Int{parts::get_flash_end_frame(hs.parts, n, st)};
  });
  t["IsPartsFlashEnd"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::is_flash_end(hs.parts, n, st)};
  });
  // Asks by name alone: no part or state is involved, and no sound seam is built.
  t["ExistsFlashFile"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 0));
    return ret::Bool{parts::exists_flash_file(hs.parts, name, hs.assets.get())};
  });

  // FLAT.
  const auto set_flat = loader([](hll::HllState& hs, int32_t n, const core::VexlonString& name, int32_t state) {
    // The FLAT loads and frame moves get no sound seam, unlike their flash counterparts.
    return parts::set_flat(hs.parts, n, name, state, hs.assets.get());
  });
  // One maker is stored under both names, so a change to `set_flat` reaches the thread-named load
  // as well.
  t["Parts_SetPartsFlat"] = set_flat;
  t["Parts_SetPartsFlatThread"] = set_flat;
  t["Parts_SetPartsFlatAndStop"] =
      loader([](hll::HllState& hs, int32_t n, const core::VexlonString& name, int32_t state) {
        return parts::set_flat_and_stop(hs.parts, n, name, state, hs.assets.get());
      });
  // SetPartsCG with no deform, its arguments checked here in their own places.
  if (auto cg = t.find("SetPartsCG"); cg != t.end()) {
    // The SetPartsCG maker is copied into the closure, so this entry keeps working whatever later
    // happens to the table or to the iterator `cg`.
    t["Parts_SetPartsCGThread"] = [set_cg = cg->second](const Frame& f, const Member& m) {
      // The inner function is built once, for the same frame and member, and then reused by each
      // script call.
      vm::HllFunction fn = set_cg(f, m);
      return vm::make_hll_function([fn](HllContext& ctx, Args a) -> VmResult<HllRet> {
        // The values are thrown away; only the errors matter. The state sits at place 2 here but
        // at place 3 in the list handed on, so without these checks a bad state would be reported
        // for an argument the script never passed.
        TRY(arg::int_at(a, 0));
        TRY(arg::string_at(a, 1));
        TRY(arg::int_at(a, 2));
        // A call (7, name, 2) goes on as (7, name, 0, 2). The list is a local that lives until the
        // inner call has returned.
        std::vector<HllValue> four{a[0], a[1], vm::cell::Int{0}, a[2]};
        return (*fn)(ctx, four);
      });
    };
  }
  // A script that waits for as long as this answers true goes on at its first question.
  t["Parts_IsThreadLoading"] = answer_false();
  t["IsExistWorkerThread"] = answer_false();
  t["Parts_StartPartsFlat"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::start_flat(hs.parts, n, st)};
  });
  t["Parts_StopPartsFlat"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::stop_flat(hs.parts, n, st)};
  });
  t["Parts_GoFramePartsFlat"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t frame = TRY(arg::int_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{parts::go_frame_flat(hs.parts, n, frame, state)};
  });
  t["Parts_BackPartsFlatBeginFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::back_flat_to_begin_frame(hs.parts, n, st)};
  });
  t["Parts_StepPartsFlatFinalFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::step_flat_to_final_frame(hs.parts, n, st)};
  });
  // The script gets no answer from the jump itself; only a bad argument is reported, as an error.
  t["Parts_JumpFlatLabel"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString label = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    parts::jump_flat_label(hs.parts, n, label, state);
    return ret::Void{};
  });
  t["Parts_GetFlatFrame"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString label = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Int{parts::get_flat_frame(hs.parts, n, label, state)};
  });
  // Item and CG name have the same type, so swapping them would still compile; the script's order
  // is part, item, CG, state.
  t["Parts_ChangeFlatCG"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString item = TRY(arg::string_at(a, 1));
    const core::VexlonString cg = TRY(arg::string_at(a, 2));
    const int32_t state = TRY(arg::int_at(a, 3));
    parts::change_flat_cg(hs.parts, n, item, cg, state, hs.assets.get());
    return ret::Void{};
  });
  t["SetFlatFPSRate"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const float rate = TRY(arg::float_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    // The engine takes state before rate, the reverse of the script's order: (5, 0.5, 1) becomes
    // part 5, state 1, rate 0.5. Numbers convert into each other silently, so a swap here could go
    // unnoticed.
    parts::set_flat_fps_rate(hs.parts, n, state, rate);
    return ret::Void{};
  });
  t["GetFlatFPSRate"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Float{parts::get_flat_fps_rate(hs.parts, n, st)};
  });
  t["GetFlatFPS"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Int{parts::get_flat_fps(hs.parts, n, st)};
  });
  t["Parts_GetPartsFlatCurrentFrameNumber"] =
      part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
        return ret::Int{parts::get_flat_current_frame(hs.parts, n, st)};
      });
  // -1 where no FLAT is loaded, but 0 for a state number outside 1..3.
  t["Parts_GetPartsFlatEndFrame"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    // The range is tested before the engine is asked: states 0 and 4 answer 0 at once, while 1 to
    // 3 go on to the lookup. The other bodies here pass the state on as it came.
    if (st < 1 || st > 3) return ret::Int{0};
    return ret::Int{parts::get_flat_end_frame(hs.parts, n, st)};
  });
  t["Parts_IsPartsFlatEnd"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::is_flat_end(hs.parts, n, st)};
  });
  t["Parts_IsPartsFlatStop"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Bool{parts::is_flat_stop(hs.parts, n, st)};
  });
  // The engine gives both sides as one pair, and the width and height queries each ask for it
  // anew, taking `first` and `second`.
  t["GetFlatGameViewWidth"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Int{parts::get_flat_game_view_size(hs.parts, n, st).first};
  });
  t["GetFlatGameViewHeight"] = part_state([](hll::HllState& hs, int32_t n, int32_t st) -> VmResult<HllRet> {
    return ret::Int{parts::get_flat_game_view_size(hs.parts, n, st).second};
  });
  t["Parts_ExistsFlatFile"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 0));
    return ret::Bool{parts::exists_flat_file(hs.parts, name, hs.assets.get())};
  });
}

}  // namespace libs::parts_lib
