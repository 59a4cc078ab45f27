// The PlimskSpriteEngine record: one member table in registration order, the
// sprite-family bodies it shares and the bodies it does differently (Init,
// Update, module end, the table-wide sprite queries, CG setting without a
// stray sprite, sound with the archive fallback, the last voice of a page).
#include <fmt/format.h>

#include <algorithm>

#include "assets/asset_manager.h"
#include "audio/channel_ops.h"
#include "audio/system.h"
#include "gfx/sprite_ops.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "hll/script_array.h"
#include "libs/parts/adv_lib.h"
#include "render/frame.h"
#include "vm/heap.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::parts_lib {

namespace {

using libs::sprite::Bodies;
using libs::sprite::Handles;
using libs::sprite::QlimState;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace ret = vm::ret;
namespace sc = gfx::scene;
using Args = std::span<HllValue>;

// How a member enters the record.
enum class Kind : uint8_t {
  Unimplemented,  // a known name without a body
  Body,           // its body from the table of bodies
  WarnNoOp,       // logs the unimplemented warning, answers nothing
  WarnTrue,       // logs the unimplemented warning, answers true
  AdvSet,         // the eighteen shared scene-keeper and log functions
  Run,            // a run of names the sprite family's sets list too, each with its body
};
struct Member {
  std::string_view name;
  Kind kind = Kind::Body;
  std::span<const std::string_view> run = {};
};
constexpr Member run_of(std::span<const std::string_view> names) { return Member{{}, Kind::Run, names}; }
using libs::sprite::kCharSpriteFunctions;
using libs::sprite::kMusicFunctions;
using libs::sprite::kSoundFunctions;
using libs::sprite::kSpritePropertyFunctions;

// The record in registration order. A later add of a name replaces an
// earlier one, which is how Joypad_GetAnalogStickStatus ends with its body.
constexpr Member kMembers[] = {
    {"Error", Kind::Unimplemented},
    {"SP_TextBackSpace", Kind::Unimplemented},
    {"GAME_MSG_Get", Kind::Unimplemented},
    {"StringPopFront", Kind::Unimplemented},
    {"Joypad_GetNumof", Kind::Unimplemented},
    {"CSV_Load", Kind::Unimplemented},
    {"CSV_Save", Kind::Unimplemented},
    {"CSV_SaveAs", Kind::Unimplemented},
    {"CSV_CountLines", Kind::Unimplemented},
    {"CSV_CountColumns", Kind::Unimplemented},
    {"CSV_Get", Kind::Unimplemented},
    {"CSV_Set", Kind::Unimplemented},
    {"CSV_GetInt", Kind::Unimplemented},
    {"CSV_SetInt", Kind::Unimplemented},
    {"CSV_Realloc", Kind::Unimplemented},
    {"Sound_GetGroupNum", Kind::Unimplemented},
    {"Sound_PrepareFromFile", Kind::Unimplemented},
    {"CG_RotateRGB", Kind::Unimplemented},
    {"Debug_Pause", Kind::Unimplemented},
    {"Debug_GetFuncStack", Kind::Unimplemented},
    {"SP_CreateCopy", Kind::Unimplemented},
    {"Joypad_GetAnalogStickStatus", Kind::Unimplemented},
    {"GetDigitalStickStatus", Kind::Unimplemented},
    {"FFT_rdft", Kind::Unimplemented},
    {"FFT_hanning_window", Kind::Unimplemented},
    {"Music_AnalyzeSampleData", Kind::Unimplemented},
    {"Key_ClearFlagOne", Kind::Unimplemented},
    {"VIEW_SetMode", Kind::Unimplemented},
    {"VIEW_GetMode", Kind::Unimplemented},
    {"DX_GetUsePower2Texture", Kind::Unimplemented},
    {"DX_SetUsePower2Texture", Kind::Unimplemented},
    {"Debug_GetCurrentAllocatedMemorySize", Kind::Unimplemented},
    {"Debug_GetMaxAllocatedMemorySize", Kind::Unimplemented},
    {"Debug_GetFillRate", Kind::Unimplemented},
    {"MUSIC_ReloadParam"},  // the sprite family's body: the core family's fixed answer
    {"_ModuleFini"},
    {"SetVolumeMixerMasterGroupNum", Kind::WarnNoOp},
    {"SetVolumeMixerSEGroupNum", Kind::WarnNoOp},
    {"SetVolumeMixerBGMGroupNum", Kind::WarnNoOp},
    // Screen and frame.
    {"Init"},
    {"SetWP_Color"},
    {"GetScreenWidth"},
    {"GetScreenHeight"},
    {"GetMainSurfaceNumber"},
    {"Update"},
    {"FPS_SetShow"},
    {"FPS_GetShow"},
    {"FPS_Get"},
    {"KeepPreviousView_SetMode"},
    {"KeepPreviousView_GetMode"},
    {"GAME_MSG_GetNumof"},
    // Numbered sprites.
    {"SP_GetUnuseNum"},
    {"SP_Count"},
    {"SP_Enum"},
    {"SP_GetMaxZ"},
    {"SP_SetCG"},
    {"SP_SetCGFromFile"},
    {"SP_SaveCG"},
    {"SP_Create"},
    {"SP_CreatePixelOnly"},
    {"SP_CreateCustom"},
    {"SP_Delete"},
    {"SP_DeleteAll"},
    run_of(kSpritePropertyFunctions),
    {"SP_IsPtIn"},
    {"SP_IsPtInRect"},
    {"SP_GetAMapValue"},
    {"SP_GetPixelValue"},
    {"SP_SetBrightness"},
    {"SP_GetBrightness"},
    // Sprite text.
    {"SP_SetTextHome"},
    {"SP_SetTextLineSpace"},
    {"SP_SetTextCharSpace"},
    {"SP_SetTextPos"},
    {"SP_TextDraw"},
    {"SP_TextClear"},
    {"SP_TextHome"},
    {"SP_TextNewLine"},
    {"SP_TextCopy"},
    {"SP_GetTextHomeX"},
    {"SP_GetTextHomeY"},
    {"SP_GetTextCharSpace"},
    {"SP_GetTextPosX"},
    {"SP_GetTextPosY"},
    {"SP_GetTextLineSpace"},
    // Text sprites.
    {"SP_SetTextSprite"},
    {"SP_SetTextSpriteType"},
    {"SP_SetTextSpriteSize"},
    {"SP_SetTextSpriteColor"},
    {"SP_SetTextSpriteBoldWeight"},
    {"SP_SetTextSpriteEdgeWeight"},
    {"SP_SetTextSpriteEdgeColor"},
    {"SP_SetDashTextSprite"},
    // Values.
    {"IntToZenkaku"},
    {"IntToHankaku"},
    {"Timer_Get"},
    {"System_GetDate"},
    {"System_GetTime"},
    // Input.
    {"Mouse_GetPos"},
    {"Mouse_SetPos"},
    {"Mouse_ClearWheel"},
    {"Mouse_GetWheel"},
    {"Joypad_ClearKeyDownFlag"},
    {"Joypad_IsKeyDown"},
    {"JoypadQuake_Set"},
    {"Joypad_GetAnalogStickStatus"},
    {"Joypad_GetDigitalStickStatus"},
    {"Key_ClearFlag"},
    {"Key_ClearFlagNoCtrl"},
    {"Key_IsDown"},
    {"KEY_GetState"},
    // CG queries.
    {"CG_IsExist"},
    {"CG_GetMetrics"},
    {"CG_BlendAMapBin"},
    // Music.
    run_of(kMusicFunctions),
    // Sound.
    run_of(kSoundFunctions),
    {"Sound_GetGroupNumFromDataNum"},
    // Transitions.
    {"TRANS_Begin"},
    {"TRANS_Update"},
    {"TRANS_End"},
    {"VIEW_SetOffsetPos", Kind::WarnNoOp},
    // Multi-sprites.
    {"MultiSprite_SetCG"},
    {"MultiSprite_SetPos"},
    {"MultiSprite_SetDefaultPos"},
    {"MultiSprite_SetZ"},
    {"MultiSprite_SetAlpha"},
    {"MultiSprite_SetTransitionInfo"},
    {"MultiSprite_SetLinkedMessageFrame"},
    {"MultiSprite_SetParentMessageFrameNum", Kind::WarnTrue},
    {"MultiSprite_SetOriginPosMode"},
    {"MultiSprite_SetText"},
    {"MultiSprite_SetCharSpace"},
    {"MultiSprite_CharSpriteProperty_SetType"},
    {"MultiSprite_CharSpriteProperty_SetSize"},
    {"MultiSprite_CharSpriteProperty_SetColor"},
    {"MultiSprite_CharSpriteProperty_SetBoldWeight"},
    {"MultiSprite_CharSpriteProperty_SetEdgeWeight"},
    {"MultiSprite_CharSpriteProperty_SetEdgeColor"},
    {"MultiSprite_GetTransitionInfo"},
    {"MultiSprite_GetCG"},
    {"MultiSprite_GetPos"},
    {"MultiSprite_GetAlpha"},
    {"MultiSprite_ResetDefaultPos"},
    {"MultiSprite_ResetAllDefaultPos"},
    {"MultiSprite_ResetAllCG"},
    {"MultiSprite_SetAllShowMessageFrame"},
    {"MultiSprite_BeginMove"},
    {"MultiSprite_BeginMoveWithAlpha"},
    {"MultiSprite_GetMaxMoveTotalTime"},
    {"MultiSprite_SetAllMoveCurrentTime"},
    {"MultiSprite_EndAllMove"},
    {"MultiSprite_UpdateView"},
    {"MultiSprite_Rebuild", Kind::WarnNoOp},
    {"MultiSprite_Encode"},
    {"MultiSprite_Decode"},
    // Character sprites.
    run_of(kCharSpriteFunctions),
    // System settings.
    {"SYSTEM_IsResetOnce"},
    {"SYSTEM_SetConfigOverFrameRateSleep"},
    {"SYSTEM_GetConfigOverFrameRateSleep"},
    {"SYSTEM_SetConfigSleepByInactiveWindow"},
    {"SYSTEM_GetConfigSleepByInactiveWindow"},
    {"SYSTEM_SetReadMessageSkipping"},
    {"SYSTEM_GetReadMessageSkipping"},
    {"SYSTEM_SetConfigFrameSkipWhileMessageSkip"},
    {"SYSTEM_GetConfigFrameSkipWhileMessageSkip"},
    {"SYSTEM_SetInvalidateFrameSkipWhileMessageSkip"},
    {"SYSTEM_GetInvalidateFrameSkipWhileMessageSkip"},
    {"", Kind::AdvSet},
    {"ADVLogList_GetADVLogVoice"},
};

// Of the sprite family's Zorvath set, the bodies that behave as Plimsk's:
// the draw-method numbering 0 normal, 1 additive, 2 multiply, 3 screen, the
// text sprites and (kCharSpriteFunctions) the character sprites.
constexpr std::string_view kFromZorvath[] = {
    "SP_SetDrawMethod",          "SP_GetDrawMethod",      "SP_SetTextSprite",           "SP_SetTextSpriteType",
    "SP_SetTextSpriteSize",      "SP_SetTextSpriteColor", "SP_SetTextSpriteBoldWeight", "SP_SetTextSpriteEdgeWeight",
    "SP_SetTextSpriteEdgeColor", "SP_SetDashTextSprite"};

vm::HllFunction fn(vm::HllFn f) { return vm::make_hll_function(std::move(f)); }

// Module end: sprites, sound, multi-sprites and character sprites go; the
// settings flags and the text-sprite style stay for the rest of the run.
void end_module(hll::HllState& hs, QlimState& qs) {
  if (hs.gfx) {
    hll::state::clear_sprites(hs);
    hs.multi_sprites.clear(hs.gfx->scene);
    hs.char_sprites.release_all(hs.gfx->scene);
  } else {
    gfx::Scene offscreen;
    hs.multi_sprites.clear(offscreen);
    hs.char_sprites.release_all(offscreen);
  }
  audio::release_all(hs.audio);
  qs.transform_table.clear();
  qs.sub_order_counter = 0;
}

// The sound functions that look in the archives when the channel tables'
// loader has no such data.
enum class SoundKind : uint8_t { Music = 0, Sound = 1 };

bool data_exists(hll::HllState& hs, SoundKind kind, int32_t number) {
  const bool known =
      kind == SoundKind::Music ? audio::music_data_exists(hs.audio, number) : audio::sound_data_exists(hs.audio, number);
  return known || (hs.assets && hs.assets->exists(static_cast<uint8_t>(kind), number));
}

bool prepare(hll::HllState& hs, SoundKind kind, int32_t channel, int32_t number) {
  // Channel numbers are capped: a far one would ask for a huge table.
  if (channel < 0 || channel > audio::kMaxChannelNumber) return false;
  const bool music = kind == SoundKind::Music;
  if (music ? audio::music_prepare(hs.audio, channel, number) : audio::sound_prepare(hs.audio, channel, number))
    return true;
  if (!hs.assets) return false;
  const auto hit = hs.assets->get(static_cast<uint8_t>(kind), number);
  if (!hit) return false;
  const auto source = static_cast<uint32_t>(number);
  return music ? audio::music_prepare_bytes(hs.audio, channel, number, hit->entry.bytes(), source)
               : audio::sound_prepare_bytes(hs.audio, channel, number, hit->entry.bytes(), source);
}

// Plimsk's own bodies, over the same family state as the shared ones.
void add_own_bodies(Bodies& b, const Handles& h) {
  b["Init"] = fn([h](HllContext&, Args) -> VmResult<HllRet> {
    h.hll->with([](hll::HllState& hs) {
      if (!hs.gfx) return;
      hs.gfx->parts_mode = false;
      hs.multi_sprites.init(hs.gfx->scene);
    });
    return ret::Int{1};
  });
  b["_ModuleFini"] = fn([h](HllContext&, Args) -> VmResult<HllRet> {
    h.both(end_module);
    return ret::Void{};
  });
  b["Update"] = fn([h](HllContext& ctx, Args) -> VmResult<HllRet> {
    // The pump goes first: it takes the state's lock itself.
    ctx.host.peek();
    h.hll->with([](hll::HllState& hs) {
      if (!hs.gfx) return;
      sc::update_sprite_plugins(hs.gfx->sprites, hs.gfx->scene);
      if (hs.gfx->scene.dirty) render::compose_state_frame(hs);
    });
    return ret::Int{1};
  });
  b["SP_DeleteAll"] = fn([h](HllContext&, Args) -> VmResult<HllRet> {
    h.both([](hll::HllState& hs, QlimState& qs) {
      hll::state::clear_sprites(hs);
      qs.transform_table.clear();
    });
    return ret::Int{1};
  });
  b["SP_GetUnuseNum"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t start = TRY(arg::int_at(args, 0));
    return ret::Int{h.hll->with([&](hll::HllState& hs) {
      return hs.gfx ? sc::first_free_sprite_number(hs.gfx->sprites, start) : std::max(start, 1);
    })};
  });
  b["SP_Count"] = fn([h](HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{h.hll->with([](hll::HllState& hs) {
      return hs.gfx ? static_cast<int32_t>(sc::sprite_numbers(hs.gfx->sprites).size()) : 0;
    })};
  });
  b["SP_Enum"] = fn([h](HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    vm::Heap& heap = ctx.vm.heap;
    // The numbers go only into an int array.
    if (!TRY(hll::script_array::writable(heap, slot, script::AinDataType::Int))) return ret::Int{0};
    vm::Page* page = heap.live_page(slot);
    // Every number, -1 included, ascending as signed numbers.
    std::vector<int32_t> numbers = h.hll->with([](hll::HllState& hs) {
      std::vector<int32_t> out;
      if (hs.gfx)
        for (uint32_t n : sc::sprite_numbers(hs.gfx->sprites)) out.push_back(static_cast<int32_t>(n));
      return out;
    });
    std::sort(numbers.begin(), numbers.end());
    const std::size_t k = std::min(page->values.size(), numbers.size());
    std::copy_n(numbers.begin(), k, page->values.begin());
    return ret::Int{static_cast<int32_t>(k)};
  });
  b["SP_GetMaxZ"] = fn([h](HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{h.hll->with([](hll::HllState& hs) {
      if (!hs.gfx) return 0;
      int32_t z = std::max(0, sc::max_sprite_z(hs.gfx->sprites));
      hs.multi_sprites.for_each([&](const hll::MultiSprite& m) { z = std::max(z, m.sprite.node.z); });
      return z;
    })};
  });
  // The sprite is made only once its CG is found.
  b["SP_SetCG"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(args, 0));
    const int32_t cg = TRY(arg::int_at(args, 1));
    return ret::Int{h.both([&](hll::HllState& hs, QlimState& qs) {
      if (n < libs::sprite::kBackdropSprite || !hs.gfx) return 0;
      const std::optional<cg::CgImage> image = libs::sprite::cg_by_number(hs, cg);
      if (!image) return 0;
      gfx::Sprite* s = libs::sprite::acquire_sprite(hs, qs, n);
      if (!s) return 0;
      sc::set_sprite_cg(*s, hs.gfx->scene, *image, cg);
      return 1;
    })};
  });
  const auto exists = [h](SoundKind kind) {
    return fn([h, kind](HllContext&, Args args) -> VmResult<HllRet> {
      const int32_t number = TRY(arg::int_at(args, 0));
      return ret::Int{h.hll->with([&](hll::HllState& hs) { return data_exists(hs, kind, number) ? 1 : 0; })};
    });
  };
  const auto prepare_fn = [h](SoundKind kind) {
    return fn([h, kind](HllContext&, Args args) -> VmResult<HllRet> {
      const int32_t channel = TRY(arg::int_at(args, 0));
      const int32_t number = TRY(arg::int_at(args, 1));
      return ret::Int{h.hll->with([&](hll::HllState& hs) { return prepare(hs, kind, channel, number) ? 1 : 0; })};
    });
  };
  b["Music_IsExist"] = exists(SoundKind::Music);
  b["Sound_IsExist"] = exists(SoundKind::Sound);
  b["Music_Prepare"] = prepare_fn(SoundKind::Music);
  b["Sound_Prepare"] = prepare_fn(SoundKind::Sound);
  b["SYSTEM_IsResetOnce"] = fn([](HllContext&, Args) -> VmResult<HllRet> { return ret::Int{0}; });
  b["ADVLogList_GetADVLogVoice"] = fn([h](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t page = TRY(arg::int_at(args, 0));
    return h.hll->with([&](hll::HllState& hs) -> VmResult<HllRet> {
      auto& pages = hs.adv_log.current_page();
      if (page < 0 || static_cast<std::size_t>(page) >= pages.size())
        return std::unexpected(VmError::message(fmt::format("Invalid log number: {}", page)));
      const auto& voices = pages[static_cast<std::size_t>(page)].voice_numbers;
      return ret::Int{voices.empty() ? 0 : voices.back()};
    });
  });
}

