// Older resume saves from and into a running machine.
#include "save/legacy_resume.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/file.h"
#include "core/short_quote.h"
#include "core/zlib_stream.h"
#include "save/file_stream.h"
#include "save/gd.h"
#include "save/store.h"
#include "vm/script_paths.h"

namespace save {

namespace {

using vm::PageType;
using vm::VmError;
using vm::VmResult;

// Lists shorter than this are copied into a buffer of their own size.
constexpr std::size_t kCopiedList = std::size_t{1} << 16;

// The system call's instruction takes this many bytes: the RSM form stores
// the address after it, and a frame's call sits this far before its return.
constexpr int32_t kCallSize = 6;

VmError fail(std::string text) { return VmError::message(std::move(text)); }

// The call whose saves this file writes, as its warnings name it.
constexpr std::string_view kSaveCall = "system.ResumeSave";
VmError invalid(std::string_view what) { return fail(fmt::format("invalid resume save: {}", what)); }

bool numbers_slots(const script::Ain& ain) { return !ain.delegates.empty(); }

std::vector<int32_t> types_of(const std::vector<script::AinVariable>& vars) {
  std::vector<int32_t> out;
  out.reserve(vars.size());
  for (const auto& v : vars) out.push_back(static_cast<int32_t>(v.type.data));
  return out;
}

// The name a save gives a function: its own, followed by "#" and its place
// among the functions of that name when it is not the first of them, which is
// how a load tells such functions apart. Under the bare name a load would
// take the first of them, and the save would not load.
core::VexlonString save_name(const script::Ain& ain, int32_t fno) {
  const core::VexlonString& name = ain.functions[static_cast<std::size_t>(fno)].name;
  const std::vector<int32_t>& same = ain.function_indices(name.bytes());
  const auto at = std::ranges::find(same, fno);
  if (at == same.begin() || at == same.end()) return name;
  return core::VexlonString::concat(name, core::VexlonString::from_raw(fmt::format("#{}", at - same.begin())));
}

NameRef function_ref(const script::Ain& ain, int32_t fno) {
  NameRef n;
  n.index = fno;
  if (fno >= 0 && static_cast<std::size_t>(fno) < ain.functions.size()) n.name = save_name(ain, fno);
  return n;
}

NameRef struct_ref(const script::Ain& ain, int32_t s) {
  NameRef n;
  n.index = s;
  if (s >= 0 && static_cast<std::size_t>(s) < ain.structs.size())
    n.name = ain.structs[static_cast<std::size_t>(s)].name;
  return n;
}

// The string flag and the payload agree.
bool consistent(const vm::HeapSlot& s) { return s.is_string ? s.string() != nullptr : !s.string() && !s.is_empty(); }

// The references a slot keeps once the saving call has returned. The call's
// key and file name lie on top of the stack while the machine is captured,
// and the call lets go of them after the save; a resumed run goes on after
// the call, which never lets go of them there, so a save counting them would
// come back with both strings held by nothing, two more on every resume.
int32_t refs_after_call(const vm::Vm& vm, std::size_t slot) {
  const vm::HeapSlot& s = vm.heap.slot(slot);
  int32_t refs = s.ref_count;
  if (!s.is_string || vm.stack.size() < 2) return refs;
  for (std::size_t i = vm.stack.size() - 2; i < vm.stack.size(); ++i)
    if (vm.stack[i] == static_cast<int32_t>(slot)) --refs;
  return refs;
}

// A heap item made from a machine's slot: the view the writer takes, with
// the names and declared types it points at; its values and bytes are the
// slot's own, not a copy. It points into itself, so it stays where it is made.
struct SlotItem {
  RsmItemView view;
  NameRef name;
  NameRef constructor;
  NameRef destructor;
  std::vector<int32_t> types;

