// The hooks of the PartsEngine record (link-time adaptation, module start and
// end), Init, and the small bodies that need no part.
#include <array>
#include <string>

#include "audio/system.h"
#include "core/log.h"
#include "gfx/sprite.h"
#include "libs/parts/adv_lib.h"
#include "libs/parts/component_lib.h"
#include "libs/parts/construction_lib.h"
#include "libs/parts/engine_image_lib.h"
#include "libs/parts/parts_lib.h"
#include "parts/engine.h"
#include "parts/text_settings.h"
#include "script/ain.h"

namespace libs::parts_lib {

using vm::VmError;

namespace {

constexpr std::string_view kLibrary = "PartsEngine";

// The declarations _PreLink adapts the record to, in the order it rebinds.
enum class Adapted : uint8_t {
  DrawCutCg,
  CopyCutCg,
  Update,
  AddMotionSound,
  SetLayoutBoxReturn,
  GetLayoutBoxReturnSize,
  AddController,
  Count
};
constexpr std::array<std::string_view, static_cast<std::size_t>(Adapted::Count)> kAdaptedNames = {
    "AddDrawCutCGToPartsConstructionProcess",
    "AddCopyCutCGToPartsConstructionProcess",
    "Update",
    "AddMotionSound",
    "SetLayoutBoxReturn",
    "GetLayoutBoxReturnSize",
    "AddController"};

bool is_code(const script::AinType& t, script::AinDataType code) { return t.data == code; }

// Whether the game's declaration asks for the other form of the name.
bool wants_variant(Adapted which, const script::AinLibraryFunction& f) {
  using enum script::AinDataType;
  const auto& a = f.arguments;
  switch (which) {
    case Adapted::DrawCutCg:
    case Adapted::CopyCutCg: return a.size() == 12;
    case Adapted::Update: return a.size() == 5;
    case Adapted::AddMotionSound: return a.size() == 2 && is_code(a[0].type, String);
    case Adapted::SetLayoutBoxReturn: return a.size() == 3 && is_code(a[1].type, Float);
    case Adapted::GetLayoutBoxReturnSize: return is_code(f.return_type, Float);
    case Adapted::AddController: return true;
    case Adapted::Count: break;
  }
  return false;
}

// The body a declaration asks for: the string AddMotionSound, the
// five-argument Update, the twelve-argument cut-CG commands and the float
// GetLayoutBoxReturnSize each come with their own body.
vm::HllFunction variant_body(const Frame& frame, Adapted which) {
  if (which == Adapted::AddMotionSound) return add_motion_sound_string_warning();
  if (which == Adapted::Update) return update_five_form(frame);
  if (which == Adapted::DrawCutCg) return cut_cg_twelve_body(frame, false);
  if (which == Adapted::CopyCutCg) return cut_cg_twelve_body(frame, true);
  if (which == Adapted::GetLayoutBoxReturnSize) return layout_box_return_size_float_body(frame);
  return nullptr;
}

VmResult<void> rebind(HllContext& ctx, int32_t lib_index, std::string_view name, const vm::HllFunction& fn) {
  return rebind_function(ctx, kLibrary, lib_index, name, fn);
}

VmResult<void> pre_link(const Frame& frame, HllContext& ctx) {
  const script::Ain& image = ctx.vm.image;
  const auto lib_index = image.library_index_str(kLibrary);
  if (!lib_index) return {};
  const int32_t version = image.version;
  TRY(frame.locked([&](hll::HllState&, PartsLibState& ls) -> VmResult<void> {
    ls.script_version_14_plus = version >= 14;
    return {};
  }));

  std::array<bool, kAdaptedNames.size()> seen{}, holds{};
  for (const script::AinLibraryFunction& f : image.libraries[static_cast<std::size_t>(*lib_index)].functions) {
    const std::string name = f.name.to_utf8_in(image.text_encoding);
    for (std::size_t i = 0; i < kAdaptedNames.size(); ++i) {
      if (seen[i] || name != kAdaptedNames[i]) continue;
      seen[i] = true;
      holds[i] = wants_variant(static_cast<Adapted>(i), f);
    }
  }
  const bool layer_index_function = image.function_index_str("PARTS_GetLayerIndex").has_value();

  for (std::size_t i = 0; i < kAdaptedNames.size(); ++i) {
    const auto which = static_cast<Adapted>(i);
    if (!holds[i] || which == Adapted::AddController) continue;
    if (which == Adapted::SetLayoutBoxReturn) {
      // The name stays known without a body; linked slots keep what they hold.
      if (vm::HllLibrary* lib = ctx.vm.libraries.registry.get(kLibrary))
        if (auto it = lib->functions.find(std::string(kAdaptedNames[i])); it != lib->functions.end())
          it->second = nullptr;
      continue;
    }
    TRY(rebind(ctx, *lib_index, kAdaptedNames[i], variant_body(frame, which)));
  }

  bool double_click = false;
  for (const script::AinFunction& f : image.functions) {
    const auto bytes = f.name.bytes();
    const std::string_view n(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (n.find("MouseDoubleClick") != std::string_view::npos) {
      double_click = true;
      break;
    }
  }
  const bool controller = holds[static_cast<std::size_t>(Adapted::AddController)];
  return frame.locked([&](hll::HllState& hs, PartsLibState& ls) -> VmResult<void> {
    ls.script_version_8_plus = version >= 8;
    ls.mouse_double_click_declared = double_click;
    if (controller) {
      parts::enable_controllers(hs.parts);
      if (version >= 12) parts::ensure_system_controller(hs.parts);
    }
    ls.no_parts_get_layer_index = !layer_index_function;
    return {};
  });
}

void set_parts_mode(hll::HllState& hs, PartsLibState& ls) {
  ls.parts_mode = true;
  if (hs.gfx) hs.gfx->parts_mode = true;
}

// The module-end reset: the engine keeps no parts, back scene, movies, 3-D
// layer plugins, messages or controllers, no sprite or sound is left, and
// every user part number is free.
void reset_parts_engine(hll::HllState& hs, PartsLibState& ls) {
  parts::PartsEngineState& e = hs.parts;
  drop_back_scene(hs);
  release_all_parts_movies(hs, ls);
  const bool had_system_controller = e.system_root_part.has_value();
  parts::release_all_parts(e);
  // The plugins of the layers just removed, with any an earlier release
  // queued: the next run starts with both slots free.
  release_queued_plugins(hs);
  e.messages = {};
  parts::reset_controllers(e);
  e.system_root_part.reset();
  if (had_system_controller) parts::ensure_system_controller(e);
  hll::state::clear_sprites(hs);
  audio::release_all(hs.audio);
  hs.user_part_numbers.clear();
}

}  // namespace

vm::HllFunction add_motion_sound_string_warning() {
  return vm::make_hll_function([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
    core::logging::warn("WARNING: Unimplemented HLL function: PartsEngine.AddMotionSound(string)");
    return ret::Void{};
  });
}

vm::HllFunction answer_true() {
  return vm::make_hll_function([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> { return ret::Bool{true}; });
}

void add_frame_bodies(BodyTable& table) {
  table["_PreLink"] = [](const Frame& f, const Member&) {
    return vm::make_hll_function([f](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
      TRY(pre_link(f, ctx));
      return ret::Void{};
    });
  };
  table["_ModuleInit"] = [](const Frame& f, const Member&) {
    return body(f, [](hll::HllState& hs, PartsLibState& ls, HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
      set_parts_mode(hs, ls);
      return ret::Void{};
    });
  };
  table["_ModuleFini"] = [](const Frame& f, const Member&) {
    return body(f, [](hll::HllState& hs, PartsLibState& ls, HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
      reset_parts_engine(hs, ls);
      return ret::Void{};
    });
  };
  table["Init"] = [](const Frame& f, const Member&) {
    return body(f, [](hll::HllState& hs, PartsLibState& ls, HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
      set_parts_mode(hs, ls);
      return ret::Bool{true};
    });
  };
}

}  // namespace libs::parts_lib
