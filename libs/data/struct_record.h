// Struct records: the values of a struct page's variables one after the other in
// declaration order, nested structs and arrays inline, with no type, name or
// length stored. File writes and reads them, Data reads them from data assets,
// and File also fills a page from the JSON text form.
//
// Nothing in a record says how long an array is: a page is read into as it
// stands, so it must be declared like the page that was written and its arrays
// must already have the lengths they had. The walks follow the heap's nested
// pages to a bounded depth (a page that holds itself would otherwise never
// end), and every failure leaves what was stored before it in place.
//
// A page that several values share is written and read once for every path
// to it, so a few shared pages can stand for a record of any size. Each walk
// is held to the machine's save budget (vm/save_budget.h), counting the bytes
// of the values and a word for each page it enters: a write counts the
// records already buffered as well, so the whole file stays within it, and a
// read counts what one record reads. Past it the walk fails with "struct
// record too large: ..." before it builds more.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vm/vm.h"

namespace libs::data_lib::record {

// Deeper nesting than any script declares; reached only by a page that holds
// itself, directly or through others.
inline constexpr int kMaxNesting = 256;

// Appends the record of the struct or array page in `slot` to `out`, with the
// records `out` holds already held to the save budget.
vm::VmResult<void> write_page(const vm::Vm& vm, int32_t slot, std::vector<uint8_t>& out);

// Reads one record at the start of `data` into the page in `slot` (File's
// walk); answers the number of bytes consumed.
vm::VmResult<std::size_t> read_page(vm::Vm& vm, vm::VmHost& host, int32_t slot, std::span<const uint8_t> data);

// Reads one record at the start of `data` into the struct page in `slot`
// (Data's walk: fewer value types, missing nested structs are made).
vm::VmResult<std::size_t> read_data_page(vm::Vm& vm, vm::VmHost& host, int32_t slot, std::span<const uint8_t> data);

// Stores the elements of a JSON array into the variables of the page in `slot`.
vm::VmResult<void> fill_from_json(vm::Vm& vm, vm::VmHost& host, int32_t slot, const nlohmann::json& array);

// The next JSON value of `text` at or after `pos` (white space before it
// skipped): the value and the offset just past it; nothing when no value
// parses there, or when the value's text and the document it could make
// (each value it can hold counted as core::json_read::kDocumentValueBytes)
// would take more than `room` bytes.
struct JsonValue {
  nlohmann::json value;
  std::size_t end = 0;
};
std::optional<JsonValue> next_json_value(std::string_view text, std::size_t pos, std::size_t room);

// The packed File form: the record data's length, then its zlib stream.
bool is_packed(std::span<const uint8_t> bytes);
// The record data of bytes in the packed form (File's packed files, Data's
// assets): nothing when the length it gives passes `limit` (such data is not
// unpacked: no walk held to that budget could read it) or the stream does
// not inflate to exactly that length.
std::optional<std::vector<uint8_t>> unpack(std::span<const uint8_t> bytes, std::size_t limit);

}  // namespace libs::data_lib::record
