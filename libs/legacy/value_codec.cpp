// The vmFile buffer's cursor primitives and the page walks over it.
#include "libs/legacy/value_codec.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/try.h"
#include "hll/args.h"
#include "script/ain_type.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::legacy {

using script::AinDataType;
using vm::Page;
using vm::PageType;
using vm::VmError;
using vm::VmResult;
namespace ain = script::ain;

uint8_t VmOpenFile::read_u8() {
  if (position >= data.size()) return 0;
  return data[position++];
}

uint32_t VmOpenFile::read_u32() {
  if (data.size() - position < 4) {
    position = data.size();
    return 0;
  }
  const uint8_t* p = data.data() + position;
  position += 4;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void VmOpenFile::write_bytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (position == data.size()) {  // the usual case: appending
    const std::size_t at = data.size();
    data.resize(at + bytes.size());
    std::memcpy(data.data() + at, bytes.data(), bytes.size());
    position = data.size();
    return;
  }
  if (data.size() - position < bytes.size()) data.resize(position + bytes.size());
  std::memcpy(data.data() + position, bytes.data(), bytes.size());
  position += bytes.size();
}

namespace {

std::string type_name(int32_t code) {
  const char* name = ain::is_data_type(code) ? ain::data_type_name(static_cast<AinDataType>(code)) : nullptr;
  return name ? std::string(name) : std::to_string(code);
}

VmError unsupported_value(int32_t type) {
  return VmError::message(fmt::format("Unsupported value type {}", type_name(type)));
}

VmError too_deep() { return VmError::message(fmt::format("value nested deeper than {}", kMaxValueNesting)); }

// What a walk counts beside the bytes of the values: a word for every page it
// enters, so that a walk through pages that hold no values also ends.
constexpr std::size_t kPageEntryBytes = 4;

// Counts bytes a walk is about to write or read. Past the budget the walk
// stops, as a ring of pages stops at the depth limit: a page that several
// values share is walked once for every path to it.
template <bool kRead>
VmResult<void> take(vm::SaveBudget& budget, std::size_t bytes) {
  if (!budget.take(bytes))
    return std::unexpected(
        VmError::message("values too large for a file buffer: " + budget.reason(kRead ? "read" : "save")));
  return {};
}

// The value kinds the codec knows.
enum class Form { Word, WordReadOnly, String, Page, Unsupported };

Form form_of(int32_t type) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(type)) {
    case Int: case Float: case Bool: return Form::Word;
    case LongInt: return Form::WordReadOnly;
    case String: return Form::String;
    case Struct: case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType:
    case ArrayBool: case ArrayLongInt: case ArrayDelegate: case Array:
      return Form::Page;
    default: return Form::Unsupported;
  }
}

// The type of an array page's elements: from its code for one dimension
// (unknown codes count as Void), the array code itself for more, so every
// element is a sub-array.
int32_t element_type(const Page& p) {
  int32_t code = hll::value::data_type_from_code(p.index);
  if (code < 0) code = ain::code_of(AinDataType::Void);
  if (p.array_rank >= 2) return code;
  using enum AinDataType;
  switch (static_cast<AinDataType>(code)) {
    case ArrayInt: case RefArrayInt: return ain::code_of(Int);
    case ArrayFloat: case RefArrayFloat: return ain::code_of(Float);
    case ArrayString: case RefArrayString: return ain::code_of(String);
    case ArrayStruct: case RefArrayStruct: return ain::code_of(Struct);
    case ArrayFuncType: case RefArrayFuncType: return ain::code_of(FuncType);
    case ArrayBool: case RefArrayBool: return ain::code_of(Bool);
    case ArrayLongInt: case RefArrayLongInt: return ain::code_of(LongInt);
    case ArrayDelegate: case RefArrayDelegate: return ain::code_of(Delegate);
    default: return code;
  }
}

// One page of a walk: its slot and page, the next variable, the variable
// count and where the variables' types come from (a struct's members, or the
// one element type of an array). Pages are held by their slots, so taking
// slots for new strings leaves them where they are.
struct Frame {
  int32_t slot;
  Page* page;
  std::size_t next;
  std::size_t count;
  const std::vector<script::AinVariable>* members;
  int32_t element;
};

// The frame of the page in `slot`, or the error of its slot or kind.
VmResult<Frame> open_frame(const vm::Heap& heap, const script::Ain& image, int32_t slot) {
  Page* p = TRY(vm::heap::page_at(heap, slot));
  if (p->page_type == PageType::StructPage) {
    // Sign-extended and taken unsigned: a negative index fails too.
    if (static_cast<uint64_t>(static_cast<int64_t>(p->index)) >= image.structs.size())
      return std::unexpected(VmError::message(fmt::format("Invalid struct index {}", p->index)));
    const auto& members = image.structs[static_cast<std::size_t>(p->index)].members;
    return Frame{slot, p, 0, members.size(), &members, 0};
  }
  if (p->page_type == PageType::ArrayPage) return Frame{slot, p, 0, p->values.size(), nullptr, element_type(*p)};
  return std::unexpected(VmError::message(fmt::format("Unsupported page type {}", vm::page_type_name(p->page_type))));
}

