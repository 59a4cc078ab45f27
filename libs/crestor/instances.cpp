// Instance lifecycle: creating an instance in the lowest free record,
// releasing it, giving it its type once, loading a list of them, and the
// questions about an instance's name and data and the 3-D files.
#include <algorithm>

#include "core/encoding.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/instance_load.h"
#include "scene3d/operations.h"
#include "vm/heap.h"
#include "vm/vm.h"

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

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// Text argument i in UTF-8, from the game's encoding.
VmResult<std::string> text_at(HllContext& ctx, std::span<const vm::HllValue> args, std::size_t i) {
  const core::VexlonString text = TRY(arg::string_at(args, i));
  return core::encoding::decode(text.bytes(), ctx.vm.options.encoding());
}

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

  // The instance number is read only once the plugin is found; one that is
  // not an integer names no instance.
  bodies["GetInstanceName"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 3, "GetInstanceName"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const std::optional<std::optional<std::string>> name =
        with_plugin(state, plugin, [&](Plugin& p) -> std::optional<std::string> {
          const auto index = arg::to_int(args[1]);
          if (!index) return std::nullopt;
          const Instance* in = ops::instance_at(p, *index);
          return in ? in->name : std::nullopt;
        });
    if (!name || !*name) return answer(false);
    TRY(arg::set_ref_string_at(args, 2, core::VexlonString::from_str_in(**name, ctx.vm.options.encoding())));
    return answer(true);
  });
  bodies["IsExistInstanceData"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const std::string name = TRY(text_at(ctx, args, 2));
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    return ops::instance_data_exists(p, index, name);
                  }).value_or(false));
  });
  // The state stays locked: the archive is borrowed from a plugin or the table.
  bodies["IsExist3DFile"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 2, "IsExist3DFile"));
    const std::string name = TRY(text_at(ctx, args, 0));
    const int32_t type = TRY(arg::to_int(args[1]));
    return answer(with_operation(state, [&](hll::HllState& hs) {
      find_data_root(hs.crestor_host, ctx.vm.options.game_dir, ctx.vm.options.encoding(),
                     static_cast<uint32_t>(ops::EngineVariant::kOrvick));
      return ops::file_exists_3d(hs.crestor_host, name, type);
    }));
  });
  // Loads the instances of the first array with the names of the second,
  // pair by pair, before answering; the results are not looked at.
  bodies["ThreadLoadPolyInstanceList"] =
      body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need_named(args, 3, "ThreadLoadPolyInstanceList"));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t numbers_slot = TRY(arg::to_heap_slot(args[1]));
        const int32_t names_slot = TRY(arg::to_heap_slot(args[2]));
        const vm::Heap& heap = ctx.vm.heap;
        std::vector<int32_t> numbers;
        if (const vm::Page* page = heap.live_page(numbers_slot)) numbers = page->values;
        std::vector<std::string> names;
        if (const vm::Page* page = heap.live_page(names_slot)) {
          const std::size_t n = std::min(page->values.size(), numbers.size());
          for (std::size_t i = 0; i < n; ++i) {
            const core::VexlonString* s = heap.live_string(page->values[i]);
            names.push_back(s ? core::encoding::decode(s->bytes(), ctx.vm.options.encoding()) : std::string());
          }
        }
        return answer(with_plugin(state, plugin, [&](Plugin& p) {
                        for (std::size_t i = 0; i < names.size(); ++i) ops::load_instance(p, numbers[i], names[i]);
                        return true;
                      }).value_or(false));
      });
  // Loading never outlasts the call that asked for it.
  bodies["IsInstanceLoading"] = body([](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    TRY(arg::to_int(args[0]));
    TRY(arg::to_int(args[1]));
    return answer(false);
  });
}

}  // namespace libs::crestor
