// The functions both libraries share by name: the font settings of the
// graphics context, text drawing into colour or alpha, and the pixel and
// colour queries; registered into either library with its own targets.
#pragma once

#include "hll/state.h"
#include "libs/graph/frame.h"
#include "vm/native_call.h"

namespace libs::graph_lib {

// SetFont*/GetFont* and GetFontColor. Gpx2Plus.SetFontName also knows the
// Japanese face names after decoding them; VadeDorid's takes the bytes as they are.
void add_font_functions(vm::HllLibrary& lib, const hll::StateHandle& state, Side side);
// DrawText and DrawTextToAMap (Gpx2Plus), DrawTextToPMap and DrawTextToAMap (VadeDorid).
void add_text_drawing(vm::HllLibrary& lib, const hll::StateHandle& state, Side side);
// GetFontColor, and VadeDorid's GetPixelColor and GetAlphaColor.
void add_query_functions(vm::HllLibrary& lib, const hll::StateHandle& state, Side side);
vm::HllFunction fill_amap_function(const hll::StateHandle& state);

}  // namespace libs::graph_lib
