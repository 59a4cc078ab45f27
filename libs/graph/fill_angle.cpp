// FillAngle: one value written into the alpha map of a sprite or the screen
// over an angular sector around a centre.
#include "gfx/named_ops.h"
#include "libs/graph/frame.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

vm::HllLibrary register_fill_angle(const hll::StateHandle& state) {
  vm::HllLibrary lib = vm::HllLibrary::create("FillAngle");
  lib.add("FillAngleAMAP",
          plugin::body([state](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
            const Values v = TRY(read_args(args, "iiiiii"));
            const bool drawn = state->with([&](hll::HllState& s) {
              const int32_t n = v.i(0);
              if (n < -1 || !s.gfx) return false;
              Target t{&s.gfx->screen, nullptr, n};
              if (n >= 0) {
                // An absent sprite is not made for this.
                gfx::Sprite* sprite = gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
                if (!sprite) return false;
                t = Target{&gfx::scene::sprite_texture(*sprite), sprite, n};
              }
              gfx::draw::fill_angle_amap(*t.texture, v.i(1), v.i(2), v.i(3), v.i(4), v.i(5));
              touched(s, t);
              return true;
            });
            return plugin::bool_ret(drawn);
          }));
  return lib;
}

}  // namespace libs::graph_lib
