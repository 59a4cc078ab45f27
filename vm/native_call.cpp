// Native library calls: argument marshalling, write-back and result push; the
// library records, registry, linking with probe mode, and the hooks.
#include "vm/native_call.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include <bit>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/compiler.h"
#include "core/float_text.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "vm/diagnostic_lines.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace vm {

// --- Debug forms --------------------------------------------------------------

namespace {

// The shortest digits that read back as the same float, written out in full
// with at least one digit after the point: 1e20 is a 1, twenty zeros and
// ".0". Not-a-number and the infinities keep their short names.
std::string float_text(float f) {
  if (!std::isfinite(f)) return fmt::format("{}", f);
  std::string s = core::plain_float_text(f);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Game text decoded in the game's encoding (up to its first NUL, as every
// decoding of game text ends there), quoted with the usual escapes. It fills
// argument errors and trace lines, so a long text shows the characters whose
// escaped form fits within core::kQuotedBytes, each whole, and after the
// closing quote the mark with the count of bytes left out.
std::string game_text(const core::VexlonString& s, core::TextEncoding enc) {
  std::span<const uint8_t> bytes = s.bytes();
  if (const void* nul = std::memchr(bytes.data(), 0, bytes.size()))
    bytes = bytes.first(static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - bytes.data()));
  std::string out = "\"";
  std::size_t kept = 0;
  while (kept < bytes.size()) {
    const std::size_t length = core::encoding::decode_char(bytes.subspan(kept), enc).second;
    const std::string one = core::quoted(core::encoding::decode(bytes.subspan(kept, length), enc));
    // `one` has its own quotes, which the form does not repeat.
    if (out.size() - 1 + one.size() - 2 > core::kQuotedBytes) break;
    out.append(one, 1, one.size() - 2);
    kept += length;
  }
  out += '"';
  if (kept < bytes.size()) out += core::cut_mark(bytes.size() - kept);
  return out;
}

template <typename... Ts>
struct Overload : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <typename... Ts>
Overload(Ts...) -> Overload<Ts...>;

}  // namespace

std::string debug(const HllValue& value, core::TextEncoding enc) {
  return std::visit(
      Overload{
          [](const cell::Int& c) { return fmt::format("Int({})", c.value); },
          [](const cell::LongInt& c) { return fmt::format("LongInt({})", c.value); },
          [](const cell::Float& c) { return fmt::format("Float({})", float_text(c.value)); },
          [](const cell::Bool& c) { return fmt::format("Bool({})", c.value); },
          [](const cell::FuncType& c) { return fmt::format("FuncType({})", c.value); },
          [&](const cell::String& c) {
            return fmt::format("String {{ slot: {}, value: {} }}", c.slot, game_text(c.value, enc));
          },
          [](const cell::Struct& c) { return fmt::format("Struct {{ slot: {} }}", c.slot); },
          [](const cell::Array& c) { return fmt::format("Array {{ slot: {} }}", c.slot); },
          [](const cell::Delegate& c) { return fmt::format("Delegate {{ slot: {} }}", c.slot); },
          [](const cell::RefInt& c) {
            return fmt::format("RefInt {{ pageno: {}, varno: {}, value: {} }}", c.pageno, c.varno, c.value);
          },
          [](const cell::RefLongInt& c) {
            return fmt::format("RefLongInt {{ pageno: {}, varno: {}, value: {} }}", c.pageno, c.varno, c.value);
          },
          [](const cell::RefFloat& c) {
            return fmt::format("RefFloat {{ pageno: {}, varno: {}, value: {} }}", c.pageno, c.varno,
                               float_text(c.value));
          },
          [](const cell::RefBool& c) {
            return fmt::format("RefBool {{ pageno: {}, varno: {}, value: {} }}", c.pageno, c.varno, c.value);
          },
          [](const cell::RefFuncType& c) {
            return fmt::format("RefFuncType {{ pageno: {}, varno: {}, value: {} }}", c.pageno, c.varno, c.value);
          },
          [&](const cell::RefString& c) {
            return fmt::format("RefString {{ slot: {}, value: {} }}", c.slot, game_text(c.value, enc));
          },
          [](const cell::RefStruct& c) { return fmt::format("RefStruct {{ slot: {} }}", c.slot); },
          [](const cell::RefArray& c) { return fmt::format("RefArray {{ slot: {} }}", c.slot); },
          [](const cell::RefDelegate& c) { return fmt::format("RefDelegate {{ slot: {} }}", c.slot); },
          [](const cell::Callback& c) {
            return fmt::format("Callback {{ object: {}, function: {} }}", c.object, c.function);
          },
          [](const cell::Words& c) { return fmt::format("Words([{}])", fmt::join(c.words, ", ")); },
          [](const cell::Raw& c) { return fmt::format("Raw({})", c.value); },
      },
      value);
}

