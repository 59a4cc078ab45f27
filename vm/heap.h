// Heap: the slot table of pages and strings with reference counts, sequence
// numbers and a last-in-first-out free list. Slot 0 holds the global page.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/page.h"
#include "vm/relocating_table.h"
#include "vm/vm_error.h"

namespace script {
class Ain;
}  // namespace script

namespace vm {

struct HeapSlot {
  struct Empty {};
  struct NullPage {};
  using Payload = std::variant<Empty, NullPage, std::unique_ptr<Page>, core::VexlonString>;

  Payload payload;
  int32_t ref_count = 0;
  uint32_t seq = 0;
  bool is_string = false;
  // The local page of a call whose words have no page record yet: they sit
  // on the machine's frame-word stack, with the frame that names this slot
  // (vm/frames.h), and the payload stays empty. Only the run loop's own
  // handlers ever meet such a slot; everything else sees the record that
  // replaces it first.
  bool frame_words = false;

  bool live() const { return ref_count > 0; }
  bool is_empty() const { return std::holds_alternative<Empty>(payload); }
  bool is_null_page() const { return std::holds_alternative<NullPage>(payload); }
  Page* page() const {
    auto* p = std::get_if<std::unique_ptr<Page>>(&payload);
    return p ? p->get() : nullptr;
  }
  const core::VexlonString* string() const { return std::get_if<core::VexlonString>(&payload); }
};

// A page value that may be the null page.
using OptPage = std::unique_ptr<Page>;

class Heap;

namespace heap {
void reset(Heap& h);
void clear(Heap& h);
void rebuild_free_list(Heap& h);
void install_global_page(Heap& h, std::size_t n);
void unref(Heap& h, int32_t slot);
}  // namespace heap

// The free list is a stack over the slot numbers: entries below `m_free_pos`
// are in use, the rest are free, and the next slot handed out is the one most
// recently given back. Every slot taken and given back goes through
// `take_free_slot` and `give_back_slot`, which keep that rule and the slot's
// count and sequence number together.
//
// Two limits bound what a script can make the heap hold: the number of slots
// and a byte budget over the table and everything its slots hold. The budget
// keeps a count that only rises between measurements: every page, word and
// text the machine builds is added to it before (or as) it is made, nothing is
// taken off when it is freed, and when the count would pass the budget the
// heap measures what its live slots really hold and starts again from there.
// So the count is never below what is held: a page or text that grows in place,
// in the run loop or in a native library, counts its growth as it grows, and
// a page a library builds word by word counts its words before it enters a
// slot. A measurement is only paid for each time that much has been built,
// and a script that only churns stays far from the limit. An over-limit heap says so through `over_limit`, which
// the run loop checks after every instruction that can grow the heap.
class Heap {
 public:
  // The table grows by this many slots at a time and never shrinks.
  static constexpr std::size_t kGrowth = 4096;
  // What one slot of the table takes with its free-list entry.
  static constexpr std::size_t kSlotBytes = sizeof(HeapSlot) + sizeof(int32_t);
  // The run loop stops a script once the table passes this many slots (16
  // Mi). The byte budget binds first: every slot the table has room for
  // counts in it, so the table reaches 16 Mi slots only with 604 MB of the
  // budget's 805 MB, and cannot take the room for more. That is more than
  // ten times the 1.25 million objects of a large game.
  static constexpr std::size_t kMaxSlots = std::size_t{1} << 24;
  // The byte budget (768 MiB). The counts follow what the process really
  // holds, measured against its resident growth in a Release build: a slot
  // takes 36 bytes with its free-list entry (41 resident), and the table
  // counts every slot it has room for, the room it keeps ahead of its slots
  // with them, so that its last move (the old buffers held beside the new)
  // stays within the count; a short text 24 bytes of header and 16 of the
  // allocator's beside its bytes (a text of 7 bytes: 47 counted, 44
  // resident); a struct of 11 words 128 bytes of record and buffers beside
  // them (172 counted, 172 resident). A large game holds a million short
  // strings and a quarter of a million structs of ten ints and a short text,
  // some 175 MiB with its table; the budget is four times that and more:
  // four million short strings beside a million such structs count 694 MiB,
  // and a global load lets go of the values it replaces before it builds
  // them again, so such a heap saves and loads back within it. Every slot
  // counts, so a script that leaks empty objects meets this budget as
  // objects with words or texts do, with a table of at most 16 Mi slots. The
  // value stack and the frame words take at most 32 MiB each while they grow
  // to their limits (the last copy and the one it came from), so the
  // machine's own limits together hold its values, stack and frames to 832
  // MiB (872 MB); a save or a load builds the tables of its file beside them
  // (two million short strings with half a million structs of 11 members
  // peak at 811 MB in all while they save and load back, the benchmark
  // BM_GlobalSaveOfGameState).
  static constexpr std::size_t kMaxBytes = std::size_t{768} << 20;
  // What a page record and a text cost beyond their words and bytes: the
  // record or the shared text's header, the allocator's bookkeeping of it and
  // of the words' buffer, and its rounding on average.
  static constexpr std::size_t kPageOverhead = sizeof(Page) + 32;
  static constexpr std::size_t kTextOverhead = 40;
  // Recycled page records kept for reuse; beyond this many they are freed.
  // Deeper recursion than this is rare, and each record keeps its words.
  static constexpr std::size_t kPagePoolLimit = 1024;

