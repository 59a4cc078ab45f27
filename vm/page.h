// Page: the VM's container of variables (globals, one call's locals, a struct
// instance, an array, a delegate), and the data-type tables that tell what each
// of its words holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "script/ain_type.h"
#include "vm/vm_error.h"

namespace script {
class Ain;
struct AinType;
}  // namespace script

namespace vm {

// Data-type codes are written by name throughout the machine:
// `code_of(AinDataType::Struct)`.
using script::AinDataType;
using script::ain::code_of;

enum class PageType : int32_t {
  GlobalPage = 0,
  LocalPage = 1,
  StructPage = 2,
  ArrayPage = 3,
  DelegatePage = 4,
};

// "GlobalPage" ...: the form used in error messages.
std::string_view page_type_name(PageType type);
// "GLOBAL_PAGE" ...: the form used by the dump and the save buffers.
std::string_view page_type_upper(PageType type);

// The declared type of an array's elements when the array was built for one,
// with the number of words each element takes (at least 1). The type is never
// changed after the array is built, so copies of a page share it.
struct ElementLayout {
  std::shared_ptr<const script::AinType> type;
  int32_t words = 1;
};

struct Page {
  PageType page_type = PageType::GlobalPage;
  int32_t index = 0;
  int32_t local_struct_ptr = -1;
  int32_t local_parent = -1;
  int32_t array_struct_type = -1;
  int32_t array_rank = -1;
  int32_t v11_elem_type = -1;
  std::shared_ptr<const ElementLayout> element_layout;
  std::vector<int32_t> values;
  std::vector<int32_t> delegate_envs;
};

// A variable's declaration as the page's kind and the image give it.
struct VarDecl {
  int32_t data = 0;
  int32_t struc = -1;
  int32_t rank = 0;
};

namespace page {

Page make(PageType kind, int32_t index, std::size_t n);
Page make_array(int32_t index, int32_t struct_type, int32_t rank, std::size_t n, int32_t element_type);
int32_t element_words(const Page& p);
VarDecl var_decl(const Page& p, const script::Ain& ain, int32_t n);
int32_t var_type(const Page& p, const script::Ain& ain, int32_t n);
// The variable's full declared type (nested element types included), or
// nullptr when the page's kind and the image declare none: an inner word of
// an element, or an array without an element layout, whose elements'
// var_decl is all there is.
const script::AinType* var_ain_type(const Page& p, const script::Ain& ain, int32_t n);
VmResult<int32_t> value_at(const Page& p, int32_t n);
// A field-by-field copy that leaves reference counts alone.
Page clone(const Page& p);

}  // namespace page

namespace ain_type {

// The array type of an array code or a reference to one, or the error the
// machine reports for allocating anything else as an array. The other type
// predicates are script::ain's.
VmResult<int32_t> array_type_of(int32_t code);

}  // namespace ain_type

}  // namespace vm
