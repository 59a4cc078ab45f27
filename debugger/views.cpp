// Text views of the stopped machine: frame lines, the source line, and the stack beside the disassembly.
#include <fmt/format.h>

#include <array>

#include "debugger/debugger.h"
#include "script/dasm.h"
#include "script/instructions.h"

namespace debugger {

namespace {

// Renders the stopped machine as text and changes nothing in it. Frame lines and the backtrace
// combine the call frames with debug information where it exists, and format_source_line shows the
// current line of source. format_vm_state needs no debug information: it decodes the function's
// code to find a starting point, then prints stack words and instructions side by side. Problems
// come back as text beginning with ERROR, so callers can print any result directly.
std::string function_name(const vm::Vm& vm, int32_t f) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return "<invalid>";
  return vm.image.functions[static_cast<std::size_t>(f)].name.to_utf8_in(vm.image.text_encoding);
}

// The instructions the view shows after the current one.
constexpr int kInstructionsAfter = 7;
// How far back the view starts, in instructions.
constexpr std::size_t kInstructionsBefore = 16;
// Stack words shown.
constexpr std::size_t kStackRows = 24;

}  // namespace

std::string format_frame(const vm::Vm& vm, const DebugInfo* info, int64_t selected, int64_t n) {
  const int64_t depth = static_cast<int64_t>(vm.frames.size());
  if (n < 0 || n >= depth) return fmt::format("ERROR: Invalid frame number: {}\n", n);
  // Frame numbers count outwards from the innermost: with 3 frames, n = 0 is index 2 and n = 2 is
  // index 0.
  const vm::CallFrame& f = vm.frames[static_cast<std::size_t>(depth - 1 - n)];
  // An outer frame is paused at the call it made, and that address is stored in the frame one
  // further in. With 3 frames, n = 1 shows index 1 but takes call_address from index 2.
  const uint32_t address =
      n == 0 ? vm.ip : static_cast<uint32_t>(vm.frames[static_cast<std::size_t>(depth - n)].call_address);
  std::string out =
      fmt::format("{} #{} 0x{:08x} in {}", n == selected ? '*' : ' ', n, address, function_name(vm, f.fno));
  if (info) {
    if (auto line = info->line_at(address);
        line && line->source >= 0 && static_cast<std::size_t>(line->source) < info->sources().size()) {
      out += fmt::format(" at {}:{}\n", info->sources()[static_cast<std::size_t>(line->source)], line->line);
      return out;
    }
  }
  out += "\n";
  return out;
}

std::string backtrace_text(const vm::Vm& vm, const DebugInfo* info, int64_t selected) {
  std::string out;
  for (int64_t n = 0; n < static_cast<int64_t>(vm.frames.size()); ++n) out += format_frame(vm, info, selected, n);
  return out;
}

std::string format_source_line(const vm::Vm& vm, DebugInfo* info) {
  if (vm.frames.empty()) return "ERROR: VM not running\n";
  if (!info) return "ERROR: No debug information available\n";
  const auto line = info->line_at(vm.ip);
  if (!line) return fmt::format("ERROR: No line number information for address: 0x{:08x}\n", vm.ip);
  // A source number outside the list still gives a usable message, with <unknown> in place of the
  // file name.
  const bool known = line->source >= 0 && static_cast<std::size_t>(line->source) < info->sources().size();
  const std::string file = known ? info->sources()[static_cast<std::size_t>(line->source)] : "<unknown>";
  if (auto text = info->source_line(line->source, line->line, vm.image.text_encoding))
    return fmt::format("{}:{}\t{}\n", file, line->line, *text);
  return fmt::format("ERROR: No source text for {}:{}\n", file, line->line);
}

std::string format_vm_state(const vm::Vm& vm) {
  if (vm.frames.empty()) return "ERROR: VM not running\n";
  const int32_t fno = vm.frames.back().fno;
  if (fno < 0 || static_cast<std::size_t>(fno) >= vm.image.functions.size()) return "ERROR: Invalid active function\n";
  const std::size_t code_size = vm.image.code.size();
  const uint32_t fn_address = vm.image.functions[static_cast<std::size_t>(fno)].address;
  // Walk from the function's header to the current instruction, remembering
  // the last addresses passed.
  uint32_t pos = fn_address >= 6 ? fn_address - 6 : 0;
  std::array<uint32_t, kInstructionsBefore> ring{};
  std::size_t passed = 0;
  // Instructions vary in length, so the code cannot be walked backwards from ip; it is decoded
  // forwards, and the ring keeps the last 16 addresses.
  while (pos < vm.ip && pos + 2 <= code_size) {
    ring[passed % kInstructionsBefore] = pos;
    ++passed;
    // The opcode is stored low byte first, and its top two bits are masked off before the operand
    // count is looked up.
    const uint16_t op = static_cast<uint16_t>(vm.image.code[pos] | (vm.image.code[pos + 1] << 8)) & 0x3fff;
    pos += 2 + 4 * script::instructions::operand_count(op, vm.version());
  }
  // If the walk does not land exactly on ip, the listing starts at ip itself. Otherwise it starts
  // at the oldest address kept: after 20 instructions, slots 0 to 3 have been overwritten, and 20
  // % 16 = 4 is the oldest.
  if (pos != vm.ip)
    pos = vm.ip;
  else if (passed > 0)
    pos = passed <= kInstructionsBefore ? ring[0] : ring[passed % kInstructionsBefore];

  std::string out = "\n     Stack           Disassembly\n-----------------    -----------\n";
  const std::size_t stack_size = vm.stack.size();
  // Only the top of the stack is shown: with 30 words the rows run from 6 to 29.
  const std::size_t first = stack_size > kStackRows ? stack_size - kStackRows : 0;
  std::size_t row_word = first;
  bool listing = true;
  int after_current = -1;
  auto cursor = script::InstructionCursor::new_at(vm.image, pos);
  // The two columns end independently, so rows continue until both are finished.
  while (row_word < stack_size || listing) {
    if (row_word < stack_size) {
      out += fmt::format(" [{:02}]: 0x{:08x}  ", row_word, static_cast<uint32_t>(vm.stack.data()[row_word]));
      ++row_word;
    } else {
      // The same width as a stack cell: 7 characters of index, 10 of value and 2 spaces.
      out.append(19, ' ');
    }
    if (listing) {
      const uint32_t at = cursor.position();
      const std::size_t args =
          at + 2 <= code_size
              ? script::instructions::operand_count(
                    static_cast<uint16_t>(vm.image.code[at] | (vm.image.code[at + 1] << 8)) & 0x3fff, vm.version())
              : 0;
      // The whole instruction has to fit in the code before the cursor decodes it; a truncated one
      // ends the listing.
      const auto ins = at + 2 + 4 * args <= code_size ? cursor.current() : std::nullopt;
      if (!ins) {
        listing = false;
      } else {
        out += fmt::format("{} {}", at == vm.ip ? '*' : ' ', script::dasm::format_instruction(vm.image, *ins));
        if (at == vm.ip)
          after_current = 0;
        else if (after_current >= 0)
          ++after_current;
        // after_current stays at -1 until ip has been printed, so the limit of 7 counts only the
        // instructions after it.
        if (after_current >= kInstructionsAfter || ins->info.opcode == script::op(script::Opcode::ENDFUNC))
          listing = false;
        cursor.step();
        if (cursor.position() + 2 > code_size) listing = false;
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace debugger
