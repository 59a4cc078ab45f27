// Resume images written from a machine as it is walked, and read into a state
// built and checked beside it.
#include "save/resume_machine.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/file.h"
#include "core/short_quote.h"
#include "core/zlib_stream.h"
#include "save/file_stream.h"
#include "save/resume_text.h"
#include "save/store.h"
#include "vm/script_paths.h"

namespace save {

namespace {

using vm::PageType;
using vm::VmError;

// An element of an array page never takes more words than this; real element
// types take a handful.
constexpr uint64_t kMaxElementWords = 1u << 16;
// What a slot costs the heap beside its page or text: the slot and its entry
// in the free list.
constexpr std::size_t kStagedSlotBytes = sizeof(vm::HeapSlot) + sizeof(int32_t);
// A list this short is copied into a buffer of its own size; a longer one
// keeps the buffer it was read into, which a second buffer of its size would
// double for a moment.
constexpr std::size_t kCopiedListWords = std::size_t{1} << 16;
// The distinct element layouts a load keeps to share between its pages, as
// the pages built from one declaration share theirs; a script declares a few.
constexpr std::size_t kSharedLayouts = 64;

// The call whose saves this file writes, as its warnings name it.
constexpr std::string_view kSaveCall = "system.ResumeSave";

VmError invalid(std::string_view what) { return VmError::message(fmt::format("invalid resume image: {}", what)); }

// What a loaded state may hold: the heap's byte budget, or the room a test
// sets.
std::size_t heap_room(const vm::Vm& vm) { return vm.load_heap_room.value_or(vm::Heap::kMaxBytes); }

VmError too_large(const vm::Vm& vm) {
  return invalid(fmt::format("the heap would pass its limit of {} bytes", heap_room(vm)));
}

bool is_kind(const vm::RelocatingTable<vm::HeapSlot>& slots, int32_t slot, PageType kind) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return false;
  const vm::HeapSlot& s = slots[static_cast<std::size_t>(slot)];
  const vm::Page* p = s.ref_count > 0 && !s.is_string ? s.page() : nullptr;
  return p && p->page_type == kind;
}

// The list's words in a buffer for the page: an exact copy of a short list,
// the read buffer itself for a long one.
std::vector<int32_t> take_words(std::vector<int32_t>& read) {
  if (read.size() < kCopiedListWords) return std::vector<int32_t>(read.begin(), read.end());
  std::vector<int32_t> out = std::move(read);
  read = {};
  if (out.capacity() - out.size() > out.size() / 16) out.shrink_to_fit();
  return out;
}

// Builds the machine's new state from an image's parts as they come, checking
// each against the running script image; the links between slots and the
// frames are checked once every slot is in. The first refusal drops what was
// built and is the answer.
class Stager final : public ImageParts {
 public:
  // With a key, the image's must equal it. The state is held to the heap's
  // byte budget (or a test's room), counted as the heap counts what it holds.
  Stager(const vm::Vm& vm, std::span<const uint8_t> key, bool match_key)
      : m_vm(vm), m_key(key), m_match_key(match_key), m_heap_left(heap_room(vm)) {}

  bool head(ModernResumeImage&& h) override {
    if (m_match_key && !std::ranges::equal(h.key, m_key)) return refuse(VmError::message("Key doesn't match"));
    if (h.stack.size() > vm::Vm::kMaxStackWords) return refuse(invalid("value stack too deep"));
    if (h.resume_ip >= m_vm.image.code.size()) return refuse(invalid("resume address outside the code"));
    m_state.stack = std::move(h.stack);
    m_state.ip = h.resume_ip;
    return true;
  }

  bool frame(const ModernCallFrame& f) override {
    if (m_state.frames.size() >= vm::Vm::kMaxFrames) return refuse(invalid("call stack too deep"));
    m_state.frames.push_back({f.fno, static_cast<int32_t>(f.call_address), static_cast<int32_t>(f.return_address),
                              f.page_slot, f.struct_page});
    return true;
  }

