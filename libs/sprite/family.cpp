// The family's records in their order and the functions of the whole family:
// Init, Update, module end and the small fixed answers.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "audio/system.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/fixed_answers.h"
#include "libs/sprite/sprite_lib.h"
#include "render/frame.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::sprite {

namespace reg = hll::registry;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

// How a name of a set is registered when this file gives it no body.
enum class Stub : uint8_t { None, WarnConst0, NoOp, WarnNoOp, Const0, ConstFalse, ConstTrue, ConstFloat0 };
// One row of a registration list. It is either a single name with its fallback, or a run of names;
// a row with a run leaves its own name unused.
struct Member {
  std::string_view name;
  bool qlim_only = false;
  Stub stub = Stub::None;
  // A run of names, each with its body, that stands in this place instead of one name.
  std::span<const std::string_view> run = {};
};
// The name stays empty, which is harmless because add_member handles the run and returns before it
// looks at the name.
constexpr Member run_of(std::span<const std::string_view> names) { return Member{{}, false, Stub::None, names}; }

// Set S with block Q, in registration order.
constexpr Member kSpriteSet[] = {
    {"_ModuleFini", true},
    {"Error"},
    {"SetWP", true},
    {"SetWP_Color", true},
    {"WP_GetSP", true, Stub::WarnConst0},
    {"WP_SetSP", true},
    {"GetScreenWidth"},
    {"GetScreenHeight"},
    {"GetMainSurfaceNumber", true},
    {"Update"},
    {"Effect", true},
    {"EffectSetMask", true},
    {"EffectSetMaskSP", true},
    {"QuakeScreen", true},
    {"QUAKE_SET_CROSS", true},
    {"QUAKE_SET_ROTATION", true},
    {"SP_GetUnuseNum"},
    {"SP_Count"},
    {"SP_Enum"},
    {"SP_GetMaxZ", true},
    {"SP_SetCG"},
    {"SP_SetCGFromFile"},
    {"SP_SaveCG"},
    {"SP_Create"},
    {"SP_CreatePixelOnly"},
    {"SP_CreateCustom"},
    {"SP_Delete"},
    run_of(kSpritePropertyFunctions),
    {"SP_SetTextHome", true},
    {"SP_SetTextLineSpace", true},
    {"SP_SetTextCharSpace", true},
    {"SP_SetTextPos", true},
    {"SP_TextDraw", true},
    {"SP_TextClear", true},
    {"SP_TextHome", true},
    {"SP_TextNewLine", true},
    {"SP_TextBackSpace", true},
    {"SP_TextCopy", true},
    {"SP_GetTextHomeX", true},
    {"SP_GetTextHomeY", true},
    {"SP_GetTextCharSpace", true},
    {"SP_GetTextPosX", true},
    {"SP_GetTextPosY", true},
    {"SP_GetTextLineSpace", true},
    {"SP_IsPtIn"},
    {"SP_IsPtInRect"},
    {"GAME_MSG_GetNumof"},
    {"GAME_MSG_Get"},
    {"IntToZenkaku"},
    {"IntToHankaku"},
    {"StringPopFront"},
    {"Mouse_GetPos"},
    {"Mouse_SetPos", true},
    {"Mouse_ClearWheel"},
    {"Mouse_GetWheel"},
    {"Joypad_ClearKeyDownFlag", true},
    {"Joypad_IsKeyDown", true},
    {"Joypad_GetNumof", true},
    {"JoypadQuake_Set", true, Stub::NoOp},
    {"Joypad_GetAnalogStickStatus", true},
    {"Joypad_GetDigitalStickStatus", true},
    {"Key_ClearFlag"},
    {"Key_IsDown"},
    {"Timer_Get"},
    {"CG_IsExist"},
    {"CG_GetMetrics"},
    {"CSV_Load", true},
    {"CSV_Save", true},
    {"CSV_SaveAs", true},
    {"CSV_CountLines", true},
    {"CSV_CountColumns", true},
    {"CSV_Get", true},
    {"CSV_Set", true},
    {"CSV_GetInt", true},
    {"CSV_SetInt", true},
    {"CSV_Realloc", true},
    // Set M follows here in the QLIM libraries.
    {"System_GetDate"},
    {"System_GetTime"},
    {"CG_RotateRGB"},
    {"CG_BlendAMapBin"},
    {"Debug_Pause"},
    {"Debug_GetFuncStack"},
    {"SP_GetAMapValue"},
    {"SP_GetPixelValue"},
    {"SP_SetBrightness"},
    {"SP_GetBrightness"},
};

