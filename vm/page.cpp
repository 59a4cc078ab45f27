// Pages, their constructors, the declared type of each variable, and the
// data-type tables the heap and the executor share.
#include "vm/page.h"

#include <fmt/format.h>

#include "core/compiler.h"
#include "script/ain.h"

namespace vm {

// Names page kinds, builds pages and works out what type each word of a page has. declared_var
// looks up globals, locals and struct members in the image; var_decl adds array elements, whose
// type comes from the page itself. var_type then turns that declaration into the type the word
// holds at this moment, and the release code relies on it to tell heap references from plain
// numbers.
std::string_view page_type_name(PageType type) {
  switch (type) {
    case PageType::GlobalPage: return "GlobalPage";
    case PageType::LocalPage: return "LocalPage";
    case PageType::StructPage: return "StructPage";
    case PageType::ArrayPage: return "ArrayPage";
    case PageType::DelegatePage: return "DelegatePage";
  }
  return "GlobalPage";
}

std::string_view page_type_upper(PageType type) {
  switch (type) {
    case PageType::GlobalPage: return "GLOBAL_PAGE";
    case PageType::LocalPage: return "LOCAL_PAGE";
    case PageType::StructPage: return "STRUCT_PAGE";
    case PageType::ArrayPage: return "ARRAY_PAGE";
    case PageType::DelegatePage: return "DELEGATE_PAGE";
  }
  // Reached only by a value outside the enumeration.
  return "GLOBAL_PAGE";
}

namespace ain_type {

VmResult<int32_t> array_type_of(int32_t c) {
  const int32_t t = script::ain::array_type_of(c);
  // A negative answer from the script tables means the code names no array type.
  if (t < 0) return std::unexpected(VmError::message(fmt::format("attempt to array-allocate non-array type {}", c)));
  return t;
}

}  // namespace ain_type

namespace page {

Page make(PageType kind, int32_t index, std::size_t n) {
  Page p;
  p.page_type = kind;
  p.index = index;
  // Words start at 0, while releasing a page takes -1 as "no object". Reference variables
  // therefore need a slot or -1 before the page is released.
  p.values.assign(n, 0);
  return p;
}

// index holds the array's data-type code here. No element layout is set, so each element takes one
// word until a caller attaches one.
Page make_array(int32_t index, int32_t struct_type, int32_t rank, std::size_t n, int32_t element_type) {
  Page p;
  p.page_type = PageType::ArrayPage;
  p.index = index;
  p.array_struct_type = struct_type;
  p.array_rank = rank;
  p.v11_elem_type = element_type;
  p.values.assign(n, 0);
  return p;
}

int32_t element_words(const Page& p) { return p.element_layout ? p.element_layout->words : 1; }

namespace {

// Returns nullptr for a bad variable number, a page index outside the image's tables, and array or
// delegate pages. Globals ignore the page index; for locals it picks the function, for struct
// pages the struct.
const script::AinVariable* declared_var(const Page& p, const script::Ain& ain, int32_t n) {
  if (n < 0) return nullptr;
  const auto i = static_cast<std::size_t>(n);
  switch (p.page_type) {
    case PageType::GlobalPage:
      return i < ain.globals.size() ? &ain.globals[i] : nullptr;
    case PageType::LocalPage:
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= ain.functions.size()) return nullptr;
      return i < ain.functions[p.index].vars.size() ? &ain.functions[p.index].vars[i] : nullptr;
    case PageType::StructPage:
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= ain.structs.size()) return nullptr;
      return i < ain.structs[p.index].members.size() ? &ain.structs[p.index].members[i] : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

VEXLON_HOT_PATH VarDecl var_decl(const Page& p, const script::Ain& ain, int32_t n) {
  if (const auto* v = declared_var(p, ain, n))
    return {static_cast<int32_t>(v->type.data), v->type.struc, v->type.rank};
  if (p.page_type != PageType::ArrayPage) return {};
  if (p.element_layout) {
    // Only an element's first word has a declaration. With 2 words per element, word 4 starts
    // element 2 and word 5 gets the empty declaration.
    if (n < 0 || n % p.element_layout->words != 0) return {};
    const auto& t = *p.element_layout->type;
    return {static_cast<int32_t>(t.data), t.struc, t.rank};
  }
  // Elements of a multi-dimensional array are arrays of the same code with one rank less: rank 3
  // gives elements of rank 2. At rank 1 the explicit element type wins, then the one derived from
  // the array code, then the code itself.
  const int32_t r = p.array_rank;
  int32_t data;
  if (r > 1) {
    data = script::ain::is_data_type(p.index) ? p.index : 0;
  } else if (p.v11_elem_type != -1) {
    data = p.v11_elem_type;
  } else {
    const int32_t k = script::ain::is_data_type(p.index) ? p.index : 0;
    const int32_t e = script::ain::element_type_of(k);
    data = e != -1 ? e : k;
  }
  return {data, p.array_struct_type, r - 1};
}

const script::AinType* var_ain_type(const Page& p, const script::Ain& ain, int32_t n) {
  if (const auto* v = declared_var(p, ain, n)) return &v->type;
  // An element's inner words have no type of their own.
  if (p.page_type == PageType::ArrayPage && p.element_layout && n >= 0 && n % p.element_layout->words == 0)
    return p.element_layout->type.get();
  return nullptr;
}

VEXLON_HOT_PATH int32_t var_type(const Page& p, const script::Ain& ain, int32_t n) {
  int32_t t = var_decl(p, ain, n).data;
  if (ain.version < 11) return t;
  // The last word of an option's slots tells whether a value is present, and 0 means it is. With n
  // = 4 and a width of 2, values[5] is checked. A present value has the option's inner type;
  // otherwise, or when that word lies outside the page, the type is 0.
  if (t == code_of(AinDataType::Option)) {
    const script::AinType* full = nullptr;
    if (const auto* v = declared_var(p, ain, n)) full = &v->type;
    else if (p.page_type == PageType::ArrayPage && p.element_layout) full = p.element_layout->type.get();
    if (!full) return 0;
    const int64_t w = script::ain::type_slot_count(*full, ain.version);
    // Computed in 64 bits so that a large n cannot overflow before the range check.
    const int64_t last = static_cast<int64_t>(n) + w - 1;
    if (last < 0 || last >= static_cast<int64_t>(p.values.size()) || p.values[last] != 0) return 0;
    return full->array_type ? static_cast<int32_t>(full->array_type->data) : 0;
  }
  // From version 14 on a wrap counts as a struct reference; in versions 11 to 13 it keeps its own
  // code.
  if (t == code_of(AinDataType::Wrap)) return ain.version >= 14 ? code_of(AinDataType::RefStruct) : code_of(AinDataType::Wrap);
  if (t == code_of(AinDataType::UnknownType87) || t == code_of(AinDataType::IfaceWrap)) return code_of(AinDataType::RefStruct);
  return t;
}

VmResult<int32_t> value_at(const Page& p, int32_t n) {
  // The negative test comes first, since the cast would turn -1 into a huge index.
  if (n < 0 || static_cast<std::size_t>(n) >= p.values.size())
    return std::unexpected(
        VmError::invalid_page_variable_index(n, p.values.size()));
  return p.values[n];
}

// Values are copied, while the element layout stays shared. Slot numbers are duplicated without
// being counted, so the caller must add references before both pages are released.
Page clone(const Page& p) { return p; }

}  // namespace page
}  // namespace vm