  bool next_seq(uint32_t n) override {
    m_state.next_seq = n;
    return true;
  }

  bool slot(ModernHeapSlot& s) override { return add_slot(s, &s); }
  // A slot of records the caller keeps: its lists are copied, not taken.
  bool kept_slot(const ModernHeapSlot& s) { return add_slot(s, nullptr); }

  // The state once every part is in: the links between slots and the frames
  // checked, the table sized as the heap's after a clear.
  vm::VmResult<vm::ResumeState> finish() {
    if (m_error) return std::unexpected(*m_error);
    const vm::RelocatingTable<vm::HeapSlot>& slots = m_state.slots;
    if (slots.empty()) return std::unexpected(invalid("no heap"));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const vm::Page* p = slots[i].page();
      if (!p || p->page_type != PageType::LocalPage) continue;
      if (p->local_struct_ptr != -1 && !is_kind(slots, p->local_struct_ptr, PageType::StructPage))
        return std::unexpected(invalid(fmt::format("method page of slot {}", i)));
      if (p->local_parent != -1 && !is_kind(slots, p->local_parent, PageType::LocalPage))
        return std::unexpected(invalid(fmt::format("enclosing page of slot {}", i)));
    }
    if (!is_kind(slots, 0, PageType::GlobalPage)) return std::unexpected(invalid("no global page"));
    const script::Ain& ain = m_vm.image;
    for (const vm::CallFrame& f : m_state.frames) {
      if (f.fno < 0 || static_cast<std::size_t>(f.fno) >= ain.functions.size())
        return std::unexpected(invalid(fmt::format("function {} of a call frame", f.fno)));
      if (!is_kind(slots, f.page_slot, PageType::LocalPage))
        return std::unexpected(invalid(fmt::format("local page {} of a call frame", f.page_slot)));
      if (f.struct_page != -1 && !is_kind(slots, f.struct_page, PageType::StructPage))
        return std::unexpected(invalid(fmt::format("struct page {} of a call frame", f.struct_page)));
    }
    // The table keeps at least its former size and the heap's first growth,
    // doubling until it holds every entry.
    std::size_t size = std::max(m_vm.heap.size(), vm::Heap::kGrowth);
    while (size < slots.size()) size *= 2;
    m_state.slots.resize(size);
    return std::move(m_state);
  }

  bool refused() const { return m_error.has_value(); }

 private:
  // One slot; `own` is `s` when its lists may be taken, else none.
  bool add_slot(const ModernHeapSlot& s, ModernHeapSlot* own) {
    vm::RelocatingTable<vm::HeapSlot>& slots = m_state.slots;
    const std::size_t i = slots.size();
    if (i >= vm::Heap::kMaxSlots) return refuse(invalid("too many heap slots"));
    if (!take(kStagedSlotBytes)) return false;
    const bool empty = std::holds_alternative<ModernHeapSlot::Empty>(s.payload);
    if (s.ref_count < 0 || (s.ref_count == 0) != empty)
      return refuse(invalid(fmt::format("reference count {} of slot {}", s.ref_count, i)));
    // The staged table doubles as the heap's own does; the heap counts all
    // the room its table has, so the staged table takes no more.
    if (slots.size() == slots.capacity()) slots.reserve(std::max(vm::Heap::kGrowth, 2 * i));
    vm::HeapSlot out;
    out.ref_count = s.ref_count;
    out.seq = s.seq;
    if (auto* bytes = std::get_if<std::vector<uint8_t>>(&s.payload)) {
      // The text ends at its first zero byte.
      const auto n = static_cast<std::size_t>(std::ranges::find(*bytes, uint8_t{0}) - bytes->begin());
      if (n > vm::Vm::kMaxStringBytes) return refuse(invalid(fmt::format("text of slot {} past the string limit", i)));
      if (!take(vm::Heap::kTextOverhead + n)) return false;
      out.is_string = true;
      out.payload = core::VexlonString::from_slice(std::span(bytes->data(), n));
    } else if (std::holds_alternative<ModernHeapSlot::NullPage>(s.payload)) {
      out.payload = vm::HeapSlot::NullPage{};
    } else if (const auto* p = std::get_if<ModernPage>(&s.payload)) {
      auto page = stage_page(i, *p, own ? std::get_if<ModernPage>(&own->payload) : nullptr);
      if (!page) return false;
      out.payload = std::move(page);
    }
    slots.push_back(std::move(out));
    return true;
  }