// Set M, the music and sound functions; Sound_PrepareFromFile stays a known
// name without a body.
constexpr Member kMusicSoundSet[] = {
    run_of(kMusicFunctions),
    {"Music_GetSampleData", false, Stub::WarnConst0},
    {"Music_MillisecondsToSamples", false, Stub::WarnConst0},
    {"Music_GetFormat", false, Stub::WarnConst0},
    {"FFT_rdft", false, Stub::WarnNoOp},
    {"FFT_hanning_window", false, Stub::WarnNoOp},
    {"Music_AnalyzeSampleData", false, Stub::WarnConst0},
    run_of(kSoundFunctions),
    {"Sound_GetGroupNum"},
    {"Sound_PrepareFromFile"},
};

// Used whole in two places: after QLIMDX's own functions, and where "*T" stands in
// ZorvathSpriteEngine's list. QLIM2 does not get it.
constexpr Member kTransitionSet[] = {{"TRANS_Begin"},           {"TRANS_Update"}, {"TRANS_End"},
                                     {"VIEW_SetMode"},          {"VIEW_GetMode"}, {"DX_GetUsePower2Texture"},
                                     {"DX_SetUsePower2Texture"}};

// Adds one member: its body when there is one, else its stub; a name without
// either is known to the linker and unimplemented.
void add_member(vm::HllLibrary& lib, const Member& m, const Bodies& bodies) {
  // Each name of the run becomes a fresh row without a stub, so one that has no body ends up
  // unimplemented. The run row itself stops at the next line.
  for (std::string_view name : m.run) add_member(lib, Member{name}, bodies);
  if (!m.run.empty()) return;
  // A body wins over the stub. A row may therefore carry both, and its stub takes effect just in
  // the libraries whose table lacks that name.
  if (reg::add_body(lib, m.name, bodies)) return;
  switch (m.stub) {
    case Stub::WarnConst0: reg::add_warn_const_int(lib, m.name, 0); return;
    case Stub::NoOp: reg::add_noop(lib, m.name); return;
    case Stub::WarnNoOp: reg::add_warn_noop(lib, m.name); return;
    case Stub::Const0: reg::add_const_int(lib, m.name, 0); return;
    case Stub::ConstFalse: reg::add_const_bool(lib, m.name, false); return;
    case Stub::ConstTrue: reg::add_const_bool(lib, m.name, true); return;
    case Stub::ConstFloat0:
      lib.add(m.name, fn([](vm::HllContext&, std::span<HllValue>) { return VmResult<vm::HllRet>(ret::Float{0}); }));
      return;
    case Stub::None: lib.add_unimplemented(m.name); return;
  }
}

// With qlim false the rows marked qlim_only are left out; with true every row is added. Order in
// the list is order of registration.
void add_members(vm::HllLibrary& lib, std::span<const Member> set, const Bodies& bodies, bool qlim) {
  for (const Member& m : set)
    if (qlim || !m.qlim_only) add_member(lib, m, bodies);
}

// Module end: every numbered sprite goes and every sound stops; Zorvath's
// also releases every character sprite.
vm::HllFunction module_fini(const Handles& h, bool char_sprites) {
  // The flag is fixed when the table is built: false for the QLIM libraries, true for
  // ZorvathSpriteEngine. Both locks are held throughout, so no other call sees the sprites gone
  // while the sounds are still there.
  return fn([h, char_sprites](vm::HllContext&, std::span<HllValue>) -> VmResult<vm::HllRet> {
    h.both([&](hll::HllState& hs, QlimState& qs) {
      delete_all_sprites(hs, qs);
      audio::release_all(hs.audio);
      if (!char_sprites) return;
      gfx::Scene offscreen;
      // Without a screen an empty local scene takes the place of the real one, so the character
      // sprites are released in that case too.
      hs.char_sprites.release_all(hs.gfx ? hs.gfx->scene : offscreen);
    });
    return vm::HllRet{ret::Void{}};
  });
}

}  // namespace

