// The failure dump and the diagnostic views it is built from.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>

#include "script/instructions.h"
#include "testing/vm_harness.h"
#include "vm/diagnostics.h"
#include "vm/vm.h"

namespace diagnostics_test {

using namespace testing_support;

namespace {

// Script shared by the first two tests. f pushes 1 and calls g, which takes it as its argument,
// pushes 5, a string and the global page, then stops at system call 40, for which the machine has
// no implementation. The declarations put one library function, global, struct and delegate at
// index 0, so index 0 resolves to a name and the next index shows the fallback text. The
// instruction order fixes every address expected below: opcodes take two bytes and each operand
// four, so PUSH 5 spans 0x06 to 0x0b.
const char* kFailing =
    ".version 11\n.library Lib\n.hll Go Void\n.global n Int\n.struct S\n.member x Int\n.delegate D Int\n"
    ".function g Int\n.arg x Int\nPUSH 5\nS_PUSH \"abc\"\nPUSHGLOBALPAGE\nCALLSYS 40\nRETURN\n.end\n"
    ".function f Int\nPUSH 1\nCALLFUNC &g\nRETURN\n.end\n";

// Compares the whole dump as one string, so a change to any section, its order or its spacing
// shows up here. The stack lists three words and not four because CALLFUNC took the 1 as g's
// argument. The heap line agrees with the views above it: three pages (the globals and the locals
// of f and g) plus one string occupy 4 slots, leaving 4092 of 4096 free.
TEST(DiagnosticsTest, DumpOfAFailedCall) {
  RecordingHost host;
  auto r = run_text(kFailing, "f", host);
  ASSERT_FALSE(r.result.has_value());
  // The innermost trace line takes its address from the instruction pointer, while f's line shows
  // 0x2e, the CALLFUNC it is waiting on.
  EXPECT_EQ(vm::dump_diagnostics(*r.vm, r.result.error()),
            "unimplemented syscall: 0x00000028\n"
            "Stack trace:\n"
            "\t0x00000014 in g\n"
            "\t0x0000002e in f\n"
            "\n"
            "Disassembly around IP:\n"
            "     0x00000006: PUSH 5\n"
            "     0x0000000c: S_PUSH str#0\n"
            "     0x00000012: PUSHGLOBALPAGE\n"
            "  => 0x00000014: CALLSYS sys#40\n"
            "     0x0000001a: RETURN\n"
            "     0x0000001c: ENDFUNC g\n"
            "     0x00000022: FUNC f\n"
            "     0x00000028: PUSH 1\n"
            "     0x0000002e: CALLFUNC g\n"
            "     0x00000034: RETURN\n"
            "     0x00000036: ENDFUNC f\n"
            "\n"
            "Recent calls/HLL/syscalls:\n"
            "  0x0000002e: CALLFUNC g\n"
            "  0x00000014: CALLSYS sys#40\n"
            "\n"
            "Top stack (depth 0 = top):\n"
            "  {\"depth\":0,\"hex\":\"0x00000000\",\"pageType\":\"GLOBAL_PAGE\",\"slot\":0,\"tag\":\"heap_page\"}\n"
            "  {\"byteLen\":3,\"depth\":1,\"slot\":3,\"tag\":\"heap_string\"}\n"
            "  {\"depth\":2,\"hex\":\"0x00000005\",\"i32\":5,\"tag\":\"scalar\"}\n"
            "\n"
            "Heap: total_slots=4096 live_pages=3 live_strings=1 free_slots=4092 next_seq=5\n");

  // Without frames and stack: no trace, no stack section; the window starts at
  // the pointer with n + 1 lines; a pointer inside an instruction marks none.
  r.vm->frames.clear();
  // Emptying these containers by hand releases nothing on the heap, so the second dump still
  // reports 3 live pages and 1 live string.
  r.vm->stack.clear();
  // A zero count is enough to drop the whole section of recent calls, heading included.
  r.vm->recent_count = 0;
  r.vm->ip = 0x22;
  EXPECT_EQ(vm::dump_diagnostics(*r.vm, vm::VmError::message("x")),
            "VM error: x\nDisassembly around IP:\n"
            "  => 0x00000022: FUNC f\n     0x00000028: PUSH 1\n     0x0000002e: CALLFUNC g\n"
            "     0x00000034: RETURN\n     0x00000036: ENDFUNC f\n"
            "\nHeap: total_slots=4096 live_pages=3 live_strings=1 free_slots=4092 next_seq=5\n");
  // Function 0 is g, the first one declared, and 77 is beyond the function table, so the trace
  // must print a placeholder instead of looking up a name. Neither frame sets a call address,
  // hence the zero on the outer line.
  r.vm->frames.push_back(vm::CallFrame{.fno = 0});
  r.vm->frames.push_back(vm::CallFrame{.fno = 77});
  r.vm->ip = 0x2a;
  EXPECT_EQ(vm::backtrace_text(*r.vm), "\t0x0000002a in <invalid>\n\t0x00000000 in g\n");
  r.vm->frames.pop_back();
  // With a frame present the window also reaches backwards: a count of 1 gives three instructions.
  // The pointer 0x2a lies inside PUSH 1, which starts at 0x28, so no entry is marked as current.
  const auto w = vm::disassembly_window(*r.vm, 1);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].address, 0x28u);
  EXPECT_EQ(w[1].address, 0x2eu);
  EXPECT_EQ(w[2].address, 0x34u);
  EXPECT_FALSE(w[0].current || w[1].current || w[2].current);
}