  SlotItem() = default;
  SlotItem(const SlotItem&) = delete;
  SlotItem& operator=(const SlotItem&) = delete;
};

VmResult<void> page_item(const vm::Vm& vm, const vm::HeapSlot& s, const vm::Page& p, SlotItem& out) {
  const script::Ain& ain = vm.image;
  RsmItemView& item = out.view;
  item.ref_count = s.ref_count;
  item.seq = static_cast<int32_t>(s.seq);
  item.values = p.values;
  item.name = &out.name;
  item.constructor = &out.constructor;
  item.destructor = &out.destructor;
  switch (p.page_type) {
    case PageType::GlobalPage:
      item.kind = RsmItemKind::Global;
      out.name.index = -1;
      out.types = types_of(ain.globals);
      break;
    case PageType::LocalPage:
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= ain.functions.size())
        return std::unexpected(fail(fmt::format("invalid function index {}", p.index)));
      item.kind = RsmItemKind::Local;
      out.name = function_ref(ain, p.index);
      out.types = types_of(ain.functions[static_cast<std::size_t>(p.index)].vars);
      item.local_struct_ptr = p.local_struct_ptr;
      break;
    case PageType::StructPage: {
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= ain.structs.size())
        return std::unexpected(VmError::invalid_struct_index(p.index));
      const script::AinStruct& st = ain.structs[static_cast<std::size_t>(p.index)];
      item.kind = RsmItemKind::Struct;
      out.name = struct_ref(ain, p.index);
      out.constructor = function_ref(ain, st.constructor);
      out.destructor = function_ref(ain, st.destructor);
      out.types = types_of(st.members);
      break;
    }
    case PageType::ArrayPage:
      item.kind = RsmItemKind::Array;
      item.rank_minus_one = p.array_rank - 1;
      item.data_type = p.index;
      out.name = struct_ref(ain, p.array_struct_type);
      item.rank = p.array_rank;
      item.has_values = p.values.empty() ? 0 : 1;
      break;
    case PageType::DelegatePage: item.kind = RsmItemKind::Delegate; break;
  }
  item.types = out.types;
  return {};
}

// The item of slot i: free slots, and slots whose flag and payload disagree,
// are empty; strings count the references they keep once the saving call
// has returned.
VmResult<void> slot_item(const vm::Vm& vm, std::size_t i, SlotItem& out) {
  const vm::HeapSlot& s = vm.heap.slot(i);
  const int32_t refs = refs_after_call(vm, i);
  if (refs < 1 || !consistent(s)) return {};
  RsmItemView& item = out.view;
  if (const core::VexlonString* t = s.string()) {
    item.kind = RsmItemKind::String;
    item.ref_count = refs;
    item.seq = static_cast<int32_t>(s.seq);
    item.bytes = t->bytes();
    item.add_zero = true;
  } else if (s.is_null_page()) {
    item.kind = RsmItemKind::Array;
    item.ref_count = s.ref_count;
    item.seq = static_cast<int32_t>(s.seq);
    item.rank_minus_one = -1;
    item.rank = -1;
    item.name = &out.name;
  } else {
    TRY(page_item(vm, s, *s.page(), out));
  }
  return {};
}

RsmReturnRecord return_record(const script::Ain& ain, int32_t fno, int32_t address) {
  const script::AinFunction& f = ain.functions[static_cast<std::size_t>(fno)];
  return RsmReturnRecord{save_name(ain, fno), address, address - static_cast<int32_t>(f.address), f.crc};
}

// Loading ----------------------------------------------------------------

// A load's result, built beside the machine and installed only when whole.
using Staged = vm::ResumeState;

// The slot table grows as the heap would: from its size after a clear,
// doubling until the slot fits. The heap counts all the room its table has,
// so the staged table takes no more than that.
VmResult<vm::HeapSlot*> slot_at(Staged& s, int32_t i) {
  if (i < 0 || static_cast<std::size_t>(i) >= vm::Heap::kMaxSlots)
    return std::unexpected(invalid(fmt::format("heap slot {} out of range", i)));
  std::size_t size = s.slots.size();
  while (size <= static_cast<std::size_t>(i)) size *= 2;
  if (size > s.slots.capacity()) s.slots.reserve(size);
  s.slots.resize(size);
  return &s.slots[static_cast<std::size_t>(i)];
}

// A list read into a buffer the reader keeps: an exact copy when it is
// short, the buffer itself when it is long (a second buffer of its size
// would double it for a moment).
std::vector<int32_t> take_list(std::vector<int32_t>& read) {
  if (read.size() < kCopiedList) return std::vector<int32_t>(read.begin(), read.end());
  std::vector<int32_t> out = std::move(read);
  read = {};
  if (out.capacity() - out.size() > out.size() / 16) out.shrink_to_fit();
  return out;
}

std::unique_ptr<vm::Page> new_page(PageType type, int32_t index, int32_t local_struct_ptr, int32_t struct_type,
                                   int32_t rank, std::vector<int32_t> values) {
  auto p = std::make_unique<vm::Page>();
  p->page_type = type;
  p->index = index;
  p->local_struct_ptr = local_struct_ptr;
  p->array_struct_type = struct_type;
  p->array_rank = rank;
  p->values = std::move(values);
  return p;
}

const vm::Page* staged_page(const Staged& s, int32_t slot, PageType kind) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= s.slots.size()) return nullptr;
  const vm::HeapSlot& h = s.slots[static_cast<std::size_t>(slot)];
  const vm::Page* p = h.ref_count > 0 && !h.is_string ? h.page() : nullptr;
  return p && p->page_type == kind ? p : nullptr;
}

