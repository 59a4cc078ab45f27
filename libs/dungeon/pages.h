// The field game's page format: an SCT page holds one script struct with
// all its members, an ARY page one one-dimensional array; struct and
// struct-array members travel as nested pages, so a whole tree of script
// data fits in one byte block. Also the access to a struct's members by name.
//
// Nesting is walked with an explicit stack of open pages, never by native
// recursion: a file or a script (whose structs may even hold themselves)
// decides how deep it goes. Both directions stop past kMaxPageDepth open
// pages. A failed read releases every heap slot it had made, so the caller
// gets either a whole new page or nothing; a text past the machine's string
// limit fails the read with the string-too-long error.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/buffer.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::dungeon {

// The deepest nesting of open pages a read or write follows. The field
// game's records nest a handful of levels; a cycle or a crafted file meets
// this instead of the machine's memory.
constexpr std::size_t kMaxPageDepth = 64;
// The most bytes one write makes. Pages a script shares at many places of
// its tree are written once per place, so a shallow tree can still stand
// for more pages than any file should hold; the write stops here instead.
constexpr std::size_t kMaxPageBytes = std::size_t{8} << 20;

// Appends the struct in `slot` as an SCT page with its size word.
vm::VmResult<void> write_struct(core::BufferWriter& w, vm::Vm& vm, int32_t slot);
// Appends the array in `slot` as an ARY page; the header takes the given
// array type and element struct type, the elements follow the page's own
// type. A slot without a usable array writes an empty one.
vm::VmResult<void> write_array(core::BufferWriter& w, vm::Vm& vm, int32_t slot, int32_t array_type, int32_t struct_type,
                               bool with_size);

// One SCT page with its size word, as a new struct page (not yet in a slot);
// with `expected` (not -1) it must hold that struct type.
vm::VmResult<vm::OptPage> read_struct(core::Buffer& r, vm::Vm& vm, int32_t expected = -1);
// One ARY page without a size word, as a new array page.
vm::VmResult<vm::OptPage> read_array(core::Buffer& r, vm::Vm& vm);
// As read_array; with the size word the page must fill exactly that many bytes.
vm::VmResult<vm::OptPage> read_prefixed_array(core::Buffer& r, vm::Vm& vm, bool with_size);

// The index of the member `name` (bytes, case-sensitive) of a struct type.
vm::VmResult<int32_t> struct_slot_index(const vm::Vm& vm, int32_t struct_type, std::string_view name);
// The word of member `name` of the struct in `slot`, whatever its type (a
// nested page's slot number for struct and array members).
vm::VmResult<int32_t> global_struct_int_field(const vm::Vm& vm, int32_t slot, std::string_view name);
// Stores `value` as the word of member `name`; a slot number it held is
// overwritten without being released.
vm::VmResult<void> set_struct_int_field(vm::Vm& vm, int32_t slot, std::string_view name, int32_t value);

// A byte reader's error as the machine's general error with its text.
vm::VmError error_message(const core::CoreError& error);
vm::VmError unknown_struct_error(std::string_view name);

}  // namespace libs::dungeon
