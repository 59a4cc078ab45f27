// The debugger's Scheme: values, the reader and printer, environments and the evaluator.
//
// A value is a tagged variant. Pairs, vectors, closures, parameter cells,
// variable records and environment frames are shared objects: copying a value
// copies a reference, so a copy of a long list costs one count. Pairs never
// change after they are made; parameter cells and frames are the only mutable
// objects.
//
// Nothing here recurses natively over data a user controls without a bound:
// the printer and structural equality walk work lists, and the release of
// deep data goes one level at a time (~ScmValue); the reader and the evaluator count their nesting and stop with an
// error at a fixed depth. The evaluator runs calls in tail position as a loop,
// so a loop written as a named let runs in constant stack.
//
// Closures bound into the frame they capture (an inner define, a let* of a
// lambda, a named let) make a cycle of counts. The root frame keeps a list of
// the frames that ever received a closure and empties them when it goes, so
// every cycle is broken by the time the debugger is dropped; a named let also
// unbinds its loop procedure when the form returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vm/vm_error.h"

namespace vm {
class Vm;
class VmHost;
}  // namespace vm

namespace debugger {

class Session;

namespace scm {

using vm::VmError;
using vm::VmResult;

struct ScmValue;
struct ScmPair;
struct ScmVector;
struct ScmClosure;
struct ScmVariable;
struct ScmEnvFrame;
struct ScmContext;

using PairRef = std::shared_ptr<ScmPair>;
using VectorRef = std::shared_ptr<ScmVector>;
using ClosureRef = std::shared_ptr<ScmClosure>;
using ParamRef = std::shared_ptr<ScmValue>;
using VariableRef = std::shared_ptr<ScmVariable>;
using EnvRef = std::shared_ptr<ScmEnvFrame>;
using Primitive = VmResult<ScmValue> (*)(ScmContext& ctx, std::span<const ScmValue> args);

struct Unspecified {};
struct Nil {};
struct Symbol {
  std::string name;
};
struct PageSlot {
  int32_t slot = 0;
};
struct VmWord {
  uint32_t word = 0;
};
struct Pretty {
  std::shared_ptr<ScmValue> value;
};
struct Newline {};

// The seventeen kinds, in the order of the variant's alternatives.
enum class Kind : uint8_t {
  Unspecified,
  Nil,
  Bool,
  Int,
  Float,
  String,
  Symbol,
  Pair,
  Vector,
  Primitive,
  Closure,
  Parameter,
  Page,
  VmValue,
  Variable,
  Pretty,
  Newline,
};

struct ScmValue {
  using Data = std::variant<Unspecified, Nil, bool, int64_t, double, std::string, Symbol, PairRef, VectorRef, Primitive,
                            ClosureRef, ParamRef, PageSlot, VmWord, VariableRef, Pretty, Newline>;
  Data data;

  ScmValue() = default;
  ScmValue(Data d) : data(std::move(d)) {}  // NOLINT: a value is made from any of its kinds
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ScmValue> && !std::is_same_v<std::remove_cvref_t<T>, Data> &&
             std::is_constructible_v<Data, T>)
  ScmValue(T&& v) : data(std::forward<T>(v)) {}  // NOLINT

  ScmValue(const ScmValue&) = default;
  ScmValue(ScmValue&&) noexcept = default;
  ScmValue& operator=(const ScmValue&) = default;
  ScmValue& operator=(ScmValue&&) noexcept = default;
  // Releases deep data without one native call per level; values of the
  // kinds that hold no further values go at once.
  ~ScmValue() {
    if (may_hold_values()) release_nested();
  }
  bool may_hold_values() const {
    const Kind k = kind();
    return k == Kind::Pair || k == Kind::Vector || k == Kind::Closure || k == Kind::Parameter || k == Kind::Pretty;
  }
  void release_nested();
  Kind kind() const { return static_cast<Kind>(data.index()); }
  bool is(Kind k) const { return kind() == k; }
  // Only #f is false.
  bool truthy() const { return !(kind() == Kind::Bool && !std::get<bool>(data)); }
  bool is_procedure() const { return is(Kind::Primitive) || is(Kind::Closure) || is(Kind::Parameter); }

