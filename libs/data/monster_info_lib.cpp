// The MonsterInfo library: Load parses one text entry of the 3-D data archive
// into the library's own table; the queries hand out one field per call, with
// fixed defaults for numbers out of range, and eleven functions give fixed
// answers without looking at the table.
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/hostpath.h"
#include "core/try.h"
#include "formats/archive/aar.h"
#include "formats/archive/archive.h"
#include "formats/data/monster_info.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "vm/vm.h"

namespace libs::data_lib {

using data::monster_info::MonsterMotion;
using data::monster_info::MonsterRecord;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Every function registered here is a closure over one shared MonsterInfoState, so the table lives
// as long as the closures do. Load finds the named entry in the archive, decodes and parses it,
// and puts the result in place of the old table. The getters come from a few factories that take a
// member pointer or a small lambda and add the argument checks, the locking and the range checks
// around it. Before the first successful Load, and again after Release, the table is empty, so
// every monster number is out of range.
constexpr std::string_view kArchivePath = "Data/CrestorData.red";

// The mutex guards records: take it before reading or replacing the vector, and keep it while a
// pointer into a record is in use.
struct MonsterInfoState {
  std::mutex mutex;
  std::vector<MonsterRecord> records;
};
using State = std::shared_ptr<MonsterInfoState>;
using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<HllValue>)>;

VmError too_few(std::string_view name, std::size_t n, std::size_t got) {
  return VmError::message(fmt::format("MonsterInfo.{}: expected at least {} arguments, got {}", name, n, got));
}

// A missing archive, a missing entry and text that doesn't parse all end as nullopt, so the caller
// can't tell them apart.
std::optional<std::vector<MonsterRecord>> load_entry(const std::string& game_dir, core::Bytes name, core::TextEncoding game) {
  const std::string joined = core::hostpath::join_game_path(game_dir, kArchivePath);
  // Looks for the file without regard to case; with no match the joined path goes on, and
  // open_mapped decides the outcome.
  const std::string path = core::hostpath::find_existing_ci(joined).value_or(joined);
  auto mapped = archive::open_mapped(path, true);
  if (!mapped) return std::nullopt;
  // Entry names are normalised in the game's encoding, as the script wrote them.
  auto aar = archive::AarArchive::create(std::move(*mapped), game);
  if (!aar) return std::nullopt;
  auto number = (*aar)->find_number_ci(core::cut_at_nul(name));
  auto entry = number ? (*aar)->get(*number) : std::nullopt;
  if (!entry) return std::nullopt;
  const core::Bytes text = core::cut_at_nul(entry->bytes());
  // Shift-JIS is tried first whatever the game's encoding is. Both attempts hand the parser the
  // game's encoding; only the decoding of the text differs.
  if (auto r = data::monster_info::parse_monster_info(core::encoding::decode(text, core::TextEncoding::ShiftJis), game))
    return r;
  // For a Shift-JIS game the second attempt would repeat the first exactly.
  if (game == core::TextEncoding::ShiftJis) return std::nullopt;
  return data::monster_info::parse_monster_info(core::encoding::decode(text, game), game);
}

// A monster string field into the reference; out of range writes nothing.
Fn monster_string(State s, std::string_view name, std::optional<core::VexlonString> MonsterRecord::* field) {
  // The closure keeps name as a view, so it must outlive the library; the registrations below pass
  // string literals.
  return [s, name, field](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(name, 2, args.size()));
    const int32_t mon = TRY(arg::to_int(args[0]));
    core::VexlonString value;
    {
      // The lock covers only the lookup and the copy into value; it is released before the
      // script's reference is written.
      std::lock_guard lock(s->mutex);
      // With 3 records, 0 to 2 are valid; -1 or 3 returns here and leaves the caller's string as
      // it was.
      if (mon < 0 || std::size_t(mon) >= s->records.size()) return vm::ret::Void{};
      // A record that exists but lacks the field does write: the reference becomes the empty
      // string.
      value = (s->records[std::size_t(mon)].*field).value_or(core::VexlonString());
    }
    TRY(arg::set_ref_string_at(args, 1, std::move(value)));
    return vm::ret::Void{};
  };
}

