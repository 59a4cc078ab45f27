// Stub kinds, the register arithmetic and the assembly of the library registry.
#include "hll/registry.h"

#include <string>

#include "core/log.h"
#include "hll/args.h"
#include "vm/math_lib.h"

namespace hll {
namespace registry {

namespace {

vm::HllFunction returning(vm::HllRet value) {
  return vm::make_hll_function(
      [value = std::move(value)](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
        return value;
      });
}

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

void add_const_string(vm::HllLibrary& lib, std::string_view name, core::VexlonString s) {
  lib.functions.insert_or_assign(std::string(name), returning(vm::ret::String{std::move(s)}));
}

void add_register_op(vm::HllLibrary& lib, std::string_view name, std::shared_ptr<RegisterTable> table, RegisterOp op) {
  auto fn = vm::make_hll_function([table = std::move(table), op = std::move(op)](
                                      vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    if (args.size() < 3) return std::unexpected(vm::VmError::message("expected at least 3 HLL arguments"));
    const int32_t dst = TRY(hll_arg::to_int(args[0]));
    const int32_t left = TRY(hll_arg::to_int(args[1]));
    const int32_t right = TRY(hll_arg::to_int(args[2]));
    auto in_range = [](int32_t i) { return i >= 0 && i < 32; };
    if (!in_range(dst) || !in_range(left) || !in_range(right)) return vm::ret::Bool{false};
    std::lock_guard<std::mutex> lock(table->mutex);
    auto& r = table->registers;
    r[static_cast<std::size_t>(dst)] = op(r[static_cast<std::size_t>(left)], r[static_cast<std::size_t>(right)]);
    return vm::ret::Bool{true};
  });
  lib.functions.insert_or_assign(std::string(name), std::move(fn));
}

std::vector<vm::HllLibrary> collect_hll_libraries(const StateHandle& state, FamilyBuilder core, FamilyBuilder media) {
  std::vector<vm::HllLibrary> out;
  auto append = [&](std::vector<vm::HllLibrary> records) {
    for (auto& r : records) out.push_back(std::move(r));
  };
  append(core ? core(state) : core_hll::register_core_libraries(state));
  append(data_hll::register_data_libraries(state));
  append(parts_hll::register_parts_libraries(state));
  append(qlim_hll::register_qlim_libraries(state));
  append(graph_hll::register_graph_libraries(state));
  append(media ? media(state) : media_hll::register_media_libraries(state));
  append(crestor_dungeon_hll::build_dungeon_libraries(state));
  append(vm_legacy_hll::build_legacy_vm_libraries(state));
  return out;
}

void register_hll_libraries(vm::HllRegistry& registry, const StateHandle& state, FamilyBuilder core,
                            FamilyBuilder media) {
  for (auto& lib : collect_hll_libraries(state, core, media)) registry.insert(std::move(lib));
}

vm::HllRegistry new_registry(const StateHandle& state, FamilyBuilder core, FamilyBuilder media) {
  vm::HllRegistry registry;
  register_hll_libraries(registry, state, core, media);
  return registry;
}

}  // namespace registry

namespace core_hll {

int64_t calc_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t calc_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t calc_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t calc_shift_left(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) << (static_cast<uint64_t>(b) & 63u));
}
int64_t calc_shift_right(int64_t a, int64_t b) { return a >> (static_cast<uint64_t>(b) & 63u); }

std::vector<vm::HllLibrary> register_core_libraries(const StateHandle&) {
  // Only CalcTable's register arithmetic and the virtual machine's own Math
  // exist so far; the other core libraries join this list as they are built.
  std::vector<vm::HllLibrary> out;
  auto calc = vm::HllLibrary::create("CalcTable");
  auto table = std::make_shared<RegisterTable>();
  registry::add_register_op(calc, "Add", table, calc_add);
  registry::add_register_op(calc, "Sub", table, calc_sub);
  registry::add_register_op(calc, "Mul", table, calc_mul);
  registry::add_register_op(calc, "And", table, [](int64_t a, int64_t b) { return a & b; });
  registry::add_register_op(calc, "Or", table, [](int64_t a, int64_t b) { return a | b; });
  registry::add_register_op(calc, "Xor", table, [](int64_t a, int64_t b) { return a ^ b; });
  registry::add_register_op(calc, "ShiftL", table, calc_shift_left);
  registry::add_register_op(calc, "ShiftR", table, calc_shift_right);
  out.push_back(std::move(calc));
  out.push_back(vm::math::resolve());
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