std::string debug(std::span<const HllValue> values, core::TextEncoding enc) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += debug(values[i], enc);
  }
  return out + "]";
}

std::string debug(const HllRet& r, core::TextEncoding enc) {
  return std::visit(Overload{
                        [](const ret::Void&) { return std::string("Void"); },
                        [](const ret::Int& v) { return fmt::format("Int({})", v.value); },
                        [](const ret::LongInt& v) { return fmt::format("LongInt({})", v.value); },
                        [](const ret::Float& v) { return fmt::format("Float({})", float_text(v.value)); },
                        [](const ret::Bool& v) { return fmt::format("Bool({})", v.value); },
                        [&](const ret::String& v) { return fmt::format("String({})", game_text(v.value, enc)); },
                        [](const ret::Reference& v) { return fmt::format("Reference({}, {})", v.page, v.var); },
                        [](const ret::Raw& v) { return fmt::format("Raw({})", v.value); },
                    },
                    r);
}

std::string debug(const HllValue& value) { return debug(value, DebugTextScope::bound()); }
std::string debug(std::span<const HllValue> values) { return debug(values, DebugTextScope::bound()); }
std::string debug(const HllRet& r) { return debug(r, DebugTextScope::bound()); }

// --- Library records and the registry ----------------------------------------

HllFunction make_hll_function(HllFn fn) { return std::make_shared<const HllFn>(std::move(fn)); }

HllLibrary HllLibrary::create(std::string name) {
  HllLibrary lib;
  lib.name = std::move(name);
  return lib;
}

void HllLibrary::add(std::string_view fn_name, HllFunction fn) {
  if (fn_name == "_PreLink") {
    pre_link = native::hook_adapter(std::move(fn));
  } else if (fn_name == "_ModuleInit") {
    module_init = native::hook_adapter(std::move(fn));
  } else if (fn_name == "_ModuleFini") {
    module_fini = native::hook_adapter(std::move(fn));
  } else {
    functions[std::string(fn_name)] = std::move(fn);
  }
}

void HllLibrary::add_unimplemented(std::string_view fn_name) { functions[std::string(fn_name)] = nullptr; }

const HllHook& HllLibrary::hook(HllHookKind kind) const {
  switch (kind) {
    case HllHookKind::PreLink: return pre_link;
    case HllHookKind::ModuleInit: return module_init;
    default: return module_fini;
  }
}

void HllRegistry::insert(HllLibrary library) {
  std::string key = library.name;
  m_libraries.insert_or_assign(std::move(key), std::move(library));
}

HllLibrary* HllRegistry::get(std::string_view name) {
  auto it = m_libraries.find(std::string(name));
  return it == m_libraries.end() ? nullptr : &it->second;
}

const HllLibrary* HllRegistry::get(std::string_view name) const {
  auto it = m_libraries.find(std::string(name));
  return it == m_libraries.end() ? nullptr : &it->second;
}

namespace native {

HllHook hook_adapter(HllFunction fn) {
  return std::make_shared<const HllHookFn>([fn = std::move(fn)](HllContext& ctx) -> VmResult<void> {
    TRY((*fn)(ctx, std::span<HllValue>{}));
    return {};
  });
}

HllFunction probe_stub(std::string name, int32_t return_code) {
  auto reported = std::make_shared<std::atomic<bool>>(false);
  return make_hll_function(
      [name = std::move(name), return_code, reported](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
        if (!reported->exchange(true)) core::logging::warn("{}{}", kProbeMissingPrefix, name);
        using enum script::AinDataType;
        switch (static_cast<script::AinDataType>(return_code)) {
          case Int:
          case Enum2:
          case Enum: return ret::Int{0};
          case Float: return ret::Float{0.0f};
          case String: return ret::String{};
          case Bool: return ret::Bool{false};
          case LongInt: return ret::LongInt{0};
          default: return ret::Void{};
        }
      });
}

HllFunction does_nothing() {
  return make_hll_function([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> { return ret::Void{}; });
}

// Functions with more parameters than this are refused when linking.
constexpr std::size_t kMaxLinkedParams = 63;

namespace {

bool is_plain_word_code(int32_t code) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(code)) {
    case Int:
    case Enum2:
    case Enum:
    case LongInt:
    case Float:
    case Bool:
    case FuncType:
    case String: return true;
    default: return false;
  }
}

int32_t effective_code(const script::AinType& t, int32_t version);

// The plain entries of the link table. The system library of newer images is
// served by system calls, never by its table entries, so it has none.
void link_plain_natives(Vm& vm) {
  const auto& libs = vm.image.libraries;
  const auto& table = vm.libraries.link_table;
  auto& plain = vm.libraries.plain_natives;
  plain.assign(table.size(), {});
  for (std::size_t l = 0; l < table.size() && l < libs.size(); ++l) {
    if (!table[l] || (vm.version() >= 11 && libs[l].name.view() == "system")) continue;
    const auto& decl = libs[l];
    plain[l].resize(table[l]->size());
    for (std::size_t f = 0; f < table[l]->size() && f < decl.functions.size(); ++f) {
      const auto& fdecl = decl.functions[f];
      const HllFn* fn = (*table[l])[f].get();
      if (!fn || fdecl.arguments.size() > PlainNative::kMaxArgs) continue;
      PlainNative p;
      p.nr_args = static_cast<uint32_t>(fdecl.arguments.size());
      bool ok = true;
      for (std::size_t i = 0; i < p.nr_args && ok; ++i) {
        p.codes[i] = effective_code(fdecl.arguments[i].type, vm.version());
        ok = is_plain_word_code(p.codes[i]);
        if (p.codes[i] == code_of(script::AinDataType::String)) p.string_args |= 1u << i;
      }
      if (!ok) continue;
      p.return_code = static_cast<int32_t>(fdecl.return_type.data);
      p.fn = fn;
      p.call = p.string_args != 0 ? &call_plain_texts : &call_plain_words;
      plain[l][f] = p;
    }
  }
}

}  // namespace

