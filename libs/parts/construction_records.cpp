// Construction-process records: a command described in script arrays, kept
// with its part state and turned into a command of that state's list, and
// handed back into script arrays unchanged.
#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "hll/args.h"
#include "hll/script_array.h"
#include "libs/parts/construction_lib.h"
#include "libs/parts/engine_image_lib.h"
#include "parts/activity.h"
#include "parts/construction.h"
#include "parts/engine.h"
#include "parts/parts_func.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace libs::parts_lib {

namespace cmd = parts::construction;

namespace {

constexpr int32_t kFloatArrayType = static_cast<int32_t>(script::AinDataType::ArrayFloat);
constexpr int32_t kFloatType = static_cast<int32_t>(script::AinDataType::Float);
constexpr int32_t kStringArrayType = static_cast<int32_t>(script::AinDataType::ArrayString);
constexpr int32_t kStringType = static_cast<int32_t>(script::AinDataType::String);

// A convertible record: at least this many ints, and two floats and strings.
constexpr std::size_t kRecordInts = 32;
constexpr std::size_t kRecordFloats = 2;
constexpr std::size_t kRecordStrings = 2;

vm::VmError error(std::string text) { return vm::VmError::message(std::move(text)); }

// The record types that keep their whole int list with a CG name.
bool is_cg_record(int32_t type) {
  if (type >= 34 && type <= 131) return true;
  switch (type) {
    case 19: case 20: case 21: case 22: case 25: case 26: case 27: case 28: case 29: return true;
    default: return false;
  }
}

// The shape record types that a call with a position array draws as shapes.
bool is_shape_record(int32_t type) { return type >= 30 && type <= 33; }

uint32_t channel(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }

VmResult<void> write_float_array(vm::Heap& heap, int32_t slot, std::span<const float> values) {
  if (slot < 0) return {};
  TRY(hll::script_array::writable(heap, slot, script::AinDataType::Float));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kFloatArrayType, -1, 1, values.size(), kFloatType);
  std::transform(values.begin(), values.end(), page->values.begin(),
                 [](float f) { return std::bit_cast<int32_t>(f); });
  return vm::heap::replace_page(heap, slot, std::move(page));
}

VmResult<void> write_string_array(vm::Vm& vm, vm::VmHost& host, int32_t slot,
                                  std::span<const core::VexlonString> values) {
  if (slot < 0) return {};
  vm::Heap& heap = vm.heap;
  // The texts may come from a loaded save: one past the string limit is
  // refused before the old array is given up.
  for (const auto& s : values) TRY(vm::heap::check_string_size(s.size()));
  // A string array gives its strings back first; a slot without a page just takes the new one.
  if (TRY(hll::script_array::writable(heap, slot, script::AinDataType::String)))
    TRY(vm::heap::destroy_page(vm, slot, host));
  auto page = heap.new_page_record();
  *page = vm::page::make_array(kStringArrayType, -1, 1, 0, kStringType);
  page->values.reserve(values.size());
  for (const auto& s : values) page->values.push_back(vm::heap::alloc_string(heap, s));
  // Taking string slots may have grown the table; the slot is checked again.
  if (!heap.is_live(slot) || heap.slot(slot).is_string) {
    for (int32_t s : page->values) vm::heap::unref(heap, s);
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  }
  vm::heap::count_built_page(heap, *page);
  return vm::heap::replace_page(heap, slot, std::move(page));
}

// The numbered operation that takes the reduced screenshot, as counted
// after the numbering switch.
constexpr int32_t kReducedScreenshotOperation = 9;

// A live array of the element kind gets its first values replaced by the
// list, on a copy that replaces the page; any other slot is left alone.
VmResult<void> write_back_values(vm::Heap& heap, int32_t slot, script::AinDataType element,
                                 std::span<const int32_t> values) {
  const vm::Page* page = heap.live_page(slot);
  if (!page || !hll::script_array::holds(*page, element) || page->values.empty()) return {};
  auto copy = heap.new_page_record();
  *copy = *page;
  std::copy_n(values.begin(), std::min(values.size(), copy->values.size()), copy->values.begin());
  return vm::heap::replace_page(heap, slot, std::move(copy));
}

}  // namespace

