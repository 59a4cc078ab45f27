// Pages and variable types: the declared type of each word of a page, with the
// version rules for optional values and wrappers, and the type tables.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "vm/array.h"

namespace page_test {

using script::AinDataType;
using namespace testing_support;

namespace {

TEST(PageTest, DeclaredTypesOfEachWord) {
  AinBuilder b(14);
  b.function("NULL").end();
  // A two-word optional int (its flag word declared after it), a wrapper and
  // the type 87.
  b.structure("S")
      .member("o", nested(AinDataType::Option, type(AinDataType::Int)))
      .member("o_flag", AinDataType::Int)
      .member("w", AinDataType::Wrap)
      .member("u", AinDataType::UnknownType87);
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  const script::Ain& ain = v.image;

  // Arrays without a declared element: by rank, generic element type and code.
  struct Decl {
    const char* what;
    vm::Page page;
    int32_t n;
    vm::VarDecl want;
  };
  const Decl decls[] = {
      {"strings", vm::page::make_array(16, -1, 1, 3, -1), 0, {12, -1, 0}},
      {"rows of strings", vm::page::make_array(16, -1, 2, 3, -1), 1, {16, -1, 1}},
      {"an unknown code", vm::page::make_array(77, 4, 1, 1, -1), 0, {0, 4, 0}},
      {"a reference to an array of strings", vm::page::make_array(24, -1, 1, 1, -1), 0, {12, -1, 0}},
      {"a generic array of references", vm::page::make_array(79, -1, 1, 1, 21), 0, {21, -1, 0}},
      {"a delegate", vm::page::make(vm::PageType::DelegatePage, 0, 6), 2, {0, -1, 0}},
  };
  for (const auto& d : decls) {
    const vm::VarDecl got = vm::page::var_decl(d.page, ain, d.n);
    EXPECT_EQ(got.data, d.want.data) << d.what;
    EXPECT_EQ(got.struc, d.want.struc) << d.what;
    EXPECT_EQ(got.rank, d.want.rank) << d.what;
  }
  EXPECT_EQ(vm::page::var_ain_type(decls[5].page, ain, 2), nullptr);

  // An optional member has no type while it is empty, its value's once set;
  // the wrapper and type 87 read as struct references.
  const int32_t s = vm::heap::new_struct(v.heap, 0).value();
  vm::Page& sp = *v.heap.live_page(s);
  EXPECT_EQ(sp.values, (std::vector<int32_t>{-1, 1, -1, -1}));
  EXPECT_EQ(vm::page::var_type(sp, ain, 0), 0);
  sp.values[1] = 0;
  EXPECT_EQ(vm::page::var_type(sp, ain, 0), 10);
  EXPECT_EQ(vm::page::var_type(sp, ain, 2), 21);
  EXPECT_EQ(vm::page::var_type(sp, ain, 3), 21);

  // An array built for a two-word element: the element's type at each
  // element's first word, none at its inner word.
  auto laid =
      vm::alloc_array(v, nested(AinDataType::Option, type(AinDataType::Int)), std::vector<int32_t>{2}, false, host);
  ASSERT_TRUE(laid.has_value() && *laid) << error_text(laid);
  const vm::Page& lp = **laid;
  EXPECT_EQ(vm::page::element_words(lp), 2);
  for (int32_t n : {0, 2}) {
    EXPECT_EQ(vm::page::var_decl(lp, ain, n).data, 86) << n;
    ASSERT_NE(vm::page::var_ain_type(lp, ain, n), nullptr) << n;
    EXPECT_EQ(vm::page::var_ain_type(lp, ain, n)->data, AinDataType::Option) << n;
  }
  for (int32_t n : {1, 3, -2}) {
    EXPECT_EQ(vm::page::var_decl(lp, ain, n).data, 0) << n;
    EXPECT_EQ(vm::page::var_ain_type(lp, ain, n), nullptr) << n;
  }

  EXPECT_EQ(error_text(vm::page::value_at(sp, 4)), "VM error: invalid page variable index 4 (len=4)");
  EXPECT_EQ(error_text(vm::page::value_at(sp, -1)), "VM error: invalid page variable index -1 (len=4)");
}

TEST(PageTest, TypeTables) {
  EXPECT_EQ(error_text(vm::ain_type::array_type_of(21)), "VM error: attempt to array-allocate non-array type 21");
  for (const auto& [code, array] : {std::pair{80, 79}, {69, 66}, {22, 14}, {79, 79}})
    EXPECT_EQ(*vm::ain_type::array_type_of(code), array) << code;
  for (int32_t c : {28, 29, -5, 101, 1, 9, 99}) EXPECT_FALSE(script::ain::is_data_type(c)) << c;
  for (int32_t c : {0, 10, 26, 27, 71, 74, 75, 95, 98, 100}) EXPECT_TRUE(script::ain::is_data_type(c)) << c;
  for (const auto& [code, plain] : {std::pair{75, 74}, {93, 92}, {89, 89}, {80, 79}, {31, 27}})
    EXPECT_EQ(script::ain::unref_type(code), plain) << code;
  EXPECT_EQ(vm::page_type_name(vm::PageType::StructPage), "StructPage");
  EXPECT_EQ(vm::page_type_upper(vm::PageType::DelegatePage), "DELEGATE_PAGE");
}

}  // namespace

}  // namespace page_test
