// Argument cell conversions for native library functions.
#include "hll/args.h"

#include "script/ain_type.h"

#include <bit>
#include <string>

namespace hll::hll_arg {

using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace cell = vm::cell;

namespace {

VmError expected(const char* what, const HllValue& v) {
  return VmError::message(std::string("expected ") + what + " HLL arg, got " + vm::debug(v));
}
VmError missing(std::size_t i) { return VmError::message("missing HLL argument " + std::to_string(i)); }
VmError missing_mutable(std::size_t i) { return VmError::message("missing mutable HLL argument " + std::to_string(i)); }

}  // namespace

// The cell kinds are tried in turn and the first match gives the number. A Float or String cell
// matches none of them and ends in the error.
VmResult<int32_t> to_int(const HllValue& v) {
  if (auto* c = std::get_if<cell::Int>(&v)) return c->value;
  // Keeps the low 32 bits instead of failing on a large value: 0x100000005 comes out as 5, and
  // 0xFFFFFFFF as -1.
  if (auto* c = std::get_if<cell::LongInt>(&v)) return static_cast<int32_t>(static_cast<uint64_t>(c->value));
  if (auto* c = std::get_if<cell::FuncType>(&v)) return c->value;
  if (auto* c = std::get_if<cell::Raw>(&v)) return c->value;
  if (auto* c = std::get_if<cell::Bool>(&v)) return c->value ? 1 : 0;
  return std::unexpected(expected("int", v));
}

// Narrower than to_int: a LongInt or FuncType cell, which reads as an int there, is an error here.
// A nonzero Int or Raw counts as true, so 2 and -1 both do.
VmResult<bool> to_bool(const HllValue& v) {
  if (auto* c = std::get_if<cell::Int>(&v)) return c->value != 0;
  if (auto* c = std::get_if<cell::Raw>(&v)) return c->value != 0;
  if (auto* c = std::get_if<cell::Bool>(&v)) return c->value;
  return std::unexpected(expected("bool", v));
}

// An Int cell is refused, not converted, so a whole number has to arrive as a Float cell or as Raw
// bits.
VmResult<float> to_float(const HllValue& v) {
  if (auto* c = std::get_if<cell::Float>(&v)) return c->value;
  // A raw cell is the float's bit pattern, taken as it is.
  if (auto* c = std::get_if<cell::Raw>(&v)) return std::bit_cast<float>(c->value);
  return std::unexpected(expected("float", v));
}

// The pointer leads into the cell itself, so it must not be used once the cell is gone or holds
// another value.
VmResult<const core::VexlonString*> to_string(const HllValue& v) {
  if (auto* c = std::get_if<cell::String>(&v)) return &c->value;
  if (auto* c = std::get_if<cell::RefString>(&v)) return &c->value;
  return std::unexpected(expected("string", v));
}

// The cell is mutable because callers write through the pointer, which changes the value held in
// the cell. A plain Int cell is refused.
VmResult<int32_t*> to_ref_int(HllValue& v) {
  if (auto* c = std::get_if<cell::RefInt>(&v)) return &c->value;
  if (auto* c = std::get_if<cell::RefFuncType>(&v)) return &c->value;
  return std::unexpected(expected("ref int", v));
}

VmResult<bool*> to_ref_bool(HllValue& v) {
  if (auto* c = std::get_if<cell::RefBool>(&v)) return &c->value;
  return std::unexpected(expected("ref bool", v));
}

VmResult<float*> to_ref_float(HllValue& v) {
  if (auto* c = std::get_if<cell::RefFloat>(&v)) return &c->value;
  return std::unexpected(expected("ref float", v));
}

VmResult<core::VexlonString*> to_ref_string(HllValue& v) {
  if (auto* c = std::get_if<cell::RefString>(&v)) return &c->value;
  return std::unexpected(expected("ref string", v));
}

// Yields just the number; whether that slot is live on a heap is not checked here. An Int cell is
// an error, although a Raw one passes.
VmResult<int32_t> to_heap_slot(const HllValue& v) {
  return std::visit(
      [&](const auto& c) -> VmResult<int32_t> {
        using T = std::decay_t<decltype(c)>;
        // The test has to be if constexpr: c.slot would not compile for a cell kind that has no
        // such member.
        if constexpr (std::is_same_v<T, cell::Struct> || std::is_same_v<T, cell::Array> ||
                      std::is_same_v<T, cell::Delegate> || std::is_same_v<T, cell::RefStruct> ||
                      std::is_same_v<T, cell::RefArray> || std::is_same_v<T, cell::RefDelegate> ||
                      std::is_same_v<T, cell::String> || std::is_same_v<T, cell::RefString>)
          return c.slot;
        else if constexpr (std::is_same_v<T, cell::Raw>)
          return c.value;
        else
          return std::unexpected(expected("heap-slot", v));
      },
      v);
}

// The index is checked first because span's operator[] is not relied on for bounds. With two
// arguments, i = 2 gives the missing error and i = 1 goes on to the conversion.
VmResult<int32_t> int_at(std::span<const HllValue> args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(missing(i));
  return to_int(args[i]);
}
VmResult<bool> bool_at(std::span<const HllValue> args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(missing(i));
  return to_bool(args[i]);
}
VmResult<float> float_at(std::span<const HllValue> args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(missing(i));
  return to_float(args[i]);
}
// Returns a copy, unlike to_string, so the result stays usable after the argument cells are gone.
VmResult<core::VexlonString> string_at(std::span<const HllValue> args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(missing(i));
  const core::VexlonString* s = TRY(to_string(args[i]));
  return *s;
}
VmResult<int32_t> heap_slot_at(std::span<const HllValue> args, std::size_t i) {
  if (i >= args.size()) return std::unexpected(missing(i));
  return to_heap_slot(args[i]);
}

// A missing argument and a cell of the wrong kind both return before the write, so the cell then
// keeps its old value.
VmResult<void> set_ref_int_at(std::span<HllValue> args, std::size_t i, int32_t value) {
  if (i >= args.size()) return std::unexpected(missing_mutable(i));
  int32_t* p = TRY(to_ref_int(args[i]));
  *p = value;
  return {};
}
VmResult<void> set_ref_float_at(std::span<HllValue> args, std::size_t i, float value) {
  if (i >= args.size()) return std::unexpected(missing_mutable(i));
  float* p = TRY(to_ref_float(args[i]));
  *p = value;
  return {};
}
VmResult<void> set_ref_string_at(std::span<HllValue> args, std::size_t i, core::VexlonString value) {
  if (i >= args.size()) return std::unexpected(missing_mutable(i));
  core::VexlonString* p = TRY(to_ref_string(args[i]));
  *p = std::move(value);
  return {};
}

// The id goes through to_int, so the other cell kinds accepted there, such as Raw and Bool, work
// as ids too.
VmResult<int32_t> hashmap_id_at(std::span<const HllValue> args) {
  if (args.empty()) return std::unexpected(VmError::message("HashMap: missing id"));
  return to_int(args[0]);
}

VmResult<std::pair<std::vector<uint8_t>, core::VexlonString>> hashmap_key_at(std::span<const HllValue> args) {
  // The key is argument 1, after the id, so two arguments must be present even though the id is
  // not read here.
  if (args.size() < 2) return std::unexpected(VmError::message("HashMap: missing key"));
  const core::VexlonString* s = TRY(to_string(args[1]));
  return std::pair{std::vector<uint8_t>(s->bytes().begin(), s->bytes().end()), *s};
}

}  // namespace hll::hll_arg

namespace hll::value {

int32_t data_type_from_code(int32_t code) { return script::ain::is_data_type(code) ? code : -1; }

}  // namespace hll::value