  bool refuse(VmError e) {
    m_error = std::move(e);
    // What was built goes at once: the rest of the text is only read through.
    m_state = {};
    m_layouts = {};
    return false;
  }
  bool take(std::size_t bytes) {
    if (bytes > m_heap_left) return refuse(too_large(m_vm));
    m_heap_left -= bytes;
    return true;
  }

  std::shared_ptr<const vm::ElementLayout> layout_of(const ModernElementLayout& l) {
    for (const auto& known : m_layouts)
      if (known->words == static_cast<int32_t>(l.words) && *known->type == l.type) return known;
    auto made = std::make_shared<vm::ElementLayout>();
    made->type = std::make_shared<const script::AinType>(l.type);
    made->words = static_cast<int32_t>(l.words);
    if (m_layouts.size() < kSharedLayouts) m_layouts.push_back(made);
    return made;
  }

  // The page of slot i, or none with the refusal made.
  std::unique_ptr<vm::Page> stage_page(std::size_t i, const ModernPage& p, ModernPage* own) {
    const script::Ain& ain = m_vm.image;
    if (p.page_type > static_cast<uint8_t>(PageType::DelegatePage)) {
      refuse(VmError::message(fmt::format("invalid page type {}", p.page_type)));
      return nullptr;
    }
    const auto kind = static_cast<PageType>(p.page_type);
    const bool index_ok =
        kind == PageType::GlobalPage   ? i == 0 && p.values.size() == ain.globals.size()
        : kind == PageType::LocalPage  ? p.index >= 0 && static_cast<std::size_t>(p.index) < ain.functions.size()
        : kind == PageType::StructPage ? p.index >= 0 && static_cast<std::size_t>(p.index) < ain.structs.size()
                                       : true;
    if (!index_ok) {
      refuse(invalid(fmt::format("page of slot {} does not fit the script", i)));
      return nullptr;
    }
    if (p.element_layout && (p.element_layout->words < 1 || p.element_layout->words > kMaxElementWords)) {
      refuse(invalid(fmt::format("element size of slot {}", i)));
      return nullptr;
    }
    if (!take(vm::Heap::kPageOverhead + (p.values.size() + p.delegate_envs.size()) * sizeof(int32_t))) return nullptr;
    auto page = std::make_unique<vm::Page>();
    page->page_type = kind;
    page->index = p.index;
    page->local_struct_ptr = p.local_struct_ptr;
    page->local_parent = p.local_parent;
    page->array_struct_type = p.array_struct_type;
    page->array_rank = p.array_rank;
    page->v11_elem_type = p.v11_elem_type.value_or(-1);
    if (p.element_layout) page->element_layout = layout_of(*p.element_layout);
    page->values = own ? take_words(own->values) : p.values;
    page->delegate_envs = own ? take_words(own->delegate_envs) : p.delegate_envs;
    return page;
  }

  const vm::Vm& m_vm;
  std::span<const uint8_t> m_key;
  bool m_match_key;
  std::size_t m_heap_left;
  vm::ResumeState m_state;
  std::vector<std::shared_ptr<const vm::ElementLayout>> m_layouts;
  std::optional<VmError> m_error;
};