// The common base table. qlim_bodies and zorvath_bodies each start from a copy of their own and
// add to it, and a later assignment under the same name replaces the entry made here.
Bodies family_bodies(const Handles& h) {
  Bodies b;
  // The screen size the game was started with, as SystemService answers it:
  // the machine's, not the drawing state's (which is at least 1 x 1).
  b["GetScreenWidth"] = fn([](vm::HllContext& ctx, std::span<HllValue>) {
    return int_ret(static_cast<int32_t>(ctx.vm.options.screen_width));
  });
  b["GetScreenHeight"] = fn([](vm::HllContext& ctx, std::span<HllValue>) {
    return int_ret(static_cast<int32_t>(ctx.vm.options.screen_height));
  });
  b["GetMainSurfaceNumber"] = fn([](vm::HllContext&, std::span<HllValue>) { return int_ret(-1); });
  b["EffectSetMask"] = fn([](vm::HllContext&, std::span<HllValue>) { return int_ret(1); });
  // The time is narrowed to the script's 32-bit int, which holds at most 2147483647 milliseconds,
  // a little under 25 days.
  b["Timer_Get"] =
      fn([](vm::HllContext& ctx, std::span<HllValue>) { return int_ret(static_cast<int32_t>(ctx.host.time_ms())); });
  b["GAME_MSG_GetNumof"] = fn([](vm::HllContext& ctx, std::span<HllValue>) {
    return int_ret(static_cast<int32_t>(ctx.vm.image.messages.size()));
  });
  b["Update"] = fn([h](vm::HllContext& ctx, std::span<HllValue>) {
    // Called before the state lock is taken, and on each Update, even in a run without a screen.
    ctx.host.peek();
    h.hll->with([](hll::HllState& hs) {
      if (!hs.gfx) return;
      // The plug-ins receive the scene and may change it, so they must run before the dirty flag
      // is tested; otherwise their changes could miss this frame.
      gfx::scene::update_sprite_plugins(hs.gfx->sprites, hs.gfx->scene);
      // An unchanged scene is neither composed nor presented, so an Update with nothing new costs
      // little.
      if (!hs.gfx->scene.dirty) return;
      render::compose_state_frame(hs);
      gfx::present(*hs.gfx);
    });
    // The answer is 1 whether a frame was drawn, skipped or impossible for lack of a screen.
    return int_ret(1);
  });
  // This is the QLIM form, which leaves character sprites alone. zorvath_bodies replaces it in its
  // own table.
  b["_ModuleFini"] = module_fini(h, false);
  // The core family's fixed answer, which names itself after PlimskSpriteEngine.
  b["MUSIC_ReloadParam"] = core_lib::music_reload_param();
  // Some games declare CG_IsExist with the CG number first: then the CG names
  // their SP_SetCG, CG_IsExist and CG_GetMetrics receive start with a number.
  b["_PreLink"] = fn([q = h.qlim](vm::HllContext& ctx, std::span<HllValue>) -> VmResult<vm::HllRet> {
    const script::Ain& image = ctx.vm.image;
    // A game that does not declare the library leaves here, and cg_is_exist_by_number keeps its
    // value.
    const auto lib = image.library_index_str("ZorvathSpriteEngine");
    if (!lib) return vm::HllRet{ret::Void{}};
    for (const script::AinLibraryFunction& f : image.libraries[static_cast<std::size_t>(*lib)].functions) {
      // Only the first function of this name decides; the break below ends the search whether or
      // not the flag was set.
      if (f.name.view() != "CG_IsExist") continue;
      // A declaration such as CG_IsExist(int) sets the flag, while one whose first argument is a
      // string leaves it. The empty test must come first because a declaration may have no
      // arguments.
      if (!f.arguments.empty() && f.arguments[0].type.data == script::AinDataType::Int) {
        // The QLIM mutex alone is enough, since nothing of the library state is read or written
        // here.
        std::lock_guard<std::mutex> lock(q->mutex);
        q->state.cg_is_exist_by_number = true;
      }
      break;
    }
    return vm::HllRet{ret::Void{}};
  });
  return b;
}

