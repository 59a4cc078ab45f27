// Gauges: the CG a fill bar is cut from and its rate, horizontal and
// vertical. The getters and the reverse flag come with the CG names.
#include "hll/args.h"
#include "libs/parts/text_lib.h"
#include "parts/cg_content.h"
#include "parts/engine.h"

namespace libs::parts_lib {

namespace {

BodyMaker gauge_cg(bool vertical) {
  return maker([vertical](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t state = TRY(arg::int_at(a, 2));
    return ret::Bool{parts::set_gauge_cg(hs.parts, n, name, -1, vertical, state, hs.assets.get())};
  });
}

// The int forms convert numerator and denominator to floats.
BodyMaker gauge_rate(bool vertical, bool floats) {
  return maker([vertical, floats](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    float num = 0, den = 0;
    if (floats) {
      num = TRY(arg::float_at(a, 1));
      den = TRY(arg::float_at(a, 2));
    } else {
      num = static_cast<float>(TRY(arg::int_at(a, 1)));
      den = static_cast<float>(TRY(arg::int_at(a, 2)));
    }
    const int32_t state = TRY(arg::int_at(a, 3));
    return ret::Bool{parts::set_gauge_rate(hs.parts, n, state, num, den, vertical)};
  });
}

}  // namespace

void add_gauge_bodies(BodyTable& t) {
  t["SetHGaugeCG"] = gauge_cg(false);
  t["SetVGaugeCG"] = gauge_cg(true);
  t["SetHGaugeRate"] = gauge_rate(false, false);
  t["SetVGaugeRate"] = gauge_rate(true, false);
  t["Parts_SetHGaugeRate"] = gauge_rate(false, true);
  t["Parts_SetVGaugeRate"] = gauge_rate(true, true);
}

}  // namespace libs::parts_lib