VmResult<void> link_libraries(Vm& vm) {
  auto& table = vm.libraries.link_table;
  if (!table.empty()) return {};
  const auto& libs = vm.image.libraries;
  table.reserve(libs.size());
  const bool probe = vm.options.missing_native_probe != MissingNativeProbe::Off;
  const bool list = vm.options.missing_native_probe == MissingNativeProbe::List;
  HllFunction nothing;
  for (const auto& decl : libs) {
    const std::string lib_name = decl.name.to_utf8_in(vm.image.text_encoding);
    const HllLibrary* lib = vm.libraries.registry.get(lib_name);
    if (!probe && !lib) {
      table.emplace_back(std::nullopt);
      continue;
    }
    std::vector<HllFunction> fns;
    fns.reserve(decl.functions.size());
    for (const auto& f : decl.functions) {
      const std::string fn_name = f.name.to_utf8_in(vm.image.text_encoding);
      if (!probe && f.arguments.size() > kMaxLinkedParams)
        return std::unexpected(VmError::message(fmt::format("Too many arguments to library function: {}.{}",
                                                            core::short_quote(lib_name), core::short_quote(fn_name))));
      HllFunction impl;
      bool known = false;
      if (lib) {
        auto it = lib->functions.find(fn_name);
        known = it != lib->functions.end();
        if (known) impl = it->second;
      }
      if (!impl && probe) {
        // The names only ever reach a report, so they are held to their short start.
        const std::string shown = fmt::format("{}.{}", core::short_quote(lib_name), core::short_quote(fn_name));
        if (list) core::logging::warn("{}{}", kLinkMissingPrefix, shown);
        impl = probe_stub(shown, static_cast<int32_t>(f.return_type.data));
      } else if (!impl && known && lib->bodiless_calls_do_nothing) {
        if (!nothing) nothing = does_nothing();
        impl = nothing;
      }
      fns.push_back(std::move(impl));
    }
    table.emplace_back(std::move(fns));
  }
  link_plain_natives(vm);
  return {};
}

std::vector<std::pair<int32_t, HllHook>> collect_hooks(const HllRegistry& registry, const Vm& vm, HllHookKind kind) {
  std::vector<std::pair<int32_t, HllHook>> out;
  const auto& libs = vm.image.libraries;
  for (std::size_t i = 0; i < libs.size(); ++i) {
    const HllLibrary* lib = registry.get(libs[i].name.to_utf8_in(vm.image.text_encoding));
    if (!lib || !lib->hook(kind)) continue;
    out.emplace_back(static_cast<int32_t>(i), lib->hook(kind));
  }
  return out;
}

VmResult<void> run_hooks(Vm& vm, VmHost& host, HllHookKind kind) {
  const auto hooks = collect_hooks(vm.libraries.registry, vm, kind);
  const DebugTextScope text_scope(vm.options.encoding());
  for (const auto& [index, hook] : hooks) {
    HllContext ctx{vm, host, index, 0, -1};
    TRY((*hook)(ctx));
  }
  return {};
}

// --- The call ------------------------------------------------------------------

