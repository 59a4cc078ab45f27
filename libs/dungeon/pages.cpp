// The SCT and ARY page writer and reader over a work stack of open pages,
// and the member access by name.
#include "libs/dungeon/pages.h"

#include <fmt/format.h>

#include <bit>
#include <vector>

#include "core/encoding.h"
#include "core/hostpath.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "script/ain_type.h"
#include "vm/page.h"

namespace libs::dungeon {

namespace {

using script::AinDataType;
using script::ain::code_of;
using vm::VmError;
using vm::VmResult;

// The type codes are kept as plain ints so that a word from a page or a vm::Page index can be
// compared directly, before anything has shown that it names a real AinDataType.
constexpr int32_t kInt = code_of(AinDataType::Int);
constexpr int32_t kBool = code_of(AinDataType::Bool);
constexpr int32_t kFloat = code_of(AinDataType::Float);
constexpr int32_t kString = code_of(AinDataType::String);
constexpr int32_t kStruct = code_of(AinDataType::Struct);
constexpr int32_t kArrayInt = code_of(AinDataType::ArrayInt);
constexpr int32_t kArrayString = code_of(AinDataType::ArrayString);
constexpr int32_t kArrayStruct = code_of(AinDataType::ArrayStruct);

// The length is given by hand because the fourth byte is a zero: built from the literal alone, the
// view would stop after three letters and the match would cover only those.
constexpr std::string_view kSctMagic{"SCT\0", 4};
constexpr std::string_view kAryMagic{"ARY\0", 4};
// The smallest element of each storable array type: an int's four bytes, a
// string's zero byte, a struct's size word. Counts read from a page reserve
// no more than the bytes left can hold.
constexpr std::size_t kMinIntBytes = 4;
constexpr std::size_t kMinStringBytes = 1;
constexpr std::size_t kMinStructBytes = 4;

VmError msg(std::string text) { return VmError::message(std::move(text)); }

VmError too_deep() { return msg(fmt::format("pages nested deeper than {} levels", kMaxPageDepth)); }

// Takes any int, also one read from damaged bytes: the cast to the enum happens only after
// is_data_type agrees, and a code without a name comes out as "Void".
std::string type_name(int32_t code) {
  const char* n =
      script::ain::is_data_type(code) ? script::ain::data_type_name(static_cast<AinDataType>(code)) : nullptr;
  return n ? n : "Void";
}

// Indexes the struct table unchecked, so struct_type must have passed valid_struct or come from
// struct_index first.
std::string struct_name(const vm::Vm& vm, int32_t struct_type) {
  return core::short_quote(vm.image.structs[static_cast<std::size_t>(struct_type)].name.bytes(), vm.options.encoding());
}

bool valid_struct(const vm::Vm& vm, int32_t struct_type) {
  return struct_type >= 0 && static_cast<std::size_t>(struct_type) < vm.image.structs.size();
}

// The page of a live, non-string slot that holds one; else "invalid page index".
VmResult<const vm::Page*> live_page(const vm::Heap& h, int32_t slot) {
  const vm::Page* p = h.live_page(slot);
  if (!p) return std::unexpected(VmError::invalid_page_index(slot));
  return p;
}

VmResult<const core::VexlonString*> live_text(const vm::Heap& h, int32_t slot) {
  const core::VexlonString* s = h.live_string(slot);
  if (!s) return std::unexpected(VmError::invalid_string_index(slot));
  return s;
}

// ---- writing ----

struct WriteFrame {
  // Borrowed from the heap. The pointer holds while the frame is open because the writer neither
  // makes nor releases slots during its walk.
  const vm::Page* page = nullptr;
  bool array = false;  // an array of structs; else a struct
  int32_t struct_type = -1;
  // The slot to write next. It is advanced before the slot is handled, so a frame covered by a
  // nested page goes on with the following slot once it is on top again.
  std::size_t next = 0;
  std::optional<std::size_t> size_at;  // where the size word goes
  std::size_t start = 0;               // where the counted bytes begin
};

// Fills in the size word that was left as zero when the page was opened, then returns to the end
// so that writing goes on there. The count starts after the size word itself: a sized int array of
// two elements has 17 header bytes (magic 4, zero word 4, type 4, empty name 1, count 4) and 8
// element bytes, so the word becomes 25. A page opened without a size word is left alone.
void put_size(core::BufferWriter& w, const WriteFrame& f) {
  if (!f.size_at) return;
  const std::size_t end = w.pos();
  w.set_pos(*f.size_at);
  w.write_u32(static_cast<uint32_t>(end - f.start));
  w.set_pos(end);
}

// Writes a tree of pages depth first. The open functions write a page's header and push a frame
// when there are slots to follow; run() then writes one slot at a time from the top frame. A
// nested page's bytes therefore land inside its parent's, and the parent's size is filled in after
// all its children are closed. An object serves one write.
class PageWriter {
 public:
  PageWriter(core::BufferWriter& w, vm::Vm& vm) : m_w(w), m_vm(vm) {}

