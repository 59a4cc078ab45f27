// The registry of native libraries of one game run: the stub kinds and the
// accessor form library builders use to fill a record, and the eight family
// builders that produce every record in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/vexlon_string.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace hll {

namespace registry {

// Routed adds: "_PreLink", "_ModuleInit" and "_ModuleFini" become hooks.
void add_noop(vm::HllLibrary& lib, std::string_view name);
void add_const_bool(vm::HllLibrary& lib, std::string_view name, bool v);
void add_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v);
// The warning stubs log "WARNING: Unimplemented HLL function: LIB.NAME" on every call.
void add_warn_noop(vm::HllLibrary& lib, std::string_view name);
void add_warn_const_bool(vm::HllLibrary& lib, std::string_view name, bool v);
void add_warn_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v);
void add_warn_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s);
// Unrouted adds: the name always goes into the function map.
void add_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s);
// Unrouted add of a function object that holds a state of the library's own
// and one operation on it, called as op(state, context, arguments).
template <typename State, typename Op>
void add_accessor(vm::HllLibrary& lib, std::string_view name, std::shared_ptr<State> state, Op op) {
  lib.functions.insert_or_assign(
      std::string(name),
      vm::make_hll_function([state = std::move(state), op = std::move(op)](
                                vm::HllContext& ctx, std::span<vm::HllValue> args) { return op(*state, ctx, args); }));
}

// The function bodies a family builds, by name; its member tables say which
// names each record carries.
using Bodies = std::unordered_map<std::string, vm::HllFunction>;

// Adds the member's body when the family built one; answers whether it did.
bool add_body(vm::HllLibrary& lib, std::string_view name, const Bodies& bodies);
// The step the families' member tables share: the member's body, else the
// name stays known without one (it links, and a call fails saying so). A
// hook ("_PreLink", "_ModuleInit", "_ModuleFini") without a body leaves its
// slot empty instead: nothing calls a hook by name.
void add_body_or_known(vm::HllLibrary& lib, std::string_view name, const Bodies& bodies);

// A family builder: the records of one family of libraries, in order.
using FamilyBuilder = std::vector<vm::HllLibrary> (*)(const StateHandle& state);

// The family builders in order, their records appended in order. The
// core, data, media, sprite and graph families' libraries live above this
// layer, so the engine hands their builders in; without a core builder this
// layer's stand-in (the built-in Math) runs, without a data, media, sprite or
// graph builder that family is empty. The parts family comes sixth in the
// list of parameters but third in the order of records; the legacy vm*
// family comes last in the order of records. The 3-D and dungeon group,
// handed in last (the 3-D family, then the dungeon family), comes just
// before the legacy family.
std::vector<vm::HllLibrary> collect_hll_libraries(const StateHandle& state, FamilyBuilder core = nullptr,
                                                  FamilyBuilder media = nullptr, FamilyBuilder data = nullptr,
                                                  FamilyBuilder sprite = nullptr, FamilyBuilder graph = nullptr,
                                                  FamilyBuilder parts = nullptr, FamilyBuilder legacy = nullptr,
                                                  FamilyBuilder three_d = nullptr, FamilyBuilder dungeon = nullptr);
void register_hll_libraries(vm::HllRegistry& registry, const StateHandle& state, FamilyBuilder core = nullptr,
                            FamilyBuilder media = nullptr, FamilyBuilder data = nullptr, FamilyBuilder sprite = nullptr,
                            FamilyBuilder graph = nullptr, FamilyBuilder parts = nullptr,
                            FamilyBuilder legacy = nullptr, FamilyBuilder three_d = nullptr,
                            FamilyBuilder dungeon = nullptr);
vm::HllRegistry new_registry(const StateHandle& state, FamilyBuilder core = nullptr, FamilyBuilder media = nullptr,
                             FamilyBuilder data = nullptr, FamilyBuilder sprite = nullptr,
                             FamilyBuilder graph = nullptr, FamilyBuilder parts = nullptr,
                             FamilyBuilder legacy = nullptr, FamilyBuilder three_d = nullptr,
                             FamilyBuilder dungeon = nullptr);

}  // namespace registry

// The family builders. Families whose libraries are not built yet answer no records.
namespace core_hll {
std::vector<vm::HllLibrary> register_core_libraries(const StateHandle& state);
}  // namespace core_hll
namespace data_hll {
std::vector<vm::HllLibrary> register_data_libraries(const StateHandle& state);
}
namespace parts_hll {
std::vector<vm::HllLibrary> register_parts_libraries(const StateHandle& state);
}
namespace qlim_hll {
std::vector<vm::HllLibrary> register_qlim_libraries(const StateHandle& state);
}
namespace graph_hll {
std::vector<vm::HllLibrary> register_graph_libraries(const StateHandle& state);
}
namespace media_hll {
std::vector<vm::HllLibrary> register_media_libraries(const StateHandle& state);
}
namespace crestor_dungeon_hll {
std::vector<vm::HllLibrary> build_dungeon_libraries(const StateHandle& state);
}
namespace vm_legacy_hll {
std::vector<vm::HllLibrary> build_legacy_vm_libraries(const StateHandle& state);
}

}  // namespace hll
