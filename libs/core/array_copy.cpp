// The Array library's Copy (a range of elements copied by value into another
// array) and ShallowCopy (a new array whose struct elements are shared).
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/try.h"
#include "hll/args.h"
#include "libs/core/array_copy.h"
#include "libs/core/array_model.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/heap.h"

namespace libs::core_lib::array {

using script::AinDataType;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::Page;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Images before this version use a given count as it is, even past the end
// of either array (and then copy nothing); later ones clamp it to what fits.
constexpr int32_t kClampedCopyVersion = 14;
// Images up to this version name ShallowCopy's element type in the call.
constexpr int32_t kLastTypedShallowCopyVersion = 13;

// The element type of the copy ShallowCopy makes of the page.
VmResult<script::AinType> shallow_copy_type(const HllContext& ctx, const Page& p) {
  script::AinType type;
  if (p.element_layout && p.element_layout->type)
    type = *p.element_layout->type;
  else
    type = script::AinType(static_cast<AinDataType>(element_type(p)), p.array_struct_type, 0);
  // The copy shares its structs: each element becomes a reference to one.
  if (type.data == AinDataType::Struct) {
    type.data = AinDataType::RefStruct;
  } else if (ctx.vm.version() <= kLastTypedShallowCopyVersion && ctx.type_param >= 0) {
    const int32_t t = ctx.type_param;
    if (t == static_cast<int32_t>(AinDataType::Struct) || t == static_cast<int32_t>(AinDataType::RefStruct))
      type.data = AinDataType::RefStruct;
    else if (script::ain::is_data_type(t))
      type.data = static_cast<AinDataType>(t);
    else
      return std::unexpected(VmError::message("Invalid Array.ShallowCopy type"));
  }
  return type;
}

}  // namespace

VmResult<HllRet> copy(HllContext& ctx, std::span<HllValue> args) {
  int32_t dst_start = 0, src_start = 0;
  std::optional<int32_t> given;
  std::size_t dst_at = 0, src_at = 1;
  switch (args.size()) {
    case 2: break;
    case 3:
      dst_start = TRY(arg::to_int(args[1]));
      src_at = 2;
      break;
    case 4:
      src_start = TRY(arg::to_int(args[2]));
      given = TRY(arg::to_int(args[3]));
      break;
    case 5:
      dst_start = TRY(arg::to_int(args[1]));
      src_start = TRY(arg::to_int(args[3]));
      given = TRY(arg::to_int(args[4]));
      src_at = 2;
      break;
    default: return std::unexpected(VmError::message("Invalid Array.Copy overload"));
  }
  const int32_t dst = TRY(arg::to_heap_slot(args[dst_at]));
  const int32_t src = TRY(arg::to_heap_slot(args[src_at]));
  if (dst < 0 || src < 0 || dst_start < 0 || src_start < 0) return vm::ret::Int{0};
  const int64_t dst_n = count(*TRY(page_of(ctx.vm, dst)));
  const int64_t src_n = count(*TRY(page_of(ctx.vm, src)));
  const int64_t fit = std::min(src_n - src_start, dst_n - dst_start);
  int64_t t = given.value_or(fit);
  if (ctx.vm.version() >= kClampedCopyVersion) t = std::min(fit, t);
  if (t <= 0 || fit < t) return vm::ret::Int{0};
  TRY(vm::array_copy(ctx.vm, dst, dst_start, src, src_start, static_cast<int32_t>(t), ctx.host));
  return vm::ret::Int{static_cast<int32_t>(t)};
}

VmResult<HllRet> shallow_copy(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 1) return std::unexpected(VmError::message("Array.ShallowCopy requires an array"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  const Page* source = TRY(page_of(ctx.vm, slot));
  const script::AinType type = TRY(shallow_copy_type(ctx, *source));
  const std::array<int32_t, 1> none{0};
  vm::OptPage fresh = TRY(vm::alloc_array(ctx.vm, type, none, false, ctx.host));
  source = TRY(page_of(ctx.vm, slot));
  if (!fresh || width(*fresh) != width(*source))
    return std::unexpected(VmError::message("Incompatible Array.ShallowCopy element widths"));
  // The words are taken as they are, then each is copied by the new page's
  // types: strings get slots of their own, shared structs one more reference.
  fresh->values = source->values;
  vm::OptPage copied = TRY(vm::heap::copy_page(ctx.vm.heap, fresh.get()));
  return vm::ret::Raw{vm::heap::alloc_page(ctx.vm.heap, std::move(copied))};
}

}  // namespace libs::core_lib::array