  VmResult<void> open_struct(int32_t slot) {
    const vm::Page* p = TRY(live_page(m_vm.heap, slot));
    if (p->page_type != vm::PageType::StructPage)
      return std::unexpected(msg("Lumewind2: expected STRUCT_PAGE in write_struct"));
    // The page's index is its struct type and is used below to look up the name, so it is checked
    // against the image before that.
    if (!valid_struct(m_vm, p->index)) return std::unexpected(msg("invalid struct index"));
    // Checked before the push, so 64 pages can be open and the 65th is refused. A struct that
    // holds itself ends here with an error rather than growing the stack without end.
    if (m_stack.size() >= kMaxPageDepth) return std::unexpected(too_deep());
    WriteFrame f;
    f.page = p;
    f.struct_type = p->index;
    f.size_at = m_w.pos();
    m_w.write_u32(0);
    f.start = m_w.pos();
    m_w.write_bytes_at(kSctMagic.data(), kSctMagic.size());
    m_w.write_u32(0);
    m_w.write_cstring(m_vm.image.structs[static_cast<std::size_t>(p->index)].name.bytes());
    // The count comes from the page, not from the image. PageReader::open_struct accepts the page
    // only if it equals the struct's member count at that time.
    m_w.write_u32(static_cast<uint32_t>(p->values.size()));
    m_stack.push_back(f);
    return {};
  }

  // Writes the header and, for an empty, int or string array, the whole page, leaving the stack as
  // it was. Only a non-empty array of structs pushes a frame, and its elements are then written by
  // run().
  VmResult<void> open_array(int32_t slot, int32_t array_type, int32_t struct_type, bool with_size) {
    WriteFrame f;
    f.array = true;
    f.struct_type = struct_type;
    if (with_size) {
      f.size_at = m_w.pos();
      m_w.write_u32(0);
    }
    f.start = m_w.pos();
    m_w.write_bytes_at(kAryMagic.data(), kAryMagic.size());
    m_w.write_u32(0);
    m_w.write_u32(static_cast<uint32_t>(array_type));
    if (array_type == kArrayStruct) {
      if (!valid_struct(m_vm, struct_type)) return std::unexpected(msg("invalid struct_type in write_array"));
      m_w.write_cstring(m_vm.image.structs[static_cast<std::size_t>(struct_type)].name.bytes());
    } else {
      // An array of anything but structs has no struct name. The single zero byte reads back as an
      // empty string, which keeps the header's layout the same for all types.
      m_w.write_u8(0);
    }
    const vm::Heap& h = m_vm.heap;
    // The order of the tests matters: slot() is indexed only once is_live has accepted the number.
    // A slot that is dead, a string or the null page is written as an array of count 0, not
    // reported as an error.
    const bool usable = h.is_live(slot) && !h.slot(static_cast<std::size_t>(slot)).is_string &&
                        !h.slot(static_cast<std::size_t>(slot)).is_null_page();
    if (!usable) {
      m_w.write_u32(0);
      put_size(m_w, f);
      return {};
    }
    const vm::Page* p = h.slot(static_cast<std::size_t>(slot)).page();
    if (!p) return std::unexpected(VmError::invalid_page_index(slot));
    if (p->page_type != vm::PageType::ArrayPage) return std::unexpected(msg("Lumewind2: expected ARRAY_PAGE"));
    m_w.write_u32(static_cast<uint32_t>(p->values.size()));
    // The elements are written by the page's own type, while the header above already holds the
    // caller's array_type. An empty array returns before its own type matters, so it can be of a
    // type that has no element format here.
    const int32_t own = script::ain::is_data_type(p->index) ? p->index : 0;
    if (p->values.empty()) {
      put_size(m_w, f);
      return {};
    }
    if (own == kArrayInt) {
      // One check covers the whole block of words, so the loop needs none. Strings differ in
      // length and are checked one by one in put_text.
      TRY(room(p->values.size() * 4));
      for (int32_t v : p->values) m_w.write_i32(v);
    } else if (own == kArrayString) {
      for (int32_t v : p->values) TRY(put_text(*TRY(live_text(h, v))));
    } else if (own == kArrayStruct) {
      // The frame is pushed without its size filled in; run() does that after the last element is
      // closed.
      if (m_stack.size() >= kMaxPageDepth) return std::unexpected(too_deep());
      f.page = p;
      m_stack.push_back(f);
      return {};
    } else {
      return std::unexpected(msg(fmt::format("unsupported array type {} in write_array", type_name(own))));
    }
    put_size(m_w, f);
    return {};
  }

