// The test-side assembler: builds script images from code written in tests,
// either through AinBuilder in C++ or from a small text form.
//
// C++ form:
//
//   AinBuilder b(11);
//   int32_t hello = b.string("hello");
//   auto f = b.function("main").returns(AinDataType::Int).local("x", AinDataType::Int);
//   f.emit("PUSH", 1);
//   f.label("loop");
//   f.emit("S_PUSH", hello);
//   f.jump("JUMP", "loop");          // same as f.emit("JUMP", label("loop"))
//   f.emit("CALLFUNC", fn("main"));  // resolved to the function's index at build
//   b.set_main("main");
//   auto image = b.build(Container::Plain);  // std::expected<bytes, std::string>
//
// function() emits the FUNC marker and records the function with its address
// just after the marker; the next function() or build() closes the previous
// function with ENDFUNC unless end() already did. Mnemonics are looked up in
// the assembler's own opcode list (not the engine's), and the number of
// operands given must match the count of the image's version. Labels are
// image-wide; they may be used before they are defined. Mistakes (an unknown
// mnemonic, a wrong operand count, an undefined or repeated label or function
// name) are collected and returned by build() as one message.
//
// Text form (assemble()): one statement per line, ";" starts a comment.
//
//   .version 14 0            ; version and optional minor version (first line)
//   .string "text"           ; a STR0 entry
//   .message "text"          ; a message
//   .global NAME TYPE [INIT] ; INIT: an integer, a float with a ".", or "text"
//   .struct NAME             ; followed by .member NAME TYPE lines
//   .constructor FUNCTION    ; inside a struct: the function NEW runs
//   .destructor FUNCTION     ; inside a struct: the function run on release
//   .library NAME            ; followed by .hll NAME RET [ARGNAME:TYPE ...] lines
//   .delegate NAME RET [ARGNAME:TYPE ...]  ; a delegate type, numbered from 0
//   .switch TYPE DEFAULT [VALUE:LABEL ...]  ; a switch table, numbered from 0;
//                            ; DEFAULT is a label or "-" for none
//   .function NAME [RET]     ; followed by .arg / .local NAME TYPE, code, .end
//   .main NAME
//   loop:                    ; a label
//   PUSH 1                   ; operands: integer, float (with "."), "string"
//   JUMP loop                ; (interned in STR0), a label name, or &function
//
// TYPE is a data-type name (Int, String, ArrayInt, Struct, ...), optionally
// followed by ":struc" and "/rank", e.g. Struct:0 or ArrayInt/2.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/ain.h"
#include "testing/ain_writer.h"

namespace testing_support {

// The assembler's own opcode list, kept apart from the engine's table so that
// a slip in either shows up when the two meet in a test.
namespace asm_opcodes {
std::optional<uint16_t> number(std::string_view mnemonic);
std::string_view mnemonic(uint16_t number);
// The operand count under the rule of format version 11 and later.
uint32_t operand_count(uint16_t number, int32_t version);
}  // namespace asm_opcodes

// An operand: a plain value, a label's address or a function's index.
struct Operand {
  enum class Kind : uint8_t { Value, Label, Function };
  Kind kind = Kind::Value;
  int32_t value = 0;
  std::string name;

  Operand(int32_t v) : value(v) {}                         // NOLINT: implicit on purpose
  Operand(uint32_t v) : value(static_cast<int32_t>(v)) {}  // NOLINT
  Operand(float f);                                        // NOLINT: the float's bits
  Operand(Kind k, std::string n) : kind(k), name(std::move(n)) {}
};

inline Operand label(std::string name) { return Operand(Operand::Kind::Label, std::move(name)); }
inline Operand fn(std::string name) { return Operand(Operand::Kind::Function, std::move(name)); }

inline script::AinType type(script::AinDataType d, int32_t struc = -1, int32_t rank = 0) {
  return script::AinType(d, struc, rank);
}
// A container type (Array, RefArray, Wrap, Option) around an inner type.
script::AinType nested(script::AinDataType d, script::AinType inner, int32_t rank = 1);

class AinBuilder;

class FunctionBuilder {
 public:
  FunctionBuilder& returns(script::AinType t);
  FunctionBuilder& returns(script::AinDataType d) { return returns(type(d)); }
  // Arguments come first among the variables; each one raises nr_args.
  FunctionBuilder& arg(std::string_view name, script::AinType t);
  FunctionBuilder& arg(std::string_view name, script::AinDataType d) { return arg(name, type(d)); }
  FunctionBuilder& local(std::string_view name, script::AinType t);
  FunctionBuilder& local(std::string_view name, script::AinDataType d) { return local(name, type(d)); }
  FunctionBuilder& crc(int32_t value);
  FunctionBuilder& lambda(int32_t value = 1);
  FunctionBuilder& is_label(bool value = true);

