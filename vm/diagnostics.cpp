// Diagnostic views of a running machine and the failure dump built from them.
#include "vm/diagnostics.h"

#include <fmt/format.h>

#include <bit>
#include <nlohmann/json.hpp>

#include "core/short_quote.h"
#include "script/instructions.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace vm {

namespace {

// The longest walk through one function's code the window makes.
constexpr std::size_t kMaxWindowWalk = 65536;

// The sign test comes first so that the cast never turns -1 into a huge index. An index equal to
// the size is refused, as is every index into an empty table; callers then fall back to a text
// that needs no table.
template <typename T>
bool in_range(int32_t i, const std::vector<T>& v) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size();
}

// A number outside the table still prints: prefix "func#" and number 7 give func#7.
std::string function_name(const script::Ain& a, int32_t f, std::string_view fallback_prefix) {
  if (in_range(f, a.functions))
    return core::short_quote(a.functions[static_cast<std::size_t>(f)].name, a.text_encoding);
  return fmt::format("{}{}", fallback_prefix, f);
}

}  // namespace

// Indent -1 puts everything on one line. The replace handler swaps bytes that are not valid UTF-8
// for U+FFFD; the library's default handler would throw and cut short the dump this text goes
// into.
std::string StackItem::json() const {
  nlohmann::json j = nlohmann::json::object();
  put(j);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The tag decides which other keys exist: byteLen for strings, pageType for pages, i32 for
// scalars. The order of keys in the output comes from the library's sorted object, not from the
// order of these assignments.
void StackItem::put(nlohmann::json& j) const {
  j["depth"] = depth;
  switch (kind) {
    case Kind::HeapString:
      j["tag"] = "heap_string";
      j["slot"] = word;
      j["byteLen"] = byte_len;
      break;
    case Kind::HeapPage:
      j["tag"] = "heap_page";
      j["slot"] = word;
      j["pageType"] = page_type;
      j["hex"] = fmt::format("0x{:08x}", static_cast<uint32_t>(word));
      break;
    case Kind::Scalar:
      j["tag"] = "scalar";
      j["i32"] = word;
      // The cast shows the raw bits, so -1 prints as 0xffffffff rather than with a sign.
      j["hex"] = fmt::format("0x{:08x}", static_cast<uint32_t>(word));
      break;
  }
}

// Lists the innermost frame first. A frame records the address it was called from, so the position
// within frame k is found in frame k + 1, and the innermost frame's position is ip. With three
// frames the addresses are ip, frames[2].call_address and frames[1].call_address. No frames give
// an empty string.
std::string backtrace_text(const Vm& vm) {
  std::string out;
  const auto& frames = vm.frames;
  // Testing before decrementing lets the unsigned index reach 0 and then stop without wrapping.
  for (std::size_t k = frames.size(); k-- > 0;) {
    const uint32_t address =
        k + 1 == frames.size() ? vm.ip : static_cast<uint32_t>(frames[k + 1].call_address);
    const int32_t f = frames[k].fno;
    const std::string name =
        in_range(f, vm.image.functions)
            ? core::short_quote(vm.image.functions[static_cast<std::size_t>(f)].name, vm.image.text_encoding)
            : "<invalid>";
    out += fmt::format("\t0x{:08x} in {}\n", address, name);
  }
  return out;
}

std::string format_operands(const script::Ain& a, const script::CursorInstruction& ins) {
  using script::ArgKind;
  std::string out = ins.info.name;
  // Stays -1 until a Library operand has been met. A LibFunc operand is a number within that
  // library, so it can only be named when the library comes earlier in the same instruction.
  int32_t library = -1;
  for (uint32_t i = 0; i < ins.info.nr_args && i < 4; ++i) {
    const int32_t v = ins.args[i];
    out += ' ';
    switch (ins.info.arg_kinds[i]) {
      // The operand word holds the float's bits, not a number to convert: 0x3f800000 prints as
      // 1.0000.
      case ArgKind::Float: out += fmt::format("{:.4f}", std::bit_cast<float>(v)); break;
      case ArgKind::Address: out += fmt::format("0x{:08x}", static_cast<uint32_t>(v)); break;
      case ArgKind::Function: out += function_name(a, v, "func#"); break;
      case ArgKind::String: out += fmt::format("str#{}", v); break;
      case ArgKind::Message: out += fmt::format("msg#{}", v); break;
      case ArgKind::Local: out += fmt::format("local#{}", v); break;
      case ArgKind::Global:
        out += in_range(v, a.globals) ? core::short_quote(a.globals[static_cast<std::size_t>(v)].name, a.text_encoding)
                                      : fmt::format("global#{}", v);
        break;
      case ArgKind::Struct:
        out += in_range(v, a.structs) ? core::short_quote(a.structs[static_cast<std::size_t>(v)].name, a.text_encoding)
                                      : fmt::format("struct#{}", v);
        break;
      case ArgKind::Syscall:
        // Seen as unsigned, a negative number exceeds the count, so one comparison refuses both
        // ends.
        out += static_cast<uint32_t>(v) < script::kSyscallCount
                   ? std::string(script::instructions::SYSCALLS[static_cast<std::size_t>(v)].name)
                   : fmt::format("sys#{}", v);
        break;
      case ArgKind::Library:
        out += in_range(v, a.libraries)
                   ? core::short_quote(a.libraries[static_cast<std::size_t>(v)].name, a.text_encoding)
                   : fmt::format("hll#{}", v);
        library = v;
        break;
      case ArgKind::LibFunc:
        // The first test guards the second, which already indexes the libraries table.
        if (in_range(library, a.libraries) &&
            in_range(v, a.libraries[static_cast<std::size_t>(library)].functions))
          out += core::short_quote(
              a.libraries[static_cast<std::size_t>(library)].functions[static_cast<std::size_t>(v)].name,
              a.text_encoding);
        else
          out += fmt::format("hllfn#{}", v);
        break;
      case ArgKind::File: out += fmt::format("file#{}", v); break;
      case ArgKind::Delegate:
        out += in_range(v, a.delegates)
                   ? core::short_quote(a.delegates[static_cast<std::size_t>(v)].name, a.text_encoding)
                   : fmt::format("dlg#{}", v);
        break;
      default: out += fmt::format("{}", v); break;
    }
  }
  return out;
}

// Gives up to n lines before ip, the one at ip and up to n after it. Instructions differ in
// length, so earlier ones cannot be found by stepping back; the walk decodes forward from the
// start of the current function instead. If that yields nothing, decoding starts at ip itself and
// no earlier lines are shown.
std::vector<DisassemblyLine> disassembly_window(const Vm& vm, std::size_t n) {
  const script::Ain& a = vm.image;
  std::vector<DisassemblyLine> out;
  const std::size_t length = a.code.size();
  if (length < 2) return out;
  const uint32_t ip = vm.ip;
  auto line = [&](const script::CursorInstruction& ins, bool current) {
    return DisassemblyLine{ins.address, current, format_operands(a, ins)};
  };

  if (!vm.frames.empty() && in_range(vm.frames.back().fno, a.functions)) {
    const uint32_t f = a.functions[static_cast<std::size_t>(vm.frames.back().fno)].address;
    if (f <= ip && f < length) {
      auto cursor = script::InstructionCursor::new_at(a, f);
      std::vector<DisassemblyLine> kept;
      bool reached = false;
      std::size_t after = 0;
      // The bound keeps a very long function from stalling the dump. Hitting it before ip is
      // reached leaves the result empty, which leads to the fallback below.
      for (std::size_t walked = 0; walked < kMaxWindowWalk; ++walked) {
        auto ins = cursor.next();
        if (!ins) break;
        if (!reached) {
          if (ins->address < ip) {
            kept.push_back(line(*ins, false));
            // Keeps only the n nearest lines: with n = 8, the ninth push drops the oldest.
            if (kept.size() > n) kept.erase(kept.begin());
            continue;
          }
          out = std::move(kept);
          // When ip lies inside an instruction, the first instruction beyond it lands here and
          // stays unmarked.
          out.push_back(line(*ins, ins->address == ip));
          reached = true;
          continue;
        }
        if (after >= n) break;
        out.push_back(line(*ins, false));
        ++after;
      }
      if (!out.empty()) return out;
    }
  }

  // Widening first keeps an ip near the 32-bit limit from wrapping to a small sum and passing the
  // test.
  if (static_cast<uint64_t>(ip) + 2 > length) return out;
  auto cursor = script::InstructionCursor::new_at(a, ip);
  for (std::size_t i = 0; i <= n; ++i) {
    auto ins = cursor.next();
    if (!ins) break;
    out.push_back(line(*ins, i == 0));
  }
  return out;
}

// The meaning of callee depends on the opcode: a function number for the script calls, a library
// number for CALLHLL (with callee2 as the function inside it) and a system call number for
// CALLSYS. Numbers that no table can name are printed as they are.
std::string describe_call(const Vm& vm, const RecentCall& e) {
  const script::Ain& a = vm.image;
  const uint32_t o = e.opcode;
  if (o >= script::kOpcodeCount) return fmt::format("OP_{:04x}", o);
  const std::string op = script::instructions::OPCODES[o].name;
  switch (static_cast<script::Opcode>(o)) {
    case script::Opcode::CALLFUNC:
    case script::Opcode::CALLMETHOD:
    case script::Opcode::CALLFUNC2:
      return fmt::format("{} {}", op, function_name(a, e.callee, "func#"));
    case script::Opcode::CALLHLL:
      if (!in_range(e.callee, a.libraries)) return fmt::format("CALLHLL lib#{}.fn#{}", e.callee, e.callee2);
      {
        const auto& lib = a.libraries[static_cast<std::size_t>(e.callee)];
        return fmt::format(
            "CALLHLL {}.{}", core::short_quote(lib.name, a.text_encoding),
            in_range(e.callee2, lib.functions)
                ? core::short_quote(lib.functions[static_cast<std::size_t>(e.callee2)].name, a.text_encoding)
                : fmt::format("fn#{}", e.callee2));
      }
    case script::Opcode::CALLSYS:
      if (static_cast<uint32_t>(e.callee) < script::kSyscallCount)
        return fmt::format("CALLSYS {}", script::instructions::SYSCALLS[static_cast<std::size_t>(e.callee)].name);
      return fmt::format("CALLSYS sys#{}", e.callee);
    default: return fmt::format("{} {}", op, e.callee);
  }
}

// Stack words carry no type here, so each is judged by the heap: a word equal to a live slot's
// number is described as that slot's string or page, even if it is a plain integer. Everything
// else keeps the default kind, Scalar.
std::vector<StackItem> describe_stack_top(const Vm& vm, std::size_t n) {
  std::vector<StackItem> out;
  const std::size_t size = vm.stack.size();
  for (std::size_t d = 0; d < n && d < size; ++d) {
    StackItem item;
    item.depth = static_cast<int32_t>(d);
    item.word = vm.stack[size - 1 - d];
    const Heap& h = vm.heap;
    // The liveness test must come before the cast and the lookup, because a stack word can be
    // negative.
    if (h.is_live(item.word)) {
      const HeapSlot& s = h.slot(static_cast<std::size_t>(item.word));
      if (const core::VexlonString* t = s.string()) {
        item.kind = StackItem::Kind::HeapString;
        item.byte_len = t->bytes().size();
      } else if (const Page* p = s.page()) {
        item.kind = StackItem::Kind::HeapPage;
        item.page_type = page_type_upper(p->page_type);
      } else if (s.is_null_page()) {
        item.kind = StackItem::Kind::HeapPage;
        item.page_type = "empty_page";
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

// Puts the error text first, with host paths scrubbed. The sections after it appear only when they
// have content, but the heap line is always written.
std::string dump_diagnostics(const Vm& vm, const VmError& error) {
  std::string out = scrub_host_paths(error.message_text());
  const std::string bt = backtrace_text(vm);
  if (bt.find_first_not_of(" \t\r\n") != std::string::npos) out += "\nStack trace:\n" + bt;
  const auto window = disassembly_window(vm, 8);
  if (!window.empty()) {
    out += "\nDisassembly around IP:\n";
    for (const auto& l : window)
      out += fmt::format("  {} 0x{:08x}: {}\n", l.current ? "=>" : "  ", l.address, l.text);
  }
  const auto calls = recent_calls(vm, 32);
  if (!calls.empty()) {
    out += "\nRecent calls/HLL/syscalls:\n";
    for (const auto& c : calls) out += fmt::format("  0x{:08x}: {}\n", c.address, describe_call(vm, c));
  }
  const auto items = describe_stack_top(vm, 8);
  if (!items.empty()) {
    out += "\nTop stack (depth 0 = top):\n";
    for (const auto& i : items) out += fmt::format("  {}\n", i.json());
  }
  std::size_t live_pages = 0, live_strings = 0;
  for (const auto& s : vm.heap.slots()) {
    // A slot without references is not live. A referenced slot with a null page counts as a page,
    // in line with the empty_page items of describe_stack_top.
    if (s.ref_count <= 0) continue;
    if (s.string()) ++live_strings;
    else if (s.page() || s.is_null_page()) ++live_pages;
  }
  const std::size_t free_slots = vm.heap.free_count();
  out += fmt::format("\nHeap: total_slots={} live_pages={} live_strings={} free_slots={} next_seq={}\n",
                     vm.heap.size(), live_pages, live_strings, free_slots, vm.heap.next_seq());
  return out;
}

}  // namespace vm