// What the machine relies on once the staged state is installed.
VmResult<void> check_staged(const vm::Vm& vm, const Staged& s) {
  const script::Ain& ain = vm.image;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    const vm::HeapSlot& h = s.slots[i];
    if (h.ref_count < 0 || (h.ref_count == 0) != h.is_empty())
      return std::unexpected(invalid(fmt::format("reference count {} of slot {}", h.ref_count, i)));
    const vm::Page* p = h.page();
    if (!p) continue;
    const bool index_ok = p->page_type == PageType::GlobalPage ? i == 0
                          : p->page_type == PageType::LocalPage
                              ? p->index >= 0 && static_cast<std::size_t>(p->index) < ain.functions.size()
                          : p->page_type == PageType::StructPage
                              ? p->index >= 0 && static_cast<std::size_t>(p->index) < ain.structs.size()
                          : p->page_type == PageType::ArrayPage ? script::ain::is_data_type(p->index)
                                                                : true;
    if (!index_ok) return std::unexpected(invalid(fmt::format("page of slot {} does not fit the script", i)));
  }
  const vm::Page* globals = staged_page(s, 0, PageType::GlobalPage);
  if (!globals || globals->values.size() != ain.globals.size()) return std::unexpected(invalid("no global page"));
  if (s.frames.empty() || s.frames.size() > vm::Vm::kMaxFrames) return std::unexpected(invalid("call stack"));
  if (s.stack.size() > vm::Vm::kMaxStackWords) return std::unexpected(invalid("value stack too deep"));
  for (const vm::CallFrame& f : s.frames) {
    if (f.fno < 0 || static_cast<std::size_t>(f.fno) >= ain.functions.size())
      return std::unexpected(invalid(fmt::format("function {} of a call frame", f.fno)));
    if (!staged_page(s, f.page_slot, PageType::LocalPage))
      return std::unexpected(invalid(fmt::format("local page {} of a call frame", f.page_slot)));
    if (f.struct_page != -1 && !staged_page(s, f.struct_page, PageType::StructPage))
      return std::unexpected(invalid(fmt::format("struct page {} of a call frame", f.struct_page)));
  }
  if (s.ip >= ain.code.size()) return std::unexpected(invalid("resume address outside the code"));
  return {};
}

std::size_t cleared_size(const vm::Vm& vm) { return std::max(vm.heap.size(), vm::Heap::kGrowth); }

VmResult<int32_t> find_function(const script::Ain& ain, const NameRef& ref, int32_t version, core::TextEncoding enc) {
  if (version == 4) {
    if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= ain.functions.size())
      return std::unexpected(fail("invalid function in resume frame"));
    return ref.index;
  }
  if (auto f = ain.function_index(ref.name.bytes())) return *f;
  return std::unexpected(fail(fmt::format("function '{}' not found in resume save", core::short_quote(ref.name, enc))));
}

VmResult<void> check_types(const std::vector<int32_t>& saved, const std::vector<script::AinVariable>& declared) {
  if (saved.size() > declared.size()) return std::unexpected(fail("call frame has too many variables"));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const auto want = static_cast<int32_t>(declared[i].type.data);
    if (saved[i] != want)
      return std::unexpected(fail(fmt::format("variable type mismatch: expected {}, got {}", want, saved[i])));
  }
  return {};
}

// Stages an RSM save's parts as they are read: the head matched and kept,
// each heap item put into its slot, the frames rebuilt once every item is
// in. The first error is the answer, with what was built let go of.
class RsmStager final : public RsmParts {
 public:
  RsmStager(const vm::Vm& vm, const core::VexlonString* key) : m_vm(vm), m_key(key) {}

  bool head(RsmResumeSave& head, std::size_t items) override {
    if (m_key && head.key != *m_key) return refuse(fail("Key doesn't match"));
    m_head = std::move(head);
    m_head.heap.clear();
    // The table the items grow it to, reserved at once so that it never
    // holds a second copy of itself; room beyond the slot limit and its
    // spare step is never taken, as no item past it is.
    constexpr std::size_t kMostRoom = vm::Heap::kMaxSlots + vm::Heap::kGrowth;
    std::size_t size = cleared_size(m_vm);
    while (items > 0 && size <= items - 1 && size < kMostRoom) size *= 2;
    m_s.slots.reserve(std::min(size, kMostRoom));
    m_s.slots.resize(cleared_size(m_vm));
    return true;
  }

  bool item(RsmHeapItem& item) override {
    auto r = stage_item(item);
    if (!r) return refuse(std::move(r).error());
    return true;
  }