namespace {

// System functions that images of version 11 and later run as system calls.
int32_t system_function_code(std::string_view name) {
  static constexpr std::pair<std::string_view, Syscall> kTable[] = {
      {"Peek", Syscall::Peek},
      {"PeekAll", Syscall::Peek},
      {"Sleep", Syscall::Sleep},
      {"IsDebugMode", Syscall::IsDebugMode},
      {"ExistSaveFile", Syscall::ExistsSaveFile},
      {"GroupSave", Syscall::GroupSave},
      {"GroupLoad", Syscall::GroupLoad},
      {"ResumeReadComment", Syscall::ResumeReadComment},
      {"ResumeWriteComment", Syscall::ResumeWriteComment},
      {"ResumeSave", Syscall::ResumeSave},
      {"ResumeLoad", Syscall::ResumeLoad},
  };
  for (const auto& [n, c] : kTable)
    if (n == name) return static_cast<int32_t>(number(c));
  return -1;
}

bool releases_argument(int32_t code, int32_t version) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(code)) {
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType: case ArrayBool: case ArrayLongInt: case ArrayDelegate: case Array:
      return version >= 2;
    case String: case Struct: case RefInt: case RefFloat: case RefString: case RefStruct: case RefArrayInt: case RefArrayFloat: case RefArrayString: case RefArrayStruct: case RefFuncType: case RefArrayFuncType:
    case RefBool: case RefArrayBool: case RefLongInt: case RefArrayLongInt: case Delegate: case RefDelegate: case RefArrayDelegate: case RefArray: case Iface: case RefEnum:
      return true;
    default:
      return false;
  }
}

// The number of words an HllParam argument of an Array call takes, or 0 when
// it is a single word.
int32_t multi_word_count(int32_t version, int32_t type_param) {
  if (version <= 13) return type_param == code_of(AinDataType::Iface) ? 2 : 0;
  const int32_t low = type_param & 0xffff;
  const auto high = static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(type_param) >> 16));
  if (high >= 2) return low == 3 ? 3 : 2;
  if (low == 3 || (low == 1 && high == 1)) return 2;
  return 0;
}

int32_t effective_code(const script::AinType& t, int32_t version) {
  const auto code = static_cast<int32_t>(t.data);
  if (code != code_of(AinDataType::Wrap) || version < 14 || !t.array_type) return code;
  using enum script::AinDataType;
  switch (t.array_type->data) {
    case Int: case Enum2: case Enum: return code_of(AinDataType::RefInt);
    case Float: return code_of(AinDataType::RefFloat);
    case String: return code_of(AinDataType::RefString);
    case Struct: return code_of(AinDataType::RefStruct);
    case Bool: return code_of(AinDataType::RefBool);
    case LongInt: return code_of(AinDataType::RefLongInt);
    case Delegate: return code_of(AinDataType::RefDelegate);
    case Array: return code_of(AinDataType::RefArray);
    default: return code_of(AinDataType::Wrap);
  }
}

int32_t clamp_long(int64_t v) { return v < 0 ? 0 : v > 2147483647 ? 2147483647 : static_cast<int32_t>(v); }

VmResult<const core::VexlonString*> string_arg(const Vm& vm, int32_t slot) { return heap::string_at(vm.heap, slot); }

VmResult<int32_t> ref_word(const Vm& vm, int32_t page, int32_t var) {
  if (page < 0) return 0;
  auto r = heap::read_var(vm.heap, page, var);
  if (!r) return std::unexpected(VmError::out_of_bounds_page_access(page, var));
  return *r;
}