namespace {

// One body serves all three engines; the type captured here tells qlim_init which of them is
// starting.
vm::HllFunction init_function(const Handles& h, EngineType type) {
  return fn([h, type](vm::HllContext&, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    // An optional second argument must be an integer, though its value is dropped. The check comes
    // before the locks, so a bad one initialises nothing.
    if (args.size() > 1) TRY(hll::hll_arg::int_at(args, 1));
    // An error from qlim_init goes back to the script; otherwise its number is the answer.
    const int32_t r = TRY(h.both([type](hll::HllState& hs, QlimState& qs) { return qlim_init(hs, qs, type); }));
    return int_ret(r);
  });
}

// Answers 1 even when there was no sprite to delete.
vm::HllFunction delete_all_function(const Handles& h) {
  return fn([h](vm::HllContext&, std::span<HllValue>) {
    h.both([](hll::HllState& hs, QlimState& qs) { delete_all_sprites(hs, qs); });
    return int_ret(1);
  });
}

// ZorvathSpriteEngine's own functions after set S; "*T" stands for set T.
constexpr Member kZorvathOwn[] = {
    {"Init"},
    {"SP_DeleteAll"},
    {"SP_SetCG"},
    {"SP_SetCutCG"},
    {"SP_SetMultipleColor"},
    {"SP_SetAddColor"},
    {"SP_SetDrawMethod"},
    {"SP_GetDrawMethod"},
    {"SP_SetSurfaceArea"},
    {"SP_GetSurfaceArea"},
    {"SP_SetSpriteTransformMode"},
    {"SP_SetSpriteTransformPos"},
    {"Sprite_SetTextureFilerType"},
    {"Sprite_GetTextureFilterType"},
    {"SP_RenderView"},
    {"SP_GetTextWidthFloat"},
    {"SP_SetTextSprite"},
    {"SP_SetTextSpriteType"},
    {"SP_SetTextSpriteSize"},
    {"SP_SetTextSpriteColor"},
    {"SP_SetTextSpriteBoldWeight"},
    {"SP_SetTextSpriteEdgeWeight"},
    {"SP_SetTextSpriteEdgeColor"},
    {"SP_GetFontDescent"},
    {"SP_GetFontWidth"},
    {"SP_SetDashTextSprite"},
    {"SP_SetAlphaClipperSpriteNumber"},
    {"SP_GetAlphaClipperSpriteNumber"},
    {"FPS_SetShow"},
    {"FPS_GetShow"},
    {"FPS_Get"},
    {"KEY_GetState"},
    {"CG_IsExist"},
    {"CG_GetMetrics"},
    {"CG_GetFormat"},
    {"SP_SetBrightness", false, Stub::WarnConst0},
    {"SP_GetBrightness", false, Stub::WarnConst0},
    {"SP_CreateCopy"},
    {"Key_ClearFlagOne"},
    {"Key_ClearFlagNoCtrl"},
    {"*T"},
    {"VIEW_SetOffsetPos"},
    {"KeepPreviousView_SetMode"},
    {"KeepPreviousView_GetMode"},
    {"KeepPreviousView", false, Stub::ConstFalse},
    {"Sleep"},
    run_of(kCharSpriteFunctions),
    {"SYSTEM_IsResetOnce", false, Stub::Const0},
    {"SYSTEM_SetConfigOverFrameRateSleep"},
    {"SYSTEM_GetConfigOverFrameRateSleep"},
    {"SYSTEM_SetConfigSleepByInactiveWindow"},
    {"SYSTEM_GetConfigSleepByInactiveWindow"},
    {"SYSTEM_SetReadMessageSkipping"},
    {"SYSTEM_GetReadMessageSkipping"},
    {"SYSTEM_SetConfigFrameSkipWhileMessageSkip"},
    {"SYSTEM_SetConfigFrameSkipAllWhileMessageSkip", false, Stub::NoOp},
    {"SYSTEM_GetConfigFrameSkipWhileMessageSkip"},
    {"SYSTEM_SetInvalidateFrameSkipWhileMessageSkip"},
    {"SYSTEM_GetInvalidateFrameSkipWhileMessageSkip"},
    {"Debug_GetCurrentAllocatedMemorySize", false, Stub::Const0},
    {"Debug_GetMaxAllocatedMemorySize", false, Stub::Const0},
    {"Debug_GetFillRate", false, Stub::ConstFloat0},
    {"MUSIC_ReloadParam"},
    {"SP_Suspend"},
    {"SP_Resume"},
    {"SP_IsSuspend"},
    {"Debug_GetVideoMemoryInfo"},
    {"CombineTexture"},
    {"ReleaseCombinedTexture"},
};

constexpr Member kChrLoader[] = {{"Init"},    {"LoadCG"},    {"LoadWavFile"}, {"LoadSentence"},
                                 {"GetName"}, {"GetStatus"}, {"IsExist"}};
// Init has a stub that answers true, used when the CGManager table brings no body for it.
constexpr Member kCgManager[] = {{"Init", false, Stub::ConstTrue},
                                 {"LoadArchive"},
                                 {"IsExist"},
                                 {"IsExistCG"},
                                 {"GetWidth"},
                                 {"GetHeight"},
                                 {"GetSize"},
                                 {"GetInfo"},
                                 {"GetCountOfDataFromArchive"},
                                 {"GetTitleByIndexFromArchive"},
                                 {"SearchTitleFromArchive"},
                                 {"PrefixSearchTitleFromArchive"},
                                 {"SuffixSearchTitleFromArchive"},
                                 {"GetCountOfSearchDataFromArchive"},
                                 {"GetSearchTitleByIndexFromArchive"}};
// These names are looked up in the QLIM table, so LoadCG shares its bodies with QLIM2 and QLIMDX.
constexpr Member kLoadCg[] = {{"SP_SetCG"}, {"SP_SetCG2X"}, {"CG_GetMetrics"}, {"SP_SetCG2X_Nearest"}};
constexpr Member kMainSurface[] = {{"SetOverlayFlag"}, {"GetOverlayFlag"}};

// The QLIMDX functions of its own after set S and set M.
constexpr Member kQlimDxOwn[] = {{"Init"},
                                 {"SetVolumeMixerMasterGroupNum", false, Stub::WarnNoOp},
                                 {"SetVolumeMixerSEGroupNum", false, Stub::WarnNoOp},
                                 {"SetVolumeMixerBGMGroupNum", false, Stub::WarnNoOp},
                                 {"Sound_GetGroupNumFromDataNum"},
                                 {"SP_DeleteAll"},
                                 {"SP_CreateCopy"},
                                 {"GetDigitalStickStatus"},
                                 {"Key_ClearFlagOne"},
                                 {"Key_ClearFlagNoCtrl"}};

// Set S, with set M in place when the record is a QLIM one.
void add_sprite_set(vm::HllLibrary& lib, const Bodies& bodies, bool qlim) {
  for (const Member& m : kSpriteSet) {
    // CSV_Realloc is itself a QLIM row, so ZorvathSpriteEngine never reaches the place where set M
    // goes in.
    if (!qlim && m.qlim_only) continue;
    add_member(lib, m, bodies);
    // Set M hangs on this exact name. If the CSV_Realloc row were renamed or removed, both QLIM
    // libraries would lose every music and sound function without an error.
    if (qlim && m.name == "CSV_Realloc") add_members(lib, kMusicSoundSet, bodies, true);
  }
}

}  // namespace

