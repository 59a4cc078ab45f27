// MenuMsg: a state number and an enable flag the script keeps here.
#include "hll/registry.h"
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace {

struct MenuMsgState {
  int32_t state = 0;
  bool enable = false;
};

}  // namespace

vm::HllLibrary register_menu_msg(const hll::StateHandle&) {
  using namespace plugin;
  vm::HllLibrary lib = vm::HllLibrary::create("MenuMsg");
  // Made anew on each call, so two registrations never share a number or flag; the setters and
  // getters below all work on this one object.
  auto p = std::make_shared<Private<MenuMsgState>>();
  hll::registry::add_warn_noop(lib, "Init");
  lib.add("SetState", int_setter(p, [](MenuMsgState& s, int32_t v) { s.state = v; }));
  // Any nonzero value, negatives included, turns the flag on: after SetEnable(5), GetEnable gives
  // 1, while SetState keeps its number as passed.
  lib.add("SetEnable", int_setter(p, [](MenuMsgState& s, int32_t v) { s.enable = v != 0; }));
  lib.add("GetState", int_getter(p, [](const MenuMsgState& s) { return s.state; }));
  lib.add("GetEnable", int_getter(p, [](const MenuMsgState& s) { return s.enable ? 1 : 0; }));
  return lib;
}

}  // namespace libs::graph_lib