  // The image gives the declared types that release and copy consult; it must
  // outlive the heap. Reset state: slot 0 reserved.
  explicit Heap(const script::Ain* ain);

  const script::Ain& ain() const { return *m_ain; }
  void set_ain(const script::Ain* ain) {
    m_ain = ain;
    m_layouts.clear();
  }

  // The layout of arrays built for `element`, a declared type the image holds
  // (the nested type of a member, a variable or a global): made the first time
  // and shared by every array built for that declaration after it, so that no
  // array holds a copy of the type of its own, however deep the type nests.
  const std::shared_ptr<const ElementLayout>& declared_layout(const script::AinType& element);

  std::size_t size() const { return m_slots.size(); }
  HeapSlot& slot(std::size_t s) { return m_slots[s]; }
  const HeapSlot& slot(std::size_t s) const { return m_slots[s]; }
  std::span<HeapSlot> slots() { return m_slots; }
  std::span<const HeapSlot> slots() const { return m_slots; }
  // The free list, its first free entry and the next sequence number, as a
  // saved state holds them.
  std::span<const int32_t> free_list() const { return m_free_slots; }
  std::size_t free_pos() const { return m_free_pos; }
  uint32_t next_seq() const { return m_next_seq; }
  // Slots neither live nor handed out yet.
  std::size_t free_count() const { return m_slots.size() > m_free_pos ? m_slots.size() - m_free_pos : 0; }
  // Puts back a saved state whole; the caller vouches that it is consistent.
  void restore(RelocatingTable<HeapSlot> slots, RelocatingTable<int32_t> free_list, std::size_t free_pos,
               uint32_t next_seq) {
    m_slots = std::move(slots);
    m_free_slots = std::move(free_list);
    m_free_pos = free_pos;
    m_next_seq = next_seq;
    recount();
  }

  // A negative number, taken unsigned, is past any table.
  bool in_table(int32_t s) const { return static_cast<uint32_t>(s) < m_slots.size(); }
  bool is_live(int32_t s) const { return in_table(s) && m_slots[s].ref_count > 0; }
  // Live, not a string slot and holding a page.
  Page* live_page(int32_t s) const {
    if (!is_live(s) || m_slots[s].is_string) return nullptr;
    return m_slots[s].page();
  }
  // Live and holding a string.
  [[gnu::always_inline]] core::VexlonString* live_string(int32_t s) {
    if (!is_live(s) || !m_slots[s].is_string) return nullptr;
    return std::get_if<core::VexlonString>(&m_slots[s].payload);
  }
  [[gnu::always_inline]] const core::VexlonString* live_string(int32_t s) const {
    return const_cast<Heap*>(this)->live_string(s);
  }