// The sprite family's bodies refuse a short argument list as a whole
// ("expected at least {n} HLL arguments"); a PlimskSpriteEngine call names
// the first argument it finds missing, as the accessors do. The values are
// read first in index order, so that is the one just past the list; the
// number-text functions read their values from argument 1 before they write
// argument 0, and the analog stick writes its two by-reference results
// after its pad and stick.
vm::HllFunction naming_the_missing_argument(std::string_view name, vm::HllFunction body) {
  const bool number_text = name == "IntToHankaku" || name == "IntToZenkaku";
  const bool stick = name == "Joypad_GetAnalogStickStatus";
  return libs::sprite::fn([body, number_text, stick](HllContext& ctx, Args args) -> VmResult<HllRet> {
    VmResult<HllRet> r = (*body)(ctx, args);
    if (r || r.error().kind != VmError::Kind::Message || !r.error().text.starts_with("expected at least ")) return r;
    const std::size_t index = number_text ? std::max<std::size_t>(args.size(), 1) : args.size();
    const bool by_reference = stick && index >= 2;
    return std::unexpected(
        VmError::message(fmt::format("missing {}HLL argument {}", by_reference ? "mutable " : "", index)));
  });
}

// Every body the record names: the sprite family's QLIM bodies, the Zorvath
// ones listed above, the multi-sprites, then Plimsk's own forms, each later
// set replacing a name. The naming of a missing argument wraps them last, so
// that it also covers an own form built on a family body (the text sprite).
Bodies plimsk_bodies(const Handles& h) {
  Bodies b = libs::sprite::qlim_bodies(h);
  const Bodies zorvath = libs::sprite::zorvath_bodies(h);
  for (std::string_view name : kFromZorvath) b[std::string(name)] = zorvath.at(std::string(name));
  for (std::string_view name : kCharSpriteFunctions) b[std::string(name)] = zorvath.at(std::string(name));
  add_multi_sprite_bodies(b, h.hll);
  add_plimsk_sprite_bodies(b, h);
  add_own_bodies(b, h);
  for (auto& [name, body] : b) body = naming_the_missing_argument(name, body);
  return b;
}

}  // namespace

