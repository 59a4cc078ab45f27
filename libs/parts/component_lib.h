// Component types, layout boxes, margins, component positions and link
// numbers as the scripts reach them.
#pragma once

#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

// Gives the state the content kind of code c (8 the layout box, 11 to 22 the
// content kinds in the numbering before version 11) unless it has that kind;
// a state outside 1..3 changes nothing; another code is "unknown component
// type {}".
vm::VmResult<void> set_component_content_kind(hll::HllState& hs, int32_t n, int32_t c, int32_t state);

// The body of GetLayoutBoxReturnSize for a game that declares a float result.
vm::HllFunction layout_box_return_size_float_body(const Frame& frame);

void add_component_bodies(BodyTable& table);
// FLAT and flash animations; after the CG bodies, whose setter one of them wraps.
void add_flat_bodies(BodyTable& table);

// A parts movie for the state: found, opened (paused without a host), or a
// placeholder in the colour of Y, Cb and Cr; false when no file was found or
// the state takes no movie.
bool create_parts_movie(hll::HllState& hs, PartsLibState& ls, const vm::Vm& vm, int32_t n,
                        const core::VexlonString& name, int32_t y, int32_t cb, int32_t cr, int32_t state);
// Parts movies and 3-D layer plugin ids.
void add_parts_movie_bodies(BodyTable& table);

}  // namespace libs::parts_lib