  // Whether a slot can be taken without growing the table.
  [[gnu::always_inline]] bool has_free_slot() const { return m_free_pos < m_slots.size(); }
  // Takes the next free slot with one reference and a fresh sequence number;
  // its payload is left as it was (a free slot holds nothing). The table must
  // have a free slot (`has_free_slot`, or `grow`).
  [[gnu::always_inline]] int32_t take_free_slot(bool is_string) {
    const int32_t s = m_free_slots[m_free_pos++];
    HeapSlot& hs = m_slots[static_cast<std::size_t>(s)];
    hs.ref_count = 1;
    hs.seq = m_next_seq++;
    hs.is_string = is_string;
    return s;
  }
  // Empties a slot whose last reference is gone and makes it the next one
  // handed out.
  [[gnu::always_inline]] void give_back_slot(int32_t s) {
    HeapSlot& hs = m_slots[static_cast<std::size_t>(s)];
    hs.payload.emplace<HeapSlot::Empty>();
    hs.frame_words = false;
    hs.ref_count = 0;
    hs.seq = 0;
    m_free_slots[--m_free_pos] = s;
  }
  // Drops one reference to a live string slot: a string runs no destructor
  // and refers to nothing, so the last reference just gives the slot back.
  [[gnu::always_inline]] void drop_string(int32_t s) {
    HeapSlot& hs = m_slots[static_cast<std::size_t>(s)];
    if (hs.ref_count > 1)
      --hs.ref_count;
    else
      give_back_slot(s);
  }
  // take_free_slot for a call's local page whose words stay on the
  // frame-word stack; the payload stays empty.
  [[gnu::always_inline]] int32_t take_frame_slot() {
    const int32_t s = take_free_slot(false);
    m_slots[static_cast<std::size_t>(s)].frame_words = true;
    return s;
  }
  // give_back_slot for such a slot, whose payload is still empty.
  [[gnu::always_inline]] void give_back_frame_slot(int32_t s) {
    HeapSlot& hs = m_slots[static_cast<std::size_t>(s)];
    hs.frame_words = false;
    hs.ref_count = 0;
    hs.seq = 0;
    m_free_slots[--m_free_pos] = s;
  }
  // Adds kGrowth free slots at the end of the table.
  void grow();

  // True once the table has passed kMaxSlots or the heap holds more than
  // kMaxBytes: the run loop stops the script with `heap::limit_error`.
  [[gnu::always_inline]] bool over_limit() const { return m_over_limit; }
  // The byte count: never below what the heap held at its last measurement
  // plus what has been built since.
  std::size_t counted_bytes() const { return m_counted; }
  // The byte budget: kMaxBytes, unless a test set a smaller one to reach the
  // budget's edge with a small heap.
  std::size_t byte_limit() const { return m_byte_limit; }
  void set_byte_limit(std::size_t bytes) {
    m_byte_limit = bytes;
    recount();
  }
  // The slots the table has room for without moving, the spare step kept
  // beyond its slots with them.
  std::size_t reserved_slots() const { return m_slots.capacity(); }
  // What taking `n` slots adds to the byte count: nothing while free slots
  // serve them, else the room the table takes for the rest as it grows.
  std::size_t slot_growth_bytes(std::size_t n) const;
  // Counts `bytes` about to be built. False, with the count as it was, when
  // even a fresh measurement leaves no room for them.
  [[gnu::always_inline]] bool make_room(std::size_t bytes) {
    if (m_counted + bytes <= m_byte_limit) [[likely]] {
      m_counted += bytes;
      return true;
    }
    return make_room_measured(bytes);
  }
  // Whether `bytes` more would fit, without counting them: for something the
  // counted paths will count once it is made.
  bool has_room(std::size_t bytes) {
    if (m_counted + bytes <= m_byte_limit) [[likely]]
      return true;
    recount();
    return m_counted + bytes <= m_byte_limit;
  }
  // Counts `bytes` already built that could not be refused: past the budget,
  // the heap is over its limit until a measurement finds otherwise. An
  // over-limit heap only adds, so building on past the limit (a native call,
  // or the run loop's instruction before it stops) never measures again.
  [[gnu::always_inline]] void count(std::size_t bytes) {
    if (m_over_limit) [[unlikely]] {
      m_counted += bytes;
    } else if (!make_room(bytes)) [[unlikely]] {
      m_counted += bytes;
      m_over_limit = true;
    }
  }
  // A text put into a slot: its buffer counts unless another holder already
  // keeps the same text (a constant, or a copy of another slot's). The
  // buffer, not the length: a text that grew in place keeps the room its
  // growth took.
  [[gnu::always_inline]] void count_text(const core::VexlonString& text) {
    if (text.ref_count() == 1) count(text.capacity() + kTextOverhead);
  }
  // What the heap holds now, in bytes: the slots of the table and free list,
  // the kept page records, and every live slot's page or text buffer (a text
  // shared by several holders counts its share).
  std::size_t measure() const;
  // Measures afresh and settles over_limit; for after the table was replaced
  // or the slots changed outside the counted paths.
  void recount();

