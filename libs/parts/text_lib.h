// Text in part states as the scripts reach it: the text setters and getters,
// the style setters, the spacing and placement values, and the two routines
// through which the widget functions read a font property from their
// arguments and write one back.
#pragma once

#include <span>

#include "gfx/font.h"
#include "libs/parts/parts_lib.h"
#include "vm/native_call.h"

namespace libs::parts_lib {

// Arguments 1 to 10 (face, size, r, g, b, bold weight, edge r, g, b, edge
// weight) as a whole style: the face at least 0, the size at least 1, the
// colours clamped and opaque, the weight 400 whatever the bold weight, the
// edge weight on all four sides. The first missing or mistyped argument is
// the error.
vm::VmResult<gfx::font::TextStyle> read_font_property_args(std::span<const vm::HllValue> args);
// The style into by-reference arguments 1 to 10 in that order: the size as a
// saturated int, the largest edge width (a NaN width passed over). Arguments
// written before a missing or mistyped one keep their new values.
vm::VmResult<void> write_font_property_refs(std::span<vm::HllValue> args, const gfx::font::TextStyle& style);

void add_text_bodies(BodyTable& table);
void add_numeral_bodies(BodyTable& table);
void add_gauge_bodies(BodyTable& table);

}  // namespace libs::parts_lib