  // Writes the slots of the open pages until none is left open.
  VmResult<void> run() {
    while (!m_stack.empty()) {
      // Headers and plain words are written without a check of their own. This test on every pass
      // catches them, also after the last slot, since a page is closed only on a later pass.
      TRY(room(0));
      WriteFrame& f = m_stack.back();
      if (f.next == f.page->values.size()) {
        put_size(m_w, f);
        m_stack.pop_back();
        continue;
      }
      const std::size_t i = f.next++;
      const int32_t word = f.page->values[i];
      if (f.array) {
        // The push inside may move the frames, so `f` must not be used after this call. The index
        // was advanced beforehand for that reason.
        TRY(open_struct(word));
        continue;
      }
      TRY(struct_member(f.struct_type, i, word));
    }
    return {};
  }

 private:
  // Room for `bytes` more within kMaxPageBytes, refused before they are
  // written: a text that several places share is written at each of them.
  VmResult<void> room(std::size_t bytes) const {
    // The first test keeps the subtraction from wrapping around when the writer is already past
    // the limit. With 8388600 of the 8388608 bytes used, 8 more are accepted and 9 are refused.
    if (m_w.size() > kMaxPageBytes || bytes > kMaxPageBytes - m_w.size())
      return std::unexpected(msg(fmt::format("pages larger than {} bytes", kMaxPageBytes)));
    return {};
  }
  VmResult<void> put_text(const core::VexlonString& text) {
    // The added byte is the zero that ends the text.
    TRY(room(text.size() + 1));
    m_w.write_cstring(text.bytes());
    return {};
  }

  // One slot of an open struct; a nested page is opened on the stack.
  VmResult<void> struct_member(int32_t struct_type, std::size_t i, int32_t word) {
    // Writes the member's declared type code ahead of its value; the reader compares that code
    // with the declaration again. The page may hold more slots than the struct has members, hence
    // the bounds check before the lookup.
    const auto& members = m_vm.image.structs[static_cast<std::size_t>(struct_type)].members;
    if (i >= members.size())
      return std::unexpected(VmError::invalid_page_variable_index(static_cast<int64_t>(i), members.size()));
    const script::AinType& t = members[i].type;
    const int32_t code = code_of(t.data);
    m_w.write_u32(static_cast<uint32_t>(code));
    if (code == kInt || code == kBool || code == kFloat) {
      m_w.write_i32(word);
    } else if (code == kString) {
      TRY(put_text(*TRY(live_text(m_vm.heap, word))));
    } else if (code == kStruct) {
      TRY(open_struct(word));
    } else if (code == kArrayStruct) {
      // The member's declared element struct goes into the header. A member holding the null page
      // becomes an empty array, whereas a struct member without a live page fails in open_struct.
      TRY(open_array(word, kArrayStruct, t.struc, true));
    } else {
      return std::unexpected(msg(fmt::format("unsupported type {} for slot {} in struct {}", type_name(code), i,
                                             struct_name(m_vm, struct_type))));
    }
    return {};
  }