// Only the loaded image matters here, so the result of the run is not checked. The two formatters
// word the same operands differently: a recent call joins library and function with a dot, as in
// Lib.Go, while the disassembly separates them with a space, and their fallbacks differ too
// (lib#3.fn#4 against hll#7 hllfn#2).
TEST(DiagnosticsTest, CallTextsAndOperands) {
  RecordingHost host;
  auto r = run_text(kFailing, "f", host);
  const vm::Vm& v = *r.vm;
  // The last number of an entry is the opcode, the second its operand, and the third the function
  // within a library, or -1 where there is none. An opcode without a name prints in hex: 300
  // becomes OP_012c.
  struct CallCase {
    vm::RecentCall entry;
    const char* text;
  };
  const CallCase calls[] = {
      {{0, 0, -1, 0x30}, "CALLFUNC g"},       {{0, 99, -1, 0x30}, "CALLFUNC func#99"},
      {{0, 0, 0, 0x5a}, "CALLHLL Lib.Go"},    {{0, 0, 4, 0x5a}, "CALLHLL Lib.fn#4"},
      {{0, 3, 4, 0x5a}, "CALLHLL lib#3.fn#4"}, {{0, 1, -1, 0x63}, "CALLSYS system.GlobalSave"},
      {{0, 40, -1, 0x63}, "CALLSYS sys#40"},  {{0, -3, -1, 0x00}, "PUSH -3"},
      {{0, 0, -1, 300}, "OP_012c"},
  };
  for (const auto& c : calls) EXPECT_EQ(vm::describe_call(v, c.entry), c.text);

  // Operands are raw 32-bit words, so float rows store the bit pattern. Entries a row leaves out
  // are zero.
  struct OperandCase {
    script::Opcode op;
    std::array<int32_t, 4> args;
    const char* text;
  };
  // Floats print with four decimals and keep their sign even when they round to zero: -0.00004
  // gives -0.0000. Jump targets print as unsigned hex, so -1 becomes 0xffffffff, whereas a bad
  // index keeps its signed decimal form, as in func#-1.
  const OperandCase ops[] = {
      {script::Opcode::F_PUSH, {std::bit_cast<int32_t>(1.5f)}, "F_PUSH 1.5000"},
      {script::Opcode::CALLHLL, {7, 2, -1}, "CALLHLL hll#7 hllfn#2 -1"},
      {script::Opcode::CALLHLL, {0, 0, -1}, "CALLHLL Lib Go -1"},
      {script::Opcode::JUMP, {0x1c}, "JUMP 0x0000001c"},
      {script::Opcode::CALLSYS, {1}, "CALLSYS system.GlobalSave"},
      {script::Opcode::SH_GLOBALREF, {0}, "SH_GLOBALREF n"},
      {script::Opcode::SH_GLOBALREF, {-1}, "SH_GLOBALREF global#-1"},
      {script::Opcode::SH_LOCALREF, {2}, "SH_LOCALREF local#2"},
      {script::Opcode::CALLFUNC, {-1}, "CALLFUNC func#-1"},
      {script::Opcode::CALLFUNC, {2}, "CALLFUNC func#2"},
      {script::Opcode::S_PUSH, {0}, "S_PUSH str#0"},
      {script::Opcode::MSG, {3}, "MSG msg#3"},
      {script::Opcode::SH_LOCALCREATE, {2, 0}, "SH_LOCALCREATE local#2 S"},
      {script::Opcode::SH_LOCALCREATE, {2, 1}, "SH_LOCALCREATE local#2 struct#1"},
      // A system call number is taken unsigned against the table.
      {script::Opcode::CALLSYS, {29}, "CALLSYS sys#29"},
      {script::Opcode::CALLSYS, {-1}, "CALLSYS sys#-1"},
      // A valid library with a function number beyond its list.
      {script::Opcode::CALLHLL, {0, 1, 5}, "CALLHLL Lib hllfn#1 5"},
      {script::Opcode::CALLHLL, {-1, 0, 5}, "CALLHLL hll#-1 hllfn#0 5"},
      {script::Opcode::EOF_, {4}, "EOF file#4"},
      {script::Opcode::DG_CALLBEGIN, {0}, "DG_CALLBEGIN D"},
      {script::Opcode::DG_CALLBEGIN, {1}, "DG_CALLBEGIN dlg#1"},
      {script::Opcode::SWITCH, {7}, "SWITCH 7"},
      {script::Opcode::F_PUSH, {std::bit_cast<int32_t>(-0.00004f)}, "F_PUSH -0.0000"},
      {script::Opcode::JUMP, {-1}, "JUMP 0xffffffff"},
  };
  for (const auto& c : ops) {
    script::CursorInstruction ins;
    // Version 11 matches the script's own version.
    ins.info = script::instructions::info(static_cast<uint16_t>(c.op), 11);
    ins.args = c.args;
    EXPECT_EQ(vm::format_operands(v.image, ins), c.text);
  }
}

