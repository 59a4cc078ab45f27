// Native library calls: the argument cells (HllValue), results (HllRet), the
// context a native function receives, library records with their hooks, the
// registry, and the link table that turns each declared function into an index.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/vm_error.h"

namespace vm {

class Vm;
class VmHost;

// One argument cell. The alternatives keep the order of the cell kinds, but
// for Raw, which comes first so that a new cell is Raw(0).
namespace cell {
struct Int { int32_t value = 0; };
struct LongInt { int64_t value = 0; };
struct Float { float value = 0; };
struct Bool { bool value = false; };
struct FuncType { int32_t value = 0; };
struct String { int32_t slot = -1; core::VexlonString value; };
struct Struct { int32_t slot = -1; };
struct Array { int32_t slot = -1; };
struct Delegate { int32_t slot = -1; };
struct RefInt { int32_t pageno = -1; int32_t varno = 0; int32_t value = 0; };
struct RefLongInt { int32_t pageno = -1; int32_t varno = 0; int64_t value = 0; };
struct RefFloat { int32_t pageno = -1; int32_t varno = 0; float value = 0; };
struct RefBool { int32_t pageno = -1; int32_t varno = 0; bool value = false; };
struct RefFuncType { int32_t pageno = -1; int32_t varno = 0; int32_t value = 0; };
struct RefString { int32_t slot = -1; core::VexlonString value; };
struct RefStruct { int32_t slot = -1; };
struct RefArray { int32_t slot = -1; };
struct RefDelegate { int32_t slot = -1; };
struct Callback { int32_t object = -1; int32_t function = -1; };
struct Words { std::vector<int32_t> words; };
struct Raw { int32_t value = 0; };
}  // namespace cell

using HllValue =
    std::variant<cell::Raw, cell::Int, cell::LongInt, cell::Float, cell::Bool, cell::FuncType, cell::String,
                 cell::Struct, cell::Array, cell::Delegate, cell::RefInt, cell::RefLongInt, cell::RefFloat,
                 cell::RefBool, cell::RefFuncType, cell::RefString, cell::RefStruct, cell::RefArray,
                 cell::RefDelegate, cell::Callback, cell::Words>;

// A native function's result.
namespace ret {
struct Void {};
struct Int { int32_t value = 0; };
struct LongInt { int64_t value = 0; };
struct Float { float value = 0; };
struct Bool { bool value = false; };
struct String { core::VexlonString value; };
struct Reference { int32_t page = -1; int32_t var = 0; };
struct Raw { int32_t value = 0; };
}  // namespace ret

using HllRet = std::variant<ret::Void, ret::Int, ret::LongInt, ret::Float, ret::Bool, ret::String, ret::Reference,
                            ret::Raw>;

// The debug forms: "Int(5)", "String { slot: 3, value: \"abc\" }", "[Int(1), Raw(0)]".
// Game strings show as their text decoded in the game's encoding, quoted with
// the usual escapes; a long one by its short start, cut between characters.
std::string debug(const HllValue& value, core::TextEncoding enc);
std::string debug(std::span<const HllValue> values, core::TextEncoding enc);
std::string debug(const HllRet& ret, core::TextEncoding enc);
// The same in the encoding a DebugTextScope bound to this thread, Shift-JIS
// where none is: what a library's argument error quotes of a cell.
std::string debug(const HllValue& value);
std::string debug(std::span<const HllValue> values);
std::string debug(const HllRet& ret);

// Binds the encoding the debug forms without one decode game text in to the
// current thread until the scope ends; scopes nest, the inner one holds. A
// machine binds its game's encoding for each run it makes and for its hooks,
// so that the errors a library builds of its cells show the game's text (two
// games on two threads each see their own, and a run of one game made inside
// another's call binds its own until it returns).
class DebugTextScope {
 public:
  explicit DebugTextScope(core::TextEncoding enc) noexcept : m_previous(t_encoding) { t_encoding = enc; }
  ~DebugTextScope() { t_encoding = m_previous; }
  DebugTextScope(const DebugTextScope&) = delete;
  DebugTextScope& operator=(const DebugTextScope&) = delete;

  // The encoding bound to this thread.
  static core::TextEncoding bound() noexcept { return t_encoding; }