  // Recycled page records, so that a call's local page costs no allocation.
  // A record may come back with its words left as they were (a plain call's
  // page): the next plain call overwrites every word, and most calls need the
  // same count. Everything else gets it empty.
  //
  // A record with a fresh record's fields. Its words may be left from before
  // and are the caller's to set: a plain call writes every one.
  std::unique_ptr<Page> reuse_page_record() {
    if (m_page_pool.empty()) return std::make_unique<Page>();
    auto p = std::move(m_page_pool.back());
    m_page_pool.pop_back();
    p->page_type = PageType::GlobalPage;
    p->index = 0;
    p->local_struct_ptr = -1;
    p->local_parent = -1;
    p->array_struct_type = -1;
    p->array_rank = -1;
    p->v11_elem_type = -1;
    return p;
  }
  // Frees every kept record. A record keeps the room its words had, and the
  // byte count holds it: a load that has let go of the values it replaces
  // drops them, so that what it builds next fits where those values were.
  void drop_kept_records() { m_page_pool.clear(); }
  // A fresh record with no words.
  std::unique_ptr<Page> new_page_record() {
    auto p = reuse_page_record();
    p->values.clear();
    return p;
  }
  // Keeps a record for reuse while the pool has room, its words as they are
  // (a plain call's page); otherwise frees it.
  [[gnu::always_inline]] void keep_page_record(std::unique_ptr<Page> page) {
    if (m_page_pool.size() < kPagePoolLimit) m_page_pool.push_back(std::move(page));
  }
  // As keep_page_record, with the record emptied first.
  void keep_empty_page_record(std::unique_ptr<Page> page) {
    if (m_page_pool.size() >= kPagePoolLimit) return;
    page->values.clear();
    page->delegate_envs.clear();
    page->element_layout.reset();
    m_page_pool.push_back(std::move(page));
  }

 private:
  friend void heap::reset(Heap& h);
  friend void heap::clear(Heap& h);
  friend void heap::rebuild_free_list(Heap& h);
  friend void heap::install_global_page(Heap& h, std::size_t n);
  friend void heap::unref(Heap& h, int32_t slot);

  // A slot being released by heap::unref, with the references it holds that
  // are still to be dropped.
  struct Release {
    int32_t slot;
    HeapSlot::Payload payload;
    std::size_t next = 0;
    bool parent_done = false;
  };

  // The table and its free list move by their bytes as they grow (see
  // vm/relocating_table.h): a large table moves without being copied.
  RelocatingTable<HeapSlot> m_slots;
  RelocatingTable<int32_t> m_free_slots;
  std::size_t m_free_pos = 0;
  uint32_t m_next_seq = 1;
  std::vector<std::unique_ptr<Page>> m_page_pool;
  // heap::unref's list of slots being released, kept between calls so that
  // a release does not allocate one each time. Empty outside a call.
  std::vector<Release> m_releasing;
  const script::Ain* m_ain;
  // declared_layout's layouts, by the address of the image's type.
  std::unordered_map<const script::AinType*, std::shared_ptr<const ElementLayout>> m_layouts;
  std::size_t m_counted = 0;
  std::size_t m_byte_limit = kMaxBytes;
  bool m_over_limit = false;