  core::BufferWriter& m_w;
  vm::Vm& m_vm;
  std::vector<WriteFrame> m_stack;
};

// ---- reading ----

struct ReadFrame {
  core::Buffer reader;  // the page's own bytes (a struct's, a sized array's) or the caller's
  vm::OptPage page;
  bool array = false;
  bool sized = false;  // a sized array must use all of its bytes
  std::size_t next = 0;
  std::size_t count = 0;
  // Heap slots the page's words already name, released when the read fails.
  std::vector<int32_t> owned;
};

// Builds pages from the inside out. A frame owns its unfinished page; when its last slot is read,
// run() pops it, puts the page into a heap slot and stores that slot's number in the frame below.
// The first page opened gets no slot and goes to the caller. Each slot made is listed in exactly
// one frame's `owned` until that frame's page is finished, so a failure releases it once.
class PageReader {
 public:
  explicit PageReader(vm::Vm& vm) : m_vm(vm) {}

  ~PageReader() {
    // A read left unfinished gives back everything it made.
    for (ReadFrame& f : m_stack)
      for (int32_t s : f.owned) vm::heap::unref(m_vm.heap, s);
  }

  // `expected`: the struct type the page must hold (a member's or an
  // array's declared one), or -1 for any.
  VmResult<void> open_struct(core::Buffer& outer, int32_t expected = -1) {
    if (m_stack.size() >= kMaxPageDepth) return std::unexpected(too_deep());
    const uint32_t size = TRY(wrap(outer.read_u32()));
    // The outer reader moves past the whole nested page here, before its content is looked at, so
    // the parent later resumes right behind it. `outer` may be the reader of a frame on the stack
    // and must not be touched after the push below.
    core::Buffer r(TRY(wrap(outer.read_bytes(size))));
    if (!r.match_bytes(kSctMagic)) return std::unexpected(msg("invalid SCT header"));
    if (TRY(wrap(r.read_u32())) != 0) return std::unexpected(msg("invalid SCT header"));
    const core::Bytes name = TRY(wrap(r.read_cstring_bytes()));
    const std::optional<int32_t> st = m_vm.image.struct_index(name);
    if (!st) return std::unexpected(unknown_struct_error(as_view(name)));
    TRY(check_struct(expected, *st));
    const std::size_t members = m_vm.image.structs[static_cast<std::size_t>(*st)].members.size();
    const int32_t count = TRY(wrap(r.read_i32()));
    // The negative test comes first because the cast would turn -1 into a huge count. An exact
    // match is required, so the slot index can be used on both the page's values and the member
    // list.
    if (count < 0 || static_cast<std::size_t>(count) != members)
      return std::unexpected(msg(fmt::format("expected {} slots for struct, got {}", members, count)));
    ReadFrame f;
    f.reader = r;
    f.page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, *st, members));
    f.count = members;
    m_stack.push_back(std::move(f));
    return {};
  }

