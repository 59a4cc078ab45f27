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
// last struct along 2^(n-1) paths. The walk counts what it adds and stops at
// the limit with the call's failure, long before memory runs out and before
// the file is touched; a ring of structs still stops at the depth limit.
//
// A save counts each piece as its load will hold it, beside the bytes the file
// takes, so every save that is written reads back within the same limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vm {

// 128 MiB. Real saves write kilobytes to a few megabytes and build some tens
// of bytes for each byte they write, so they stay far below it; it lies under
// the heap's own byte budget (152 MiB, vm/heap.h), which a load must fit the
// values it makes into. A save or load that reaches it has held a few hundred
// megabytes at most and stops within a second.
inline constexpr std::size_t kMaxSaveBuildBytes = std::size_t{128} << 20;

class SaveBudget {
 public:
  explicit SaveBudget(std::size_t limit) : m_limit(limit), m_left(limit) {}
  // The budget of one save or load on a machine: the machine's own limit
  // (vm::Vm::save_budget) when it sets one, else kMaxSaveBuildBytes.
  static SaveBudget within(std::optional<std::size_t> limit) { return SaveBudget(limit.value_or(kMaxSaveBuildBytes)); }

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
};

}  // namespace vm
