// Part numbers and release: user and system part numbers, the existence
// query, and the release of one part, of all parts and of all but the system
// parts.
#include "hll/args.h"
#include "hll/script_array.h"
#include "libs/parts/parts_lib.h"
#include "parts/engine.h"
#include "parts/outside_content.h"
#include "vm/heap.h"

namespace libs::parts_lib {

void release_queued_plugins(hll::HllState& hs) {
  if (hs.parts_layer_host) parts::release_queued_3d_plugins(hs.parts, *hs.parts_layer_host);
}

VmResult<void> write_int_image_to_heap(vm::Heap& heap, int32_t slot, std::span<const int32_t> values) {
  if (slot < 0) return {};
  // Only an int array or an empty slot takes the image.
  TRY(hll::script_array::writable(heap, slot, script::AinDataType::Int));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kIntArrayType, -1, 1, values.size(), kIntElementType);
  std::copy(values.begin(), values.end(), page->values.begin());
  return vm::heap::replace_page(heap, slot, std::move(page));
}

VmResult<void> write_part_list_to_array(vm::Heap& heap, int32_t slot, std::span<const int32_t> values) {
  if (slot < 0 || values.empty()) return {};
  // The numbers go after those of the int array the slot holds; a slot
  // without a page gets a new array.
  if (const vm::Page* held = TRY(hll::script_array::writable(heap, slot, script::AinDataType::Int))) {
    vm::OptPage copy = TRY(vm::heap::copy_page(heap, held));
    if (!copy) return std::unexpected(vm::VmError::invalid_page_index(slot));
    TRY(vm::heap::reserve_growth(heap, values.size()));
    copy->values.insert(copy->values.end(), values.begin(), values.end());
    if (!heap.is_live(slot)) return std::unexpected(vm::VmError::invalid_page_index(slot));
    return vm::heap::replace_page(heap, slot, std::move(copy));
  }
  return write_int_image_to_heap(heap, slot, values);
}

void add_number_bodies(BodyTable& t) {
  const auto free_system = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{parts::free_system_part_number(hs.parts)};
  });
  t["GetFreeNumber"] = free_system;
  t["GetFreeSystemPartsNumber"] = free_system;
  t["GetFreeSystemPartsNumberNotSaved"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
        const int32_t n = parts::free_system_part_number(hs.parts);
        parts::set_saved(hs.parts, n, false);
        return ret::Int{n};
      });
  const auto is_exist = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
    return ret::Bool{hs.parts.find(n) != nullptr};
  });
  t["IsExist"] = is_exist;
  t["IsExistParts"] = is_exist;
  t["CreateUserPartsNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.user_part_numbers.alloc(1).value_or(0)};
  });
  t["ReleaseUserPartsNumber"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args args) -> VmResult<HllRet> {
        const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
        // The pool ignores numbers outside it, zero and negatives included.
        hs.user_part_numbers.free(n);
        return ret::Void{};
      });
  t["ReleaseParts"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t n = TRY(hll::hll_arg::int_at(args, 0));
    release_movies_of_part(hs, ls, n);
    parts::release_part(hs.parts, n);
    release_queued_plugins(hs);
    return ret::Void{};
  });
  t["ReleaseAllParts"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args) -> VmResult<HllRet> {
    release_all_parts_movies(hs, ls);
    parts::release_all_parts(hs.parts);
    release_queued_plugins(hs);
    return ret::Void{};
  });
  t["ReleaseAllPartsWithoutSystem"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
        parts::release_all_without_system(hs.parts);
        release_queued_plugins(hs);
        return ret::Void{};
      });
  // The parts go first; only then is the array argument read, so a bad
  // argument fails after the release.
  t["ReleaseAllWithoutSystem"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args args) -> VmResult<HllRet> {
        const std::vector<int32_t> released = parts::release_without_system_collect(hs.parts);
        release_queued_plugins(hs);
        const int32_t slot = TRY(hll::hll_arg::heap_slot_at(args, 0));
        TRY(write_part_list_to_array(ctx.vm.heap, slot, released));
        return ret::Void{};
      });
}

}  // namespace libs::parts_lib