// The word of variable n, or the page access error.
VmResult<int32_t> variable_word(const Frame& f, std::size_t n) {
  if (n >= f.page->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(f.slot, static_cast<int32_t>(n)));
  return f.page->values[n];
}

// Reads one word or string into variable n of the frame's page; page-valued
// variables are the walk's. A word counts four bytes and a string its bytes
// and the zero byte, also past the end of the data, as writing them counts.
VmResult<void> read_leaf(vm::Heap& heap, VmOpenFile& file, const Frame& f, std::size_t n, Form form,
                         vm::SaveBudget& budget) {
  const int32_t old = TRY(variable_word(f, n));
  if (form == Form::Word || form == Form::WordReadOnly) {
    TRY(take<true>(budget, 4));
    f.page->values[n] = static_cast<int32_t>(file.read_u32());
    return {};
  }
  std::span<const uint8_t> bytes;
  uint64_t after = file.position;
  if (file.position < file.data.size()) {
    const uint8_t* begin = file.data.data() + file.position;
    const std::size_t left = file.data.size() - static_cast<std::size_t>(file.position);
    const void* zero = std::memchr(begin, 0, left);
    const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - begin) : left;
    bytes = std::span<const uint8_t>(begin, n);
    after = zero ? file.position + n + 1 : file.data.size();
  }
  // A file may hold a run of text longer than any script string can be; the
  // cursor stays before it.
  TRY(vm::heap::check_string_size(bytes.size()));
  TRY(take<true>(budget, bytes.size() + 1));
  file.position = after;
  // A string slot this variable holds alone takes the new text in place, and
  // one that already holds the text read stays as it is: a read back into
  // the page it was written from builds nothing.
  const core::VexlonString* held = old >= 1 ? heap.live_string(old) : nullptr;
  const bool own = held && heap.slot(static_cast<std::size_t>(old)).ref_count == 1;
  if (own && std::ranges::equal(held->bytes(), bytes)) return {};
  // Checked here, counted once as the text goes into its slot.
  const std::size_t cost = bytes.size() + vm::Heap::kTextOverhead;
  if (!heap.has_room(cost))
    return std::unexpected(VmError::heap_too_large(heap.counted_bytes() + cost, vm::Heap::kMaxBytes));
  if (own) return vm::heap::set_string(heap, old, core::VexlonString::from_slice(bytes));
  f.page->values[n] = vm::heap::alloc_string(heap, core::VexlonString::from_slice(bytes));
  if (held) vm::heap::unref(heap, old);
  return {};
}

// Writes n bytes, then one zero byte when `terminate`, at the cursor.
inline void put_bytes(VmOpenFile& file, const uint8_t* bytes, std::size_t n, bool terminate) {
  if (file.position == file.data.size()) {  // the usual case: appending, one growth for both
    const std::size_t at = file.data.size();
    file.data.resize(at + n + (terminate ? 1 : 0));  // the zero byte comes with the growth
    if (n != 0) std::memcpy(file.data.data() + at, bytes, n);
    file.position = file.data.size();
    return;
  }
  file.write_bytes(std::span<const uint8_t>(bytes, n));
  if (terminate) {
    const uint8_t end = 0;
    file.write_bytes(std::span<const uint8_t>(&end, 1));
  }
}

VmResult<void> write_leaf(const vm::Heap& heap, VmOpenFile& file, int32_t word, Form form, vm::SaveBudget& budget) {
  if (form == Form::Word) {
    TRY(take<false>(budget, 4));
    const auto w = static_cast<uint32_t>(word);
    const uint8_t b[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                          static_cast<uint8_t>(w >> 24)};
    put_bytes(file, b, 4, false);
    return {};
  }
  const core::VexlonString* s = TRY(vm::heap::string_at(heap, word));
  const auto text = s->bytes();
  const void* zero = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
  const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
  TRY(take<false>(budget, n + 1));
  put_bytes(file, text.data(), n, true);
  return {};
}

// The member forms of the struct last met in a walk, and whether every one
// is a word or a string the walk's direction handles: such a struct, with a
// word for each member, is read or written on the spot, without a frame of
// its own, in the same order and with the same results.
struct FlatPlan {
  int32_t index = -1;
  bool flat = false;
  std::vector<Form> forms;
};

template <bool kRead>
const FlatPlan& flat_plan(FlatPlan& plan, const Frame& f) {
  if (plan.index == f.page->index) return plan;
  plan.index = f.page->index;
  plan.flat = true;
  plan.forms.clear();
  for (const script::AinVariable& m : *f.members) {
    const Form form = form_of(static_cast<int32_t>(m.type.data));
    plan.forms.push_back(form);
    if (form != Form::Word && form != Form::String && !(kRead && form == Form::WordReadOnly)) plan.flat = false;
  }
  return plan;
}