  VmResult<Staged> finish() {
    if (m_error) return std::unexpected(*m_error);
    const script::Ain& ain = m_vm.image;
    const RsmResumeSave& save = m_head;
    const int32_t v = save.version;
    const core::TextEncoding enc = m_vm.options.encoding();
    Staged& s = m_s;
    s.next_seq = v > 8 ? static_cast<uint32_t>(save.next_seq) : static_cast<uint32_t>(s.slots.size());

    const auto& records = save.return_records;
    if (records.empty() || records[0].return_address != -1)
      return std::unexpected(invalid("missing sentinel return record"));
    const std::size_t n = save.call_frames.size(), r = records.size();
    if (n != r && n != r + 1) return std::unexpected(invalid("mismatched return_records/call_frames"));
    std::size_t j = n == r ? 1 : 0;
    int32_t ret = -1;
    for (const RsmCallFrame& f : save.call_frames) {
      const RsmReturnRecord& rec = j < r ? records[j] : save.ip;
      ++j;
      if (f.kind == 4) continue;
      const core::VexlonString name = rec.function.value_or(core::VexlonString());
      const auto fno = ain.function_index(name.bytes());
      if (!fno)
        return std::unexpected(
            fail(fmt::format("Failed to load VM image: function '{}' not found", core::short_quote(name, enc))));
      const script::AinFunction& fn = ain.functions[static_cast<std::size_t>(*fno)];
      if (fn.crc != rec.crc)
        return std::unexpected(
            fail(fmt::format("Failed to load VM image: CRC mismatch for function '{}'", core::short_quote(name, enc))));
      s.frames.push_back({*fno, ret - kCallSize, ret, f.local_page, f.struct_page, -1});
      ret = rec.offset + static_cast<int32_t>(fn.address);
    }
    s.ip = static_cast<uint32_t>(ret - kCallSize);
    s.stack = save.stack;
    return std::move(m_s);
  }

 private:
  bool refuse(VmError e) {
    m_error = std::move(e);
    m_s = {};
    return false;
  }

  // The item's values go into its page as they are.
  VmResult<void> stage_item(RsmHeapItem& item) {
    const script::Ain& ain = m_vm.image;
    const int32_t v = m_head.version;
    const core::TextEncoding enc = m_vm.options.encoding();
    vm::HeapSlot& slot = *TRY(slot_at(m_s, static_cast<int32_t>(m_items++)));
    if (item.kind == RsmItemKind::Empty) return {};
    slot.ref_count = item.ref_count;
    slot.seq = static_cast<uint32_t>(item.seq);
    switch (item.kind) {
      case RsmItemKind::String: {
        std::span<const uint8_t> b = item.bytes;
        if (!b.empty() && b.back() == 0) b = b.first(b.size() - 1);
        slot.is_string = true;
        slot.payload = core::VexlonString::from_slice(b);
        break;
      }
      case RsmItemKind::Global:
      case RsmItemKind::Local: {
        const bool local = item.kind == RsmItemKind::Local;
        const int32_t fno = local ? TRY(find_function(ain, item.name, v, enc)) : 0;
        TRY(check_types(item.types, local ? ain.functions[static_cast<std::size_t>(fno)].vars : ain.globals));
        slot.payload =
            local ? new_page(PageType::LocalPage, fno, v > 8 ? item.local_struct_ptr : 0, -1, 0, std::move(item.values))
                  : new_page(PageType::GlobalPage, 0, -1, -1, 0, std::move(item.values));
        break;
      }
      case RsmItemKind::Array: {
        if (item.rank_minus_one < 0) {
          slot.payload = vm::HeapSlot::NullPage{};
          break;
        }
        int32_t st = -1;
        if (v == 4)
          st = item.name.index;
        else if (!item.name.name.is_empty())
          st = ain.struct_index(item.name.name.bytes()).value_or(-1);
        slot.payload =
            new_page(PageType::ArrayPage, item.data_type, -1, st, item.rank_minus_one + 1, std::move(item.values));
        break;
      }
      case RsmItemKind::Struct: {
        std::optional<int32_t> st;
        if (v == 4) {
          if (item.name.index >= 0 && static_cast<std::size_t>(item.name.index) < ain.structs.size())
            st = item.name.index;
        } else if (!item.name.name.is_empty()) {
          st = ain.struct_index(item.name.name.bytes());
        }
        if (!st) return std::unexpected(fail("invalid struct in resume save"));
        const script::AinStruct& decl = ain.structs[static_cast<std::size_t>(*st)];
        const std::string name = core::short_quote(decl.name, enc);
        if (item.types.size() > decl.members.size())
          return std::unexpected(fail(fmt::format("Struct {} has too many members", name)));
        for (std::size_t m = 0; m < item.types.size(); ++m)
          if (item.types[m] != static_cast<int32_t>(decl.members[m].type.data))
            return std::unexpected(
                fail(fmt::format("{}.{}: member type mismatch", name, core::short_quote(decl.members[m].name, enc))));
        slot.payload = new_page(PageType::StructPage, *st, -1, -1, 0, std::move(item.values));
        break;
      }
      case RsmItemKind::Delegate:
        slot.payload = new_page(PageType::DelegatePage, 0, -1, -1, 0, std::move(item.values));
        break;
      case RsmItemKind::Empty: break;
    }
    return {};
  }

