// Instance lifecycle: creating an instance in the lowest free record,
// releasing it, and giving it its type once.
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

// The type codes a script may give: 5, 7, 10 and above, and negative codes
// name no kind of instance.
bool known_type(int32_t type) { return type >= 0 && type < 10 && type != 5 && type != 7; }

}  // namespace

void add_instance_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["CreateInstance"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 1));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        return answer(with_plugin(state, plugin, [](Plugin& p) { return ops::create_instance(p); }).value_or(-1));
      });
  bodies["ReleaseInstance"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 2));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        return answer(
            with_plugin(state, plugin, [&](Plugin& p) { return ops::release_instance(p, index); }).value_or(false));
      });
  bodies["SetInstanceType"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const int32_t type = TRY(arg::to_int(args[2]));
        if (!known_type(type)) return answer(false);
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        return ops::set_instance_type(in, static_cast<uint32_t>(type));
                      }).value_or(false));
      });
}

}  // namespace libs::crestor
