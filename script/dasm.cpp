// The disassembler's line format and operand rendering.
#include "script/dasm.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "script/ain.h"
#include "core/encoding.h"

namespace script::dasm {

namespace {

// Text is turned into UTF-8 only here, at the point of printing. The lookups and comparisons below
// work on the raw stored bytes instead.
std::string decoded(const Ain& image, const core::VexlonString& s) { return s.to_utf8_in(image.text_encoding); }

// A negative number is refused before the unsigned comparison. A list of 3 accepts 0 to 2, and an
// empty list accepts nothing.
template <typename List>
bool in_range(const List& list, int32_t v) {
  return v >= 0 && static_cast<std::size_t>(v) < list.size();
}

void invalid(std::string& out, const char* what, int32_t v) { out += fmt::format("<invalid {} number: {}>", what, v); }

}  // namespace

void push_quoted(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += '"';
}

// Only a space brings the quotes, so a name holding a tab or a quote mark is appended bare.
void push_name(std::string& out, std::string_view name) {
  if (name.empty()) return;
  if (name.find(' ') == std::string_view::npos) {
    out += name;
  } else {
    push_quoted(out, name);
  }
}

// Each case appends its text and returns, and a bad number turns into text, so it does not stop a
// listing. Only Local reads current_function and only LibFunc reads library.
void format_operand(std::string& out, const Ain& image, int32_t current_function, int32_t library, ArgKind kind,
                    int32_t v) {
  switch (kind) {
    case ArgKind::Int:
    case ArgKind::Switch: out += fmt::format("{}", v); return;
    // The operand word holds the bits of a float, so 0x3F800000 prints as 1.000000 and not as
    // 1065353216.
    case ArgKind::Float: out += fmt::format("{:.6f}", std::bit_cast<float>(v)); return;
    case ArgKind::Address: out += fmt::format("0x{:08x}", static_cast<uint32_t>(v)); return;
    case ArgKind::Function: {
      if (!in_range(image.functions, v)) return invalid(out, "function", v);
      const core::VexlonString& name = image.functions[v].name;
      std::string text = decoded(image, name);
      // Several functions may share a name. The map is keyed by the raw name and lists their
      // indices, and the position in that list becomes the suffix: with indices {4, 9}, function 4
      // prints bare and function 9 gets "#1".
      auto it = image.function_map.find(std::string(name.view()));
      if (it != image.function_map.end()) {
        auto pos = std::find(it->second.begin(), it->second.end(), v);
        if (pos != it->second.end() && pos != it->second.begin()) {
          text += fmt::format("#{}", pos - it->second.begin());
        }
      }
      // The suffix is added before quoting, so it ends up inside the quotes, as in "my func#1".
      return push_name(out, text);
    }
    case ArgKind::String:
      if (!in_range(image.strings, v)) return invalid(out, "string", v);
      return push_quoted(out, decoded(image, image.strings[v]));
    case ArgKind::Message:
      if (!in_range(image.messages, v)) return invalid(out, "message", v);
      out += fmt::format("{} ; {}", v, decoded(image, image.messages[v]));
      return;
    case ArgKind::Local: {
      // Outside any function the index has no variable list to refer to, so the bare number is
      // printed and not marked invalid.
      if (!in_range(image.functions, current_function)) {
        out += fmt::format("{}", v);
        return;
      }
      const auto& vars = image.functions[current_function].vars;
      if (!in_range(vars, v)) return invalid(out, "local variable", v);
      // Counts the earlier variables with the same raw name. For the names i, x, i the variable 2
      // prints as i#1, which keeps it apart from variable 0.
      std::string_view raw = vars[v].name.view();
      auto j =
          std::count_if(vars.begin(), vars.begin() + v, [&](const AinVariable& x) { return x.name.view() == raw; });
      std::string text = decoded(image, vars[v].name);
      if (j > 0) text += fmt::format("#{}", j);
      return push_name(out, text);
    }
    case ArgKind::Global:
      if (!in_range(image.globals, v)) return invalid(out, "global", v);
      return push_name(out, decoded(image, image.globals[v].name));
    case ArgKind::Struct:
      if (!in_range(image.structs, v)) return invalid(out, "struct", v);
      return push_name(out, decoded(image, image.structs[v].name));
    case ArgKind::Syscall:
      // The cast makes a negative number huge, so this one comparison rejects both ends of the
      // range.
      if (static_cast<uint32_t>(v) >= kSyscallCount) return invalid(out, "syscall", v);
      out += instructions::SYSCALLS[v].name;
      return;
    case ArgKind::Library:
      if (!in_range(image.libraries, v)) return invalid(out, "library", v);
      return push_name(out, decoded(image, image.libraries[v].name));
    case ArgKind::LibFunc: {
      if (!in_range(image.libraries, library)) {
        out += fmt::format("{}", v);
        return;
      }
      const auto& funcs = image.libraries[library].functions;
      if (!in_range(funcs, v)) return invalid(out, "library function", v);
      return push_name(out, decoded(image, funcs[v].name));
    }
    case ArgKind::File:
      // An image without a file name table still gives a readable operand, the plain number.
      if (image.file_names.empty()) {
        out += fmt::format("{}", v);
        return;
      }
      if (!in_range(image.file_names, v)) return invalid(out, "file", v);
      return push_name(out, decoded(image, image.file_names[v]));
    case ArgKind::Delegate:
      if (!in_range(image.delegates, v)) return invalid(out, "delegate", v);
      return push_name(out, decoded(image, image.delegates[v].name));
  }
  out += fmt::format("{}", v);
}

std::string format_instruction(const Ain& image, uint32_t address, const InstructionInfo& info,
                               std::span<const int32_t> args, int32_t current_function) {
  std::string out = fmt::format("0x{:08x}: {}", address, info.name);
  int32_t library = -1;
  // The count comes from the version-adjusted info; the other two limits keep the index inside
  // both operand lists.
  for (uint32_t k = 0; k < info.nr_args && k < args.size() && k < info.arg_kinds.size(); ++k) {
    // Remembered before rendering, because a later LibFunc operand is an index into this library's
    // functions. Without a Library operand before it, that index prints as a number.
    if (info.arg_kinds[k] == ArgKind::Library) library = args[k];
    out += ' ';
    format_operand(out, image, current_function, library, info.arg_kinds[k], args[k]);
  }
  return out;
}

std::string format_instruction(const Ain& image, const CursorInstruction& ins) {
  return format_instruction(image, ins.address, ins.info, ins.args, ins.current_function);
}

std::string disassemble(const Ain& image) {
  std::string out;
  InstructionCursor cursor = InstructionCursor::new_at(image, 0);
  // The walk is linear from address 0 and ends when fewer than two bytes of code remain.
  while (auto ins = cursor.next()) {
    out += format_instruction(image, *ins);
    out += '\n';
    // A position pinned at the top of the address space cannot advance further.
    if (cursor.position() == 0xFFFFFFFFu) break;
  }
  return out;
}

}  // namespace script::dasm