  const vm::Vm& m_vm;
  const core::VexlonString* m_key;
  RsmResumeSave m_head;
  Staged m_s;
  std::size_t m_items = 0;
  std::optional<VmError> m_error;
};

// Stages a JSON save's parts as they are read. The members a load needs are
// told missing before any fault of a heap entry, as a whole record tells
// them: an entry's fault is kept, and what follows it only read through,
// until the last members are in.
class JsonStager final : public JsonResumeParts {
 public:
  JsonStager(const vm::Vm& vm, const core::VexlonString* key)
      : m_vm(vm), m_key(key), m_numbered(numbers_slots(vm.image)), m_enc(vm.options.encoding()) {}

  bool head(std::string&& key, std::optional<std::vector<std::string>>&&) override {
    if (m_key && key != m_key->to_utf8_in(m_enc)) return refuse(fail("Key doesn't match"));
    m_s.slots.resize(cleared_size(m_vm));
    return true;
  }

  bool heap_slot(JsonHeapSlot& e) override {
    if (m_entry_error) return true;
    if (auto r = stage_entry(e); !r) {
      m_entry_error = std::move(r).error();
      m_s.slots = vm::RelocatingTable<vm::HeapSlot>();
    }
    return true;
  }

  bool tail(bool heap, std::optional<std::vector<JsonCallFrame>>&& call_stack,
            std::optional<std::vector<int32_t>>&& stack, std::optional<int32_t> ip,
            std::optional<int32_t> next_seq) override {
    if (!ip) return refuse(fail("Expected number 'ip' in resume JSON"));
    if (!heap) return refuse(fail("Expected array 'heap' in resume JSON"));
    if (!call_stack) return refuse(fail("Expected array 'call-stack' in resume JSON"));
    if (!stack) return refuse(fail("Expected array 'stack' in resume JSON"));
    if (m_entry_error) return refuse(*m_entry_error);
    Staged& s = m_s;
    for (const JsonCallFrame& f : *call_stack) {
      if (f.local_page >= 0 && static_cast<std::size_t>(f.local_page) < s.slots.size()) {
        vm::HeapSlot& h = s.slots[static_cast<std::size_t>(f.local_page)];
        if (h.ref_count > 0 && !h.is_string)
          if (vm::Page* p = h.page()) p->local_struct_ptr = f.struct_page;
      }
      s.frames.push_back({f.function, f.return_address - kCallSize, f.return_address, f.local_page, f.struct_page, -1});
    }
    s.stack = std::move(*stack);
    s.stack.resize(s.stack.size() - std::min<std::size_t>(2, s.stack.size()));
    s.ip = static_cast<uint32_t>(*ip);
    if (m_numbered) {
      if (!next_seq) return refuse(fail("Missing 'next_seq' in resume JSON"));
      s.next_seq = static_cast<uint32_t>(*next_seq);
    } else {
      s.next_seq = static_cast<uint32_t>(s.slots.size());
    }
    m_done = true;
    return true;
  }

  VmResult<Staged> finish() {
    if (m_error) return std::unexpected(*m_error);
    if (!m_done) return std::unexpected(fail("Expected number 'ip' in resume JSON"));
    return std::move(m_s);
  }

 private:
  bool refuse(VmError e) {
    m_error = std::move(e);
    m_s = {};
    return false;
  }

  VmResult<void> stage_entry(JsonHeapSlot& e) {
    if (e.slot < 0) return std::unexpected(fail("Invalid negative heap slot in resume JSON"));
    if (m_numbered && !e.seq) return std::unexpected(fail("Missing 'seq' in resume JSON heap item"));
    vm::HeapSlot& slot = *TRY(slot_at(m_s, e.slot));
    slot = vm::HeapSlot{};
    slot.ref_count = e.ref;
    slot.seq = static_cast<uint32_t>(e.seq.value_or(e.slot));
    if (const auto* text = std::get_if<std::string>(&e.value)) {
      slot.is_string = true;
      slot.payload = core::VexlonString::from_str_in(*text, m_enc);
    } else if (auto* p = std::get_if<JsonResumePage>(&e.value)) {
      slot.payload = new_page(p->type, p->subtype, -1, p->struct_type, p->rank, take_list(p->values));
    } else {
      slot.payload = vm::HeapSlot::NullPage{};
    }
    return {};
  }

