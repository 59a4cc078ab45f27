// The byte buffer of an open vmFile handle and the value codec over it.
//
// A vmFile file has no header, count or length of its own: it is the bytes
// the script wrote, in order, little-endian. Ints, bools and floats are their
// 32-bit words, a string its bytes up to its first zero byte and one zero
// byte, a struct its members in declaration order and an array its elements
// in index order (a sub-array per element when it has two or more
// dimensions). Nothing records a length: a page is read into as it stands,
// arrays are never made or resized, and a read past the end gives zeros or
// empty strings. The first error stops a walk; what was read or written
// before it stays.
//
// Walks follow nested pages with a list of their own, never by native
// recursion, to a bounded depth: a page that holds itself ends with an error.
// A page that several values share is walked once for every path to it, so
// each walk is also held to a budget (the machine's save budget,
// vm/save_budget.h): a word for every page it enters and the bytes of the
// values it reads or writes (four for a word, a string's bytes and its zero
// byte, also past the end of the data), and a write the bytes before the
// cursor too, so that a buffer written at its end stays within it. Past the
// budget a walk fails with "values too large for a file buffer: ...".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/ain.h"
#include "vm/heap.h"
#include "vm/save_budget.h"
#include "vm/vm_error.h"

namespace libs::legacy {

// Deeper than any script declares its structs and arrays.
inline constexpr int kMaxValueNesting = 256;

// One open handle: the host path it writes to, its bytes and the cursor.
// After every operation position <= data.size().
struct VmOpenFile {
  std::string path;
  std::vector<uint8_t> data;
  uint64_t position = 0;
  bool writable = false;

  // The byte at the cursor and the cursor moved on; 0 at the end.
  uint8_t read_u8();
  // The little-endian word at the cursor and the cursor moved on; with fewer
  // than four bytes left 0, the cursor moved to the end.
  uint32_t read_u32();
  // Overwrites from the cursor, extending the buffer with zeros as needed.
  void write_bytes(std::span<const uint8_t> bytes);
};

// Fills the struct or array page in `slot` from the cursor; `limit` is the
// walk's budget.
vm::VmResult<void> read_page(vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t slot,
                             std::size_t limit = vm::kMaxSaveBuildBytes);
// Reads variable `var` of the page in `page` by data type `type`.
vm::VmResult<void> read_value(vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t page, int32_t var,
                              int32_t type, std::size_t limit = vm::kMaxSaveBuildBytes);
// Writes the struct or array page in `slot` at the cursor.
vm::VmResult<void> write_page(const vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t slot,
                              std::size_t limit = vm::kMaxSaveBuildBytes);
// Writes variable `var` of the page in `page` by data type `type`.
vm::VmResult<void> write_value(const vm::Heap& heap, const script::Ain& image, VmOpenFile& file, int32_t page,
                               int32_t var, int32_t type, std::size_t limit = vm::kMaxSaveBuildBytes);

}  // namespace libs::legacy