VmResult<void> pop_argument(Vm& vm, int32_t code, int32_t words, HllValue& cell, int32_t& raw) {
  auto pop = [&]() { return pop_value(vm); };
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(code)) {
    case Int: case Enum2: case Enum: raw = TRY(pop()); cell = cell::Int{raw}; return {};
    case LongInt: raw = TRY(pop()); cell = cell::LongInt{raw}; return {};
    case Float: raw = TRY(pop()); cell = cell::Float{std::bit_cast<float>(raw)}; return {};
    case Bool: raw = TRY(pop()); cell = cell::Bool{raw != 0}; return {};
    case FuncType: raw = TRY(pop()); cell = cell::FuncType{raw}; return {};
    case String: {
      raw = TRY(pop());
      cell = cell::String{raw, *TRY(string_arg(vm, raw))};
      return {};
    }
    case Struct: raw = TRY(pop()); cell = cell::Struct{raw}; return {};
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType: case ArrayBool: case ArrayLongInt: case ArrayDelegate: case Array:
      raw = TRY(pop());
      cell = cell::Array{raw};
      return {};
    case Delegate: raw = TRY(pop()); cell = cell::Delegate{raw}; return {};
    case RefInt: case RefEnum: case RefLongInt: case RefFloat: case RefBool: case RefFuncType: {
      const int32_t var = TRY(pop());
      const int32_t page = TRY(pop());
      const int32_t w = TRY(ref_word(vm, page, var));
      if (code == code_of(AinDataType::RefLongInt)) cell = cell::RefLongInt{page, var, w};
      else if (code == code_of(AinDataType::RefFloat)) cell = cell::RefFloat{page, var, std::bit_cast<float>(w)};
      else if (code == code_of(AinDataType::RefBool)) cell = cell::RefBool{page, var, w != 0};
      else if (code == code_of(AinDataType::RefFuncType)) cell = cell::RefFuncType{page, var, w};
      else cell = cell::RefInt{page, var, w};
      return {};
    }
    case RefString: {
      raw = TRY(pop());
      core::VexlonString text;
      if (raw >= 0) text = *TRY(string_arg(vm, raw));
      cell = cell::RefString{raw, std::move(text)};
      return {};
    }
    case RefStruct: raw = TRY(pop()); cell = cell::RefStruct{raw}; return {};
    case RefArrayInt: case RefArrayFloat: case RefArrayString: case RefArrayStruct: case RefArrayFuncType: case RefArrayBool: case RefArrayLongInt: case RefArrayDelegate: case RefArray:
      raw = TRY(pop());
      cell = cell::RefArray{raw};
      return {};
    case RefDelegate: raw = TRY(pop()); cell = cell::RefDelegate{raw}; return {};
    case HllFunc71: case HllFunc:
      if (vm.version() >= 11) {
        const int32_t f = TRY(pop());
        const int32_t o = TRY(pop());
        cell = cell::Callback{o, f};
        return {};
      }
      raw = TRY(pop());
      cell = cell::Raw{raw};
      return {};
    case HllParam:
      if (words > 0) {
        if (vm.stack.size() < static_cast<std::size_t>(words)) return std::unexpected(VmError::stack_underflow());
        cell::Words w;
        w.words.assign(vm.stack.end() - words, vm.stack.end());
        vm.stack.resize(vm.stack.size() - static_cast<std::size_t>(words));
        cell = std::move(w);
        return {};
      }
      raw = TRY(pop());
      cell = cell::Raw{raw};
      return {};
    default:
      raw = TRY(pop());
      cell = cell::Raw{raw};
      return {};
  }
}

VmResult<void> write_ref(Vm& vm, int32_t page, int32_t var, int32_t word) {
  if (page < 0) return {};
  auto r = heap::write_var(vm.heap, page, var, word);
  if (!r) return std::unexpected(VmError::out_of_bounds_page_access(page, var));
  return {};
}

VmResult<void> write_back(Vm& vm, const HllValue& cell, int32_t code, int32_t raw) {
  if (auto* c = std::get_if<cell::RefInt>(&cell)) return write_ref(vm, c->pageno, c->varno, c->value);
  if (auto* c = std::get_if<cell::RefFuncType>(&cell)) return write_ref(vm, c->pageno, c->varno, c->value);
  if (auto* c = std::get_if<cell::RefFloat>(&cell))
    return write_ref(vm, c->pageno, c->varno, std::bit_cast<int32_t>(c->value));
  if (auto* c = std::get_if<cell::RefBool>(&cell)) return write_ref(vm, c->pageno, c->varno, c->value ? 1 : 0);
  if (auto* c = std::get_if<cell::RefLongInt>(&cell)) return write_ref(vm, c->pageno, c->varno, clamp_long(c->value));
  if (auto* c = std::get_if<cell::RefString>(&cell)) {
    if (c->slot < 0) return {};
    // The cell is a text's only holder when the call made it or changed it:
    // it is counted now, as the machine's own string operations count theirs,
    // before the slot shares it with the cell.
    if (c->value.ref_count() == 1) vm.heap.count(c->value.size() + Heap::kTextOverhead);
    return heap::set_string(vm.heap, c->slot, c->value);
  }
  if (std::holds_alternative<cell::RefStruct>(cell) || std::holds_alternative<cell::RefArray>(cell) ||
      std::holds_alternative<cell::RefDelegate>(cell))
    return {};
  if (raw != -1 && releases_argument(code, vm.version())) heap::unref(vm.heap, raw);
  return {};
}