// The pointer leads into the table itself, so the caller must hold the mutex for as long as it
// uses it; a Load or Release in between would leave it dangling.
const MonsterMotion* motion_at(const MonsterInfoState& s, int32_t mon, int32_t mot) {
  if (mon < 0 || mot < 0 || std::size_t(mon) >= s.records.size()) return nullptr;
  const auto& motions = s.records[std::size_t(mon)].motions;
  return std::size_t(mot) < motions.size() ? &motions[std::size_t(mot)] : nullptr;
}

// A motion string field into the reference; out of range writes the empty string.
Fn motion_string(State s, std::string_view name, std::optional<core::VexlonString> MonsterMotion::* field) {
  return [s, name, field](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 3) return std::unexpected(too_few(name, 3, args.size()));
    const int32_t mon = TRY(arg::to_int(args[0]));
    const int32_t mot = TRY(arg::to_int(args[1]));
    core::VexlonString value;
    {
      std::lock_guard lock(s->mutex);
      // A motion that isn't found and a motion without the field both leave value empty, so the
      // script can't tell them apart.
      if (const MonsterMotion* m = motion_at(*s, mon, mot)) value = (m->*field).value_or(core::VexlonString());
    }
    TRY(arg::set_ref_string_at(args, 2, std::move(value)));
    return vm::ret::Void{};
  };
}

// A monster number field; `get` answers from a record, `fallback` otherwise.
template <typename Get>
Fn monster_number(State s, Get get, HllRet fallback) {
  // The argument is converted first, so a bad one is an error and not the fallback. The lambda in
  // get runs under the lock and must not take it again.
  return [s, get, fallback](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t mon = TRY(arg::int_at(args, 0));
    if (mon < 0) return fallback;
    std::lock_guard lock(s->mutex);
    if (std::size_t(mon) >= s->records.size()) return fallback;
    return get(s->records[std::size_t(mon)]);
  };
}

template <typename Get>
Fn motion_number(State s, Get get, HllRet fallback) {
  return [s, get, fallback](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
    const int32_t mon = TRY(arg::to_int(args[0]));
    const int32_t mot = TRY(arg::to_int(args[1]));
    // Negative numbers are answered without taking the lock; motion_at then checks the upper
    // bounds.
    if (mon < 0 || mot < 0) return fallback;
    std::lock_guard lock(s->mutex);
    const MonsterMotion* m = motion_at(*s, mon, mot);
    return m ? get(*m) : fallback;
  };
}

Fn fixed(HllRet answer) {
  return [answer](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    // The value is dropped, but a first argument that can't be read as an integer still fails the
    // call.
    TRY(arg::int_at(args, 0));
    return answer;
  };
}

HllRet F(float v) { return vm::ret::Float{v}; }
HllRet I(int32_t v) { return vm::ret::Int{v}; }

}  // namespace

