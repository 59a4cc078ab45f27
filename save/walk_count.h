// What a walk of script values into a save counts. The formats write a value
// once for every path that reaches it, so what a save builds is the heap's own
// values, each once, and what sharing adds: a page or text converted again on
// another path. The heap already holds the first and its byte budget bounds
// it; only the second is the save's own, and that counts in the save budget.
// A chain of structs, each holding the next in two members, converts its last
// struct along 2^(n-1) paths and stops at the budget; a heap of a million
// structs held once each saves whatever its size.
//
// The walk also sums what the first conversions built, counted as the load
// will hold them. A struct or JSON global load replaces the values it
// assigns, so it may parse that much beyond its budget: a count-only walk of
// the values it will let go gives the figure (see the loads), and a save of
// unshared values always loads back over the values it was taken from. A count-only walk adds
// nothing for a repeat, so it passes over every page and text it has met
// before instead of following each path again: it examines each object once,
// and the chain above costs it n structs, not 2^(n-1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "save/budget.h"
#include "vm/heap.h"

namespace save {

class WalkCount {
 public:
  WalkCount(const vm::Heap& heap, SaveBudget& budget) : m_heap(heap), m_budget(budget), m_seen(heap.size(), false) {}

  // Enters the page in `slot` before its conversion: from there on, until the
  // matching leave, everything is counted in the budget when the walk has
  // converted the page before. Answers what leave needs.
  bool enter(int32_t slot) {
    if (m_repeating || !m_heap.in_table(slot)) return false;
    const auto s = static_cast<std::size_t>(slot);
    if (!m_seen[s]) {
      m_seen[s] = true;
      return false;
    }
    m_repeating = true;
    return true;
  }
  void leave(bool entered) {
    if (entered) m_repeating = false;
  }
  // enter() and its leave() as one scope: the conversion of the page.
  class Visit {
   public:
    Visit(WalkCount& walk, int32_t slot) : m_walk(walk), m_entered(walk.enter(slot)) {}
    ~Visit() { m_walk.leave(m_entered); }
    // Whether this visit converts the page again: everything inside it
    // counts in the budget, and a count-only walk, which would add nothing
    // to first(), passes over it.
    bool repeats() const { return m_entered; }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

   private:
    WalkCount& m_walk;
    bool m_entered;
  };
  // Counts the conversion of the text in string slot `slot`: a repeat when the
  // slot, or a text another slot shares with it, was converted before.
  [[nodiscard]] bool take_text(int32_t slot, const core::VexlonString& text, std::size_t bytes) {
    return count(text_repeats(slot, text), bytes);
  }
  // Marks the text in string slot `slot` as met and answers whether it was
  // met before (take_text's test, for a count-only walk).
  bool text_repeats(int32_t slot, const core::VexlonString& text) {
    bool repeat = m_repeating;
    if (!repeat && m_heap.in_table(slot)) {
      const auto s = static_cast<std::size_t>(slot);
      repeat = m_seen[s];
      m_seen[s] = true;
      if (!repeat && text.ref_count() > 1 && !text.is_empty()) repeat = !m_texts.insert(text.bytes().data()).second;
    }
    return repeat;
  }
  // Counts bytes the conversion builds where it stands.
  [[nodiscard]] bool take(std::size_t bytes) { return count(m_repeating, bytes); }

  // What the first conversions of the walk built.
  std::size_t first() const { return m_first; }
  const SaveBudget& budget() const { return m_budget; }

 private:
  bool count(bool repeat, std::size_t bytes) {
    if (repeat) return m_budget.take(bytes);
    m_first += bytes;
    return true;
  }

  const vm::Heap& m_heap;
  SaveBudget& m_budget;
  std::vector<bool> m_seen;
  // Texts held by more than one holder, by their bytes' address.
  std::unordered_set<const uint8_t*> m_texts;
  bool m_repeating = false;
  std::size_t m_first = 0;
};

// The bytes of its byte budget the heap has free, for a load's budget
// (SaveBudget::loading): its budget less what it holds, or `heap_room` when
// a test sets one.
inline std::size_t load_room(const vm::Heap& heap, std::optional<std::size_t> heap_room) {
  if (heap_room) return *heap_room;
  const std::size_t held = heap.measure();
  return held < vm::Heap::kMaxBytes ? vm::Heap::kMaxBytes - held : 0;
}

}  // namespace save
