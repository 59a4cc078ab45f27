// The registry of native libraries of one game run: the stub kinds library
// builders use to fill a record, the three-register arithmetic of CalcTable,
// and the eight family builders that produce every record in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/vexlon_string.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace hll {

// 32 signed 64-bit registers behind a lock of their own.
struct RegisterTable {
  std::mutex mutex;
  std::array<int64_t, 32> registers{};
};
using RegisterOp = std::function<int64_t(int64_t, int64_t)>;

namespace registry {

// Routed adds: "_PreLink", "_ModuleInit" and "_ModuleFini" become hooks.
void add_noop(vm::HllLibrary& lib, std::string_view name);
void add_const_bool(vm::HllLibrary& lib, std::string_view name, bool v);
void add_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v);
// The warning stubs log "WARNING: Unimplemented HLL function: LIB.NAME" on every call.
void add_warn_noop(vm::HllLibrary& lib, std::string_view name);
void add_warn_const_bool(vm::HllLibrary& lib, std::string_view name, bool v);
void add_warn_const_int(vm::HllLibrary& lib, std::string_view name, int32_t v);
// Unrouted adds: the name always goes into the function map.
void add_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s);
// (destination, left, right) register indices; true when all three are in
// 0..31 and the destination was set, false otherwise.
void add_register_op(vm::HllLibrary& lib, std::string_view name, std::shared_ptr<RegisterTable> table, RegisterOp op);

// A family builder: the records of one family of libraries, in order.
using FamilyBuilder = std::vector<vm::HllLibrary> (*)(const StateHandle& state);

// The eight family builders in order, their records appended in order. The
// core and media families' libraries live above this layer, so the engine
// hands their builders in; without a core builder the small built-in core
// family of this layer runs, without a media builder that family is empty.
std::vector<vm::HllLibrary> collect_hll_libraries(const StateHandle& state, FamilyBuilder core = nullptr,
                                                  FamilyBuilder media = nullptr);
void register_hll_libraries(vm::HllRegistry& registry, const StateHandle& state, FamilyBuilder core = nullptr,
                            FamilyBuilder media = nullptr);
vm::HllRegistry new_registry(const StateHandle& state, FamilyBuilder core = nullptr, FamilyBuilder media = nullptr);

}  // namespace registry

// The family builders. Families whose libraries are not built yet answer no records.
namespace core_hll {
std::vector<vm::HllLibrary> register_core_libraries(const StateHandle& state);
// The CalcTable operations, each computing in unsigned 64-bit so that no
// overflow is undefined; shift counts are taken modulo 64.
int64_t calc_add(int64_t a, int64_t b);
int64_t calc_sub(int64_t a, int64_t b);
int64_t calc_mul(int64_t a, int64_t b);
int64_t calc_shift_left(int64_t a, int64_t b);
int64_t calc_shift_right(int64_t a, int64_t b);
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
