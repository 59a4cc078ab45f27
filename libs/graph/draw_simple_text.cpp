// DrawSimpleText: a string drawn into a sprite's alpha map with a size,
// weight and pitch of the library's own, the face and the underline and
// strike-out coming from the shared draw-text settings.
#include "gfx/font.h"
#include "libs/graph/frame.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace {

using namespace plugin;
namespace arg = hll::hll_arg;

struct SimpleTextState {
  int32_t size = 20;
  int32_t weight = 1;
  int32_t pitch = 0;
};

}  // namespace

vm::HllLibrary register_draw_simple_text(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("DrawSimpleText");
  auto p = std::make_shared<Private<SimpleTextState>>();

  lib.add("DrawToAlphaMap", body([p, state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            TRY(need(args, 4));
            const int32_t sprite = TRY(arg::to_int(args[0]));
            const int32_t x = TRY(arg::to_int(args[1]));
            const int32_t y = TRY(arg::to_int(args[2]));
            const core::VexlonString text = *TRY(arg::to_string(args[3]));
            if (sprite < -1) return bool_ret(false);
            const SimpleTextState mine = p->with([](SimpleTextState& s) { return s; });
            state->with([&](hll::HllState& s) {
              const auto target = resolve(s, Side::VadeDorid, sprite);
              if (!target) return;
              // The shared settings are borrowed for this one drawing and
              // given back as they were.
              gfx::font::FontManager& m = s.gfx->fonts;
              const int32_t size = m.draw_size, weight = m.draw_weight, space = m.draw_space;
              m.draw_weight = mine.weight < 2 ? 400 : 700;
              m.draw_size = mine.size;
              m.draw_space = mine.pitch;
              gfx::font::draw_text_to_amap(m, *target->texture, x, y, text.bytes());
              m.draw_size = size;
              m.draw_weight = weight;
              m.draw_space = space;
              touched(s, *target);
            });
            return bool_ret(true);
          }));
  lib.add("SetSize", int_setter(p, [](SimpleTextState& s, int32_t v) { s.size = v; }));
  lib.add("GetSize", int_getter(p, [](const SimpleTextState& s) { return s.size; }));
  lib.add("SetWeight", int_setter(p, [](SimpleTextState& s, int32_t v) { s.weight = v; }));
  lib.add("GetWeight", int_getter(p, [](const SimpleTextState& s) { return s.weight; }));
  lib.add("SetPitch", int_setter(p, [](SimpleTextState& s, int32_t v) { s.pitch = v; }));
  lib.add("GetPitch", int_getter(p, [](const SimpleTextState& s) { return s.pitch; }));
  return lib;
}

}  // namespace libs::graph_lib
