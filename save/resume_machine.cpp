// Capturing a machine into a resume image and restoring it, checked first.
#include "save/resume_machine.h"

#include <fmt/format.h>

namespace save {

namespace {

using vm::PageType;
using vm::VmError;

// An element of an array page never takes more words than this; real element
// types take a handful.
constexpr uint64_t kMaxElementWords = 1u << 16;

VmError invalid(std::string_view what) { return VmError::message(fmt::format("invalid resume image: {}", what)); }

const ModernPage* page_of(const ModernResumeImage& image, int32_t slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= image.heap.size()) return nullptr;
  const ModernHeapSlot& s = image.heap[static_cast<std::size_t>(slot)];
  if (s.ref_count <= 0) return nullptr;
  return std::get_if<ModernPage>(&s.payload);
}

bool is_page_kind(const ModernResumeImage& image, int32_t slot, PageType kind) {
  const ModernPage* p = page_of(image, slot);
  return p && p->page_type == static_cast<uint8_t>(kind);
}

// Everything a restore relies on, against the running script image.
vm::VmResult<void> check(const vm::Vm& vm, const ModernResumeImage& image) {
  const script::Ain& ain = vm.image;
  if (image.heap.empty()) return std::unexpected(invalid("no heap"));
  if (image.heap.size() > vm::Heap::kMaxSlots) return std::unexpected(invalid("too many heap slots"));
  if (image.stack.size() > vm::Vm::kMaxStackWords) return std::unexpected(invalid("value stack too deep"));
  if (image.call_stack.size() > vm::Vm::kMaxFrames) return std::unexpected(invalid("call stack too deep"));
  if (image.resume_ip >= ain.code.size()) return std::unexpected(invalid("resume address outside the code"));
  for (std::size_t i = 0; i < image.heap.size(); ++i) {
    const ModernHeapSlot& s = image.heap[i];
    const bool empty = std::holds_alternative<ModernHeapSlot::Empty>(s.payload);
    if (s.ref_count < 0 || (s.ref_count == 0) != empty)
      return std::unexpected(invalid(fmt::format("reference count {} of slot {}", s.ref_count, i)));
    const ModernPage* p = std::get_if<ModernPage>(&s.payload);
    if (!p) continue;
    if (p->page_type > static_cast<uint8_t>(PageType::DelegatePage))
      return std::unexpected(VmError::message(fmt::format("invalid page type {}", p->page_type)));
    const auto kind = static_cast<PageType>(p->page_type);
    const bool index_ok =
        kind == PageType::GlobalPage   ? i == 0 && p->values.size() == ain.globals.size()
        : kind == PageType::LocalPage  ? p->index >= 0 && static_cast<std::size_t>(p->index) < ain.functions.size()
        : kind == PageType::StructPage ? p->index >= 0 && static_cast<std::size_t>(p->index) < ain.structs.size()
                                       : true;
    if (!index_ok) return std::unexpected(invalid(fmt::format("page of slot {} does not fit the script", i)));
    if (kind == PageType::LocalPage) {
      if (p->local_struct_ptr != -1 && !is_page_kind(image, p->local_struct_ptr, PageType::StructPage))
        return std::unexpected(invalid(fmt::format("method page of slot {}", i)));
      if (p->local_parent != -1 && !is_page_kind(image, p->local_parent, PageType::LocalPage))
        return std::unexpected(invalid(fmt::format("enclosing page of slot {}", i)));
    }
    if (p->element_layout && (p->element_layout->words < 1 || p->element_layout->words > kMaxElementWords))
      return std::unexpected(invalid(fmt::format("element size of slot {}", i)));
  }
  if (!is_page_kind(image, 0, PageType::GlobalPage)) return std::unexpected(invalid("no global page"));
  for (const ModernCallFrame& f : image.call_stack) {
    if (f.fno < 0 || static_cast<std::size_t>(f.fno) >= ain.functions.size())
      return std::unexpected(invalid(fmt::format("function {} of a call frame", f.fno)));
    const ModernPage* local = page_of(image, f.page_slot);
    if (!local || local->page_type != static_cast<uint8_t>(PageType::LocalPage))
      return std::unexpected(invalid(fmt::format("local page {} of a call frame", f.page_slot)));
    if (f.struct_page != -1 && !is_page_kind(image, f.struct_page, PageType::StructPage))
      return std::unexpected(invalid(fmt::format("struct page {} of a call frame", f.struct_page)));
  }
  return {};
}

vm::HeapSlot slot_from(const ModernHeapSlot& s) {
  vm::HeapSlot out;
  out.ref_count = s.ref_count;
  out.seq = s.seq;
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&s.payload)) {
    out.is_string = true;
    // The text ends at its first zero byte.
    std::size_t n = 0;
    while (n < bytes->size() && (*bytes)[n] != 0) ++n;
    out.payload = core::VexlonString::from_slice(std::span(bytes->data(), n));
  } else if (std::holds_alternative<ModernHeapSlot::NullPage>(s.payload)) {
    out.payload = vm::HeapSlot::NullPage{};
  } else if (const auto* p = std::get_if<ModernPage>(&s.payload)) {
    auto page = std::make_unique<vm::Page>();
    page->page_type = static_cast<PageType>(p->page_type);
    page->index = p->index;
    page->local_struct_ptr = p->local_struct_ptr;
    page->local_parent = p->local_parent;
    page->array_struct_type = p->array_struct_type;
    page->array_rank = p->array_rank;
    page->v11_elem_type = p->v11_elem_type.value_or(-1);
    if (p->element_layout) {
      auto layout = std::make_shared<vm::ElementLayout>();
      layout->type = std::make_shared<const script::AinType>(p->element_layout->type);
      layout->words = static_cast<int32_t>(p->element_layout->words);
      page->element_layout = std::move(layout);
    }
    page->values = p->values;
    page->delegate_envs = p->delegate_envs;
    out.payload = std::move(page);
  }
  return out;
}

}  // namespace

