// Stub kinds, the register arithmetic and the assembly of the library registry.
#include "hll/registry.h"

#include <string>

#include "core/log.h"
#include "vm/math_lib.h"

namespace hll {
namespace registry {

namespace {

vm::HllFunction returning(vm::HllRet value) {
  return vm::make_hll_function(
      [value = std::move(value)](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
        // The lambda is not mutable, so the captured value is const and this return copies it.
        // Moving it out would leave a string stub empty after its first call.
        return value;
      });
}

// Both names are copied into the stub: `lib` is later moved into a list and then into the
// registry, and `name` is only a view, so a captured reference would dangle. `lib.name` is read
// once, here, and has to be set before the stub is added.
vm::HllFunction warning(const vm::HllLibrary& lib, std::string_view name, vm::HllRet value) {
  return vm::make_hll_function([lib_name = lib.name, fn_name = std::string(name), value = std::move(value)](
                                   vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    core::logging::warn("WARNING: Unimplemented HLL function: {}.{}", lib_name, fn_name);
    return value;
  });
}

}  // namespace

void add_noop(vm::HllLibrary& lib, std::string_view name) { lib.add(name, returning(vm::ret::Void{})); }
void add_const_bool(vm::HllLibrary& lib, std::string_view name, bool v) { lib.add(name, returning(vm::ret::Bool{v})); }
void add_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v) { lib.add(name, returning(vm::ret::Int{v})); }
void add_warn_noop(vm::HllLibrary& lib, std::string_view name) { lib.add(name, warning(lib, name, vm::ret::Void{})); }
void add_warn_const_bool(vm::HllLibrary& lib, std::string_view name, bool v) {
  lib.add(name, warning(lib, name, vm::ret::Bool{v}));
}
void add_warn_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v) {
  lib.add(name, warning(lib, name, vm::ret::Int{v}));
}

void add_warn_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s) {
  lib.add(name, warning(lib, name, vm::ret::String{std::move(s)}));
}

// Writes the map directly, without lib.add; a second add of the same name replaces the first.
void add_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s) {
  lib.functions.insert_or_assign(std::string(name), returning(vm::ret::String{std::move(s)}));
}

bool add_body(vm::HllLibrary& lib, std::string_view name, const Bodies& bodies) {
  const auto it = bodies.find(std::string(name));
  // A name listed with an empty function object counts as having no body, so add_body_or_known
  // falls back instead of adding something that cannot be called.
  if (it == bodies.end() || !it->second) return false;
  // The body is copied, since `bodies` is const: one table can serve several libraries.
  lib.add(name, it->second);
  return true;
}

void add_body_or_known(vm::HllLibrary& lib, std::string_view name, const Bodies& bodies) {
  if (add_body(lib, name, bodies)) return;
  if (name != "_PreLink" && name != "_ModuleInit" && name != "_ModuleFini") lib.add_unimplemented(name);
}

// The parameters do not follow the order of the records: `media` is the second parameter, but its
// records come sixth, after core, data, parts, sprite and graph. All nine builders have one type,
// so the compiler does not notice two that are swapped.
std::vector<vm::HllLibrary> collect_hll_libraries(const StateHandle& state, FamilyBuilder core, FamilyBuilder media,
                                                  FamilyBuilder data, FamilyBuilder sprite, FamilyBuilder graph,
                                                  FamilyBuilder parts, FamilyBuilder legacy,
                                                  FamilyBuilder three_d, FamilyBuilder dungeon) {
  std::vector<vm::HllLibrary> out;
  auto append = [&](std::vector<vm::HllLibrary> records) {
    for (auto& r : records) out.push_back(std::move(r));
  };
  append(core ? core(state) : core_hll::register_core_libraries(state));
  append(data ? data(state) : data_hll::register_data_libraries(state));
  append(parts ? parts(state) : parts_hll::register_parts_libraries(state));
  append(sprite ? sprite(state) : qlim_hll::register_qlim_libraries(state));
  append(graph ? graph(state) : graph_hll::register_graph_libraries(state));
  append(media ? media(state) : media_hll::register_media_libraries(state));
  // The 3-D and dungeon group: the 3-D family's records, then the dungeon
  // family's.
  append(three_d ? three_d(state) : crestor_dungeon_hll::build_dungeon_libraries(state));
  if (dungeon) append(dungeon(state));
  append(legacy ? legacy(state) : vm_legacy_hll::build_legacy_vm_libraries(state));
  return out;
}

void register_hll_libraries(vm::HllRegistry& registry, const StateHandle& state, FamilyBuilder core,
                            FamilyBuilder media, FamilyBuilder data, FamilyBuilder sprite, FamilyBuilder graph,
                            FamilyBuilder parts, FamilyBuilder legacy, FamilyBuilder three_d, FamilyBuilder dungeon) {
  // The builders are passed on by position and must stay in the parameter order of
  // collect_hll_libraries. What `registry` held before is not cleared here.
  for (auto& lib : collect_hll_libraries(state, core, media, data, sprite, graph, parts, legacy, three_d, dungeon))
    registry.insert(std::move(lib));
}

vm::HllRegistry new_registry(const StateHandle& state, FamilyBuilder core, FamilyBuilder media, FamilyBuilder data,
                             FamilyBuilder sprite, FamilyBuilder graph, FamilyBuilder parts, FamilyBuilder legacy,
                             FamilyBuilder three_d, FamilyBuilder dungeon) {
  vm::HllRegistry registry;
  register_hll_libraries(registry, state, core, media, data, sprite, graph, parts, legacy, three_d, dungeon);
  return registry;
}

}  // namespace registry

namespace core_hll {

std::vector<vm::HllLibrary> register_core_libraries(const StateHandle& state) {
  // The core family proper lives above this layer (the engine hands its
  // builder in); what this layer can offer alone is the machine's own Math.
  std::vector<vm::HllLibrary> out;
  out.push_back(vm::math::resolve(state::table_budget(state)));
  return out;
}

}  // namespace core_hll

std::vector<vm::HllLibrary> data_hll::register_data_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> parts_hll::register_parts_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> qlim_hll::register_qlim_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> graph_hll::register_graph_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> media_hll::register_media_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> crestor_dungeon_hll::build_dungeon_libraries(const StateHandle&) { return {}; }
std::vector<vm::HllLibrary> vm_legacy_hll::build_legacy_vm_libraries(const StateHandle&) { return {}; }

}  // namespace hll
