// Results that become script arrays: the motion names of a model folder as a
// new string array (with the two motion-existence queries beside it), and a
// path searched on the floor and read back into three float arrays.
#include <bit>

#include "core/encoding.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/instance_floor.h"
#include "scene3d/operations.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/heap.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

constexpr int32_t kString = script::ain::code_of(script::AinDataType::String);
constexpr int32_t kArrayString = script::ain::code_of(script::AinDataType::ArrayString);
constexpr int32_t kFloat = script::ain::code_of(script::AinDataType::Float);
constexpr int32_t kArrayFloat = script::ain::code_of(script::AinDataType::ArrayFloat);

// A slot an array can be written into: in use, not a string, holding an
// array page or the null page.
bool holds_page_or_null(const vm::Heap& h, int32_t n) {
  return h.is_live(n) && !h.slot(n).is_string && !h.slot(n).is_empty();
}

// The heap slot of array argument i, checked before anything is written.
VmResult<int32_t> target_at(std::span<const vm::HllValue> args, std::size_t i, const vm::Heap& heap) {
  const int32_t n = TRY(arg::to_heap_slot(args[i]));
  if (!holds_page_or_null(heap, n)) return std::unexpected(vm::VmError::invalid_page_index(n));
  return n;
}

// Replaces the array in slot n by a new float array of the values.
VmResult<void> write_floats_array(HllContext& ctx, int32_t n, const std::vector<float>& values) {
  vm::Heap& heap = ctx.vm.heap;
  if (!holds_page_or_null(heap, n)) return std::unexpected(vm::VmError::invalid_page_index(n));
  // The old page goes first; the slot holds the null page meanwhile.
  vm::OptPage old;
  if (auto* p = std::get_if<std::unique_ptr<vm::Page>>(&heap.slot(n).payload)) old = std::move(*p);
  heap.slot(n).payload = vm::HeapSlot::NullPage{};
  if (old) TRY(vm::release_members(ctx.vm, *old, ctx.host));
  old.reset();
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kArrayFloat, 0, 1, 0, kFloat);
  page->values.reserve(values.size());
  for (float v : values) page->values.push_back(std::bit_cast<int32_t>(v));
  vm::heap::count_built_page(heap, *page);
  return vm::heap::replace_page(heap, n, std::move(page));
}

// Writes a path's x, y and z lists into the arrays of arguments first to
// first + 2. All three are checked before any is replaced, so a bad last
// array leaves the others as they were.
VmResult<HllRet> write_path(HllContext& ctx, std::span<vm::HllValue> args, std::size_t first,
                            const std::optional<ops::PointList>& line) {
  if (!line) return answer(false);
  std::array<int32_t, 3> slots{};
  for (std::size_t k = 0; k < 3; ++k) slots[k] = TRY(target_at(args, first + k, ctx.vm.heap));
  TRY(write_floats_array(ctx, slots[0], line->x));
  TRY(write_floats_array(ctx, slots[1], line->y));
  TRY(write_floats_array(ctx, slots[2], line->z));
  return answer(true);
}

vm::HllFunction plugin_path_line(const hll::StateHandle& state, std::string_view name, bool straighten) {
  return body([state, name, straighten](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 4, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    if (plugin != 0 && plugin != 1) return answer(false);
    const auto line = with_operation(state, [&](hll::HllState& hs) {
      return ops::path_line(hs.crestor_host, static_cast<uint32_t>(plugin), straighten);
    });
    return write_path(ctx, args, 1, line);
  });
}

}  // namespace

