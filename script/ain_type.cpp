// AinType copying and release, reading, validation, text and JSON rendering,
// and stack-slot counts of script data types.
#include "script/ain_type.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "script/ain.h"
#include "core/buffer.h"
#include "core/encoding.h"
#include "core/try.h"

namespace script {

// Copying and destruction follow the nesting chain in a loop: a damaged file
// may nest types hundreds of thousands deep, and a recursive destructor would
// then exhaust the native stack.
AinType::AinType(const AinType& other) : data(other.data), struc(other.struc), rank(other.rank) {
  // dst stays one level above src: each pass hangs a copy of src below dst and then steps down to
  // it.
  AinType* dst = this;
  for (const AinType* src = other.array_type.get(); src; src = src->array_type.get()) {
    dst->array_type = std::make_unique<AinType>(src->data, src->struc, src->rank);
    dst = dst->array_type.get();
  }
}

AinType& AinType::operator=(const AinType& other) {
  // The copy is finished before this object changes, so a failed allocation leaves it as it was.
  // It also makes it possible to assign from a type nested inside this one.
  if (this != &other) *this = AinType(other);
  return *this;
}

AinType& AinType::operator=(AinType&& other) noexcept {
  if (this != &other) {
    // Holding the old chain until the end keeps other alive even when it is part of that chain.
    // Assigning the inner type of array<int> to the outer one thus reads the int before its node
    // is freed.
    std::unique_ptr<AinType> old = std::move(array_type);
    data = other.data;
    struc = other.struc;
    rank = other.rank;
    array_type = std::move(other.array_type);
    // The old chain goes through the destructor, which unlinks it iteratively.
  }
  return *this;
}

AinType::~AinType() {
  std::unique_ptr<AinType> next = std::move(array_type);
  while (next) {
    // The child is detached before its parent is freed, so each nested destructor call finds an
    // empty chain and returns at once.
    std::unique_ptr<AinType> after = std::move(next->array_type);
    next.reset();  // has no child any more, so no recursion
    next = std::move(after);
  }
}

// Counts the levels below this one: int gives 0, and an array of an array of int gives 2.
std::size_t AinType::depth() const {
  std::size_t n = 0;
  for (const AinType* t = array_type.get(); t; t = t->array_type.get()) ++n;
  return n;
}

bool AinType::operator==(const AinType& other) const {
  const AinType* a = this;
  const AinType* b = &other;
  while (a && b) {
    if (a->data != b->data || a->struc != b->struc || a->rank != b->rank) return false;
    a = a->array_type.get();
    b = b->array_type.get();
  }
  // Both chains must end together; if one is longer, the types differ although all shared levels
  // match.
  return a == nullptr && b == nullptr;
}

namespace ain {

// The size must match the number of entries in the list: more would not compile, and fewer would
// leave zeros at the end that look like codes.
const std::array<int32_t, 49> DATA_TYPE_CODES = {
#define VEXLON_X(name, code) code,
    VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
};


// The cases come from the same list as DATA_TYPE_CODES, so a new type gets its name without a
// change here. A code outside the list gives a null pointer, which callers must test for.
const char* data_type_name(AinDataType code) {
  switch (code) {
#define VEXLON_X(name, code) \
  case AinDataType::name: return #name;
    VEXLON_AIN_DATA_TYPES(VEXLON_X)
#undef VEXLON_X
  }
  return nullptr;
}

// The readers pass each raw code through here before it becomes an AinDataType, so later switches
// meet only listed values. The offset serves the error text alone.
core::CoreResult<AinDataType> check_data_type(int32_t code, std::size_t offset) {
  if (!is_data_type(code)) {
    return std::unexpected(
        core::CoreError::format("ain", fmt::format("unknown AIN data type {} at offset {:#x}", code, offset)));
  }
  return static_cast<AinDataType>(code);
}

namespace {

// Reads one 12-byte record of code, index and rank. The position is noted first, so that an error
// points at the code.
core::CoreResult<AinType> read_one(core::Buffer& reader) {
  std::size_t at = reader.pos();
  int32_t code = TRY(reader.read_i32());
  AinDataType data = TRY(check_data_type(code, at));
  int32_t struc = TRY(reader.read_i32());
  int32_t rank = TRY(reader.read_i32());
  return AinType(data, struc, rank);
}

}  // namespace

// Without nesting a type is one record, whatever its rank says. With nesting a rank other than 0
// announces another record for the inner type: an array record of rank 1 followed by an int record
// of rank 0 takes 24 bytes and gives array<int>.
core::CoreResult<AinType> read_type(core::Buffer& reader, bool nested) {
  AinType top = TRY(read_one(reader));
  if (!nested) return top;
  // Each level takes 12 bytes of the file, so the loop ends with the data.
  AinType* tail = &top;
  while (tail->rank != 0) {
    AinType inner = TRY(read_one(reader));
    tail->array_type = std::make_unique<AinType>(std::move(inner));
    // tail moves to the node now owned by the chain, so the next record is attached below it and
    // no recursion is needed.
    tail = tail->array_type.get();
  }
  return top;
}

// In the form without nesting a return type has no rank word and takes 8 bytes instead of 12.
// Reading it with read_type would swallow the first word after it.
core::CoreResult<AinType> read_return_type(core::Buffer& reader, bool nested) {
  if (nested) return read_type(reader, true);
  std::size_t at = reader.pos();
  int32_t code = TRY(reader.read_i32());
  AinDataType data = TRY(check_data_type(code, at));
  int32_t struc = TRY(reader.read_i32());
  return AinType(data, struc, 0);
}

// Ranks up to 1 add nothing, as one dimension is already said by the text: "array<int>" stays as
// it is for rank 1 and becomes "array<int>@2" for rank 2.
std::string append_rank(std::string text, int32_t rank) {
  if (rank <= 1) return text;
  return fmt::format("{}@{}", text, rank);
}

namespace {

// valid separates a failed lookup from an entry whose name is empty. An index of -1, as
// read_hll_type sets it, counts as a failed lookup, and the caller then uses a general word. The
// two overloads below do the same for their lists.
std::string name_of(const std::vector<AinStruct>& list, int32_t index, core::TextEncoding enc, bool& valid) {
  valid = index >= 0 && static_cast<std::size_t>(index) < list.size();
  return valid ? core::encoding::decode(list[index].name.bytes(), enc) : std::string();
}

std::string name_of(const std::vector<AinFunctionType>& list, int32_t index, core::TextEncoding enc, bool& valid) {
  valid = index >= 0 && static_cast<std::size_t>(index) < list.size();
  return valid ? core::encoding::decode(list[index].name.bytes(), enc) : std::string();
}

std::string name_of(const std::vector<AinEnum>& list, int32_t index, core::TextEncoding enc, bool& valid) {
  valid = index >= 0 && static_cast<std::size_t>(index) < list.size();
  return valid ? core::encoding::decode(list[index].name.bytes(), enc) : std::string();
}

// Also serves as the test for a container: null means that the type is rendered by leaf_to_string.
const char* container_word(AinDataType d) {
  switch (d) {
    case AinDataType::Array: return "array";
    case AinDataType::RefArray: return "ref array";
    case AinDataType::Wrap: return "wrap";
    case AinDataType::Option: return "option";
    default: return nullptr;
  }
}

// IfaceWrap is no container here, but its own text ends in '>', so it needs the separating space
// too.
bool spaced_inner(AinDataType d) { return container_word(d) != nullptr || d == AinDataType::IfaceWrap; }

// The text of a type that is not a container.
std::string leaf_to_string(const Ain& image, const AinType& t) {
  bool ok = false;
  std::string name;
  using D = AinDataType;
  switch (t.data) {
    case D::Void: return "void";
    case D::Int: return "int";
    case D::Float: return "float";
    case D::String: return "string";
    case D::Struct: name = name_of(image.structs, t.struc, image.text_encoding, ok); return ok ? name : "hll_struct";
    case D::ArrayInt: return append_rank("array<int>", t.rank);
    case D::ArrayFloat: return append_rank("array<float>", t.rank);
    case D::ArrayString: return append_rank("array<string>", t.rank);
    case D::ArrayStruct:
      name = name_of(image.structs, t.struc, image.text_encoding, ok);
      return append_rank(ok ? fmt::format("array<{}>", name) : "array<struct>", t.rank);
    case D::RefInt: return "ref int";
    case D::RefFloat: return "ref float";
    case D::RefString: return "ref string";
    case D::RefStruct:
      name = name_of(image.structs, t.struc, image.text_encoding, ok);
      return ok ? fmt::format("ref {}", name) : "ref hll_struct";
    case D::RefArrayInt: return append_rank("ref array<int>", t.rank);
    case D::RefArrayFloat: return append_rank("ref array<float>", t.rank);
    case D::RefArrayString: return append_rank("ref array<string>", t.rank);
    case D::RefArrayStruct:
      name = name_of(image.structs, t.struc, image.text_encoding, ok);
      return ok ? append_rank(fmt::format("ref array<{}>", name), t.rank) : "ref array<hll_struct>";
    case D::IMainSystem: return "imain_system";
    case D::FuncType: return "functype";
    case D::ArrayFuncType: return append_rank("array<functype>", t.rank);
    case D::RefFuncType: return "ref functype";
    case D::RefArrayFuncType: return append_rank("ref array<functype>", t.rank);
    case D::Bool: return "bool";
    case D::ArrayBool: return append_rank("array<bool>", t.rank);
    case D::RefBool: return "ref bool";
    case D::RefArrayBool: return append_rank("ref array<bool>", t.rank);
    case D::LongInt: return "lint";
    case D::ArrayLongInt: return append_rank("array<lint>", t.rank);
    case D::RefLongInt: return "ref lint";
    case D::RefArrayLongInt: return append_rank("ref array<lint>", t.rank);
    case D::Delegate:
      name = name_of(image.delegates, t.struc, image.text_encoding, ok);
      return ok ? name : "hll_delegate";
    case D::ArrayDelegate:
      name = name_of(image.delegates, t.struc, image.text_encoding, ok);
      return append_rank(ok ? fmt::format("array<{}>", name) : "array<hll_delegate>", t.rank);
    case D::RefDelegate:
      name = name_of(image.delegates, t.struc, image.text_encoding, ok);
      return ok ? fmt::format("ref {}", name) : "ref hll_delegate";
    case D::RefArrayDelegate:
      name = name_of(image.delegates, t.struc, image.text_encoding, ok);
      return ok ? append_rank(fmt::format("ref array<{}>", name), t.rank) : "ref array<hll_delegate>";
    case D::HllFunc71: return "hll_func_71";
    case D::HllParam: return "hll_param";
    case D::RefHllParam: return "ref hll_param";
    case D::UnknownType87: return "type_87";
    // Interfaces are entries of the struct list, so their index is looked up there.
    case D::Iface: name = name_of(image.structs, t.struc, image.text_encoding, ok); return ok ? name : "interface";
    case D::Enum2:
    case D::Enum:
      name = name_of(image.enums, t.struc, image.text_encoding, ok);
      // Both enum codes share this branch; the code after '#' keeps their texts apart even when
      // the name is the same.
      return ok ? fmt::format("{}#{}", name, static_cast<int32_t>(t.data))
                : fmt::format("enum_{}", static_cast<int32_t>(t.data));
    case D::RefEnum:
      name = name_of(image.enums, t.struc, image.text_encoding, ok);
      return ok ? fmt::format("ref {}", name) : "ref enum";
    case D::HllFunc: return "hll_func";
    case D::TypeParam: return "type_param";
    case D::IfaceWrap:
      name = name_of(image.structs, t.struc, image.text_encoding, ok);
      return ok ? fmt::format("iwrap<{}>", name) : "iwrap<?>";
    case D::Array:
    case D::RefArray:
    case D::Wrap:
    case D::Option: break;
  }
  // Containers are handled by the caller; a code outside the 49 (which the
  // reader never produces) renders as its number.
  return fmt::format("type_{}", static_cast<int32_t>(t.data));
}

}  // namespace

std::string type_to_string(const Ain& image, const AinType& type) {
  // Containers wrap their nested text. The opening words are written from the
  // outside in, then the innermost type, then the closing brackets from the
  // inside out, so the cost stays linear however deep the nesting is.
  std::string open;
  std::string close;
  const AinType* t = &type;
  while (t && container_word(t->data)) {
    open += container_word(t->data);
    open += '<';
    // The space keeps two closing brackets apart. It is added after the bracket because the whole
    // string is reversed later: an array of iwrap<X> collects "> ", which turns into " >" and
    // gives "array<iwrap<X> >".
    bool space = t->array_type && spaced_inner(t->array_type->data);
    close += space ? "> " : ">";
    t = t->array_type.get();
  }
  std::reverse(close.begin(), close.end());
  // t is null when the innermost container has no nested type, as with types read in the form
  // without nesting; an array then renders as "array<?>".
  return open + (t ? leaf_to_string(image, *t) : "?") + close;
}

// Opens one object per level and closes them all at the end, so deep nesting needs no recursion.
// Type names are plain identifiers and need no escaping; struc stays a number and is not resolved
// to a name.
std::string type_to_json(const AinType& type) {
  std::string out;
  std::size_t levels = 0;
  for (const AinType* t = &type; t; t = t->array_type.get()) {
    const char* name = data_type_name(t->data);
    out += fmt::format(R"({{"data":"{}","struc":{},"rank":{},"array_type":)", name ? name : "Void", t->struc, t->rank);
    ++levels;
  }
  out += "null";
  // One brace for each level opened: a type with one nested type ends in "null}}".
  out.append(levels, '}');
  return out;
}

// Each Option level adds one slot to those of its inner type: option of int gives 1 + 1 = 2, and
// option of option of ref int gives 1 + 1 + 2 = 4. The version matters for Wrap alone.
int32_t type_slot_count(const AinType& type, int32_t version) {
  int32_t count = 0;
  const AinType* t = &type;
  while (t->data == AinDataType::Option) {
    // An Option without a nested type counts two slots, the same as one around a one-slot type.
    if (!t->array_type) return count + 2;
    count += 1;
    t = t->array_type.get();
  }
  switch (t->data) {
    case AinDataType::Void: return count;
    // A type that is not listed here falls to the default and counts one slot, so a new two-slot
    // type has to be added.
    case AinDataType::RefInt:
    case AinDataType::RefFloat:
    case AinDataType::RefFuncType:
    case AinDataType::RefBool:
    case AinDataType::RefLongInt:
    case AinDataType::UnknownType87:
    case AinDataType::Iface:
    case AinDataType::RefEnum:
    case AinDataType::IfaceWrap: return count + 2;
    case AinDataType::Wrap: {
      if (version < 14) return count + 2;
      if (!t->array_type) return count + 1;
      // From version 14 on the directly nested type decides: the codes listed take one slot and
      // the others two. Deeper levels are not looked at.
      switch (static_cast<int32_t>(t->array_type->data)) {
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 30:
        case 50:
        case 58:
        case 63:
        case 66:
        case 79: return count + 1;
        default: return count + 2;
      }
    }
    default: return count + 1;
  }
}

}  // namespace ain
}  // namespace script