VEXLON_HOT_PATH VmResult<void> push_result(Vm& vm, int32_t code, HllRet& r) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(code)) {
    case Void:
      return {};
    case Float: {
      float f = 0.0f;
      if (auto* v = std::get_if<ret::Int>(&r)) f = static_cast<float>(v->value);
      else if (auto* v = std::get_if<ret::Float>(&r)) f = v->value;
      else if (auto* v = std::get_if<ret::Raw>(&r)) f = std::bit_cast<float>(v->value);
      push(vm, std::bit_cast<int32_t>(f));
      return {};
    }
    case String: {
      core::VexlonString text;
      if (auto* v = std::get_if<ret::String>(&r)) text = std::move(v->value);
      else if (auto* v = std::get_if<ret::Raw>(&r)) text = *TRY(heap::string_at(vm.heap, v->value));
      push_new_string(vm, std::move(text));
      return {};
    }
    case Bool: {
      int32_t b = 0;
      if (auto* v = std::get_if<ret::Int>(&r)) b = v->value != 0;
      else if (auto* v = std::get_if<ret::Raw>(&r)) b = v->value != 0;
      else if (auto* v = std::get_if<ret::LongInt>(&r)) b = v->value != 0;
      else if (auto* v = std::get_if<ret::Bool>(&r)) b = v->value;
      push(vm, b);
      return {};
    }
    case LongInt: {
      int32_t w = 0;
      if (auto* v = std::get_if<ret::Int>(&r)) w = v->value > 0 ? v->value : 0;
      else if (auto* v = std::get_if<ret::LongInt>(&r)) w = clamp_long(v->value);
      else if (auto* v = std::get_if<ret::Raw>(&r)) w = v->value;
      push(vm, w);
      return {};
    }
    default:
      std::visit(Overload{
                     [&](const ret::Void&) { push(vm, 0); },
                     [&](const ret::Int& v) { push(vm, v.value); },
                     [&](const ret::LongInt& v) { push(vm, static_cast<int32_t>(static_cast<uint64_t>(v.value))); },
                     [&](const ret::Float& v) { push(vm, std::bit_cast<int32_t>(v.value)); },
                     [&](const ret::Bool& v) { push(vm, v.value ? 1 : 0); },
                     [&](ret::String& v) { push_new_string(vm, std::move(v.value)); },
                     [&](const ret::Reference& v) {
                       push(vm, v.page);
                       push(vm, v.var);
                     },
                     [&](const ret::Raw& v) { push(vm, v.value); },
                 },
                 r);
      return {};
  }
}

// A library builds its texts outside the machine's string operations, so a
// text it hands back (the result, or a string variable it changed) is held
// to the string limit here, before the script can see it, with the error the
// machine's own operations give.
VmResult<void> check_handed_texts(std::span<const HllValue> cells, const HllRet& r) {
  std::size_t longest = 0;
  if (const auto* v = std::get_if<ret::String>(&r)) longest = v->value.size();
  for (const HllValue& c : cells)
    if (const auto* s = std::get_if<cell::RefString>(&c)) longest = std::max(longest, s->value.size());
  if (longest > Vm::kMaxStringBytes) [[unlikely]]
    return std::unexpected(VmError::string_too_long(longest, Vm::kMaxStringBytes));
  return {};
}

// Parameter lists up to this long are handled without allocating.
constexpr std::size_t kInlineParams = 16;

// The argument cells of one call: up to kInlineParams built in place, more on
// the heap. Only the cells the call has are constructed and destroyed.
class ArgCells {
 public:
  explicit ArgCells(std::size_t n) : m_n(n) {
    if (n > kInlineParams) {
      m_big.resize(n);
      m_data = m_big.data();
    } else {
      m_data = reinterpret_cast<HllValue*>(m_inline);
      std::uninitialized_value_construct_n(m_data, n);
    }
  }
  ~ArgCells() {
    if (m_n <= kInlineParams) std::destroy_n(m_data, m_n);
  }
  ArgCells(const ArgCells&) = delete;
  ArgCells& operator=(const ArgCells&) = delete;
  std::span<HllValue> span() { return {m_data, m_n}; }

 private:
  alignas(HllValue) std::byte m_inline[kInlineParams * sizeof(HllValue)];
  std::vector<HllValue> m_big;
  HllValue* m_data = nullptr;
  std::size_t m_n = 0;
};

}  // namespace