  const vm::Vm& m_vm;
  const core::VexlonString* m_key;
  bool m_numbered;
  core::TextEncoding m_enc;
  Staged m_s;
  std::optional<VmError> m_entry_error;
  std::optional<VmError> m_error;
  bool m_done = false;
};

VmResult<Staged> stage_json(const vm::Vm& vm, const JsonResumeSave& save) {
  JsonStager stager(vm, nullptr);
  if (stager.head(std::string(save.key), std::nullopt)) {
    if (save.heap)
      for (JsonHeapSlot e : *save.heap) stager.heap_slot(e);
    stager.tail(save.heap.has_value(), std::optional(save.call_stack), std::optional(save.stack), save.ip,
                save.next_seq);
  }
  return stager.finish();
}

}  // namespace

namespace {

// The record without its heap and function names: version, key, the frames
// with their return records, the resume position and the stack.
VmResult<RsmResumeSave> rsm_head(const vm::Vm& vm, const core::VexlonString& key) {
  const script::Ain& ain = vm.image;
  RsmResumeSave save;
  save.version = numbers_slots(ain) ? 9 : ain.version > 4 ? 7 : 6;
  save.key = key;
  save.next_seq = static_cast<int32_t>(vm.heap.next_seq());
  if (vm.frames.empty()) return std::unexpected(fail("cannot save resume image with empty call stack"));
  save.call_frames.push_back({4, -1, -1});
  save.return_records.push_back({});
  for (std::size_t k = 0; k < vm.frames.size(); ++k) {
    const vm::CallFrame& f = vm.frames[k];
    if (f.fno < 0 || static_cast<std::size_t>(f.fno) >= ain.functions.size())
      return std::unexpected(fail(fmt::format("invalid call_stack fno {}", f.fno)));
    const int32_t kind = f.struct_page >= 0                                                     ? 2
                         : ain.functions[static_cast<std::size_t>(f.fno)].name.view() == "main" ? 0
                                                                                                : 1;
    save.call_frames.push_back({kind, f.page_slot, f.struct_page});
    if (k + 1 < vm.frames.size())
      save.return_records.push_back(return_record(ain, f.fno, vm.frames[k + 1].return_address));
  }
  save.ip = return_record(ain, vm.frames.back().fno, static_cast<int32_t>(vm.ip) + kCallSize);
  if (vm.stack.size() >= 3) save.stack.assign(vm.stack.begin(), vm.stack.end() - 2);
  return save;
}

// The errors a heap item can meet, found before anything is written.
VmResult<void> check_rsm_items(const vm::Vm& vm) {
  for (std::size_t i = 0; i < vm.heap.size(); ++i) {
    const vm::HeapSlot& s = vm.heap.slot(i);
    const vm::Page* p = consistent(s) && refs_after_call(vm, i) >= 1 ? s.page() : nullptr;
    if (!p) continue;
    const std::size_t n = p->page_type == PageType::LocalPage    ? vm.image.functions.size()
                          : p->page_type == PageType::StructPage ? vm.image.structs.size()
                                                                 : SIZE_MAX;
    if (n != SIZE_MAX && (p->index < 0 || static_cast<std::size_t>(p->index) >= n)) {
      SlotItem item;
      TRY(slot_item(vm, i, item));
    }
  }
  return {};
}

}  // namespace

VmResult<RsmResumeSave> build_rsm_save(const vm::Vm& vm, const core::VexlonString& key) {
  std::vector<RsmHeapItem> heap;
  heap.reserve(vm.heap.size());
  for (std::size_t i = 0; i < vm.heap.size(); ++i) {
    SlotItem it;
    TRY(slot_item(vm, i, it));
    const RsmItemView& v = it.view;
    RsmHeapItem& item = heap.emplace_back();
    item.kind = v.kind;
    item.ref_count = v.ref_count;
    item.seq = v.seq;
    item.name = it.name;
    item.constructor = it.constructor;
    item.destructor = it.destructor;
    item.types = it.types;
    item.local_struct_ptr = v.local_struct_ptr;
    item.bytes.assign(v.bytes.begin(), v.bytes.end());
    if (v.add_zero) item.bytes.push_back(0);
    item.rank_minus_one = v.rank_minus_one;
    item.data_type = v.data_type;
    item.rank = v.rank;
    item.has_values = v.has_values;
    item.values.assign(v.values.begin(), v.values.end());
  }
  RsmResumeSave save = TRY(rsm_head(vm, key));
  save.heap = std::move(heap);
  for (const auto& f : vm.image.functions) save.function_names.push_back(f.name);
  return save;
}

