// vmCursor: the pointer of the library state's input, read after one pump of
// the host and moved through the pump's pointer request.
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/host.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

void add_cursor_bodies(Bodies& b, const hll::StateHandle& state) {
  b["SetPos"] = vm::make_hll_function([state](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int32_t x = TRY(arg::int_at(a, 0));
    const int32_t y = TRY(arg::int_at(a, 1));
    state->with([x, y](hll::HllState& hs) { hs.input.warp_pointer(x, y); });
    return ret::Void{};
  });
  b["GetPos"] = vm::make_hll_function([state](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    ctx.host.peek();
    struct Read {
      int32_t x, y, state;
    };
    const Read r = state->with([](hll::HllState& hs) {
      hll::InputState& in = hs.input;
      in.note_pointer_read();
      return Read{in.pointer_x, in.pointer_y, in.pointer_inside ? (*in.pointer_inside ? 1 : 0) : 0};
    });
    TRY(arg::set_ref_int_at(a, 0, r.x));
    TRY(arg::set_ref_int_at(a, 1, r.y));
    return ret::Int{r.state};
  });
}

}  // namespace libs::legacy