std::vector<int32_t> int_array_of_slot(const vm::Heap& heap, int32_t slot) {
  const vm::Page* page = heap.live_page(slot);
  if (!page) return {};
  return page->values;
}

VmResult<CpArrays> read_cp_record_arrays(const vm::Heap& heap, int32_t int_slot, int32_t float_slot,
                                         int32_t string_slot) {
  CpArrays out;
  out.ints = int_array_of_slot(heap, int_slot);
  for (int32_t w : int_array_of_slot(heap, float_slot)) out.floats.push_back(std::bit_cast<float>(w));
  out.string_slots = int_array_of_slot(heap, string_slot);
  out.strings.reserve(out.string_slots.size());
  for (int32_t s : out.string_slots) {
    if (s < 0) {
      out.strings.emplace_back();
      continue;
    }
    const core::VexlonString* text = heap.live_string(s);
    if (!text) return std::unexpected(error(fmt::format("invalid string index: {}", s)));
    out.strings.push_back(*text);
  }
  return out;
}

void add_construction_record_bodies(BodyTable& t) {
  t["PartsFunc"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t operation = TRY(arg::int_at(a, 0));
    const int32_t int_slot = TRY(arg::heap_slot_at(a, 1));
    const int32_t float_slot = TRY(arg::heap_slot_at(a, 2));
    const int32_t string_slot = TRY(arg::heap_slot_at(a, 3));
    CpArrays r = TRY(read_cp_record_arrays(ctx.vm.heap, int_slot, float_slot, string_slot));
    const bool shifted = ls.no_parts_get_layer_index;
    const int32_t counted = shifted && operation >= 3 ? operation + 3 : operation;
    bool done = false;
    if (counted == kReducedScreenshotOperation) {
      if (r.ints.size() == 2 && !r.strings.empty()) {
        r.ints[1] = save_reduced_screenshot(hs, ls, ctx.vm, r.strings[0], r.ints[0]) ? 1 : 0;
        done = true;
      }
    } else {
      parts::gui_api::ActivityLoadContext load{ctx.vm.options.encoding(), hs.assets.get(), hs.activity_diagnostics,
                                               nullptr};
      done = parts::gui_api::parts_func(hs.parts, operation, shifted, r.ints, r.floats, r.strings, load,
                                        hs.gfx ? &hs.gfx->sprites : nullptr);
    }
    // The lists go back into the script's arrays whatever the answer.
    TRY(write_back_values(ctx.vm.heap, int_slot, script::AinDataType::Int, r.ints));
    std::vector<int32_t> float_words(r.floats.size());
    std::transform(r.floats.begin(), r.floats.end(), float_words.begin(),
                   [](float f) { return std::bit_cast<int32_t>(f); });
    TRY(write_back_values(ctx.vm.heap, float_slot, script::AinDataType::Float, float_words));
    for (std::size_t i = 0; i < std::min(r.string_slots.size(), r.strings.size()); ++i) {
      const int32_t s = r.string_slots[i];
      if (s < 0) continue;
      if (!ctx.vm.heap.live_string(s)) return std::unexpected(error(fmt::format("invalid string index: {}", s)));
      TRY(vm::heap::check_string_size(r.strings[i].size()));
      TRY(vm::heap::set_string(ctx.vm.heap, s, r.strings[i]));
    }
    return ret::Int{done ? 1 : 0};
  });
  t["AddPartsConstructionProcess"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
        if (a.size() != 3 && a.size() != 5 && a.size() != 6)
          return std::unexpected(error("Invalid construction process signature"));
        const std::size_t first = a.size() == 3 ? 0 : 1;
        const int32_t int_slot = TRY(arg::heap_slot_at(a, first));
        const int32_t float_slot = TRY(arg::heap_slot_at(a, first + 1));
        const int32_t string_slot = TRY(arg::heap_slot_at(a, first + 2));
        CpArrays r = TRY(read_cp_record_arrays(ctx.vm.heap, int_slot, float_slot, string_slot));
        if (a.size() == 3) {
          // The arrays carry part, state and type themselves; a record that
          // does not convert is dropped.
          parts::add_construction_record(hs.parts, r.ints, r.floats, r.strings);
          return ret::Void{};
        }
        std::vector<int32_t> pos;
        if (a.size() == 6) pos = int_array_of_slot(ctx.vm.heap, TRY(arg::heap_slot_at(a, 4)));
        const int32_t n = TRY(arg::int_at(a, 0));
        const int32_t state = TRY(arg::int_at(a, a.size() - 1));
        // Kept before the checks: a script reads back what it stored. A record
        // past the run's budget is neither kept nor drawn.
        if (!parts::keep_cp_record(hs.parts, n, state, parts::CpRecord{r.ints, r.floats, r.strings, pos}))
          return ret::Void{};
        if (r.ints.size() < kRecordInts || r.floats.size() != kRecordFloats || r.strings.size() != kRecordStrings)
          return std::unexpected(error("Invalid construction process arrays"));
        const int32_t type = r.ints[0];
        if (is_cg_record(type)) {
          cmd::Shape c;
          c.cg_name = r.strings[1];
          c.ints = r.ints;
          c.floats.assign(pos.begin(), pos.end());
          if (!parts::add_construction_command(hs.parts, n, state, std::move(c)))
            return std::unexpected(error("Invalid construction part state"));
          return ret::Void{};
        }
        if (a.size() == 6 && is_shape_record(type)) {
          cmd::SmoothLine c;
          c.round_cap = r.ints.size() > 35 && r.ints[35] != 0 ? 1 : 0;
          c.x0 = r.ints[6];
          c.y0 = r.ints[7];
          c.x1 = r.ints[8];
          c.y1 = r.ints[9];
          c.color = channel(r.ints[12]) | channel(r.ints[13]) << 8 | channel(r.ints[14]) << 16 |
                    channel(r.ints[15]) << 24;
          c.width = r.ints.size() > 34 ? r.ints[34] : 1;
          c.mode = type;
          if (!parts::add_construction_command(hs.parts, n, state, std::move(c)))
            return std::unexpected(error("Invalid construction part state"));
          return ret::Void{};
        }
        // The short form: part, state, then the record less its twentieth value.
        std::array<int32_t, kRecordInts> ints{};
        ints[0] = n;
        ints[1] = state;
        std::copy(r.ints.begin(), r.ints.begin() + 19, ints.begin() + 2);
        std::copy(r.ints.begin() + 20, r.ints.begin() + 31, ints.begin() + 21);
        if (ints[2] == 24) ints[2] = 23;
        if (!parts::add_construction_record(hs.parts, ints, r.floats, r.strings))
          return std::unexpected(error(fmt::format("Unsupported construction process command {}", type)));
        return ret::Void{};
      });
  t["GetPartsConstructionProcess"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        if (a.empty()) return std::unexpected(vm::VmError::message("missing HLL argument 0"));
        const int32_t state = TRY(arg::int_at(a, a.size() - 1));
        const int32_t index = TRY(arg::int_at(a, 1));
        static const parts::CpRecord kNone;
        const parts::CpRecord* r = &kNone;
        if (auto it = hs.parts.cp_records.find({n, state});
            it != hs.parts.cp_records.end() && index >= 0 && static_cast<std::size_t>(index) < it->second.size())
          r = &it->second[static_cast<std::size_t>(index)];
        // Copies: writing the arrays may run script-visible heap changes.
        const parts::CpRecord record = *r;
        TRY(write_int_image_to_heap(ctx.vm.heap, TRY(arg::heap_slot_at(a, 2)), record.ints));
        TRY(write_float_array(ctx.vm.heap, TRY(arg::heap_slot_at(a, 3)), record.floats));
        TRY(write_string_array(ctx.vm, ctx.host, TRY(arg::heap_slot_at(a, 4)), record.strings));
        if (a.size() == 7) TRY(write_int_image_to_heap(ctx.vm.heap, TRY(arg::heap_slot_at(a, 5)), record.pos));
        return ret::Void{};
      });
}

}  // namespace libs::parts_lib
