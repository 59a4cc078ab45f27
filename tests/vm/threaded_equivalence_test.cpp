// The run loop's own handlers against the general executor: each instruction
// the loop runs itself must leave the same stack, variables, heap, error text
// and instruction pointer as the executor does, including the cases the loop
// hands over to it (short stack, bad reference, zero divisors).
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "vm/vm.h"

using script::AinDataType;
using namespace testing_support;

namespace {

int32_t f32(float f) { return std::bit_cast<int32_t>(f); }

struct Row {
  const char* name;
  const char* mnemonic;
  std::vector<Operand> operands;
  // The stack before the instruction; page 0 is the global page.
  std::vector<int32_t> stack;
  // The three global variables.
  std::vector<int32_t> globals;
};

// What one instruction left behind.
struct After {
  std::vector<int32_t> stack;
  std::vector<int32_t> globals;
  std::size_t live_slots = 0;
  uint32_t ip = 0;
  std::string error;

  bool operator==(const After&) const = default;
};

std::ostream& operator<<(std::ostream& os, const After& a) {
  os << "stack [";
  for (int32_t w : a.stack) os << w << ' ';
  os << "] globals [";
  for (int32_t w : a.globals) os << w << ' ';
  return os << "] live " << a.live_slots << " ip " << a.ip << " error '" << a.error << "'";
}

After observe(vm::Vm& v, uint32_t ip, std::string error) {
  After a;
  a.stack.assign(v.stack.begin(), v.stack.end());
  for (int32_t i = 0; i < 3; ++i) a.globals.push_back(*vm::heap::read_var(v.heap, 0, i));
  for (const auto& s : v.heap.slots()) a.live_slots += s.live() ? 1 : 0;
  a.ip = ip;
  a.error = std::move(error);
  return a;
}

// A machine whose function f is the one instruction, with nothing after it:
// the run loop stops at the end of the code, right after the instruction.
std::unique_ptr<vm::Vm> machine(const Row& row, RecordingHost& host) {
  AinBuilder b(11);
  for (const char* g : {"g0", "g1", "g2"}) b.global(g, type(AinDataType::Int));
  b.function("f").returns(AinDataType::Int).emit_list(row.mnemonic, row.operands);
  auto image = b.finish();
  EXPECT_TRUE(image.has_value()) << row.name;
  if (!image) return nullptr;
  image->code.resize(image->code.size() - 6);  // the closing ENDFUNC and its operand
  auto made = vm::Vm::create(std::move(*image), {}, {});
  EXPECT_TRUE(made.has_value()) << row.name;
  if (!made) return nullptr;
  auto v = std::move(*made);
  EXPECT_TRUE(vm::init_globals(*v, host).has_value()) << row.name;
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(vm::heap::write_var(v->heap, 0, i, row.globals[i]).has_value());
  return v;
}

After threaded(const Row& row) {
  RecordingHost host;
  auto v = machine(row, host);
  if (!v) return {};
  const int32_t f = *v->image.function_index_str("f");
  v->stack.clear();
  for (int32_t w : row.stack) v->stack.push_back(w);
  auto r = vm::run_function(*v, f, -1, host);
  return observe(*v, v->ip, error_text(r));
}

After general(const Row& row) {
  RecordingHost host;
  auto v = machine(row, host);
  if (!v) return {};
  const int32_t f = *v->image.function_index_str("f");
  EXPECT_TRUE(vm::call_function(*v, f, -1, host).has_value());
  v->stack.clear();
  for (int32_t w : row.stack) v->stack.push_back(w);
  const vm::DecodedInstruction ins = *v->code.at(v->ip);
  auto r = vm::exec_instruction(*v, ins, host);
  if (!r) return observe(*v, v->ip, error_text(r));
  // The loop reports running off the end of the code at the address after it.
  const uint32_t ip = v->ip + *r;
  return observe(*v, ip, vm::VmError::illegal_instruction_pointer(ip).message_text());
}

TEST(ThreadedEquivalenceTest, HandlersMatchTheGeneralExecutor) {
  const std::vector<int32_t> g{10, 20, 30};
  const std::vector<int32_t> gf{f32(2.0f), f32(-0.5f), 0};
  const Row rows[] = {
      {"div", "DIV", {}, {7, 2}, g},
      {"div negative", "DIV", {}, {-7, 2}, g},
      {"div by zero", "DIV", {}, {7, 0}, g},
      {"div overflow", "DIV", {}, {INT32_MIN, -1}, g},
      {"div short stack", "DIV", {}, {7}, g},
      {"mod", "MOD", {}, {-7, 3}, g},
      {"mod by zero", "MOD", {}, {7, 0}, g},
      {"mod by -1", "MOD", {}, {INT32_MIN, -1}, g},
      {"mod short stack", "MOD", {}, {}, g},
      {"and", "AND", {}, {12, 10}, g},
      {"or", "OR", {}, {12, 10}, g},
      {"xor", "XOR", {}, {12, 10}, g},
      {"lshift past 31", "LSHIFT", {}, {1, 33}, g},
      {"rshift negative", "RSHIFT", {}, {-16, 2}, g},
      {"cmp", "CMP", {}, {3, 9}, g},
      {"inv of INT32_MIN", "INV", {}, {INT32_MIN}, g},
      {"not", "NOT", {}, {0}, g},
      {"compl", "COMPL", {}, {5}, g},
      {"not short stack", "NOT", {}, {}, g},
      {"dup", "DUP", {}, {4}, g},
      {"dup short stack", "DUP", {}, {}, g},
      {"dup2", "DUP2", {}, {4, 5}, g},
      {"dup2 short stack", "DUP2", {}, {4}, g},
      {"dup_u2", "DUP_U2", {}, {4, 5}, g},
      {"swap", "SWAP", {}, {4, 5}, g},
      {"swap short stack", "SWAP", {}, {4}, g},
      {"plusa", "PLUSA", {}, {0, 1, 5}, g},
      {"plusa wraps", "PLUSA", {}, {0, 1, INT32_MAX}, g},
      {"minusa", "MINUSA", {}, {0, 2, 7}, g},
      {"mula", "MULA", {}, {0, 0, -3}, g},
      {"diva", "DIVA", {}, {0, 1, 3}, g},
      {"diva by zero", "DIVA", {}, {0, 1, 0}, g},
      {"moda", "MODA", {}, {0, 2, 7}, g},
      {"moda by zero", "MODA", {}, {0, 2, 0}, g},
      {"anda", "ANDA", {}, {0, 0, 6}, g},
      {"ora", "ORA", {}, {0, 0, 5}, g},
      {"xora", "XORA", {}, {0, 0, 3}, g},
      {"lshifta", "LSHIFTA", {}, {0, 0, 34}, g},
      {"rshifta", "RSHIFTA", {}, {0, 2, 1}, g},
      {"plusa variable out of range", "PLUSA", {}, {0, 9, 1}, g},
      {"plusa no such page", "PLUSA", {}, {4000, 0, 1}, g},
      {"plusa short stack", "PLUSA", {}, {0, 1}, g},
      {"moda no such page", "MODA", {}, {-1, 0, 0}, g},
      {"f_push", "F_PUSH", {Operand(1.25f)}, {}, g},
      {"f_add", "F_ADD", {}, {f32(1.5f), f32(2.25f)}, g},
      {"f_sub", "F_SUB", {}, {f32(1.5f), f32(2.25f)}, g},
      {"f_mul", "F_MUL", {}, {f32(1.5f), f32(-2.0f)}, g},
      {"f_div by zero", "F_DIV", {}, {f32(1.0f), f32(0.0f)}, g},
      {"f_lt", "F_LT", {}, {f32(1.0f), f32(2.0f)}, g},
      {"f_gt with nan", "F_GT", {}, {f32(__builtin_nanf("")), f32(2.0f)}, g},
      {"f_lte", "F_LTE", {}, {f32(2.0f), f32(2.0f)}, g},
      {"f_gte", "F_GTE", {}, {f32(1.0f), f32(2.0f)}, g},
      {"f_note", "F_NOTE", {}, {f32(0.0f), f32(-0.0f)}, g},
      {"f_equale", "F_EQUALE", {}, {f32(0.0f), f32(-0.0f)}, g},
      {"f_add short stack", "F_ADD", {}, {f32(1.0f)}, g},
      {"itof", "ITOF", {}, {-7}, g},
      {"ftoi truncates", "FTOI", {}, {f32(-2.75f)}, g},
      {"ftoi saturates", "FTOI", {}, {f32(3e10f)}, g},
      {"ftoi short stack", "FTOI", {}, {}, g},
      {"f_plusa", "F_PLUSA", {}, {0, 0, f32(1.5f)}, gf},
      {"f_minusa", "F_MINUSA", {}, {0, 1, f32(1.5f)}, gf},
      {"f_mula", "F_MULA", {}, {0, 0, f32(3.0f)}, gf},
      {"f_diva by zero", "F_DIVA", {}, {0, 1, f32(0.0f)}, gf},
      {"f_plusa variable out of range", "F_PLUSA", {}, {0, 3, f32(1.0f)}, gf},
  };
  for (const Row& row : rows) {
    const After a = threaded(row), b = general(row);
    EXPECT_EQ(a, b) << row.name;
  }
}

}  // namespace
