// Back CGs: the display settings of a plugin's sixteen background slots
// (opacity, place, magnification, visibility) and the CG number of a slot.
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"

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

// Runs `fn(CrBackCg&)` on the slot of the plain-form plugin; `absent`
// without a plugin or slot.
template <typename T, typename Fn>
VmResult<HllRet> on_slot(const hll::StateHandle& state, std::span<vm::HllValue> args, T absent, Fn&& fn) {
  const int32_t plugin = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_int(args[1]));
  if (!valid_slot(slot)) return answer(absent);
  return answer(with_plugin(state, plugin, [&](Plugin& p) -> T {
                  return fn(p.back_cgs[static_cast<std::size_t>(slot)]);
                }).value_or(absent));
}

vm::HllFunction float_setter(const hll::StateHandle& state, SlotFloat field) {
  return vm::make_hll_function([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const float v = TRY(arg::to_float(args[2]));
    return on_slot(state, args, false, [&](CrBackCg& cg) {
      cg.*field = v;
      return true;
    });
  });
}

vm::HllFunction float_getter(const hll::StateHandle& state, SlotFloat field) {
  return vm::make_hll_function([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    return on_slot(state, args, 0.0f, [&](CrBackCg& cg) { return cg.*field; });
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
        const float x = TRY(arg::to_float(args[2]));
        const float y = TRY(arg::to_float(args[3]));
        return on_slot(state, args, false, [&](CrBackCg& cg) {
          cg.dest_x = x;
          cg.dest_y = y;
          return true;
        });
      });
  bodies["SetBackCGShow"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const bool show = TRY(arg::to_bool(args[2]));
        return on_slot(state, args, false, [&](CrBackCg& cg) {
          cg.show = show;
          return true;
        });
      });
  bodies["GetBackCGShow"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        return on_slot(state, args, false, [](CrBackCg& cg) { return cg.show; });
      });
  bodies["GetBackCGNum"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        return on_slot(state, args, 0, [](CrBackCg& cg) { return cg.cg_num; });
      });
}

}  // namespace libs::crestor