vm::HllLibrary register_monster_info_library(const hll::StateHandle&) {
  auto s = std::make_shared<MonsterInfoState>();
  auto lib = vm::HllLibrary::create("MonsterInfo");
  auto add = [&](std::string_view name, Fn fn) { lib.add(name, vm::make_hll_function(std::move(fn))); };
  // One closure serves both _ModuleFini and Release; running it twice is harmless, as clearing an
  // empty table changes nothing.
  Fn release = [s](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    std::lock_guard lock(s->mutex);
    s->records.clear();
    return vm::ret::Void{};
  };
  add("_ModuleFini", release);
  add("Load", [s](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.empty()) return std::unexpected(too_few("Load", 1, 0));
    const core::VexlonString name = *TRY(arg::to_string(args[0]));
    // Reading and parsing happen before the lock is taken, so a failed Load answers false and
    // leaves the previous table in use.
    auto records = load_entry(ctx.vm.options.game_dir, name.bytes(), ctx.vm.options.encoding());
    if (!records) return vm::ret::Bool{false};
    std::lock_guard lock(s->mutex);
    // The table is replaced, not extended: monster numbers from an earlier Load now mean the new
    // entry's records.
    s->records = std::move(*records);
    return vm::ret::Bool{true};
  });
  add("Release", release);
  add("GetNumof", [s](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    std::lock_guard lock(s->mutex);
    return vm::ret::Int{static_cast<int32_t>(s->records.size())};
  });
  add("GetViewName", monster_string(s, "GetViewName", &MonsterRecord::view_name));
  add("GetPolyName", monster_string(s, "GetPolyName", &MonsterRecord::poly_name));
  add("GetSpecular", fixed(F(0.0f)));
  add("GetPosX", monster_number(s, [](const MonsterRecord& r) { return F(r.pos_x); }, F(0)));
  add("GetPosY", monster_number(s, [](const MonsterRecord& r) { return F(r.pos_y); }, F(0)));
  add("GetPosZ", monster_number(s, [](const MonsterRecord& r) { return F(r.pos_z); }, F(0)));
  // An unknown monster gets scale 0, not 1.
  add("GetScale", monster_number(s, [](const MonsterRecord& r) { return F(r.scale); }, F(0)));
  add("GetShadowOffsetX", fixed(F(0.0f)));
  add("GetShadowOffsetY", fixed(F(1.5f)));
  add("GetShadowOffsetZ", fixed(F(0.0f)));
  add("GetShadowBoxSizeX", fixed(F(3.0f)));
  add("GetShadowBoxSizeY", fixed(F(3.0f)));
  add("GetShadowBoxSizeZ", fixed(F(3.0f)));
  // An unknown monster has 0 motions, so a script loop over the count doesn't run.
  add("GetNumofMotion",
      monster_number(s, [](const MonsterRecord& r) { return I(static_cast<int32_t>(r.motions.size())); }, I(0)));
  add("GetWearEffectName", monster_string(s, "GetWearEffectName", &MonsterRecord::wear_effect_name));
  add("GetCameraSetting", fixed(I(0)));
  add("GetMotionName", motion_string(s, "GetMotionName", &MonsterMotion::motion_name));
  add("GetMotionDataName", motion_string(s, "GetMotionDataName", &MonsterMotion::motion_data_name));
  add("GetMotionType", motion_number(s, [](const MonsterMotion& m) { return I(m.motion_type); }, I(0)));
  add("GetMotionEffectName", motion_string(s, "GetMotionEffectName", &MonsterMotion::motion_effect_name));
  // Frame numbers are handed out as floats, and the fallback is a float too, so the return kind is
  // the same on both paths.
  add("GetBeginFrame", motion_number(s, [](const MonsterMotion& m) { return F(float(m.begin_frame)); }, F(0)));
  add("GetEndFrame", motion_number(s, [](const MonsterMotion& m) { return F(float(m.end_frame)); }, F(0)));
  add("GetBeginLoopFrame",
      motion_number(s, [](const MonsterMotion& m) { return F(float(m.begin_loop_frame)); }, F(0)));
  add("GetEndLoopFrame", motion_number(s, [](const MonsterMotion& m) { return F(float(m.end_loop_frame)); }, F(0)));
  // The monster number is never looked at: even an unknown one gets 0.0 in arguments 1 to 3 and
  // the answer true.
  add("GetColumnPos", [](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 4) return std::unexpected(too_few("GetColumnPos", 4, args.size()));
    for (std::size_t i = 1; i <= 3; ++i) TRY(arg::set_ref_float_at(args, i, 0.0f));
    return vm::ret::Bool{true};
  });
  add("GetColumnHeight", fixed(F(2.0f)));
  add("GetColumnRadius", fixed(F(1.0f)));
  // The flag goes out as the integer 1 or 0, not as a Bool.
  add("GetDrawShadow", monster_number(s, [](const MonsterRecord& r) { return I(r.draw_shadow ? 1 : 0); }, I(0)));
  add("GetMakeShadow", monster_number(s, [](const MonsterRecord& r) { return I(r.make_shadow ? 1 : 0); }, I(0)));
  add("GetShadowVolumeBoneRadius",
      monster_number(s, [](const MonsterRecord& r) { return F(r.shadow_bone_radius); }, F(0)));
  return lib;
}

}  // namespace libs::data_lib