  bool make_room_measured(std::size_t bytes);
  // Room for this many slots in the table and the free list.
  void reserve_table(std::size_t slots);
};

namespace heap {

void reset(Heap& h);
void clear(Heap& h);
void rebuild_free_list(Heap& h);
void install_global_page(Heap& h, std::size_t n);
int32_t take_slot(Heap& h, bool is_string);
int32_t alloc_page(Heap& h, OptPage page);
// The record `page` of slot s back from the heap, the slot freed, when the
// caller holds the slot's only reference and it still holds that record; for
// a library that lends the script a page of plain words for one call and
// keeps the record for the next. Null, with nothing changed, otherwise: the
// caller then drops its reference as usual.
std::unique_ptr<Page> take_back_lent_page(Heap& h, int32_t s, const Page* page);
// A new string slot holding the text.
[[gnu::always_inline]] inline int32_t alloc_string(Heap& h, core::VexlonString text) {
  if (!h.has_free_slot()) [[unlikely]]
    h.grow();
  h.count_text(text);
  const int32_t s = h.take_free_slot(true);
  h.slot(static_cast<std::size_t>(s)).payload = std::move(text);
  return s;
}
// A text from outside the machine (a file, a save, a library's table) about to
// enter a string slot: the machine's string-too-long error when it passes the
// string limit (Vm::kMaxStringBytes), which every string a script holds stays
// within. Readers check the text's length with it before they make it.
VmResult<void> check_string_size(std::size_t bytes);
// A new string slot holding such a text, or that error with nothing made.
VmResult<int32_t> alloc_checked_string(Heap& h, core::VexlonString text);
// The error of a heap over its limit: too many slots, or too many bytes.
[[gnu::cold]] VmError limit_error(const Heap& h);
// Room for `bytes` about to be built, or the byte budget's error.
inline VmResult<void> reserve_bytes(Heap& h, std::size_t bytes) {
  if (!h.make_room(bytes)) [[unlikely]]
    return std::unexpected(VmError::heap_too_large(h.counted_bytes() + bytes, h.byte_limit()));
  return {};
}
// Room for `words` about to be added to a live page in place (pushed or
// inserted), or the byte budget's error. They count twice: a page's room
// doubles as words are added.
inline VmResult<void> reserve_growth(Heap& h, std::size_t words) {
  return reserve_bytes(h, 2 * words * sizeof(int32_t));
}
// Counts the words of a page built outside the counted paths (by a native
// library, word by word) before it enters a slot.
inline void count_built_page(Heap& h, const Page& page) { h.count(page.values.capacity() * sizeof(int32_t)); }
// Drops one reference without running destructors; never fails. Object graphs
// are released with a work list, never by native recursion.
void unref(Heap& h, int32_t slot);
// Raises the count of a live slot: a free slot would otherwise be handed out twice.
VmResult<void> ref(Heap& h, int32_t slot);
VmResult<int32_t> read_var(const Heap& h, int32_t s, int32_t n);
VmResult<void> write_var(Heap& h, int32_t s, int32_t n, int32_t word);
VmResult<void> set_string(Heap& h, int32_t s, core::VexlonString text);
VmResult<const core::VexlonString*> string_at(const Heap& h, int32_t s);
VmResult<Page*> page_at(const Heap& h, int32_t s);
VmResult<void> replace_page(Heap& h, int32_t s, OptPage page);
int32_t default_value(Heap& h, int32_t data_type);
VmResult<int32_t> copy_value(Heap& h, int32_t v, int32_t data_type);
VmResult<OptPage> copy_page_slot(Heap& h, int32_t s);
VmResult<OptPage> copy_page(Heap& h, const Page* page);
VmResult<int32_t> new_struct(Heap& h, int32_t n);
// An empty array for elements of `element`, a declared type the image holds,
// with the layout the heap shares for it (Heap::declared_layout).
std::unique_ptr<Page> new_declared_array(Heap& h, const script::AinType& element);
VmResult<void> init_optionals(Heap& h, int32_t s, int32_t first);
// The most elements one array allocation may hold in all its dimensions: a
// script value asking for more gets an error, not an allocation failure.
inline constexpr int64_t kMaxArrayElements = int64_t{1} << 24;
// Whether new_array can make an array of `rank` dimensions of these sizes
// (outermost first): every level counts, and each sub-array's slot with it.
// Its "array too large" error otherwise, before anything is made; a load
// checks the arrays of its file with it before it lets go of any value.
VmResult<void> check_array_size(int32_t rank, std::span<const int32_t> sizes);
VmResult<OptPage> new_array(Heap& h, int32_t rank, std::span<const int32_t> sizes, int32_t array_type,
                            int32_t struct_type, int32_t element_type);
VmResult<int32_t> array_dim_len(const Heap& h, const Page* page, int32_t d);

}  // namespace heap

}  // namespace vm