// The walk both directions share: each variable of the page in `slot` and,
// depth first, of the pages it holds, held to the budget.
template <bool kRead, typename HeapRef>
VmResult<void> walk(HeapRef& heap, const script::Ain& image, VmOpenFile& file, int32_t slot, vm::SaveBudget& budget) {
  FlatPlan plan;
  std::vector<Frame> frames;
  frames.push_back(TRY(open_frame(heap, image, slot)));
  TRY(take<kRead>(budget, kPageEntryBytes));
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next >= f.count) {
      frames.pop_back();
      continue;
    }
    const std::size_t n = f.next++;
    const int32_t type = f.members ? static_cast<int32_t>((*f.members)[n].type.data) : f.element;
    const Form form = form_of(type);
    if (form == Form::Unsupported || (!kRead && form == Form::WordReadOnly))
      return std::unexpected(unsupported_value(type));
    if (form == Form::Page) {
      const int32_t child = TRY(variable_word(f, n));
      if (frames.size() >= static_cast<std::size_t>(kMaxValueNesting)) return std::unexpected(too_deep());
      // A struct page is framed here, without the error path's result;
      // anything else takes open_frame and its error.
      Frame next;
      Page* const cp = heap.live_page(child);
      if (cp && cp->page_type == PageType::StructPage &&
          static_cast<uint64_t>(static_cast<int64_t>(cp->index)) < image.structs.size()) {
        const auto& members = image.structs[static_cast<std::size_t>(cp->index)].members;
        next = Frame{child, cp, 0, members.size(), &members, 0};
      } else {
        next = TRY(open_frame(heap, image, child));
      }
      TRY(take<kRead>(budget, kPageEntryBytes));
      if (next.members && next.page->values.size() >= next.count) {
        if (const FlatPlan& p = flat_plan<kRead>(plan, next); p.flat) {
          for (std::size_t k = 0; k < next.count; ++k) {
            const bool word = p.forms[k] != Form::String;  // every word is the page's own, checked above
            if constexpr (kRead) {
              if (word) {
                TRY(take<true>(budget, 4));
                next.page->values[k] = static_cast<int32_t>(file.read_u32());
              } else {
                TRY(read_leaf(heap, file, next, k, p.forms[k], budget));
              }
            } else {
              TRY(write_leaf(heap, file, next.page->values[k], p.forms[k], budget));
            }
          }
          continue;
        }
      }
      frames.push_back(next);
      continue;
    }
    if constexpr (kRead) {
      TRY(read_leaf(heap, file, f, n, form, budget));
    } else {
      TRY(write_leaf(heap, file, TRY(variable_word(f, n)), form, budget));
    }
  }
  return {};
}

}  // namespace

namespace {

// The budget of a read: what it reads. A write's counts the bytes before the
// cursor as well, so that writing at the end keeps the buffer within it.
vm::SaveBudget read_budget(std::size_t limit) { return vm::SaveBudget(limit); }
VmResult<vm::SaveBudget> write_budget(const VmOpenFile& file, std::size_t limit) {
  vm::SaveBudget budget(limit);
  TRY(take<false>(budget, static_cast<std::size_t>(file.position)));
  return budget;
}

}  // namespace

VmResult<void> read_page(vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t slot, std::size_t limit) {
  vm::SaveBudget budget = read_budget(limit);
  return walk<true>(heap, image, file, slot, budget);
}

VmResult<void> write_page(const vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t slot,
                          std::size_t limit) {
  vm::SaveBudget budget = TRY(write_budget(file, limit));
  return walk<false>(heap, image, file, slot, budget);
}

VmResult<void> read_value(vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t page, int32_t var,
                          int32_t type, std::size_t limit) {
  TRY(vm::heap::page_at(heap, page));
  const Form form = form_of(type);
  if (form == Form::Unsupported) return std::unexpected(unsupported_value(type));
  if (var < 0) return std::unexpected(VmError::out_of_bounds_page_access(page, var));
  const Frame f{page, vm::heap::page_at(heap, page).value(), 0, 0, nullptr, type};
  if (form == Form::Page)
    return read_page(heap, image, file, TRY(variable_word(f, static_cast<std::size_t>(var))), limit);
  vm::SaveBudget budget = read_budget(limit);
  return read_leaf(heap, file, f, static_cast<std::size_t>(var), form, budget);
}

VmResult<void> write_value(const vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t page, int32_t var,
                           int32_t type, std::size_t limit) {
  TRY(vm::heap::page_at(heap, page));
  const Form form = form_of(type);
  if (form == Form::Unsupported || form == Form::WordReadOnly) return std::unexpected(unsupported_value(type));
  if (var < 0) return std::unexpected(VmError::out_of_bounds_page_access(page, var));
  const Frame f{page, vm::heap::page_at(heap, page).value(), 0, 0, nullptr, type};
  const int32_t word = TRY(variable_word(f, static_cast<std::size_t>(var)));
  if (form == Form::Page) return write_page(heap, image, file, word, limit);
  vm::SaveBudget budget = TRY(write_budget(file, limit));
  return write_leaf(heap, file, word, form, budget);
}

}  // namespace libs::legacy