JsonResumeSave build_json_save(const vm::Vm& vm, const core::VexlonString& key) {
  const core::TextEncoding enc = vm.options.encoding();
  const bool numbered = numbers_slots(vm.image);
  JsonResumeSave save;
  save.key = key.to_utf8_in(enc);
  save.next_seq = static_cast<int32_t>(vm.heap.next_seq());
  save.ip = static_cast<int32_t>(vm.ip);
  std::vector<JsonHeapSlot> heap;
  for (std::size_t i = 0; i < vm.heap.size(); ++i) {
    const vm::HeapSlot& s = vm.heap.slot(i);
    const int32_t refs = refs_after_call(vm, i);
    if (refs < 1) continue;
    JsonHeapSlot e;
    e.slot = static_cast<int32_t>(i);
    e.ref = refs;
    if (numbered) e.seq = static_cast<int32_t>(s.seq);
    if (consistent(s)) {
      if (const core::VexlonString* t = s.string())
        e.value = t->to_utf8_in(enc);
      else if (const vm::Page* p = s.page())
        e.value = JsonResumePage{p->page_type, p->index, p->array_struct_type, p->array_rank, p->values};
    }
    heap.push_back(std::move(e));
  }
  save.heap = std::move(heap);
  std::vector<JsonCallFrame> frames;
  for (const vm::CallFrame& f : vm.frames) frames.push_back({f.fno, f.return_address, f.page_slot, f.struct_page});
  save.call_stack = std::move(frames);
  save.stack = std::vector<int32_t>(vm.stack.begin(), vm.stack.end());
  return save;
}

namespace {

// The JSON record's text written straight from the machine, slot by slot:
// what write_json_resume_save gives for build_json_save's record.
bool write_json_save_text(const vm::Vm& vm, const core::VexlonString& key, SaveStream& out) {
  const core::TextEncoding enc = vm.options.encoding();
  const bool numbered = numbers_slots(vm.image);
  TextPieces pieces(out);
  JsonResumeText w(pieces.text, &pieces);
  w.begin(key.to_utf8_in(enc));
  w.heap_begin();
  for (std::size_t i = 0; i < vm.heap.size(); ++i) {
    if (!pieces.ok()) return false;
    const vm::HeapSlot& s = vm.heap.slot(i);
    const int32_t refs = refs_after_call(vm, i);
    if (refs < 1) continue;
    const auto slot = static_cast<int32_t>(i);
    const std::optional<int32_t> seq = numbered ? std::optional(static_cast<int32_t>(s.seq)) : std::nullopt;
    const core::VexlonString* t = consistent(s) ? s.string() : nullptr;
    const vm::Page* p = consistent(s) ? s.page() : nullptr;
    if (t)
      w.string_slot(slot, refs, t->to_utf8_in(enc), seq);
    else if (p)
      w.page_slot(slot, refs, {p->page_type, p->index, p->array_struct_type, p->array_rank, p->values}, seq);
    else
      w.null_slot(slot, refs, seq);
  }
  w.heap_end();
  w.call_stack_begin();
  for (const vm::CallFrame& f : vm.frames) w.frame({f.fno, f.return_address, f.page_slot, f.struct_page});
  w.call_stack_end();
  w.stack(std::span<const int32_t>(vm.stack.data(), vm.stack.size()));
  w.ip(static_cast<int32_t>(vm.ip));
  w.next_seq(static_cast<int32_t>(vm.heap.next_seq()));
  w.end();
  return pieces.drain();
}

// The RSM image written straight from the machine, slot by slot: what
// write_rsm_resume_save gives for build_rsm_save's record.
bool write_rsm_save_bytes(const vm::Vm& vm, const RsmResumeSave& head, SaveStream& out) {
  ByteOut bytes(&out);
  RsmImageWriter w(bytes, head.version);
  w.head(head, vm.heap.size());
  for (std::size_t i = 0; i < vm.heap.size(); ++i) {
    if (!bytes.ok()) return false;
    SlotItem item;
    // The items were checked before the file was begun.
    if (!slot_item(vm, i, item) || !w.item(item.view)) return false;
  }
  std::vector<core::VexlonString> names;
  names.reserve(vm.image.functions.size());
  for (const auto& f : vm.image.functions) names.push_back(f.name);
  w.tail(names);
  return bytes.drain();
}

}  // namespace