VEXLON_HOT_PATH VmResult<void> call_hll(Vm& vm, VmHost& host, int32_t library, int32_t function, int32_t type_param) {
  const auto& libs = vm.image.libraries;
  // The operands are unsigned indices: a negative word is a number beyond
  // every table, and the error names it as such.
  const auto lib_index = static_cast<uint32_t>(library), fn_index = static_cast<uint32_t>(function);
  if (lib_index >= libs.size())
    return std::unexpected(
        VmError::unimplemented_hll_function(fmt::format("<lib#{}>", lib_index), fmt::format("<fn#{}>", fn_index)));
  const auto& decl = libs[lib_index];
  if (fn_index >= decl.functions.size())
    return std::unexpected(VmError::unimplemented_hll_function(core::short_quote(decl.name, vm.image.text_encoding),
                                                               fmt::format("<fn#{}>", fn_index)));
  const auto& fdecl = decl.functions[static_cast<std::size_t>(function)];

  if (vm.version() >= 11 && decl.name.view() == "system") {
    const int32_t code = system_function_code(fdecl.name.view());
    if (code == 8) return resume_save_call(vm, host);
    if (code == 9) return resume_load_call(vm, host);
    if (code >= 0) return exec_syscall(vm, static_cast<uint32_t>(code), host);
  }

  // The link table is built when a game starts and never changes while one of
  // its functions runs, so the entry is borrowed, not shared, for the call.
  const auto& table = vm.libraries.link_table;
  const HllFn* fn = nullptr;
  if (static_cast<std::size_t>(library) < table.size() && table[library] &&
      static_cast<std::size_t>(function) < table[library]->size())
    fn = (*table[library])[function].get();
  if (!fn)
    return std::unexpected(VmError::unimplemented_hll_function(core::short_quote(decl.name, vm.image.text_encoding),
                                                               core::short_quote(fdecl.name, vm.image.text_encoding)));

  const int32_t multi = decl.name.view() == "Array" ? multi_word_count(vm.version(), type_param) : 0;
  const std::size_t n = fdecl.arguments.size();
  ArgCells cell_buffer(n);
  const std::span<HllValue> cells = cell_buffer.span();
  int32_t inline_codes[kInlineParams];
  int32_t inline_raw[kInlineParams];
  std::vector<int32_t> big_codes, big_raw;
  std::span<int32_t> codes, raws;
  if (n <= kInlineParams) {
    codes = {inline_codes, n};
    raws = {inline_raw, n};
  } else {
    big_codes.resize(n);
    big_raw.resize(n);
    codes = big_codes;
    raws = big_raw;
  }
  // Whether the call can hand a text back through a string variable.
  bool text_refs = false;
  for (std::size_t i = 0; i < n; ++i) {
    codes[i] = effective_code(fdecl.arguments[i].type, vm.version());
    raws[i] = 0;
    text_refs |= codes[i] == code_of(script::AinDataType::RefString);
  }
  for (std::size_t i = n; i-- > 0;) TRY(pop_argument(vm, codes[i], multi, cells[i], raws[i]));

  // The run this call is made in has bound the game's encoding for the debug
  // forms a library builds of its cells (see run_function).
  HllContext ctx{vm, host, library, function, type_param};
  auto called = (*fn)(ctx, cells);
  if (!called) [[unlikely]] {
    // A scenario jump made in a script callback ends this call as a return
    // would, and the game goes on: the arguments are written back and let go
    // of as after a return (the jump then unwinds the frames they live in).
    if (called.error().kind == VmError::Kind::ScenarioJump)
      for (std::size_t i = 0; i < n; ++i) TRY(write_back(vm, cells[i], codes[i], raws[i]));
    return std::unexpected(std::move(called).error());
  }
  HllRet& result = *called;
  if (text_refs || std::holds_alternative<ret::String>(result)) [[unlikely]]
    TRY(check_handed_texts(cells, result));

  if (vm.options.trace_native_calls) {
    const core::TextEncoding enc = vm.options.encoding();
    core::logging::info("{}{}.{}({}) -> {}", kNativeTracePrefix, core::short_quote(decl.name, vm.image.text_encoding),
                        core::short_quote(fdecl.name, vm.image.text_encoding),
                        debug(std::span<const HllValue>(cells.data(), cells.size()), enc), debug(result, enc));
  }

  for (std::size_t i = 0; i < n; ++i) TRY(write_back(vm, cells[i], codes[i], raws[i]));
  return push_result(vm, static_cast<int32_t>(fdecl.return_type.data), result);
}

namespace {

// Argument i of a plain call failed to be read: the arguments before it go
// back on the stack, where the general path, which takes the last argument
// first, leaves them with the same error.
[[gnu::cold, gnu::noinline]] VmResult<void> refuse_plain_argument(Vm& vm, const int32_t* words, std::size_t i,
                                                                   VmError error) {
  // Copied first: the words lie past the stack's end, where the pushes go.
  int32_t kept[PlainNative::kMaxArgs];
  std::copy_n(words, i, kept);
  for (std::size_t j = 0; j < i; ++j) push(vm, kept[j]);
  return std::unexpected(std::move(error));
}

// Bit k set: the cell kind with variant index k holds something to let go
// of (a text, a list of words).
template <std::size_t... K>
constexpr uint64_t kinds_to_destroy(std::index_sequence<K...>) {
  return ((uint64_t{!std::is_trivially_destructible_v<std::variant_alternative_t<K, HllValue>>} << K) | ...);
}
constexpr uint64_t kCellsToDestroy = kinds_to_destroy(std::make_index_sequence<std::variant_size_v<HllValue>>{});
static_assert(std::variant_size_v<HllValue> <= 64);

// The cells of a plain call, each built once, as pop_argument makes it,
// straight in its place.
struct PlainCells {
  union {
    HllValue at[PlainNative::kMaxArgs];
  };
  std::size_t made = 0;
  PlainCells() {}
  // A cell of a number holds nothing to let go of: only the others (the
  // strings, and whatever the function put in a cell) are destroyed, and
  // the usual call of numbers alone makes no call here.
  ~PlainCells() {
    for (std::size_t i = 0; i < made; ++i)
      if (const std::size_t k = at[i].index(); k >= 64 || (kCellsToDestroy >> k & 1) != 0) std::destroy_at(at + i);
  }
  PlainCells(const PlainCells&) = delete;
  PlainCells& operator=(const PlainCells&) = delete;