  // Opens an ARY page; one that needs no further pages is finished at once
  // and handed back.
  // `member`: the array of a struct member, which must be an array of
  // structs, of the declared element type `expected` when that is known.
  VmResult<vm::OptPage> open_array(core::Buffer& outer, bool with_size, bool member = false, int32_t expected = -1) {
    if (m_stack.size() >= kMaxPageDepth) return std::unexpected(too_deep());
    // Works on a copy, which becomes the frame's own reader. With a size word the copy is replaced
    // by just the bytes that word counts.
    core::Buffer r = outer;
    if (with_size) {
      const uint32_t size = TRY(wrap(outer.read_u32()));
      r = core::Buffer(TRY(wrap(outer.read_bytes(size))));
    }
    if (!r.match_bytes(kAryMagic)) return std::unexpected(msg("invalid ARY header"));
    if (TRY(wrap(r.read_u32())) != 0) return std::unexpected(msg("invalid ARY header"));
    const int32_t type = TRY(wrap(r.read_i32()));
    if (!script::ain::is_data_type(type)) return std::unexpected(msg(fmt::format("invalid ARY type {}", type)));
    const core::Bytes name = TRY(wrap(r.read_cstring_bytes()));
    const int32_t count = TRY(wrap(r.read_i32()));
    // A count of zero or less gives an empty array: -1 reads as 0 elements.
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (member && type != kArrayStruct)
      return std::unexpected(msg(fmt::format("expected ARY type ArrayStruct, got {}", type_name(type))));
    int32_t struct_type = 0;
    if (type == kArrayStruct) {
      const std::optional<int32_t> st = m_vm.image.struct_index(name);
      if (!st) return std::unexpected(unknown_struct_error(as_view(name)));
      TRY(check_struct(expected, *st));
      struct_type = *st;
    }
    // The element type that goes with the array type. It stays -1 for other types, which get past
    // the test below only when the array is empty.
    int32_t element = -1;
    if (type == kArrayInt) element = kInt;
    if (type == kArrayString) element = kString;
    if (type == kArrayStruct) element = kStruct;
    ReadFrame f;
    f.page = std::make_unique<vm::Page>(vm::page::make_array(type, struct_type, 1, 0, element));
    f.array = true;
    f.sized = with_size;
    f.count = n;
    if (n > 0 && type == kArrayStruct) {
      // The count is only a claim of the bytes read, so the reservation is capped: a count of
      // 1000000 with 40 bytes left reserves room for 10 elements, and the read then fails when the
      // bytes run out.
      f.page->values.reserve(std::min(n, r.remaining() / kMinStructBytes));
      f.reader = r;
      m_stack.push_back(std::move(f));
      // A null page means that a frame was pushed and run() has to finish the array.
      return vm::OptPage{};
    }
    if (n > 0 && type != kArrayInt && type != kArrayString)
      return std::unexpected(msg(fmt::format("unsupported array type {} in ARY", type_name(type))));
    // This frame never reaches the stack, so the destructor can't see it and its strings are
    // released by hand on failure.
    if (auto filled = fill_plain(f, r, type, n); !filled) {
      for (int32_t s : f.owned) vm::heap::unref(m_vm.heap, s);
      return std::unexpected(filled.error());
    }
    f.reader = r;
    return finish(f);
  }

  // Reads the open pages' slots until the first page opened is finished.
  VmResult<vm::OptPage> run() {
    while (true) {
      ReadFrame& f = m_stack.back();
      if (f.next == f.count) {
        // The frame is moved out and popped before it is checked, so that attach() finds the
        // parent on top. From then on finish(), not the destructor, answers for the frame's slots.
        ReadFrame done = std::move(f);
        m_stack.pop_back();
        vm::OptPage page = TRY(finish(done));
        if (m_stack.empty()) return page;
        TRY(attach(std::move(page)));
        continue;
      }
      const std::size_t i = f.next++;
      if (f.array) {
        TRY(open_struct(f.reader, f.page->array_struct_type));
        continue;
      }
      TRY(struct_slot(f, i));
    }
  }

  // The page of a frame that took no nested pages, checked like any other.
  VmResult<vm::OptPage> finish(ReadFrame& f) {
    VmResult<vm::OptPage> out = finish_guarded(f);
    if (!out)
      for (int32_t s : f.owned) vm::heap::unref(m_vm.heap, s);
    return out;
  }

  bool empty() const { return m_stack.empty(); }
  // Attaches a finished page to the open page below it.
  VmResult<void> attach(vm::OptPage page) {
    ReadFrame& parent = m_stack.back();
    const int32_t slot = vm::heap::alloc_page(m_vm.heap, std::move(page));
    parent.owned.push_back(slot);
    if (parent.array)
      parent.page->values.push_back(slot);
    else
      parent.page->values[parent.next - 1] = slot;
    return {};
  }

