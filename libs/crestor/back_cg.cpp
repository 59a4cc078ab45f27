// Back CGs: the display settings of a plugin's sixteen background slots
// (opacity, place, magnification, visibility) and the image of a slot, by
// name from the plugin's data archive or by CG number from the game.
#include "core/encoding.h"
#include "core/try.h"
#include "hll/legacy_surface.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/instance_load.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace arg = hll::hll_arg;
using scene3d::crestor::CrBackCg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using SlotFloat = float CrBackCg::*;

// A slot number outside 0..15 is no slot.
bool valid_slot(int32_t slot) { return static_cast<uint32_t>(slot) < std::tuple_size_v<decltype(Plugin::back_cgs)>; }

// The plugin and slot numbers, read first: a later argument of the wrong
// kind is reported after theirs.
struct SlotArgs {
  int32_t plugin = 0;
  int32_t slot = 0;
};
VmResult<SlotArgs> slot_args(std::span<vm::HllValue> args) {
  const int32_t plugin = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_int(args[1]));
  return SlotArgs{plugin, slot};
}

// Runs `fn(Plugin&, CrBackCg&)` on the slot of the plain-form plugin;
// `absent` without a plugin or slot.
template <typename T, typename Fn>
HllRet on_slot_of(const hll::StateHandle& state, SlotArgs at, T absent, Fn&& fn) {
  if (!valid_slot(at.slot)) return answer(absent);
  return answer(with_plugin(state, at.plugin, [&](Plugin& p) -> T {
                  return fn(p, p.back_cgs[static_cast<std::size_t>(at.slot)]);
                }).value_or(absent));
}

// The same with the slot alone.
template <typename T, typename Fn>
HllRet on_slot(const hll::StateHandle& state, SlotArgs at, T absent, Fn&& fn) {
  return on_slot_of(state, at, absent, [&](Plugin&, CrBackCg& cg) -> T { return fn(cg); });
}

vm::HllFunction float_setter(const hll::StateHandle& state, SlotFloat field) {
  return vm::make_hll_function([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const SlotArgs at = TRY(slot_args(args));
    const float v = TRY(arg::to_float(args[2]));
    return on_slot(state, at, false, [&](CrBackCg& cg) {
      cg.*field = v;
      return true;
    });
  });
}

vm::HllFunction float_getter(const hll::StateHandle& state, SlotFloat field) {
  return vm::make_hll_function([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const SlotArgs at = TRY(slot_args(args));
    return on_slot(state, at, 0.0f, [&](CrBackCg& cg) { return cg.*field; });
  });
}

}  // namespace

void add_back_cg_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["SetBackCGBlendRate"] = float_setter(state, &CrBackCg::blend_rate);
  bodies["GetBackCGBlendRate"] = float_getter(state, &CrBackCg::blend_rate);
  bodies["SetBackCGMag"] = float_setter(state, &CrBackCg::mag);
  bodies["GetBackCGMag"] = float_getter(state, &CrBackCg::mag);
  bodies["GetBackCGDestPosX"] = float_getter(state, &CrBackCg::dest_x);
  bodies["GetBackCGDestPosY"] = float_getter(state, &CrBackCg::dest_y);
  bodies["SetBackCGDestPos"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const SlotArgs at = TRY(slot_args(args));
        const float x = TRY(arg::to_float(args[2]));
        const float y = TRY(arg::to_float(args[3]));
        return on_slot(state, at, false, [&](CrBackCg& cg) {
          cg.dest_x = x;
          cg.dest_y = y;
          return true;
        });
      });
  bodies["SetBackCGShow"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const SlotArgs at = TRY(slot_args(args));
        const bool show = TRY(arg::to_bool(args[2]));
        return on_slot(state, at, false, [&](CrBackCg& cg) {
          cg.show = show;
          return true;
        });
      });
  bodies["GetBackCGShow"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const SlotArgs at = TRY(slot_args(args));
        return on_slot(state, at, false, [](CrBackCg& cg) { return cg.show; });
      });
  bodies["GetBackCGNum"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const SlotArgs at = TRY(slot_args(args));
        return on_slot(state, at, 0, [](CrBackCg& cg) { return cg.cg_num; });
      });

  // The image by name from the plugin's data archive, read again on every call.
  bodies["SetBackCGName"] =
      vm::make_hll_function([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const SlotArgs at = TRY(slot_args(args));
        const core::VexlonString name_arg = TRY(arg::string_at(args, 2));
        const std::string name = core::encoding::decode(name_arg.bytes(), ctx.vm.options.encoding());
        return on_slot_of(state, at, false, [&](Plugin& p, CrBackCg& cg) {
          return scene3d::crestor::set_back_cg_name(cg, name, p.archive.get());
        });
      });
  // The image by CG number: the state stays locked, as the CGs held in
  // memory and the game's archives are looked up under it.
  bodies["SetBackCGNum"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t slot = TRY(arg::to_int(args[1]));
        const int32_t number = TRY(arg::to_int(args[2]));
        if (!valid_slot(slot)) return answer(false);
        return answer(with_state_and_plugin(state, plugin, [&](hll::HllState& hs, Plugin& p) {
                        const std::optional<cg::CgImage> image =
                            number != 0 ? hll::vm_legacy_hll::load_cg(hs, number) : std::nullopt;
                        return scene3d::crestor::set_back_cg_num(p.back_cgs[static_cast<std::size_t>(slot)], number,
                                                                 image ? &*image : nullptr);
                      }).value_or(false));
      });
  // An absent name reads as empty text.
  bodies["GetBackCGName"] =
      vm::make_hll_function([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 3, "GetBackCGName"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t slot = TRY(arg::to_int(args[1]));
        if (!valid_slot(slot)) return answer(false);
        const std::optional<std::string> name = with_plugin(state, plugin, [&](Plugin& p) {
          return p.back_cgs[static_cast<std::size_t>(slot)].cg_name.value_or(std::string());
        });
        if (!name) return answer(false);
        TRY(arg::set_ref_string_at(args, 2, core::VexlonString::from_str_in(*name, ctx.vm.options.encoding())));
        return answer(true);
      });
}

}  // namespace libs::crestor