VmResult<int32_t> save_legacy(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file) {
  const std::string name = core::short_quote(file, vm.options.encoding(), core::kQuotedPathBytes);
  const std::string path = vm::resolve_save_path(vm.options, file);
  // A save past what the load reads is not written: it fails as a write that
  // fails, leaving the file in the slot as it was, and says so.
  const uint64_t limit = save_file_limit(vm);
  // Both forms are written as the machine is walked, their file's bytes
  // counted as they go: a save past the bound stops there.
  StreamResult r;
  if (vm.options.rsm_saves) {
    // What the machine cannot describe is an error before anything is made.
    TRY(check_rsm_items(vm));
    const RsmResumeSave head = TRY(rsm_head(vm, key));
    if (path.empty()) return refuse_outside_save_folder(kSaveCall, name);
    r = write_save_stream(path, StreamForm::ScrambledGd, limit,
                          [&](SaveStream& out) { return write_rsm_save_bytes(vm, head, out); });
  } else {
    if (path.empty()) return refuse_outside_save_folder(kSaveCall, name);
    r = write_save_stream(path, StreamForm::Plain, limit,
                          [&](SaveStream& out) { return write_json_save_text(vm, key, out); });
  }
  return stream_answer(r, kSaveCall, name, limit);
}

VmResult<vm::ResumeState> load_legacy(vm::Vm& vm, const core::VexlonString& key, const core::VexlonString& file) {
  const core::TextEncoding enc = vm.options.encoding();
  const std::string name = core::short_quote(file, enc, core::kQuotedPathBytes);
  const std::string path = vm::resolve_save_path(vm.options, file);
  auto bytes = path.empty() ? std::unexpected(core::CoreError::io("path outside the save folder"))
                            : core::file::read_all(path, save_file_limit(vm));
  if (!bytes) return std::unexpected(fail(fmt::format("Failed to read VM image: '{}'", name)));
  auto failed = [&](const SaveFileError& e) {
    return fail(fmt::format("Failed to read VM image '{}': {}", name, e.message()));
  };
  Staged staged;
  // The RSM form is staged as its payload is inflated, never held whole.
  RsmStager stager(vm, &key);
  auto rsm = read_rsm_resume_file_parts(*bytes, stager);
  if (rsm) {
    staged = TRY(stager.finish());
  } else if (rsm.error().kind == SaveFileError::Kind::NotSaveFile) {
    // The writer's own text is staged as it is read; any other is read by
    // the general rules first, its document and records held to the save
    // budget as the resume image's are.
    JsonStager json_stager(vm, &key);
    if (read_json_resume_parts(*bytes, json_stager) != JsonResumeRead::NotWriters) {
      staged = TRY(json_stager.finish());
    } else {
      SaveBudget budget = SaveBudget::within(vm.save_budget);
      auto json = read_json_resume_save(*bytes, budget);
      if (!json) return std::unexpected(failed(json.error()));
      if (json->key != key.to_utf8_in(enc)) return std::unexpected(fail("Key doesn't match"));
      staged = TRY(stage_json(vm, *json));
    }
  } else {
    return std::unexpected(failed(rsm.error()));
  }
  TRY(check_staged(vm, staged));
  return staged;
}

vm::VmResult<int32_t> write_rsm_comments(const vm::Vm& vm, const core::VexlonString& key,
                                         const core::VexlonString& file, const std::string& path,
                                         std::span<const uint8_t> bytes, const std::vector<core::VexlonString>& lines) {
  constexpr std::string_view kCall = "system.ResumeWriteComment";
  // The head kept, the items read through: the save is whole.
  struct Head final : RsmParts {
    RsmResumeSave save;
    bool head(RsmResumeSave& h, std::size_t) override {
      save = std::move(h);
      return false;
    }
    bool item(RsmHeapItem&) override { return false; }
  } head;
  if (!read_rsm_resume_file_parts(bytes, head)) return 0;
  RsmResumeSave& save = head.save;
  if (save.key != key) return std::unexpected(fail("Key doesn't match"));
  // Version 4 names functions and structs by number, later versions by
  // name: raising it in place could corrupt a save that loads today.
  // Version 6 differs from 7 only in having no comment list.
  if (save.version == 4) return 0;
  // The old payload's header, which the new one replaces: the magic, the
  // version, the key and the comments, each text with its zero byte.
  std::size_t old_header = 4 + 4 + save.key.size() + 1;
  if (save.version > 6) {
    old_header += 4;
    for (const auto& c : save.comments) old_header += c.size() + 1;
  }
  save.version = std::max(save.version, kRsmCommentVersion);
  save.comments = lines;
  save.header_only = true;
  auto gd = GdStream::open(bytes);
  if (!gd) return 0;
  const std::string name = core::short_quote(file, vm.options.encoding(), core::kQuotedPathBytes);
  const uint64_t limit = save_file_limit(vm);
  const StreamResult r = write_save_stream(path, StreamForm::ScrambledGd, limit, [&](SaveStream& out) {
    ByteOut header(&out);
    RsmImageWriter(header, save.version).head(save, 0);
    if (!header.drain()) return false;
    return copy_inflated(gd->payload, old_header, out);
  });
  return stream_answer(r, kCall, name, limit);
}

}  // namespace save