  template <typename... Ops>
  FunctionBuilder& emit(std::string_view mnemonic, Ops... ops) {
    return emit_list(mnemonic, {Operand(ops)...});
  }
  FunctionBuilder& emit_list(std::string_view mnemonic, std::vector<Operand> ops);
  FunctionBuilder& jump(std::string_view mnemonic, std::string name) {
    return emit(mnemonic, testing_support::label(std::move(name)));
  }
  FunctionBuilder& label(std::string name);
  // A raw opcode word and operand words, without any check.
  FunctionBuilder& raw(uint16_t word, std::vector<int32_t> operands = {});
  // Emits ENDFUNC.
  FunctionBuilder& end();

  int32_t index() const { return m_index; }

 private:
  friend class AinBuilder;
  FunctionBuilder(AinBuilder* b, int32_t index) : m_builder(b), m_index(index) {}
  AinBuilder* m_builder;
  int32_t m_index;
};

class StructBuilder {
 public:
  StructBuilder& member(std::string_view name, script::AinType t);
  StructBuilder& member(std::string_view name, script::AinDataType d) { return member(name, type(d)); }
  // By function name, resolved at build.
  StructBuilder& constructor(std::string name);
  StructBuilder& destructor(std::string name);
  StructBuilder& interface(int32_t struct_type, int32_t vtable_offset);
  StructBuilder& vmethod(std::string function_name);
  int32_t index() const { return m_index; }

 private:
  friend class AinBuilder;
  StructBuilder(AinBuilder* b, int32_t index) : m_builder(b), m_index(index) {}
  AinBuilder* m_builder;
  int32_t m_index;
};

class AinBuilder {
 public:
  // minor_version -1: 1 for version 14, else 0. A version-14 image with minor
  // version 0 gets the marker function the reader looks for as function 0.
  explicit AinBuilder(int32_t version, int32_t minor_version = -1);

  // The image being described, for anything the helpers do not cover.
  script::Ain& ain() { return m_ain; }
  int32_t version() const { return m_ain.version; }
  uint32_t here() const { return static_cast<uint32_t>(m_ain.code.size()); }

  FunctionBuilder function(std::string_view name);
  // Adds a function record without code (address 0) and returns its index.
  int32_t declare_function(std::string_view name, script::AinType return_type = {});
  void set_main(std::string name) { m_main = std::move(name); }
  void set_message_function(std::string name) { m_message_function = std::move(name); }
  void set_onjump(std::string name) { m_onjump = std::move(name); }

  // The STR0 index of the text, adding it once.
  int32_t string(std::string_view text);
  int32_t message(std::string_view text);
  int32_t file_name(std::string_view text);
  int32_t global(std::string_view name, script::AinType t, std::optional<script::AinInitValue> init = std::nullopt,
                 int32_t group_index = 0);
  int32_t global_group(std::string_view name);
  StructBuilder structure(std::string_view name);
  int32_t library(std::string_view name);
  // Adds a function to library `lib`; arguments as (name, type) pairs.
  int32_t library_function(int32_t lib, std::string_view name, script::AinType return_type,
                           std::vector<std::pair<std::string, script::AinType>> arguments = {});
  int32_t switch_table(int32_t case_type, std::optional<std::string> default_label,
                       std::vector<std::pair<int32_t, std::string>> cases);
  void scenario_label(std::string_view name, std::string label_name);
  int32_t function_type(std::string_view name, script::AinType return_type,
                        std::vector<std::pair<std::string, script::AinType>> args = {});
  int32_t delegate(std::string_view name, script::AinType return_type,
                   std::vector<std::pair<std::string, script::AinType>> args = {});
  int32_t enumeration(std::string_view name);

  // The finished description: labels and names resolved, the open function closed.
  std::expected<script::Ain, std::string> finish();
  std::expected<std::vector<uint8_t>, std::string> build(Container container = Container::Plain,
                                                         AinWriteOptions options = {});

 private:
  friend class FunctionBuilder;
  friend class StructBuilder;

  struct Fixup {
    enum class Where : uint8_t { Code, SwitchDefault, SwitchCase, ScenarioLabel, Constructor, Destructor, VMethod };
    Where where;
    Operand::Kind kind;  // Label or Function
    std::size_t a = 0, b = 0;
    std::string name;
  };

  void close_open_function();
  void error(std::string message);
  void emit_word(int32_t v);

  script::Ain m_ain;
  std::vector<Fixup> m_fixups;
  std::vector<std::pair<std::string, uint32_t>> m_labels;
  std::vector<std::string> m_errors;
  std::optional<int32_t> m_open_function;
  std::string m_main, m_message_function, m_onjump;
};

// Assembles the text form into an image.
std::expected<std::vector<uint8_t>, std::string> assemble(std::string_view text, Container container = Container::Plain,
                                                          AinWriteOptions options = {});
// Assembles the text form into a builder, for tests that add more in C++.
std::expected<void, std::string> assemble_into(AinBuilder& builder, std::string_view text);
// Reads the version line of a text form (".version V [MINOR]").
std::expected<std::pair<int32_t, int32_t>, std::string> assembly_version(std::string_view text);

}  // namespace testing_support
