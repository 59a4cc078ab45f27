// AinDataType and AinType: the data-type codes of script declarations and the
// type record that may nest an element type to any depth.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace core {
class Buffer;
}  // namespace core

namespace script {

class Ain;

// The 49 data-type codes a script image may carry. The variant names are the
// names under which a type is serialized.
#define VEXLON_AIN_DATA_TYPES(X) \
  X(Void, 0)                     \
  X(Int, 10)                     \
  X(Float, 11)                   \
  X(String, 12)                  \
  X(Struct, 13)                  \
  X(ArrayInt, 14)                \
  X(ArrayFloat, 15)              \
  X(ArrayString, 16)             \
  X(ArrayStruct, 17)             \
  X(RefInt, 18)                  \
  X(RefFloat, 19)                \
  X(RefString, 20)               \
  X(RefStruct, 21)               \
  X(RefArrayInt, 22)             \
  X(RefArrayFloat, 23)           \
  X(RefArrayString, 24)          \
  X(RefArrayStruct, 25)          \
  X(IMainSystem, 26)             \
  X(FuncType, 27)                \
  X(ArrayFuncType, 30)           \
  X(RefFuncType, 31)             \
  X(RefArrayFuncType, 32)        \
  X(Bool, 47)                    \
  X(ArrayBool, 50)               \
  X(RefBool, 51)                 \
  X(RefArrayBool, 52)            \
  X(LongInt, 55)                 \
  X(ArrayLongInt, 58)            \
  X(RefLongInt, 59)              \
  X(RefArrayLongInt, 60)         \
  X(Delegate, 63)                \
  X(ArrayDelegate, 66)           \
  X(RefDelegate, 67)             \
  X(RefArrayDelegate, 69)        \
  X(HllFunc71, 71)               \
  X(HllParam, 74)                \
  X(RefHllParam, 75)             \
  X(Array, 79)                   \
  X(RefArray, 80)                \
  X(Wrap, 82)                    \
  X(Option, 86)                  \
  X(UnknownType87, 87)           \
  X(Iface, 89)                   \
  X(Enum2, 91)                   \
  X(Enum, 92)                    \
  X(RefEnum, 93)                 \
  X(HllFunc, 95)                 \
  X(TypeParam, 98)               \
  X(IfaceWrap, 100)

enum class AinDataType : int32_t {
#define VEXLON_X(name, code) name = code,
  VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
};

// The type record of a declaration. `array_type` nests the element (or wrapped)
// type; the chain can be as long as the file makes it, so copying and
// destruction walk it in a loop instead of recursing.
struct AinType {
  AinDataType data = AinDataType::Void;
  int32_t struc = -1;
  int32_t rank = 0;
  std::unique_ptr<AinType> array_type;

  AinType() = default;
  AinType(AinDataType data, int32_t struc, int32_t rank) : data(data), struc(struc), rank(rank) {}
  AinType(const AinType& other);
  AinType(AinType&& other) noexcept = default;
  AinType& operator=(const AinType& other);
  AinType& operator=(AinType&& other) noexcept;
  ~AinType();

  // Nesting depth: 0 without a nested type.
  std::size_t depth() const;
  // Field-wise equality over the whole chain.
  bool operator==(const AinType& other) const;
};

namespace ain {

// The code as it is stored in declarations and in value words.
constexpr int32_t code_of(AinDataType t) { return static_cast<int32_t>(t); }

// The 49 codes in ascending order.
extern const std::array<int32_t, 49> DATA_TYPE_CODES;

// Whether the code is one of the list's.
constexpr bool is_data_type(int32_t code) {
  switch (static_cast<AinDataType>(code)) {
#define VEXLON_X(name, value) case AinDataType::name:
    VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
    return true;
  }
  return false;
}

// The by-reference forms (ref int, ref string, ref struct, ...): a value of one
// of these is borrowed, never released by the one who receives it.
constexpr bool is_by_reference_type(int32_t code) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(code)) {
    case RefInt: case RefFloat: case RefString: case RefStruct: case RefArrayInt: case RefArrayFloat:
    case RefArrayString: case RefArrayStruct: case RefFuncType: case RefArrayFuncType: case RefBool:
    case RefArrayBool: case RefLongInt: case RefArrayLongInt: case RefDelegate: case RefArrayDelegate:
    case RefArray: case Iface: case RefEnum:
      return true;
    default:
      return false;
  }
}

// The types whose values a copy shares instead of duplicating: the
// by-reference forms, type 87, the interface wrapper and (from version 14) the
// optional wrapper.
constexpr bool is_shared_reference_type(int32_t code, int32_t version) {
  if (is_by_reference_type(code)) return true;
  const auto t = static_cast<AinDataType>(code);
  if (t == AinDataType::UnknownType87 || t == AinDataType::IfaceWrap) return true;
  return t == AinDataType::Wrap && version >= 14;
}