  // The cells of the words (off the stack already); with kTexts, a string's
  // cell shares the text read from its slot before.
  template <bool kTexts>
  [[gnu::always_inline]] void make(const PlainNative& plain, const int32_t* words,
                                   const core::VexlonString* const* texts) {
    for (; made < plain.nr_args; ++made) {
      const int32_t w = words[made];
      HllValue* cell = at + made;
      using enum script::AinDataType;
      switch (static_cast<script::AinDataType>(plain.codes[made])) {
        case LongInt: std::construct_at(cell, cell::LongInt{w}); break;
        case Float: std::construct_at(cell, cell::Float{std::bit_cast<float>(w)}); break;
        case Bool: std::construct_at(cell, cell::Bool{w != 0}); break;
        case FuncType: std::construct_at(cell, cell::FuncType{w}); break;
        case String:
          if constexpr (kTexts) {
            std::construct_at(cell, cell::String{w, *texts[made]});
            break;
          }
          [[fallthrough]];
        default: std::construct_at(cell, cell::Int{w}); break;
      }
    }
  }
  std::span<HllValue> cells() { return {at, made}; }
};

// An Int function answering an Int, the usual case, pushed as push_result
// pushes it; false for every other answer.
[[gnu::always_inline]] inline bool pushed_int(Vm& vm, const PlainNative& plain, const HllRet& result) {
  if (plain.return_code != static_cast<int32_t>(script::AinDataType::Int)) return false;
  const auto* v = std::get_if<ret::Int>(&result);
  if (!v) return false;
  push(vm, v->value);
  return true;
}

}  // namespace

VEXLON_HOT_PATH VmResult<void> call_plain_words(Vm& vm, VmHost& host, const PlainNative& plain, const int32_t* words,
                                                int32_t library, int32_t function, int32_t type_param) {
  PlainCells c;
  c.make<false>(plain, words, nullptr);
  HllContext ctx{vm, host, library, function, type_param};
  auto result = (*plain.fn)(ctx, c.cells());
  if (!result) [[unlikely]]
    return std::unexpected(std::move(result).error());
  if (pushed_int(vm, plain, *result)) return {};
  // The call holds nothing to let go of: a text past the string limit fails
  // here, as on the general path.
  TRY(check_handed_texts({}, *result));
  return push_result(vm, plain.return_code, *result);
}

VEXLON_HOT_PATH VmResult<void> call_plain_texts(Vm& vm, VmHost& host, const PlainNative& plain, const int32_t* words,
                                                int32_t library, int32_t function, int32_t type_param) {
  const std::size_t n = plain.nr_args;
  // A string's slot is read before the call as the general path pops it,
  // the last argument first, so a bad slot fails with the same error.
  const core::VexlonString* texts[PlainNative::kMaxArgs];
  // The string slots too, kept for their release after the call: the call
  // may run script code that pushes over the words.
  int32_t slots[PlainNative::kMaxArgs];
  for (std::size_t i = n; i-- > 0;)
    if (plain.string_args >> i & 1u) {
      slots[i] = words[i];
      auto text = string_arg(vm, slots[i]);
      if (!text) [[unlikely]]
        return refuse_plain_argument(vm, words, i, std::move(text).error());
      texts[i] = *text;
    }
  PlainCells c;
  c.make<true>(plain, words, texts);
  const auto release_strings = [&] {
    for (std::size_t i = 0; i < n; ++i)
      if ((plain.string_args >> i & 1u) && slots[i] != -1) heap::unref(vm.heap, slots[i]);
  };
  HllContext ctx{vm, host, library, function, type_param};
  auto result = (*plain.fn)(ctx, c.cells());
  if (!result) [[unlikely]] {
    // A scenario jump ends the call as a return would (see call_hll).
    if (result.error().kind == VmError::Kind::ScenarioJump) release_strings();
    return std::unexpected(std::move(result).error());
  }
  // A text past the string limit fails the call before anything is let go,
  // as on the general path.
  if (std::holds_alternative<ret::String>(*result)) [[unlikely]]
    TRY(check_handed_texts({}, *result));
  release_strings();
  if (pushed_int(vm, plain, *result)) return {};
  return push_result(vm, plain.return_code, *result);
}

}  // namespace native
}  // namespace vm