// Builds the table behind QLIM2, QLIMDX and LoadCG. The sound and text-pen bodies are added only
// here. Init and SP_DeleteAll are left to register_qlim_libraries, because Init differs by
// library.
Bodies qlim_bodies(const Handles& h) {
  Bodies qlim = family_bodies(h);
  add_sprite_table_bodies(qlim, h, true);
  add_system_bodies(qlim, h);
  add_wallpaper_bodies(qlim, h);
  add_text_pen_bodies(qlim, h);
  add_number_text_bodies(qlim);
  // True selects the QLIM numbering and ends that call after the draw-method pair, so colours,
  // surface area and transform functions do not enter this table.
  add_draw_bodies(qlim, h, true);
  add_cg_query_bodies(qlim, h, true);
  add_pixel_bodies(qlim, h);
  add_transition_bodies(qlim, h);
  add_sound_bodies(qlim, h);
  add_input_bodies(qlim, h);
  return qlim;
}

// The counterpart for ZorvathSpriteEngine, with text sprites and character sprites in place of the
// text pen and the sounds. The false flags choose this engine's variants where a helper serves
// both.
Bodies zorvath_bodies(const Handles& h) {
  Bodies zorvath = family_bodies(h);
  add_sprite_table_bodies(zorvath, h, false);
  add_system_bodies(zorvath, h);
  add_wallpaper_bodies(zorvath, h);
  add_number_text_bodies(zorvath);
  add_text_sprite_bodies(zorvath, h);
  add_draw_bodies(zorvath, h, false);
  add_cg_query_bodies(zorvath, h, false);
  add_pixel_bodies(zorvath, h);
  add_transition_bodies(zorvath, h);
  add_char_sprite_bodies(zorvath, h);
  add_input_bodies(zorvath, h);
  // Must come after family_bodies, whose entry it overwrites. Without it the module end would
  // leave the character sprites alive.
  zorvath["_ModuleFini"] = module_fini(h, true);
  return zorvath;
}

