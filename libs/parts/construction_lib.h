// Construction processes as the scripts reach them: the commands appended one
// by one, the build, clear and count of a state's list, and the readers of
// the text commands' style.
#pragma once

#include <span>
#include <vector>

#include "gfx/font.h"
#include "libs/parts/parts_lib.h"
#include "vm/heap.h"
#include "vm/native_call.h"

namespace libs::parts_lib {

// The style of a text command of 17 arguments: argument 14 is the font
// spacing as an int (the list must reach it), then arguments 4 to 13.
vm::VmResult<gfx::font::TextStyle> read_text_command_args(std::span<const vm::HllValue> args);
// The same for the forms of 20 arguments: the spacing a float, then the
// horizontal and the space scale from arguments 16 and 17.
vm::VmResult<gfx::font::TextStyle> read_text_command_args2(std::span<const vm::HllValue> args);

// TrelloqGUIEngine's add (or multiply) filter of a rectangle: part, x, y,
// width, height, r, g, b, state, with no whole-picture flag; the part and the
// state are read first.
BodyMaker rect_filter_without_whole_flag(bool add);

// The cut-CG command of twelve arguments that _PreLink binds under the plain
// name when the game declares that form.
vm::HllFunction cut_cg_twelve_body(const Frame& frame, bool copy);

// The three arrays of a construction record: a slot that holds no array
// reads as an empty list; a string element naming no live string is "invalid
// string index: {}". The string-slot numbers come beside the strings.
struct CpArrays {
  std::vector<int32_t> ints;
  std::vector<float> floats;
  std::vector<int32_t> string_slots;
  std::vector<core::VexlonString> strings;
};
vm::VmResult<CpArrays> read_cp_record_arrays(const vm::Heap& heap, int32_t int_slot, int32_t float_slot,
                                             int32_t string_slot);
// The values of an int array slot; empty for any slot that holds no array.
std::vector<int32_t> int_array_of_slot(const vm::Heap& heap, int32_t slot);

void add_construction_bodies(BodyTable& table);
void add_construction_record_bodies(BodyTable& table);

}  // namespace libs::parts_lib