// The fields of a machine's page as the text spells them.
ImagePageView view_of(const vm::Page& p) {
  ImagePageView v;
  v.page_type = static_cast<uint8_t>(p.page_type);
  v.index = p.index;
  v.local_struct_ptr = p.local_struct_ptr;
  v.local_parent = p.local_parent;
  v.array_struct_type = p.array_struct_type;
  v.array_rank = p.array_rank;
  if (p.v11_elem_type != -1) v.v11_elem_type = p.v11_elem_type;
  if (p.element_layout && p.element_layout->type) {
    v.layout_type = p.element_layout->type.get();
    v.layout_words = static_cast<uint64_t>(p.element_layout->words);
  }
  v.values = p.values;
  v.delegate_envs = p.delegate_envs;
  return v;
}

// The machine's image text, slot by slot as the heap holds them: what
// image_to_json gives for capture_image's records.
bool write_machine_text(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key, SaveStream& out) {
  TextPieces pieces(out);
  ImageText w(pieces.text, &pieces);
  w.begin(key.bytes(), {}, resume_ip, std::span<const int32_t>(vm.stack.data(), vm.stack.size()));
  for (const vm::CallFrame& f : vm.frames)
    w.frame(f.fno, static_cast<uint32_t>(f.call_address), static_cast<uint32_t>(f.return_address), f.page_slot,
            f.struct_page);
  w.heap(vm.heap.next_seq());
  for (const vm::HeapSlot& s : vm.heap.slots()) {
    if (!w.ok()) return false;
    if (s.ref_count <= 0) {
      w.empty_slot(0, s.seq);
    } else if (const core::VexlonString* t = s.string(); t && s.is_string) {
      w.string_slot(s.ref_count, s.seq, t->bytes());
    } else if (s.is_null_page() && !s.is_string) {
      w.null_page_slot(s.ref_count, s.seq);
    } else if (const vm::Page* p = s.page(); p && !s.is_string) {
      w.page_slot(s.ref_count, s.seq, view_of(*p));
    } else {
      // The flag and what the slot holds disagree: nothing to restore.
      w.empty_slot(s.ref_count, s.seq);
    }
  }
  w.end();
  return pieces.drain();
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
  Stager stager(vm, {}, false);
  ModernResumeImage head;
  head.key = image.key;
  head.resume_ip = image.resume_ip;
  head.stack = image.stack;
  bool taken = stager.head(std::move(head));
  for (std::size_t i = 0; taken && i < image.call_stack.size(); ++i) taken = stager.frame(image.call_stack[i]);
  taken = taken && stager.next_seq(image.next_seq);
  for (std::size_t i = 0; taken && i < image.heap.size(); ++i) taken = stager.kept_slot(image.heap[i]);
  return stager.finish();
}

vm::VmResult<int32_t> save_image_file(const vm::Vm& vm, uint32_t resume_ip, const core::VexlonString& key,
                                      const core::VexlonString& file) {
  const std::string name = core::short_quote(file, vm.options.encoding(), core::kQuotedPathBytes);
  const std::string path = vm::resolve_save_path(vm.options, file);
  if (path.empty()) return refuse_outside_save_folder(kSaveCall, name);
  const uint64_t limit = save_file_limit(vm);
  const StreamResult r = write_save_stream(path, StreamForm::ResumeImage, limit, [&](SaveStream& out) {
    return write_machine_text(vm, resume_ip, key, out);
  });
  switch (r.kind) {
    case StreamResult::Kind::Written: return 1;
    case StreamResult::Kind::PastLimit: return refuse_past_limit(kSaveCall, name, limit);
    case StreamResult::Kind::CompressFailed:
      return std::unexpected(VmError::message(
          fmt::format("Failed to compress modern resume image: {}", core::CoreError::zlib_compress().message())));
    case StreamResult::Kind::Failed: return 0;
  }
  return 0;
}