 private:
  static std::string_view as_view(core::Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

  // Turns a byte reader's result into the machine's result type, so that TRY can pass its error on
  // from functions that return VmResult.
  template <typename T>
  static VmResult<T> wrap(core::CoreResult<T> r) {
    if (!r) return std::unexpected(error_message(r.error()));
    return std::move(*r);
  }
  static VmResult<void> wrap(core::CoreResult<void> r) {
    if (!r) return std::unexpected(error_message(r.error()));
    return {};
  }

  // The elements of an int or string array, read in place.
  VmResult<void> fill_plain(ReadFrame& f, core::Buffer& r, int32_t type, std::size_t n) {
    if (type == kArrayInt) {
      f.page->values.reserve(std::min(n, r.remaining() / kMinIntBytes));
      for (std::size_t i = 0; i < n; ++i) f.page->values.push_back(TRY(wrap(r.read_i32())));
      return {};
    }
    f.page->values.reserve(std::min(n, r.remaining() / kMinStringBytes));
    for (std::size_t i = 0; i < n; ++i) {
      core::VexlonString text = TRY(wrap(r.read_cstring()));
      // The string is listed in `owned` only after the allocation succeeded; a text that is
      // refused leaves nothing to release.
      f.page->values.push_back(TRY(vm::heap::alloc_checked_string(m_vm.heap, std::move(text))));
      f.owned.push_back(f.page->values.back());
    }
    return {};
  }

  VmResult<vm::OptPage> finish_guarded(ReadFrame& f) {
    // A struct always has a reader of its own bytes and must use them all. An array without a size
    // word may be followed by other data, so it is exempt.
    if (!f.array && !f.reader.at_end()) return std::unexpected(msg("trailing data after struct"));
    if (f.array && f.sized && !f.reader.at_end()) return std::unexpected(msg("trailing data after array"));
    m_vm.heap.count(f.page->values.size() * sizeof(int32_t));
    // This must come after the checks: finish() releases what is still listed here when one of
    // them fails.
    f.owned.clear();  // the page now holds them
    return std::move(f.page);
  }

  // The machine reads a struct's words by the members' declared types: a
  // string or page where the script declares a number (or the reverse)
  // would have it release slots the page never held. Only the declared
  // kind is taken.
  VmResult<void> check_declared(const ReadFrame& f, std::size_t i, int32_t code) {
    const auto& members = m_vm.image.structs[static_cast<std::size_t>(f.page->index)].members;
    const int32_t declared = code_of(members[i].type.data);
    if (declared == code) return {};
    return std::unexpected(msg(fmt::format("slot {} of struct {} is declared {}, got {}", i,
                                           struct_name(m_vm, f.page->index), type_name(declared), type_name(code))));
  }

  int32_t declared_struct(const ReadFrame& f, std::size_t i) const {
    return m_vm.image.structs[static_cast<std::size_t>(f.page->index)].members[i].type.struc;
  }

  // A nested page of another struct type than declared would be read by
  // the declared type's layout.
  VmResult<void> check_struct(int32_t expected, int32_t got) const {
    // Accepts any struct when the expected type is negative or not in the image, as there is then
    // no declared layout to compare with.
    if (expected < 0 || !valid_struct(m_vm, expected) || expected == got) return {};
    return std::unexpected(
        msg(fmt::format("expected struct {}, got {}", struct_name(m_vm, expected), struct_name(m_vm, got))));
  }

  // Slot i of an open struct: a value, or a nested page opened on the stack.
  VmResult<void> struct_slot(ReadFrame& f, std::size_t i) {
    const int32_t code = TRY(wrap(f.reader.read_i32()));
    if (!script::ain::is_data_type(code)) return std::unexpected(msg(fmt::format("unknown AIN data type {}", code)));
    const bool storable =
        code == kInt || code == kBool || code == kFloat || code == kString || code == kStruct || code == kArrayStruct;
    if (!storable)
      return std::unexpected(msg(fmt::format("unsupported type {} for slot {} in SCT", type_name(code), i)));
    TRY(check_declared(f, i, code));
    if (code == kInt || code == kBool) {
      f.page->values[i] = TRY(wrap(f.reader.read_i32()));
    } else if (code == kFloat) {
      // A page stores words, so a float is kept as its bit pattern, not converted: 1.0 becomes
      // 1065353216.
      f.page->values[i] = std::bit_cast<int32_t>(TRY(wrap(f.reader.read_f32())));
    } else if (code == kString) {
      core::VexlonString text = TRY(wrap(f.reader.read_cstring()));
      f.page->values[i] = TRY(vm::heap::alloc_checked_string(m_vm.heap, std::move(text)));
      f.owned.push_back(f.page->values[i]);
    } else if (code == kStruct) {
      TRY(open_struct(f.reader, declared_struct(f, i)));
    } else {
      const int32_t element = declared_struct(f, i);
      // `f` may move when the stack grows: read through the frame's index.
      const std::size_t at = m_stack.size() - 1;
      vm::OptPage done = TRY(open_array(m_stack[at].reader, true, true, element));
      // An empty array comes back finished without a frame of its own, so this struct is still on
      // top and takes the page now. Otherwise run() attaches it when the pushed frame is done.
      if (done) TRY(attach(std::move(done)));
    }
    return {};
  }

  vm::Vm& m_vm;
  std::vector<ReadFrame> m_stack;
};

}  // namespace

