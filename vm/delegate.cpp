// Delegate pages: adding, finding, counting, removing and walking entries.
#include "vm/delegate.h"

#include <fmt/format.h>

namespace vm {

namespace heap {

// Keeps a delegate as a flat list of word triples (object slot, function number, the object's
// sequence number when added), with each entry's environment slot in a parallel vector. An entry
// is live while the stored sequence still equals the slot's current one, so entries go stale
// without the page being told. Lookups skip stale entries, while counting and walking erase them.
// Environments are reference counted by the page, but objects are not. A null page stands for an
// empty delegate, and adding the first entry creates the page.
VmResult<Page*> delegate_page(const Heap& h, int32_t s) {
  if (!h.is_live(s) || h.slot(static_cast<std::size_t>(s)).is_string)
    return std::unexpected(VmError::invalid_page_index(s));
  const HeapSlot& slot = h.slot(static_cast<std::size_t>(s));
  if (slot.is_null_page()) return nullptr;
  Page* p = slot.page();
  if (!p) return std::unexpected(VmError::invalid_page_index(s));
  if (p->page_type != PageType::DelegatePage)
    return std::unexpected(
        VmError::not_a_delegate_page(s, page_type_name(p->page_type), p->index));
  return p;
}

}  // namespace heap

namespace delegate {

namespace {


// Zero means no live object. An entry added with object -1 stores 0 and later compares 0 with 0,
// so it stays live.
int32_t current_seq(const Heap& h, int32_t o) {
  if (o < 0 || !h.is_live(o)) return 0;
  return static_cast<int32_t>(h.slot(static_cast<std::size_t>(o)).seq);
}

std::size_t entries(const Page& p) { return p.values.size() / 3; }

bool live(const Heap& h, const Page& p, std::size_t i) {
  return current_seq(h, p.values[i * 3]) == p.values[i * 3 + 2];
}

// The environment vector may be shorter than the entry list; a missing word reads as -1, no
// environment.
int32_t env_of(const Page& p, std::size_t i) { return i < p.delegate_envs.size() ? p.delegate_envs[i] : -1; }

// A negative e accepts an entry with whatever environment. Stale entries don't match, so a stale
// pair doesn't block adding the same pair again.
bool matches(const Heap& h, const Page& p, std::size_t i, int32_t o, int32_t f, int32_t e) {
  if (p.values[i * 3] != o || p.values[i * 3 + 1] != f || !live(h, p, i)) return false;
  return e < 0 || env_of(p, i) == e;
}

void take_env_ref(Heap& h, int32_t e) {
  if (e != -1 && h.is_live(e)) ++h.slot(static_cast<std::size_t>(e)).ref_count;
}

void drop_env_ref(Heap& h, int32_t e) {
  if (e != -1 && h.is_live(e)) heap::unref(h, e);
}

// Removes entry i with its environment word, giving the environment's
// reference back; answers whether a word was there and what it held.
std::pair<bool, int32_t> erase_entry(Heap& h, Page& p, std::size_t i) {
  // Entry 2, for example, occupies words 6 to 8. Later entries move down by one index, so a
  // caller's loop must look at i again.
  p.values.erase(p.values.begin() + static_cast<std::ptrdiff_t>(i * 3),
                 p.values.begin() + static_cast<std::ptrdiff_t>(i * 3 + 3));
  if (i >= p.delegate_envs.size()) return {false, -1};
  const int32_t e = p.delegate_envs[i];
  p.delegate_envs.erase(p.delegate_envs.begin() + static_cast<std::ptrdiff_t>(i));
  // The reference goes back last, once neither vector names the entry any more.
  drop_env_ref(h, e);
  return {true, e};
}

OptPage empty_page() {
  auto p = std::make_unique<Page>();
  p->page_type = PageType::DelegatePage;
  p->index = 0;
  return p;
}

// A function number of zero or less adds nothing and leaves a null page null. Without an
// environment, an existing live entry for the same object and function counts as a duplicate
// whatever its environment.
VmResult<void> add_entry(Heap& h, OptPage& page, int32_t o, int32_t f, int32_t e, bool with_env) {
  if (f <= 0) return {};
  if (!page) {
    page = with_env ? make_with_env(h, o, f, e) : make(h, o, f);
    return {};
  }
  if (page->page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  Page& p = *page;
  const int32_t match_env = with_env ? e : -1;
  for (std::size_t i = 0; i < entries(p); ++i)
    if (matches(h, p, i, o, f, match_env)) return {};
  // Three words and the entry's environment.
  TRY(heap::reserve_growth(h, 4));
  const std::size_t before = entries(p);
  p.values.insert(p.values.end(), {o, f, current_seq(h, o)});
  // Pads missing environment words so the one pushed below lands at the new entry's index: with
  // two entries and no words, it grows to two and the new word becomes index 2.
  if (p.delegate_envs.size() < before) p.delegate_envs.resize(before, -1);
  if (with_env) take_env_ref(h, e);
  p.delegate_envs.push_back(with_env ? e : -1);
  return {};
}

}  // namespace

// A function number below 1 gives an empty delegate page, not null.
OptPage make(Heap& h, int32_t o, int32_t f) {
  OptPage p = empty_page();
  if (f < 1) return p;
  p->values = {o, f, current_seq(h, o)};
  p->delegate_envs = {-1};
  return p;
}

OptPage make_with_env(Heap& h, int32_t o, int32_t f, int32_t e) {
  OptPage p = empty_page();
  if (f < 1) return p;
  p->values = {o, f, current_seq(h, o)};
  take_env_ref(h, e);
  p->delegate_envs = {e};
  return p;
}

VmResult<void> add(Heap& h, OptPage& page, int32_t o, int32_t f) { return add_entry(h, page, o, f, -1, false); }

VmResult<void> add_with_env(Heap& h, OptPage& page, int32_t o, int32_t f, int32_t e) {
  return add_entry(h, page, o, f, e, true);
}

VmResult<bool> contains(const Heap& h, const Page* page, int32_t o, int32_t f, int32_t e) {
  if (!page) return false;
  if (page->page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  for (std::size_t i = 0; i < entries(*page); ++i)
    if (matches(h, *page, i, o, f, e)) return true;
  return false;
}

VmResult<int32_t> live_count(Heap& h, Page* page) {
  if (!page) return 0;
  if (page->page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  // The index advances only past live entries, because an erase moves the next entry into position
  // i.
  for (std::size_t i = 0; i < entries(*page);) {
    if (live(h, *page, i))
      ++i;
    else
      erase_entry(h, *page, i);
  }
  return static_cast<int32_t>(entries(*page));
}

// Removes the first match only and, unlike contains, doesn't test liveness, so a stale entry can
// be the one taken. The flag is also false when the removed entry had no environment word.
VmResult<std::pair<bool, int32_t>> remove(Heap& h, Page& page, int32_t o, int32_t f, int32_t e) {
  if (page.page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  for (std::size_t i = 0; i < entries(page); ++i) {
    if (page.values[i * 3] != o || page.values[i * 3 + 1] != f) continue;
    if (e >= 0 && (i >= page.delegate_envs.size() || page.delegate_envs[i] != e)) continue;
    return erase_entry(h, page, i);
  }
  return std::pair<bool, int32_t>{false, -1};
}

VmResult<void> remove_any_env(Heap& h, Page& page, int32_t o, int32_t f) {
  TRY(remove(h, page, o, f, -1));
  return {};
}

// Only environment references are given back, since adding an entry takes none on its object. The
// page itself remains, as an empty delegate.
VmResult<void> clear(Heap& h, Page& page) {
  if (page.page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  for (int32_t e : page.delegate_envs) drop_env_ref(h, e);
  page.values.clear();
  page.delegate_envs.clear();
  page.index = 0;
  return {};
}

VmResult<void> append(Heap& h, OptPage& page, const Page* source) {
  if (!source) return {};
  if ((page && page->page_type != PageType::DelegatePage) || source->page_type != PageType::DelegatePage)
    return std::unexpected(VmError::not_a_delegate());
  // The source may be the destination itself; walk a copy of its entries.
  const std::vector<int32_t> values = source->values;
  const std::vector<int32_t> envs = source->delegate_envs;
  for (std::size_t i = 0; i < values.size() / 3; ++i) {
    // Adding a stale entry would stamp it with the slot's current sequence and make it live again.
    if (current_seq(h, values[i * 3]) != values[i * 3 + 2]) continue;
    TRY(add_with_env(h, page, values[i * 3], values[i * 3 + 1], i < envs.size() ? envs[i] : -1));
  }
  return {};
}

// Each live source entry removes at most one entry; one whose environment is -1 removes the first
// with that object and function, whatever its environment.
VmResult<void> remove_all_of(Heap& h, OptPage& page, const Page* source) {
  if (!page || !source) return {};
  if (page->page_type != PageType::DelegatePage || source->page_type != PageType::DelegatePage)
    return std::unexpected(VmError::not_a_delegate());
  const std::vector<int32_t> values = source->values;
  const std::vector<int32_t> envs = source->delegate_envs;
  for (std::size_t i = 0; i < values.size() / 3; ++i) {
    if (current_seq(h, values[i * 3]) != values[i * 3 + 2]) continue;
    TRY(remove(h, *page, values[i * 3], values[i * 3 + 1], i < envs.size() ? envs[i] : -1));
  }
  return {};
}

// Answers the first live entry at or after position n, erasing stale ones on the way, so the
// result sits at n itself. With A live, B stale and C live, n = 1 erases B and answers C, and n =
// 2 then ends the walk.
VmResult<std::optional<Entry>> next_entry(Heap& h, int32_t slot, int32_t n) {
  if (!h.is_live(slot) || h.slot(static_cast<std::size_t>(slot)).is_string)
    return std::unexpected(VmError::invalid_page_index(slot));
  HeapSlot& s = h.slot(static_cast<std::size_t>(slot));
  if (s.is_null_page()) return std::optional<Entry>{};
  Page* p = s.page();
  if (!p) return std::unexpected(VmError::invalid_page_index(slot));
  if (p->page_type != PageType::DelegatePage) return std::unexpected(VmError::not_a_delegate());
  if (n < 0) return std::optional<Entry>{};
  const auto i = static_cast<std::size_t>(n);
  while (i < entries(*p)) {
    if (live(h, *p, i)) return std::optional<Entry>{Entry{p->values[i * 3], p->values[i * 3 + 1], env_of(*p, i)}};
    erase_entry(h, *p, i);
  }
  return std::optional<Entry>{};
}

}  // namespace delegate
}  // namespace vm