vm::VmResult<vm::ResumeState> stage_image_file(const vm::Vm& vm, std::span<const uint8_t> file,
                                               std::optional<std::span<const uint8_t>> key) {
  if (!is_image_file(file)) return std::unexpected(VmError::message("Not a modern resume image"));
  {
    // The writer's own text: the state is built as the text is inflated and
    // held to the heap's budget as each slot comes; the lists the reader
    // holds before they reach a slot, to that budget and a full value stack.
    std::size_t room = heap_room(vm) + vm::ValueStack::kMaxWords * sizeof(int32_t);
    Stager stager(vm, key.value_or(std::span<const uint8_t>()), key.has_value());
    switch (read_compact_file(file, stager, room)) {
      case CompactRead::Read:
      case CompactRead::Refused: return stager.finish();
      case CompactRead::OutOfRoom: return std::unexpected(too_large(vm));
      case CompactRead::NotCompact: break;
    }
  }
  // Any other text is read whole by the general rules, within the save
  // budget, then staged from its records.
  const ModernResumeImage image = TRY(decode_general_image(file, vm::SaveBudget::within(vm.save_budget).limit()));
  if (key && !std::ranges::equal(image.key, *key)) return std::unexpected(VmError::message("Key doesn't match"));
  return stage_image(vm, image);
}

vm::VmResult<vm::ResumeState> load_image_file(const vm::Vm& vm, const core::VexlonString& key,
                                              const core::VexlonString& file) {
  const std::string path = vm::resolve_save_path(vm.options, file);
  auto bytes = path.empty() ? std::unexpected(core::CoreError::io("path outside the save folder"))
                            : core::file::read_all(path, save_file_limit(vm));
  if (!bytes)
    return std::unexpected(VmError::message(
        fmt::format("Failed to open VM image '{}': {}",
                    core::short_quote(file, vm.options.encoding(), core::kQuotedPathBytes), bytes.error().message())));
  return stage_image_file(vm, *bytes, key.bytes());
}

vm::VmResult<int32_t> write_image_comments(const vm::Vm& vm, const core::VexlonString& key,
                                           const core::VexlonString& file, const std::string& path,
                                           std::span<const uint8_t> bytes,
                                           const std::vector<core::VexlonString>& lines) {
  constexpr std::string_view kCall = "system.ResumeWriteComment";
  const std::string name = core::short_quote(file, vm.options.encoding(), core::kQuotedPathBytes);
  const uint64_t limit = save_file_limit(vm);
  std::vector<std::vector<uint8_t>> comments;
  for (const auto& line : lines) comments.emplace_back(line.bytes().begin(), line.bytes().end());
  // The head kept, everything after it read through: the text is the
  // writer's and whole.
  ImageHead head;
  std::size_t room = kMaxImageListBytes;
  const CompactRead read = read_compact_file(bytes, head, room);
  if (read == CompactRead::OutOfRoom) return 0;
  if (read == CompactRead::NotCompact) {
    // Any other text: read whole by the general rules and written anew.
    auto image = decode_image(bytes, vm::SaveBudget::within(vm.save_budget).limit());
    if (!image) return 0;
    if (!std::ranges::equal(image->key, key.bytes())) return std::unexpected(VmError::message("Key doesn't match"));
    image->comments = std::move(comments);
    auto out = encode_image(*image);
    if (!out) return 0;
    if (out->size() > limit) return refuse_past_limit(kCall, name, limit);
    return core::file::write_atomic(path, *out) ? 1 : 0;
  }
  if (!std::ranges::equal(head.image.key, key.bytes())) return std::unexpected(VmError::message("Key doesn't match"));
  // The old text's start, which the new one replaces, and the new start.
  std::string old_start, new_start;
  ImageText(old_start).key_and_comments(head.image.key, head.image.comments);
  ImageText(new_start).key_and_comments(head.image.key, comments);
  const StreamResult r = write_save_stream(path, StreamForm::ResumeImage, limit, [&](SaveStream& out) {
    if (!out.write(new_start)) return false;
    core::zlib::InflateStream text(bytes.subspan(4));
    return copy_inflated(text, old_start.size(), out);
  });
  return stream_answer(r, kCall, name, limit);
}

}  // namespace save