VmError error_message(const core::CoreError& error) { return VmError::message(error.message()); }

VmError unknown_struct_error(std::string_view name) {
  return VmError::message(fmt::format("unknown struct {}", core::hostpath::utf8_lossy(core::short_quote(name))));
}

// On failure the bytes already appended stay in `w`; nothing here takes them back.
VmResult<void> write_struct(core::BufferWriter& w, vm::Vm& vm, int32_t slot) {
  PageWriter pw(w, vm);
  TRY(pw.open_struct(slot));
  return pw.run();
}

VmResult<void> write_array(core::BufferWriter& w, vm::Vm& vm, int32_t slot, int32_t array_type, int32_t struct_type,
                           bool with_size) {
  PageWriter pw(w, vm);
  TRY(pw.open_array(slot, array_type, struct_type, with_size));
  return pw.run();
}

VmResult<vm::OptPage> read_struct(core::Buffer& r, vm::Vm& vm, int32_t expected) {
  PageReader pr(vm);
  TRY(pr.open_struct(r, expected));
  return pr.run();
}

VmResult<vm::OptPage> read_prefixed_array(core::Buffer& r, vm::Vm& vm, bool with_size) {
  PageReader pr(vm);
  vm::OptPage done = TRY(pr.open_array(r, with_size));
  // An open frame, not the null page, decides whether there is more to read.
  if (pr.empty()) return done;
  return pr.run();
}

VmResult<vm::OptPage> read_array(core::Buffer& r, vm::Vm& vm) { return read_prefixed_array(r, vm, false); }

// Searches in declaration order and returns the first match, which is also the slot's index in a
// page of that struct.
VmResult<int32_t> struct_slot_index(const vm::Vm& vm, int32_t struct_type, std::string_view name) {
  if (!valid_struct(vm, struct_type)) return std::unexpected(VmError::invalid_struct_index(struct_type));
  const auto& members = vm.image.structs[static_cast<std::size_t>(struct_type)].members;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].name.view() == name) return static_cast<int32_t>(i);
  return std::unexpected(
      msg(fmt::format("Cannot find slot {} in struct {}", core::hostpath::utf8_lossy(core::short_quote(name)),
                      struct_name(vm, struct_type))));
}

VmResult<int32_t> global_struct_int_field(const vm::Vm& vm, int32_t slot, std::string_view name) {
  const vm::Page* p = TRY(live_page(vm.heap, slot));
  if (p->page_type != vm::PageType::StructPage) return std::unexpected(msg("expected STRUCT_PAGE"));
  const int32_t i = TRY(struct_slot_index(vm, p->index, name));
  // The index comes from the image's member list, the length from the page itself, so a page with
  // fewer values than members is caught here.
  if (static_cast<std::size_t>(i) >= p->values.size())
    return std::unexpected(VmError::invalid_page_variable_index(i, p->values.size()));
  return p->values[static_cast<std::size_t>(i)];
}

VmResult<void> set_struct_int_field(vm::Vm& vm, int32_t slot, std::string_view name, int32_t value) {
  // This test has to come first: slot() and the page taken from it below are used without further
  // checks.
  if (!vm.heap.live_page(slot)) return std::unexpected(VmError::invalid_page_index(slot));
  vm::Page* p = vm.heap.slot(static_cast<std::size_t>(slot)).page();
  if (p->page_type != vm::PageType::StructPage) return std::unexpected(msg("Lumewind2: expected STRUCT_PAGE"));
  const int32_t i = TRY(struct_slot_index(vm, p->index, name));
  if (static_cast<std::size_t>(i) >= p->values.size())
    return std::unexpected(VmError::out_of_bounds_page_access(slot, i));
  p->values[static_cast<std::size_t>(i)] = value;
  return {};
}

}  // namespace libs::dungeon
