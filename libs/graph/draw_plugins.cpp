// The animated sprite libraries whose bodies are still to come (DrawNumeral
// and DrawRipple): their records with every name in the library's
// own order, known to the linker without a function.
#include "libs/graph/plugin_libraries.h"

namespace libs::graph_lib {

namespace {

vm::HllLibrary names_only(std::string name, std::initializer_list<std::string_view> functions) {
  vm::HllLibrary lib = vm::HllLibrary::create(std::move(name));
  for (std::string_view f : functions) lib.add_unimplemented(f);
  return lib;
}

}  // namespace

vm::HllLibrary register_draw_numeral(const hll::StateHandle&, ClockHandle) {
  return names_only("DrawNumeral", {"LoadCG", "UnloadCG", "Register", "Unregister", "SetValue", "GetValue",
                                    "SetBrightness", "GetSingleWidth"});
}

vm::HllLibrary register_draw_ripple(const hll::StateHandle&, ClockHandle) {
  return names_only("DrawRipple",
                    {"Init", "Release", "SetNumof", "SetSize", "SetTime", "SetSpeed", "SetClipAMap", "Start"});
}

}  // namespace libs::graph_lib