void add_path_line_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["FindPath"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 7, "FindPath"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const scene3d::math::Vec3 from = TRY(read_vector(args, 1));
    const scene3d::math::Vec3 to = TRY(read_vector(args, 4));
    if (plugin != 0 && plugin != 1) return answer(false);
    return answer(with_operation(state, [&](hll::HllState& hs) {
      return ops::find_path(hs.crestor_host, static_cast<uint32_t>(plugin), from[0], from[1], from[2], to[0], to[1],
                            to[2]);
    }));
  });
  bodies["FindInstancePath"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 8, "FindInstancePath"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const scene3d::math::Vec3 from = TRY(read_vector(args, 2));
    const scene3d::math::Vec3 to = TRY(read_vector(args, 5));
    if (plugin != 0 && plugin != 1) return answer(false);
    return answer(with_operation(state, [&](hll::HllState& hs) {
      return ops::find_instance_path(hs.crestor_host, static_cast<uint32_t>(plugin), index, from[0], from[1], from[2],
                                     to[0], to[1], to[2]);
    }));
  });
  bodies["GetPathLine"] = plugin_path_line(state, "GetPathLine", false);
  bodies["GetOptimizedPathLine"] = plugin_path_line(state, "GetOptimizedPathLine", true);
  bodies["GetInstancePathLine"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, "GetInstancePathLine"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    if (plugin != 0 && plugin != 1) return answer(false);
    const auto line = with_operation(state, [&](hll::HllState& hs) {
      return ops::instance_path_line(hs.crestor_host, static_cast<uint32_t>(plugin), index);
    });
    return write_path(ctx, args, 2, line);
  });
  // Thins the instance's stored path in place; later reads give the thinned line.
  bodies["OptimizeInstancePathLine"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    return on_instance(state, args, false, [](Instance& in) { return scene3d::collision::instance_optimize_path(in); });
  });
  bodies["IsExistPolyMotion"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 1, "IsExistPolyMotion"));
    const core::VexlonString folder_arg = TRY(arg::string_at(args, 0));
    const std::string folder = core::encoding::decode(folder_arg.bytes(), ctx.vm.options.encoding());
    return answer(with_operation(state, [&](hll::HllState& hs) {
      find_data_root(hs.crestor_host, ctx.vm.options.game_dir, ctx.vm.options.encoding(),
                     static_cast<uint32_t>(ops::EngineVariant::kOrvick));
      return ops::poly_motion_exists(hs.crestor_host, folder);
    }));
  });
  bodies["IsExistInstanceMotion"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const core::VexlonString name_arg = TRY(arg::string_at(args, 2));
    const std::string name = core::encoding::decode(name_arg.bytes(), ctx.vm.options.encoding());
    return answer(with_plugin(state, plugin, [&](Plugin& p) {
                    return ops::instance_motion_exists(p, index, name);
                  }).value_or(false));
  });
  bodies["GetMotionNameList"] = body([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 1, "GetMotionNameList"));
    const core::VexlonString folder_arg = TRY(arg::string_at(args, 0));
    const core::TextEncoding enc = ctx.vm.options.encoding();
    const std::string folder = core::encoding::decode(folder_arg.bytes(), enc);
    const std::vector<std::string> names = with_operation(state, [&](hll::HllState& hs) {
      find_data_root(hs.crestor_host, ctx.vm.options.game_dir, ctx.vm.options.encoding(),
                     static_cast<uint32_t>(ops::EngineVariant::kOrvick));
      return ops::motion_name_list(hs.crestor_host, folder);
    });
    // The array is made once the state is released; every call makes a new one.
    // The names come from the data archive: one past the string limit fails
    // the call before anything is made.
    std::vector<core::VexlonString> texts;
    texts.reserve(names.size());
    for (const std::string& n : names) {
      texts.push_back(core::VexlonString::from_str_in(n, enc));
      TRY(vm::heap::check_string_size(texts.back().size()));
    }
    vm::Heap& heap = ctx.vm.heap;
    auto page = heap.new_page_record();
    *page = vm::page::make_array(kArrayString, -1, 1, 0, kString);
    page->values.reserve(texts.size());
    for (core::VexlonString& t : texts) page->values.push_back(vm::heap::alloc_string(heap, std::move(t)));
    vm::heap::count_built_page(heap, *page);
    return vm::ret::Raw{vm::heap::alloc_page(heap, std::move(page))};
  });
}

}  // namespace libs::crestor
