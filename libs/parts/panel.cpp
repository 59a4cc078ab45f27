// Panels' colour and alpha gradation, and the motion-data stubs.
//
// A panel function turns the part it names into a panel when it is anything
// else (a getter too), creating the part when it is missing. The gradation
// setters store the value as given, without comparing or clamping, and
// rebuild the part's images.
#include <fmt/format.h>

#include "hll/args.h"
#include "libs/parts/panel_lib.h"
#include "libs/parts/parts_lib.h"
#include "parts/gui_api.h"
#include "parts/refresh.h"

namespace libs::parts_lib {

namespace {

VmResult<void> need_at_least(Args a, std::size_t n) {
  if (a.size() >= n) return {};
  return std::unexpected(vm::VmError::message(fmt::format("expected at least {} HLL arguments", n)));
}

std::size_t side_of(const Member& m) { return static_cast<std::size_t>(std::clamp(m.c0, 0, 3)); }

}  // namespace

vm::HllFunction motion_frame_stub() {
  return vm::make_hll_function([](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(arg::string_at(a, 0));
    return ret::Int{0};
  });
}

vm::HllFunction set_motion_data_stub() {
  return vm::make_hll_function([](HllContext&, Args a) -> VmResult<HllRet> {
    TRY(need_at_least(a, 4));
    TRY(arg::int_at(a, 0));
    TRY(arg::string_at(a, 1));
    TRY(arg::int_at(a, 2));
    TRY(arg::int_at(a, 3));
    return ret::Void{};
  });
}

void add_panel_bodies(BodyTable& t) {
  t["GetPanel{}"] = [](const Frame& f, const Member& m) {
    const std::size_t i = side_of(m);
    return body(f, [i](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      return ret::Int{parts::gui_api::panel_mut(hs.parts, n).rgba[i]};
    });
  };
  t["GetPanelAlphaGradation{}"] = [](const Frame& f, const Member& m) {
    const std::size_t i = side_of(m);
    return body(f, [i](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      return ret::Int{parts::gui_api::panel_mut(hs.parts, n).gradient[i]};
    });
  };
  t["SetPanelAlphaGradation{}"] = [](const Frame& f, const Member& m) {
    const std::size_t i = side_of(m);
    return body(f, [i](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      TRY(need_at_least(a, 2));
      const int32_t n = TRY(arg::int_at(a, 0));
      const int32_t value = TRY(arg::int_at(a, 1));
      parts::gui_api::panel_mut(hs.parts, n).gradient[i] = value;
      parts::gui_api::refresh_component(hs.parts, n, hs.assets.get());
      return ret::Void{};
    });
  };
  t["GetMotionBeginFrame"] = [](const Frame&, const Member&) { return motion_frame_stub(); };
  t["SetMotionData"] = [](const Frame&, const Member&) { return set_motion_data_stub(); };
}

}  // namespace libs::parts_lib