// The dump lists the last 32 calls of the ring, oldest first.
TEST(DiagnosticsTest, DumpListsTheLast32Calls) {
  // 40 calls of g and the final system call make 41 entries, so the dump must drop the oldest nine
  // and show 31 calls of g followed by CALLSYS.
  std::string body;
  for (int i = 0; i < 40; ++i) body += "CALLFUNC &g\n";
  RecordingHost host;
  auto r = run_text(
      ".version 11\n.function g Int\nRETURN\n.end\n.function f Int\n" + body + "CALLSYS 40\nRETURN\n.end\n", "f", host);
  ASSERT_FALSE(r.result.has_value());
  const std::string dump = vm::dump_diagnostics(*r.vm, r.result.error());
  // A missing heading must stop the test here, because substr throws when its start is npos.
  const std::size_t from = dump.find("Recent calls/HLL/syscalls:\n");
  ASSERT_NE(from, std::string::npos) << dump;
  // Cutting before the blank line leaves no trailing newline, which the ends_with check relies on.
  const std::string recent = dump.substr(from, dump.find("\n\n", from) - from);
  std::size_t lines = 0;
  // The heading's own newline lets the first entry match the pattern as well.
  for (std::size_t p = recent.find("\n  0x"); p != std::string::npos; p = recent.find("\n  0x", p + 1)) ++lines;
  EXPECT_EQ(lines, 32u) << recent;
  EXPECT_TRUE(recent.ends_with(": CALLSYS sys#40")) << recent;
}

// Stack words carry no type. A word that equals a live heap slot is described as that object and
// other words as scalars, which is why 5 is a scalar here, while the 0 pushed by PUSHGLOBALPAGE in
// the first test appears as a page.
TEST(DiagnosticsTest, StackItemsTellSlotsFromScalars) {
  RecordingHost host;
  auto r = run_text(".version 11\n.global a ArrayInt\n.function f Int\nPUSH 0\nRETURN\n.end\n", "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // Page 0 holds the globals, and its first value is the slot of the empty page standing for the
  // array a.
  const int32_t null_slot = v.heap.live_page(0)->values[0];
  v.stack = {null_slot, 5, -1};
  // Asking for more items than the stack holds returns just those present. Depth 0 is the last
  // element, so the items come out in reverse of the vector above.
  const auto items = vm::describe_stack_top(v, 8);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].json(), R"({"depth":0,"hex":"0xffffffff","i32":-1,"tag":"scalar"})");
  EXPECT_EQ(items[1].json(), R"({"depth":1,"hex":"0x00000005","i32":5,"tag":"scalar"})");
  EXPECT_EQ(items[2].json(), fmt::format(R"({{"depth":2,"hex":"0x{:08x}","pageType":"empty_page","slot":{},"tag":"heap_page"}})",
                                         null_slot, null_slot));
  EXPECT_EQ(vm::describe_stack_top(v, 1).size(), 1u);
}

}  // namespace

}  // namespace diagnostics_test
