// Diagnostic views of a running machine (backtrace, disassembly window,
// recent-call texts, top of the value stack) and the failure dump built from
// them. They only read the machine and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace script {
class Ain;
struct CursorInstruction;
}  // namespace script

namespace vm {

class Vm;
struct VmError;
struct RecentCall;

struct DisassemblyLine {
  uint32_t address = 0;
  bool current = false;
  std::string text;
};

// One word of the value stack, described for a reader.
struct StackItem {
  enum class Kind : uint8_t { HeapString, HeapPage, Scalar };
  Kind kind = Kind::Scalar;
  int32_t depth = 0;
  int32_t word = 0;
  std::size_t byte_len = 0;   // HeapString
  std::string page_type;      // HeapPage: the page kind, or "empty_page"
  // Compact JSON, keys in ascending order.
  std::string json() const;
  // The same members written into the object `into`, one value at a time.
  void put(nlohmann::json& into) const;
};

std::string backtrace_text(const Vm& vm);
std::vector<DisassemblyLine> disassembly_window(const Vm& vm, std::size_t n);
std::string describe_call(const Vm& vm, const RecentCall& entry);
std::vector<StackItem> describe_stack_top(const Vm& vm, std::size_t n);
// The opcode name followed by the operands, named where the image can name them.
std::string format_operands(const script::Ain& image, const script::CursorInstruction& ins);
std::string dump_diagnostics(const Vm& vm, const VmError& error);

}  // namespace vm