// The types whose variables hold a heap slot index.
constexpr bool is_heap_ref_type(int32_t code) {
  using enum AinDataType;
  switch (static_cast<AinDataType>(code)) {
    case String: case Struct: case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case RefInt:
    case RefFloat: case RefString: case RefStruct: case RefArrayInt: case RefArrayFloat: case RefArrayString:
    case RefArrayStruct: case ArrayFuncType: case RefFuncType: case RefArrayFuncType: case ArrayBool: case RefBool:
    case RefArrayBool: case ArrayLongInt: case RefLongInt: case RefArrayLongInt: case Delegate: case ArrayDelegate:
    case RefDelegate: case RefArrayDelegate: case Array: case RefArray: case Iface: case RefEnum:
      return true;
    default:
      return false;
  }
}

// The types whose fresh variable starts as a heap slot or as "none" (-1)
// instead of 0: the heap-reference types and the three wrappers.
constexpr bool starts_as_slot_or_none(int32_t code) {
  using enum AinDataType;
  if (is_heap_ref_type(code)) return true;
  const auto t = static_cast<AinDataType>(code);
  return t == Wrap || t == UnknownType87 || t == IfaceWrap;
}

// The type a by-reference form refers to; any other code is itself.
constexpr int32_t unref_type(int32_t code) {
  using enum AinDataType;
  AinDataType r;
  switch (static_cast<AinDataType>(code)) {
    case RefInt: r = Int; break;
    case RefFloat: r = Float; break;
    case RefString: r = String; break;
    case RefStruct: r = Struct; break;
    case RefArrayInt: r = ArrayInt; break;
    case RefArrayFloat: r = ArrayFloat; break;
    case RefArrayString: r = ArrayString; break;
    case RefArrayStruct: r = ArrayStruct; break;
    case RefFuncType: r = FuncType; break;
    case RefArrayFuncType: r = ArrayFuncType; break;
    case RefBool: r = Bool; break;
    case RefArrayBool: r = ArrayBool; break;
    case RefLongInt: r = LongInt; break;
    case RefArrayLongInt: r = ArrayLongInt; break;
    case RefDelegate: r = Delegate; break;
    case RefArrayDelegate: r = ArrayDelegate; break;
    case RefHllParam: r = HllParam; break;
    case RefArray: r = Array; break;
    case RefEnum: r = Enum; break;
    default: return code;
  }
  return static_cast<int32_t>(r);
}

// The array type of an array code or a reference to one, or -1.
constexpr int32_t array_type_of(int32_t code) {
  const int32_t t = unref_type(code);
  using enum AinDataType;
  switch (static_cast<AinDataType>(t)) {
    case ArrayInt: case ArrayFloat: case ArrayString: case ArrayStruct: case ArrayFuncType: case ArrayBool:
    case ArrayLongInt: case ArrayDelegate: case Array:
      return t;
    default:
      return -1;
  }
}

// Array data type (or a reference to one) -> element data type, or -1 when the
// code has no fixed element (the generic array takes its element from the
// declaration).
constexpr int32_t element_type_of(int32_t array_code) {
  using enum AinDataType;
  AinDataType e;
  switch (static_cast<AinDataType>(array_type_of(array_code))) {
    case ArrayInt: e = Int; break;
    case ArrayFloat: e = Float; break;
    case ArrayString: e = String; break;
    case ArrayStruct: e = Struct; break;
    case ArrayFuncType: e = FuncType; break;
    case ArrayBool: e = Bool; break;
    case ArrayLongInt: e = LongInt; break;
    case ArrayDelegate: e = Delegate; break;
    default: return -1;
  }
  return static_cast<int32_t>(e);
}

// Element data type -> array data type (the generic array for the rest).
constexpr int32_t array_for_element(int32_t element_code) {
  using enum AinDataType;
  AinDataType a;
  switch (static_cast<AinDataType>(element_code)) {
    case Int: a = ArrayInt; break;
    case Float: a = ArrayFloat; break;
    case String: a = ArrayString; break;
    case Struct: a = ArrayStruct; break;
    case FuncType: a = ArrayFuncType; break;
    case Bool: a = ArrayBool; break;
    case LongInt: a = ArrayLongInt; break;
    case Delegate: a = ArrayDelegate; break;
    default: a = Array; break;
  }
  return static_cast<int32_t>(a);
}
// The variant name of a valid code ("RefArrayInt"), or nullptr.
const char* data_type_name(AinDataType code);

// The code as an AinDataType, or "unknown AIN data type {} at offset {:#x}".
core::CoreResult<AinDataType> check_data_type(int32_t code, std::size_t offset);
// A type record; with `nested` a non-zero rank is followed by the nested type.
core::CoreResult<AinType> read_type(core::Buffer& reader, bool nested);
// Without `nested` only the code and struc (8 bytes); otherwise as read_type.
core::CoreResult<AinType> read_return_type(core::Buffer& reader, bool nested);

// The type as the debugger shows it ("array<int>@2", "ref CFoo", "wrap<int>").
std::string type_to_string(const Ain& image, const AinType& type);
// The text, followed by "@" and the rank when the rank is 2 or more.
std::string append_rank(std::string text, int32_t rank);
// The JSON object {"data", "struc", "rank", "array_type"} of a type.
std::string type_to_json(const AinType& type);

// The number of 32-bit stack words a value of the type occupies.
int32_t type_slot_count(const AinType& type, int32_t version);

}  // namespace ain
}  // namespace script
