// The budget of a walk of script values into a file or buffer, and of its
// load: what the call builds in memory (a save's tables or value tree, a
// load's parsed document and tables, a record's bytes) together with the
// bytes of the file, counted as each piece is built and refused before it is
// made. Every walk that writes script values out holds itself to one: the
// global, group and struct saves, the File and Data struct records, vmFile's
// value codec and the inspection of a save folder's JSON files.
//
// The formats write a struct that several values share once for every path
// that reaches it, so a heap of a few objects can ask for a save of any size:
// a chain of n structs, each holding the next in two members, reaches its
// last struct along 2^(n-1) paths. The walks of the global, group and struct
// saves count only what such sharing adds (save/walk_count.h): each value the
// heap holds converts once for free, as the heap's own budget bounds it, and
// every further conversion counts. The walk stops at the limit with the
// call's failure, long before memory runs out and before the file is
// touched; a ring of structs still stops at the depth limit. The other walks
// (records, the value codec) count everything they build.
//
// A save counts each piece as its load will hold it, beside the bytes the file
// takes. A struct load and a JSON global load, which parse their text into a
// document and a tree of values, may build beyond the limit what the values
// they replace would build and what the heap's free room could hold
// (`loading`): the values a save converted once each were held by a heap
// within its byte budget, so every save that is written reads back over the
// values it was taken from and into a machine that has just started, while a
// text that would build past what the heap could take in is refused before
// anything is assigned. A binary global load holds no tables: it reads its
// payload in place, within the save file limit, and its values are held to
// the heap's own room (save/heap_room.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// 128 MiB of what sharing adds. Real saves write kilobytes to a few megabytes
// and share little; the values a heap holds once each come on top, bounded by
// the heap's own byte budget (vm/heap.h). A save that reaches it has held a
// few hundred megabytes at most and stops within a second; a load may build
// besides what the values it replaces held and what the heap's free room
// takes in (`loading`).
inline constexpr std::size_t kMaxSaveBuildBytes = std::size_t{128} << 20;

class SaveBudget {
 public:
  explicit SaveBudget(std::size_t limit) : m_limit(limit), m_left(limit) {}
  // The budget of one save or load on a machine: the machine's own limit
  // (vm::Vm::save_budget) when it sets one, else kMaxSaveBuildBytes.
  static SaveBudget within(std::optional<std::size_t> limit) { return SaveBudget(limit.value_or(kMaxSaveBuildBytes)); }
  // The budget of a load that lets go of values whose save would build
  // `replaced` bytes beside what sharing adds: it may build that much more.
  static SaveBudget replacing(std::optional<std::size_t> limit, std::size_t replaced) {
    const std::size_t base = limit.value_or(kMaxSaveBuildBytes);
    return SaveBudget(replaced > SIZE_MAX - base ? SIZE_MAX : base + replaced);
  }

  // The budget of a load that lets go of values whose save would build
  // `replaced` bytes beside what sharing adds, into a heap with `heap_free`
  // bytes of its byte budget free (see save::load_room): it may build both
  // beyond the limit, the free room's values at kLoadTableBytesPerHeapByte;
  // a packed file unpacks to at most the limit, `replaced` and the free room.
  static SaveBudget loading(std::optional<std::size_t> limit, std::size_t replaced, std::size_t heap_free);

  // The most bytes a packed file may unpack to: what is left, or less for a
  // load (`loading`).
  std::size_t unpack_limit() const { return m_left < m_unpack ? m_left : m_unpack; }

  // Counts bytes about to be built; false, counting nothing, when they would
  // pass the limit.
  [[nodiscard]] bool take(std::size_t bytes) {
    if (bytes > m_left) return false;
    m_left -= bytes;
    return true;
  }
  std::size_t left() const { return m_left; }
  std::size_t limit() const { return m_limit; }
  // Why a walk stopped: "the save would pass its limit of N bytes", or with
  // another word for what would pass it ("the read would ...").
  std::string reason(std::string_view what = "save") const {
    return "the " + std::string(what) + " would pass its limit of " + std::to_string(m_limit) + " bytes";
  }

 private:
  std::size_t m_limit;
  std::size_t m_left;
  std::size_t m_unpack = SIZE_MAX;
};

// What a struct or JSON global load may build for each byte the heap has
// free. A save converts each value the heap holds once for free, and the
// heap's byte budget bounds those values, so a load into a machine that holds
// less than the one that saved (a game just started) needs room for them
// beyond its budget: its text, the parsed document and the tree of values
// made from it, each counted as it is made. Four bytes for each byte free
// covers a struct file of unshared values a full heap wrote; a text past it is
// refused before the rest of it is parsed, as one whose values would pass the
// heap. A packed file read through the same budget unpacks to at most a byte
// for each byte free beside the limit.
inline constexpr std::size_t kLoadTableBytesPerHeapByte = 4;

inline SaveBudget SaveBudget::loading(std::optional<std::size_t> limit, std::size_t replaced, std::size_t heap_free) {
  auto add = [](std::size_t a, std::size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; };
  const std::size_t base = replacing(limit, replaced).limit();
  SaveBudget b(
      add(base, heap_free > SIZE_MAX / kLoadTableBytesPerHeapByte ? SIZE_MAX : heap_free * kLoadTableBytesPerHeapByte));
  b.m_unpack = add(base, heap_free);
  return b;
}

}  // namespace vm