  static ScmValue boolean(bool b) { return ScmValue(Data(b)); }
  static ScmValue integer(int64_t i) { return ScmValue(Data(i)); }
  static ScmValue real(double d) { return ScmValue(Data(d)); }
  static ScmValue string(std::string s) { return ScmValue(Data(std::move(s))); }
  static ScmValue symbol(std::string s) { return ScmValue(Data(Symbol{std::move(s)})); }
  static ScmValue cons(ScmValue car, ScmValue cdr);
};

struct ScmPair {
  ScmValue car;
  ScmValue cdr;
};

struct ScmVector {
  std::vector<ScmValue> items;
};

struct ScmClosure {
  std::vector<std::string> params;
  std::optional<std::string> rest;
  std::vector<ScmValue> body;
  EnvRef env;
};

struct ScmVariable {
  std::string name;
  int32_t data_type = 0;
  int32_t struct_type = -1;
  int32_t varno = 0;
  uint32_t raw = 0;
};

// --- Values, reader and printer ---------------------------------------------

// The reader and the evaluator nest natively, so they measure the stack they
// have used since they were entered and stop with an error past this many
// bytes: far beyond anything typed at a console, and well inside the stack
// of any thread the engine runs on, whatever a frame costs in the build.
constexpr std::size_t kMaxStackBytes = std::size_t{2} << 20;
// The address of the caller's frame, to measure nesting by.
[[gnu::always_inline]] inline const char* stack_mark() { return static_cast<const char*>(__builtin_frame_address(0)); }
inline bool stack_exhausted(const char* base) {
  const char* here = stack_mark();
  const std::size_t used = base > here ? static_cast<std::size_t>(base - here) : static_cast<std::size_t>(here - base);
  return used > kMaxStackBytes;
}

VmResult<std::vector<ScmValue>> parse_program(std::string_view text);
std::string format_value(const ScmValue& v, bool write_form);
inline std::string display(const ScmValue& v) { return format_value(v, false); }
bool eqv(const ScmValue& a, const ScmValue& b);
bool equal(const ScmValue& a, const ScmValue& b);
inline ScmValue clone_value(const ScmValue& v) { return v; }
ScmValue clone_values(std::span<const ScmValue> values);
VmResult<std::vector<ScmValue>> list_to_vec(const ScmValue& v);
// The shortest text that reads back as the same double, in positional form.
std::string format_float(double d);

VmError error(std::string text);

// --- Environments and evaluation ---------------------------------------------

// Frames that received a closure, emptied when the root frame's owner goes.
struct FrameRegistry {
  std::vector<std::weak_ptr<ScmEnvFrame>> frames;
  void note(const EnvRef& frame);
  void clear_all();
};

struct ScmEnvFrame : std::enable_shared_from_this<ScmEnvFrame> {
  std::unordered_map<std::string, ScmValue> vars;
  EnvRef parent;
  FrameRegistry* registry = nullptr;
};

// Owns a root frame; breaks every closure cycle when it goes.
class RootEnv {
 public:
  RootEnv();
  ~RootEnv();
  RootEnv(const RootEnv&) = delete;
  RootEnv& operator=(const RootEnv&) = delete;
  const EnvRef& frame() const { return m_frame; }

 private:
  std::unique_ptr<FrameRegistry> m_registry;
  EnvRef m_frame;
};

struct ScmContext {
  std::string output;
  vm::Vm* vm = nullptr;
  vm::VmHost* host = nullptr;
  Session* session = nullptr;
  bool resume = false;
  // Where the outermost evaluation of this context began; null before.
  const char* stack_base = nullptr;
};

EnvRef env_child(const EnvRef& parent);
std::optional<ScmValue> env_lookup(const EnvRef& env, const std::string& name);
bool env_set(const EnvRef& env, const std::string& name, ScmValue value);
void env_define(const EnvRef& env, const std::string& name, ScmValue value);

VmResult<ScmValue> eval(ScmContext& ctx, const EnvRef& env, const ScmValue& expr);
VmResult<ScmValue> apply(ScmContext& ctx, const ScmValue& fn, std::span<const ScmValue> args);
VmResult<ScmValue> eval_body(ScmContext& ctx, const EnvRef& env, std::span<const ScmValue> body);
VmResult<ScmValue> eval_source(ScmContext& ctx, const EnvRef& env, std::string_view text);

// --- Primitives and the global environment -----------------------------------

// Binds the general primitives (lists, numbers, strings, output) in order.
void bind_general_primitives(const EnvRef& env);
// Binds the primitives over the virtual machine in order.
void bind_vm_primitives(const EnvRef& env);

// The global frame of one debugger: constants, primitives, the special values,
// the prelude and, when asked, the start-up file of the working folder.
struct GlobalEnv {
  RootEnv root;
  ParamRef breakpoint_count;
};
std::unique_ptr<GlobalEnv> global_env(bool read_startup_file);

// The prelude's Scheme text.
std::string_view prelude_text();

}  // namespace scm
}  // namespace debugger