// Builds the libraries in a fixed order: QLIM2, QLIMDX, ZorvathSpriteEngine, then the four
// companions. Their functions keep copies of the handles, so they go on sharing one state after
// this function returns.
std::vector<vm::HllLibrary> register_qlim_libraries(const hll::StateHandle& state) {
  // A single SharedQlim serves all the libraries. What one stores there, such as the flag set by
  // _PreLink, is therefore seen by the bodies of the others.
  const Handles h{state, std::make_shared<SharedQlim>()};
  const Bodies qlim = qlim_bodies(h);
  // Not const, unlike the QLIM table, because Init and SP_DeleteAll are put in further down.
  Bodies zorvath = zorvath_bodies(h);

  std::vector<vm::HllLibrary> out;
  auto qlim2 = vm::HllLibrary::create("QLIM2");
  add_sprite_set(qlim2, qlim, true);
  // Added to the library directly, since the QLIM table is shared and could hold Init for just one
  // engine type.
  qlim2.add("Init", init_function(h, EngineType::Qlim2));
  // The one function of QLIMDX's own list, apart from Init, that QLIM2 receives as well.
  add_member(qlim2, {"Key_ClearFlagNoCtrl"}, qlim);
  out.push_back(std::move(qlim2));

  auto dx = vm::HllLibrary::create("QLIMDX");
  add_sprite_set(dx, qlim, true);
  // Works on a copy, so QLIMDX's Init and SP_DeleteAll do not leak into the table that LoadCG uses
  // later.
  Bodies dx_own = qlim;
  dx_own["Init"] = init_function(h, EngineType::QlimDx);
  dx_own["SP_DeleteAll"] = delete_all_function(h);
  add_members(dx, kQlimDxOwn, dx_own, true);
  add_members(dx, kTransitionSet, qlim, true);
  out.push_back(std::move(dx));

  auto zse = vm::HllLibrary::create("ZorvathSpriteEngine");
  add_sprite_set(zse, zorvath, false);
  // Both entries must be in the table before the loop below reaches their rows. Added later, the
  // names would be registered as unimplemented.
  zorvath["Init"] = init_function(h, EngineType::Zorvath);
  zorvath["SP_DeleteAll"] = delete_all_function(h);
  // No list brings these two to this library: _PreLink is in none of them, and the _ModuleFini row
  // is for QLIM alone. They are therefore added by hand.
  zse.add("_PreLink", zorvath.at("_PreLink"));
  zse.add("_ModuleFini", zorvath.at("_ModuleFini"));
  for (const Member& m : kZorvathOwn) {
    // "*T" is a placeholder and must be caught here, or it would be registered as a function of
    // that name. The transition set takes its place in the order.
    if (m.name == "*T")
      add_members(zse, kTransitionSet, zorvath, true);
    else
      add_member(zse, m, zorvath);
  }
  out.push_back(std::move(zse));

  // LoadCG's functions are the QLIM versions of the same names; the other
  // companions have their own.
  const Bodies chr = chr_loader_bodies(h), cgm = cg_manager_bodies(h), ms = main_surface_bodies(h);
  // The rows hold pointers to the body tables, which are locals of this function and outlive the
  // loop that reads them.
  const std::tuple<const char*, std::span<const Member>, const Bodies*> companions[] = {
      {"ChrLoader", kChrLoader, &chr},
      {"CGManager", kCgManager, &cgm},
      {"LoadCG", kLoadCg, &qlim},
      {"MainSurface", kMainSurface, &ms}};
  for (const auto& [name, members, bodies] : companions) {
    auto lib = vm::HllLibrary::create(name);
    // True lets every row through; none of the companion lists marks a row as qlim_only, so
    // nothing is filtered either way.
    add_members(lib, members, *bodies, true);
    out.push_back(std::move(lib));
  }
  // A call of a name the family knows without a body does nothing: the game
  // goes on with the zero value of the declared type.
  for (vm::HllLibrary& lib : out) lib.bodiless_calls_do_nothing = true;
  return out;
}

}  // namespace libs::sprite