vm::HllLibrary register_plimsk_sprite_engine(const hll::StateHandle& state) {
  const Handles h{state, std::make_shared<libs::sprite::SharedQlim>()};
  // Plimsk's sprites have sub-order 0: equal z keeps the scene's entry order.
  h.qlim->state.sub_order_new_sprites = false;
  const Bodies bodies = plimsk_bodies(h);
  auto lib = vm::HllLibrary::create(std::string(kPlimskLibrary));
  // A call of one of the names known without a body has no effect; the game
  // goes on with the zero value of the declared type.
  lib.bodiless_calls_do_nothing = true;
  for (const Member& m : kMembers) {
    switch (m.kind) {
      case Kind::Unimplemented: lib.add_unimplemented(m.name); continue;
      case Kind::WarnNoOp: hll::registry::add_warn_noop(lib, m.name); continue;
      case Kind::WarnTrue: hll::registry::add_warn_const_bool(lib, m.name, true); continue;
      case Kind::AdvSet: register_adv_functions(lib, state); continue;
      case Kind::Run:
        for (std::string_view name : m.run) hll::registry::add_body_or_known(lib, name, bodies);
        continue;
      case Kind::Body: break;
    }
    if (m.name == "JoypadQuake_Set") {
      hll::registry::add_noop(lib, m.name);
      continue;
    }
    hll::registry::add_body_or_known(lib, m.name, bodies);
  }
  return lib;
}

}  // namespace libs::parts_lib