 private:
  static constinit inline thread_local core::TextEncoding t_encoding = core::TextEncoding::ShiftJis;
  core::TextEncoding m_previous;
};

// What a native function is handed beside its cells, valid for one call.
struct HllContext {
  Vm& vm;
  VmHost& host;
  int32_t library = 0;
  int32_t function = 0;
  // The third CALLHLL operand (a data-type code); -1 before version 11 and for hooks.
  int32_t type_param = -1;
};

using HllFn = std::function<VmResult<HllRet>(HllContext&, std::span<HllValue>)>;
using HllFunction = std::shared_ptr<const HllFn>;
using HllHookFn = std::function<VmResult<void>(HllContext&)>;
using HllHook = std::shared_ptr<const HllHookFn>;

HllFunction make_hll_function(HllFn fn);

enum class HllHookKind : uint8_t { PreLink, ModuleInit, ModuleFini };

// One native library: functions by name (a name mapped to nothing is known but
// unimplemented) and the three optional hooks.
struct HllLibrary {
  std::string name;
  std::unordered_map<std::string, HllFunction> functions;
  HllHook pre_link;
  HllHook module_init;
  HllHook module_fini;
  // A family whose convention it is sets this: a call of a name known
  // without a body then does nothing and answers the zero value of its
  // declared return type, where it would otherwise fail as unimplemented.
  // The name itself stays without a body, so reports still list it.
  bool bodiless_calls_do_nothing = false;

  static HllLibrary create(std::string name);
  // Functions named "_PreLink", "_ModuleInit" or "_ModuleFini" become hooks.
  void add(std::string_view fn_name, HllFunction fn);
  void add_unimplemented(std::string_view fn_name);
  const HllHook& hook(HllHookKind kind) const;
};

class HllRegistry {
 public:
  // A later library of the same name replaces the earlier one.
  void insert(HllLibrary library);
  HllLibrary* get(std::string_view name);
  const HllLibrary* get(std::string_view name) const;
  std::size_t size() const { return m_libraries.size(); }

 private:
  std::unordered_map<std::string, HllLibrary> m_libraries;
};

// One entry per declared library: none when not linked, else one optional
// function per declared function.
using HllLinkTable = std::vector<std::optional<std::vector<HllFunction>>>;

struct PlainNative;
// How the run loop calls a plain function whose argument words, first to
// last, have already been taken off the stack; the result is pushed as
// call_hll pushes it. The words are read before anything is pushed, so they
// may lie just past the stack's end.
using PlainCall = VmResult<void> (*)(Vm& vm, VmHost& host, const PlainNative& plain, const int32_t* words,
                                     int32_t library, int32_t function, int32_t type_param);

// A linked library function whose arguments are all single value words (int,
// float, bool, function numbers, strings passed by value): nothing is read
// through a reference or written back, so the run loop can hand it the stack
// words directly; a string argument is read from its slot and released after
// the call as on the general path. Empty (`fn` null) for every other function.
struct PlainNative {
  // Calls with more arguments than this go the general way.
  static constexpr std::size_t kMaxArgs = 8;
  const HllFn* fn = nullptr;
  // Chosen once when the function is linked: a call that passes no string
  // goes the way of plain words alone, which reads, keeps and releases
  // nothing beside them (native::call_plain_words), and one that passes a
  // string the way that also reads its slot and releases it after the call
  // (native::call_plain_texts).
  PlainCall call = nullptr;
  uint32_t nr_args = 0;
  std::array<int32_t, kMaxArgs> codes{};
  // Bit i set: argument i is a string.
  uint32_t string_args = 0;
  int32_t return_code = 0;
};
// Shaped like the link table: per library, one entry per declared function.
using PlainNativeTable = std::vector<std::vector<PlainNative>>;

namespace native {

// Calls the wrapped function with no cells and drops its result.
HllHook hook_adapter(HllFunction fn);
// What a missing function answers in probe mode: the default of its declared
// return type, reporting itself on its first call only.
HllFunction probe_stub(std::string name, int32_t return_code);
// What a name known without a body links to in a library whose bodiless calls
// do nothing: Void, which the call pushes as its declared type's zero value.
HllFunction does_nothing();

VmResult<void> link_libraries(Vm& vm);
std::vector<std::pair<int32_t, HllHook>> collect_hooks(const HllRegistry& registry, const Vm& vm, HllHookKind kind);
// Runs the hooks in order; the first error stops the rest.
VmResult<void> run_hooks(Vm& vm, VmHost& host, HllHookKind kind);

VmResult<void> call_hll(Vm& vm, VmHost& host, int32_t library, int32_t function, int32_t type_param);
// The plain calls (PlainCall): of a function that takes no string, and of
// one that takes at least one.
VmResult<void> call_plain_words(Vm& vm, VmHost& host, const PlainNative& plain, const int32_t* words, int32_t library,
                                int32_t function, int32_t type_param);
VmResult<void> call_plain_texts(Vm& vm, VmHost& host, const PlainNative& plain, const int32_t* words, int32_t library,
                                int32_t function, int32_t type_param);

}  // namespace native
}  // namespace vm