ModernResumeImage capture_image(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key) {
  ModernResumeImage image;
  image.key.assign(key.bytes().begin(), key.bytes().end());
  image.resume_ip = resume_ip;
  image.stack.assign(vm.stack.begin(), vm.stack.end());
  for (const vm::CallFrame& f : vm.frames)
    image.call_stack.push_back({f.fno, static_cast<uint32_t>(f.call_address), static_cast<uint32_t>(f.return_address),
                                f.page_slot, f.struct_page});
  image.next_seq = vm.heap.next_seq();
  image.heap.reserve(vm.heap.size());
  for (const vm::HeapSlot& s : vm.heap.slots()) {
    ModernHeapSlot out;
    out.seq = s.seq;
    if (s.ref_count <= 0) {
      image.heap.push_back(std::move(out));
      continue;
    }
    out.ref_count = s.ref_count;
    if (const core::VexlonString* t = s.string(); t && s.is_string) {
      out.payload = std::vector<uint8_t>(t->bytes().begin(), t->bytes().end());
    } else if (s.is_null_page() && !s.is_string) {
      out.payload = ModernHeapSlot::NullPage{};
    } else if (const vm::Page* p = s.page(); p && !s.is_string) {
      ModernPage page;
      page.page_type = static_cast<uint8_t>(p->page_type);
      page.index = p->index;
      page.local_struct_ptr = p->local_struct_ptr;
      page.local_parent = p->local_parent;
      page.array_struct_type = p->array_struct_type;
      page.array_rank = p->array_rank;
      if (p->v11_elem_type != -1) page.v11_elem_type = p->v11_elem_type;
      if (p->element_layout && p->element_layout->type)
        page.element_layout =
            ModernElementLayout{*p->element_layout->type, static_cast<uint64_t>(p->element_layout->words)};
      page.values = p->values;
      page.delegate_envs = p->delegate_envs;
      out.payload = std::move(page);
    }
    image.heap.push_back(std::move(out));
  }
  return image;
}

vm::VmResult<vm::ResumeState> stage_image(const vm::Vm& vm, const ModernResumeImage& image) {
  TRY(check(vm, image));
  vm::ResumeState state;
  // The table keeps at least its former size and the heap's first growth,
  // doubling until it holds every entry.
  std::size_t size = std::max(vm.heap.size(), vm::Heap::kGrowth);
  while (size < image.heap.size()) size *= 2;
  state.slots.resize(size);
  for (std::size_t i = 0; i < image.heap.size(); ++i) state.slots[i] = slot_from(image.heap[i]);
  state.next_seq = image.next_seq;
  for (const ModernCallFrame& f : image.call_stack)
    state.frames.push_back({f.fno, static_cast<int32_t>(f.call_address), static_cast<int32_t>(f.return_address),
                            f.page_slot, f.struct_page});
  state.stack = image.stack;
  state.ip = image.resume_ip;
  return state;
}

}  // namespace save
