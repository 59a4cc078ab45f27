// TextSurfaceManager: one text style the script sets piece by piece and
// measures text with.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "gfx/font.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;
using gfx::font::TextStyle;

// Wraps a one-float setter as a library function. The argument is checked and converted before the
// style is entered, so a call that fails leaves the style as it was.
template <typename Set>
vm::HllFunction float_setter(PrivateHandle<TextStyle> p, Set set) {
  return body([p, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const float v = TRY(arg::to_float(args[0]));
    p->with([&](TextStyle& s) { set(s, v); });
    return none();
  });
}

template <typename Set>
vm::HllFunction color_setter(PrivateHandle<TextStyle> p, Set set) {
  // All three components are read before the style is touched, so a bad third argument cannot
  // leave a half-changed colour. Alpha is not a script argument here: it is fixed at 255.
  return body([p, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 3));
    const int32_t r = TRY(arg::to_int(args[0]));
    const int32_t g = TRY(arg::to_int(args[1]));
    const int32_t b = TRY(arg::to_int(args[2]));
    p->with([&](TextStyle& s) { set(s, gfx::font::Color{color_byte(r), color_byte(g), color_byte(b), 255}); });
    return none();
  });
}

}  // namespace

vm::HllLibrary register_text_surface_manager(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("TextSurfaceManager");
  // One style is shared by every function below through this pointer. A setter changes only its
  // own part, and GetFontWidth measures with whatever the earlier calls have left.
  auto p = std::make_shared<Private<TextStyle>>();
  // A negative type becomes 0 before the cast; without the max, -1 would wrap to 4294967295.
  lib.add("SetFontType",
          int_setter(p, [](TextStyle& s, int32_t v) { s.face = static_cast<uint32_t>(std::max(v, 0)); }));
  lib.add("SetFontSize", int_setter(p, [](TextStyle& s, int32_t v) { s.size = static_cast<float>(v); }));
  lib.add("SetFontColor", color_setter(p, [](TextStyle& s, gfx::font::Color c) { s.color = c; }));
  lib.add("SetFontBoldWeight", float_setter(p, [](TextStyle& s, float v) { s.bold_width = v; }));
  lib.add("SetFontEdgeWeight",
          float_setter(p, [](TextStyle& s, float v) { s.edge_left = s.edge_up = s.edge_right = s.edge_down = v; }));
  lib.add("SetFontEdgeColor", color_setter(p, [](TextStyle& s, gfx::font::Color c) { s.edge_color = c; }));
  lib.add("GetFontWidth", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            // A short list names its first missing argument, before anything is read.
            if (args.size() < 2)
              return std::unexpected(vm::VmError::message("missing HLL argument " + std::to_string(args.size())));
            const core::VexlonString text = *TRY(arg::to_string(args[0]));
            int32_t width = 0;
            if (!text.bytes().empty()) {
              // The style is copied out first, so the call into the shared state is not nested
              // inside the one into the private style.
              const TextStyle style = p->with([](TextStyle& s) { return s; });
              const float measured = state->with([&](hll::HllState& s) {
                return s.gfx ? gfx::font::text_width(s.gfx->fonts, style, text.bytes()) : 0.0f;
              });
              // Rounds up, so a measured 12.1 gives 13. Empty text, or a state without graphics,
              // gives 0.
              width = core::saturating_i32(std::ceil(static_cast<double>(measured)));
            }
            int32_t* out = TRY(arg::to_ref_int(args[1]));
            *out = width;
            return bool_ret(true);
          }));
  return lib;
}

}  // namespace libs::graph_lib
