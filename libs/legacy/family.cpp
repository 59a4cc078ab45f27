// The family's 24 records in their fixed order: each library's member table
// in registration order, and the one routine that turns a table into a record.
#include <fmt/format.h>

#include "hll/registry.h"
#include "libs/legacy/legacy_lib.h"

namespace libs::legacy {

namespace reg = hll::registry;
using K = Kind;

// Adds the members in table order, so the order of a table is the order of registration. Only the
// Body kind looks into bodies; the other kinds are settled by the table alone, even if the map
// holds an entry of that name.
vm::HllLibrary make_record(std::string_view name, std::span<const Member> members, const Bodies& bodies) {
  vm::HllLibrary lib = vm::HllLibrary::create(std::string(name));
  for (const Member& m : members) {
    // There is no default case: a new Kind needs its own line here, or its members would be left
    // out of the record without an error at run time.
    switch (m.kind) {
      // The table and the map meet by name, so the spelling here must equal the key the
      // add_*_bodies function used.
      case K::Body: reg::add_body_or_known(lib, m.name, bodies); break;
      case K::Known: lib.add_unimplemented(m.name); break;
      case K::NoOp: reg::add_noop(lib, m.name); break;
      case K::Warn: reg::add_warn_noop(lib, m.name); break;
      // The one kind with a fixed result, 0; AddURLMenu of vmSystem is its only user.
      case K::WarnInt0: reg::add_warn_const_int(lib, m.name, 0); break;
    }
  }
  return lib;
}

namespace {

// Member tables in registration order. A library's hooks are members too
// ("_ModuleInit", "_ModuleFini"): the record routes them to its hook slots.
constexpr Member kAnime[] = {{"_ModuleFini"}, {"New"},         {"Release"}, {"EnumHandle"}, {"Open"},
                             {"Close"},       {"SetInterval"}, {"SetPos"},  {"SetWave"},    {"Draw"}};

// An entry with only a name takes the default kind of Member and is looked up in the bodies map;
// no table spells out K::Body. Here that holds for Exist, Load, Unload and Trans, while New is a
// NoOp and Release and EnumHandle are merely known.
constexpr Member kCg[] = {{"New", K::NoOp},
                          {"Release", K::Known},
                          {"EnumHandle", K::Known},
                          {"SetType", K::Warn},
                          {"Exist"},
                          {"Load"},
                          {"Unload"},
                          {"Trans"}};

// Init is looked up as a body here, unlike the NoOp Init of several other tables; ReleaseMemory is
// the only member that is settled without one.
constexpr Member kChrLoader[] = {{"Init"},      {"Exist"},     {"GetID"},
                                 {"GetStatus"}, {"GetMemory"}, {"ReleaseMemory", K::NoOp},
                                 {"GetMsg"},    {"GetName"},   {"MemoryToSurface"}};

// Only the position pair has bodies to look up; SetShow and GetShow are known names without one.
constexpr Member kCursor[] = {{"Init", K::NoOp}, {"SetShow", K::Known}, {"GetShow", K::Known}, {"SetPos"}, {"GetPos"}};

constexpr Member kFendryGaiden[] = {{"Init", K::NoOp}, {"GrepEnemyIndex"}, {"PutFullMap"}};

// Kinds belong to a library, not to a name: ReadArrayFloat and ReadArrayStruct are only known here
// but looked up as bodies in kFile, while for ReadArrayShort and SeekString it is the other way
// round. Do not copy a kind from one table to another.
constexpr Member kData[] = {{"SetType", K::NoOp},
                            {"ReadArrayFloat", K::Known},
                            {"ReadArrayStruct", K::Known},
                            {"New"},
                            {"Release"},
                            {"EnumHandle"},
                            {"Exist"},
                            {"Load"},
                            {"Unload"},
                            {"ReadArrayChar"},
                            {"ReadArrayShort"},
                            {"ReadArrayInt"},
                            {"ReadArrayString"},
                            {"SeekChar"},
                            {"SeekShort"},
                            {"SeekInt"},
                            {"SeekFloat"},
                            {"SeekString"}};

// MsgBox is the one entry without a kind and also the one key that add_dialog_bodies fills. The
// input and selection members are known names, so a game that declares them still links.
constexpr Member kDialog[] = {
    {"Init", K::NoOp},          {"InputNum", K::Known},      {"InputString", K::Known},   {"SelectNum", K::Known},
    {"SelectString", K::Known}, {"InputOpenFile", K::Known}, {"InputSaveFile", K::Known}, {"MsgBox"}};

// Shares its first seven names with kDrawNumber's first seven, yet each library gets its own
// bodies map, since a handle of one means nothing to the other.
constexpr Member kDrawGauge[] = {{"_ModuleFini"}, {"New"},   {"Release"},    {"EnumHandle"},
                                 {"Open"},        {"Close"}, {"GetSurface"}, {"Draw"}};

// The names from Open to RenewalRect match the keys set one by one in add_draw_msg_bodies. That
// function also calls add_record_pool_bodies on the same map before it sets them.
constexpr Member kDrawMsg[] = {{"_ModuleFini"}, {"New"},   {"Release"},         {"EnumHandle"},
                               {"Open"},        {"Close"}, {"GetNumofSurface"}, {"GetSurface"},
                               {"AddMsg"},      {"Draw"},  {"RenewalRect"}};

constexpr Member kDrawNumber[] = {{"_ModuleFini"}, {"New"},        {"Release"}, {"EnumHandle"}, {"Open"},
                                  {"Close"},       {"GetSurface"}, {"Draw"},    {"SetSign"}};

// The twelve known names come first, then the hooks and the members with bodies. This is the only
// table with a _ModuleInit hook; both hooks go through the same lookup as ordinary members.
constexpr Member kFile[] = {{"ReadArrayShort", K::Known},
                            {"ReadGlobal", K::Known},
                            {"WriteArrayShort", K::Known},
                            {"WriteGlobal", K::Known},
                            {"SeekString", K::Known},
                            {"SizeChar", K::Known},
                            {"SizeShort", K::Known},
                            {"SizeInt", K::Known},
                            {"SizeFloat", K::Known},
                            {"SizeString", K::Known},
                            {"Copy", K::Known},
                            {"GetTime", K::Known},
                            {"_ModuleInit"},
                            {"_ModuleFini"},
                            {"EnumHandle"},
                            {"Open"},
                            {"Close"},
                            {"Encode"},
                            {"Decode"},
                            {"ReadArrayChar"},
                            {"ReadArrayInt"},
                            {"ReadArrayFloat"},
                            {"ReadArrayString"},
                            {"ReadArrayStruct"},
                            {"ReadStruct"},
                            {"WriteArrayChar"},
                            {"WriteArrayInt"},
                            {"WriteArrayFloat"},
                            {"WriteArrayString"},
                            {"WriteArrayStruct"},
                            {"WriteStruct"},
                            {"SeekChar"},
                            {"SeekShort"},
                            {"SeekInt"},
                            {"SeekFloat"},
                            {"Delete"},
                            {"Find"},
                            {"MakeDirectory"}};

// Members that are only known stand before those with bodies, so giving one a body means dropping
// its K::Known and adding a key of the same name to the graph map. Moving the entry as well would
// change the registration order.
constexpr Member kGraph[] = {{"Init", K::NoOp},
                             {"SetClickCancel", K::Warn},
                             {"SetUseCPUEx", K::Known},
                             {"CopyBright", K::Known},
                             {"Blend", K::Known},
                             {"BlendSrcBright", K::Known},
                             {"BlendAlphaMapSrcOnly", K::Known},
                             {"BlendAlphaMapColor", K::Known},
                             {"BlendAlphaMapColorAlpha", K::Known},
                             {"BlendAlphaMapAlpha", K::Known},
                             {"BlendAlphaMapBright", K::Known},
                             {"BlendAlphaMapAlphaSrcBright", K::Known},
                             {"BlendUseAMapColor", K::Known},
                             {"BlendMultiply", K::Known},
                             {"BlendScreenAlpha", K::Known},
                             {"SaturDP_DPxSA", K::Known},
                             {"ScreenDA_DAxSA", K::Known},
                             {"BrightDestOnly", K::Known},
                             {"CopyTextureWrap", K::Known},
                             {"CopyTextureWrapAlpha", K::Known},
                             {"CopyStretchBlend", K::Known},
                             {"CopyStretchBlendAlphaMap", K::Known},
                             {"GetMainWidth", K::Known},
                             {"GetMainHeight", K::Known},
                             {"GetMainBpp", K::Known},
                             {"Copy"},
                             {"CopyPixelMap"},
                             {"CopyAlphaMap"},
                             {"CopySprite"},
                             {"BlendAddSatur"},
                             {"BlendAlphaMap"},
                             {"BlendScreen"},
                             {"Fill"},
                             {"FillPixelMap"},
                             {"FillAlphaMap"},
                             {"FillAlphaColor"},
                             {"AddDA_DAxSA"},
                             {"SubDA_DAxSA"},
                             {"CopyStretch"},
                             {"EffectCopy"},
                             {"GetMainSurface"},
                             {"Update"}};

// Every entry names its kind, either Warn or Known, so nothing here needs a body and the record is
// built with an empty map. An entry added without a kind would find nothing there.
constexpr Member kGraphQuake[] = {
    {"SetMode", K::Warn},  {"SetAmpX", K::Warn}, {"SetAmpY", K::Warn},  {"SetAmp", K::Known},  {"SetCycle", K::Known},
    {"GetMode", K::Known}, {"GetAmp", K::Known}, {"GetAmpX", K::Known}, {"GetAmpY", K::Known}, {"GetCycle", K::Known}};

// The library has Init and Open but neither New nor Release, as do kMsgLog and kTimer. Init is
// looked up as a body in all three.
constexpr Member kKey[] = {
    {"ClearBuffer", K::Known}, {"_ModuleFini"}, {"Init"}, {"EnumHandle"}, {"Open"}, {"Close"}, {"Set"}, {"Get"},
    {"GetWheelCount"}};

// Has New and Release but no EnumHandle and no _ModuleFini hook, unlike the other tables with such
// a pair. Init does nothing; all the rest is looked up in the map.
constexpr Member kMapLoader[] = {{"Init", K::NoOp}, {"Exist"},     {"New"},        {"Release"},
                                 {"GetWidth"},      {"GetHeight"}, {"GetBaseCG"},  {"GetNumofBaseCG"},
                                 {"IsMove"},        {"GetFigure"}, {"GetItemNum"}, {"GetGoldNum"},
                                 {"GetTurnNum"},    {"GetLevel"},  {"GetID"}};

constexpr Member kMsgLog[] = {{"_ModuleFini"}, {"Init"}, {"EnumHandle"}, {"Open"},
                              {"Close"},       {"Set"},  {"Get"},        {"MsgNumToString"}};

// Half of the twelve members are known only. Stop and Fade have bodies to look up here, but in
// kSound the same two names are just known.
constexpr Member kMusic[] = {{"SetLoop", K::Known},
                             {"GetLoop", K::Known},
                             {"StopFade", K::Known},
                             {"IsFade", K::Known},
                             {"GetPos", K::Known},
                             {"GetLength", K::Known},
                             {"Init"},
                             {"Prepare"},
                             {"Play"},
                             {"Stop"},
                             {"IsPlay"},
                             {"Fade"}};

// Init and SetType are silent no-ops; the seven known names up to ReverseLR come next, and
// loading, playing and IsPlay are looked up as bodies.
constexpr Member kSound[] = {{"Init", K::NoOp},
                             {"SetType", K::NoOp},
                             {"Enable", K::Known},
                             {"Stop", K::Known},
                             {"Wait", K::Known},
                             {"Fade", K::Known},
                             {"StopFade", K::Known},
                             {"IsFade", K::Known},
                             {"ReverseLR", K::Known},
                             {"Load"},
                             {"LoadMemory"},
                             {"Unload"},
                             {"Play"},
                             {"RingPlay"},
                             {"IsPlay"}};

// The only table that is not passed to make_record below. It leaves through sprite_members
// instead, and the sprite record comes from build_vm_sprite_library.
constexpr Member kSprite[] = {{"SetSurface", K::Known},
                              {"FindSprite", K::Known},
                              {"GetRenewal", K::Known},
                              {"_ModuleFini"},
                              {"New"},
                              {"Release"},
                              {"EnumHandle"},
                              {"Open"},
                              {"Reopen"},
                              {"Close"},
                              {"SetLayer"},
                              {"SetPos"},
                              {"SetCurrent"},
                              {"SetCurrentArray1"},
                              {"SetCurrentArray2"},
                              {"SetShow"},
                              {"SetShowArray1"},
                              {"SetShowArray2"},
                              {"SetRenewal"},
                              {"SetFind"},
                              {"SetID"},
                              {"SetAnime"},
                              {"ResetAnime"},
                              {"SetChildSurface"},
                              {"ResetChildSurface"},
                              {"Draw"},
                              {"DrawEffect"},
                              {"AddRect"},
                              {"FindPos"},
                              {"GetSurface"},
                              {"GetType"},
                              {"GetWidth"},
                              {"GetHeight"},
                              {"GetLayer"},
                              {"GetX"},
                              {"GetY"},
                              {"GetCurrent"},
                              {"GetShow"},
                              {"GetFind"},
                              {"GetID"}};

// A name and its form with a trailing A are separate members, so IntToString and IntToStringA each
// need their own key in the map. The float conversions are known in both forms.
constexpr Member kString[] = {{"FloatToString", K::Known},
                              {"FloatToStringA", K::Known},
                              {"StringToFloat", K::Known},
                              {"CutTag", K::Known},
                              {"TransLower", K::Known},
                              {"TransUpper", K::Known},
                              {"Convert", K::Known},
                              {"GetLength"},
                              {"GetLengthA"},
                              {"IntToString"},
                              {"IntToStringA"},
                              {"IntToStringEx"},
                              {"IntToStringExA"},
                              {"StringToInt"},
                              {"GetString"}};

// GetBpp is the only member without a body to look up.
constexpr Member kSurface[] = {
    {"GetBpp", K::Known}, {"_ModuleFini"},    {"New"},    {"Release"},  {"EnumHandle"}, {"Create"},
    {"CreatePixelMap"},   {"CreateAlphaMap"}, {"Delete"}, {"GetWidth"}, {"GetHeight"},  {"ExistPixel"},
    {"ExistAlpha"}};

// AddURLMenu answers 0 with a warning, so a caller that reads its result gets a definite value.
// The four members after it are looked up as bodies.
constexpr Member kSystem[] = {{"Init", K::NoOp}, {"AddURLMenu", K::WarnInt0}, {"CurrentTime"}, {"Reset"}, {"Shutdown"},
                              {"OpenWeb"}};

constexpr Member kTimer[] = {{"_ModuleFini"}, {"Init"}, {"EnumHandle"}, {"Open"}, {"Close"},
                             {"Set"},         {"Get"},  {"Wait"},       {"Pass"}};

}  // namespace

// kSprite is private to this file's unnamed namespace, so other code reaches it through this span.
// The table is static, which keeps the span valid for the whole run.
std::span<const Member> sprite_members() { return kSprite; }

// Works in two steps: the bodies maps are filled, then each map is joined with its member table
// into a record. The maps are locals and are gone on return; the records are what the caller
// keeps. The dialog, message log, string and system bodies take no state handle, while the others
// share the one passed in.
std::vector<vm::HllLibrary> build_legacy_vm_libraries(const hll::StateHandle& state) {
  // Stays empty on purpose, for the library whose table asks for no bodies.
  const Bodies none;
  Bodies surface;
  add_surface_bodies(surface, state);
  Bodies cg;
  add_cg_bodies(cg, state);
  Bodies graph;
  add_graph_bodies(graph, state);
  // One map per library, because the same names recur: Open, Close and Draw of vmDrawMsg are set
  // by plain assignment, so in a shared map the library filled last would replace the bodies of
  // the others.
  Bodies file, string, system, timer, msg_log, cursor, dialog, key, data, music, sound, anime, chr, map, fendry;
  add_fendry_gaiden_bodies(fendry, state);
  add_map_loader_bodies(map, state);
  add_chr_loader_bodies(chr, state);
  add_anime_bodies(anime, state);
  add_data_bodies(data, state);
  add_music_bodies(music, state);
  add_sound_bodies(sound, state);
  add_key_bodies(key, state);
  add_cursor_bodies(cursor, state);
  add_dialog_bodies(dialog);
  add_msg_log_bodies(msg_log);
  add_timer_bodies(timer, state);
  add_file_bodies(file, state);
  add_string_bodies(string);
  add_system_bodies(system);
  Bodies number, gauge, message;
  add_draw_msg_bodies(message, state);
  add_number_bodies(number, state);
  add_gauge_bodies(gauge, state);
  std::vector<vm::HllLibrary> out;
  // Matches the 24 push_back calls below: 22 from tables in this file, plus the array and sprite
  // libraries. A new record should raise it too, though a stale number costs only a reallocation.
  out.reserve(24);
  // The order of the records is that of these calls, not of the fills above. Name, table and map
  // are paired by hand, and every map has the same type, so a mix-up compiles; it shows only as
  // members that miss their bodies or get those of another library.
  out.push_back(make_record("vmAnime", kAnime, anime));
  // Built by its own function, with neither a table nor a state handle from here, and placed
  // second to keep the fixed order.
  out.push_back(build_vm_array_library());
  out.push_back(make_record("vmCG", kCg, cg));
  out.push_back(make_record("vmChrLoader", kChrLoader, chr));
  out.push_back(make_record("vmCursor", kCursor, cursor));
  out.push_back(make_record("vmFendryGaiden", kFendryGaiden, fendry));
  out.push_back(make_record("vmData", kData, data));
  out.push_back(make_record("vmDialog", kDialog, dialog));
  out.push_back(make_record("vmDrawGauge", kDrawGauge, gauge));
  out.push_back(make_record("vmDrawMsg", kDrawMsg, message));
  out.push_back(make_record("vmDrawNumber", kDrawNumber, number));
  out.push_back(make_record("vmFile", kFile, file));
  out.push_back(make_record("vmGraph", kGraph, graph));
  // Takes the empty map, as kGraphQuake has only Warn and Known members.
  out.push_back(make_record("vmGraphQuake", kGraphQuake, none));
  out.push_back(make_record("vmKey", kKey, key));
  out.push_back(make_record("vmMapLoader", kMapLoader, map));
  out.push_back(make_record("vmMsgLog", kMsgLog, msg_log));
  out.push_back(make_record("vmMusic", kMusic, music));
  out.push_back(make_record("vmSound", kSound, sound));
  // Comes ready-made from its own builder. The loop at the end runs after all records are in
  // place, so it sets the flag on this one and the array library just as on those from
  // make_record.
  out.push_back(build_vm_sprite_library(state));
  out.push_back(make_record("vmString", kString, string));
  out.push_back(make_record("vmSurface", kSurface, surface));
  out.push_back(make_record("vmSystem", kSystem, system));
  out.push_back(make_record("vmTimer", kTimer, timer));
  // A vm* name known without a body links and does nothing when called: the
  // game goes on with the zero value of the declared type.
  for (vm::HllLibrary& lib : out) lib.bodiless_calls_do_nothing = true;
  return out;
}

}  // namespace libs::legacy
