// NewFont: one character at a time drawn at a pen the script places, in a
// text style and a shadow style of the library's own.
#include <algorithm>

#include "gfx/font.h"
#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

// How one glyph is drawn: its weight class, colour, thickening, face, size
// and whether the colour is blended over the target.
struct GlyphStyle {
  int32_t weight_class = 0;
  gfx::font::Color color{255, 255, 255, 255};
  float edge_width = 0.0f;
  int32_t face = 0;
  float size = 16.0f;
  bool blend_over = false;
};

struct NewFontState {
  GlyphStyle text_style;
  GlyphStyle shadow_style;
  int32_t pen_x = 0;
  int32_t pen_y = 0;
};

// The metrics struct's members: text colour, size, weight, face, four edge
// sizes and the edge colour.
constexpr std::size_t kMetricsMembers = 13;

}  // namespace

vm::HllLibrary register_new_font(const hll::StateHandle&) {
  vm::HllLibrary lib = vm::HllLibrary::create("NewFont");
  auto p = std::make_shared<Private<NewFontState>>();
  lib.add_unimplemented("AlphaComposite");
  lib.add("SetTextMetrics", body([p](vm::HllContext& ctx, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 1));
            const int32_t slot = TRY(arg::to_heap_slot(args[0]));
            const vm::Page* page = TRY(vm::heap::page_at(ctx.vm.heap, slot));
            if (page->values.size() < kMetricsMembers)
              return std::unexpected(vm::VmError::message("NewFont.SetTextMetrics: struct has < 13 fields"));
            const auto& m = page->values;
            const auto color = [&](std::size_t at) {
              return gfx::font::Color{color_byte(m[at]), color_byte(m[at + 1]), color_byte(m[at + 2]), 255};
            };
            const float size = static_cast<float>(m[3] < 2 ? 1 : m[3]);
            const int32_t weight = gfx::font::weight_class(m[4]);
            const int32_t face = std::max(m[5], 0);
            const int32_t edge = std::max({m[6], m[7], m[8], m[9]});
            p->with([&](NewFontState& s) {
              s.text_style = {weight, color(0), 0.0f, face, size, edge > 0};
              s.shadow_style = {weight, color(10), static_cast<float>(edge), face, size, false};
            });
            return int_ret(1);
          }));
  lib.add("SetTextX", int_setter(p, [](NewFontState& s, int32_t v) { s.pen_x = v; }));
  lib.add("SetTextY", int_setter(p, [](NewFontState& s, int32_t v) { s.pen_y = v; }));
  lib.add("GetTextX", int_getter(p, [](const NewFontState& s) { return s.pen_x; }));
  lib.add("GetTextY", int_getter(p, [](const NewFontState& s) { return s.pen_y; }));
  lib.add("SetTextPos", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 2));
            const int32_t x = TRY(arg::to_int(args[0]));
            const int32_t y = TRY(arg::to_int(args[1]));
            p->with([&](NewFontState& s) {
              s.pen_x = x;
              s.pen_y = y;
            });
            return none();
          }));
  lib.add("GetTextPos", body([p](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            for (std::size_t k = 0; k < 2; ++k)
              if (args.size() <= k)
                return std::unexpected(vm::VmError::message("missing HLL argument " + std::to_string(k)));
            int32_t* x = TRY(arg::to_ref_int(args[0]));
            int32_t* y = TRY(arg::to_ref_int(args[1]));
            const NewFontState s = p->with([](NewFontState& st) { return st; });
            *x = s.pen_x;
            *y = s.pen_y;
            return none();
          }));
  lib.add_unimplemented("DrawChar");
  lib.add_unimplemented("DrawShadowChar");
  lib.add_unimplemented("MeasureChar");
  lib.add_unimplemented("MultiplyAlphaByOriginalImageAlpha");
  return lib;
}

}  // namespace libs::graph_lib
