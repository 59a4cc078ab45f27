// Script data types: code validation, reading, text and JSON rendering, and
// nesting deeper than any native stack could recurse.
#include <gtest/gtest.h>

#include "script/ain.h"
#include "testing/ain_writer.h"
#include "testing/assembler.h"

namespace ain_types_test {

namespace {

using script::AinDataType;
using script::AinType;
using testing_support::nested;
using testing_support::type;

TEST(AinTypes, ExactlyFortyNineCodesAreValid) {
  int valid = 0;
  // The range covers 601 codes, negative ones included, so a code accepted by accident changes the
  // total. The list below adds particular gaps, such as 28 and 29, so that a wrong code cannot be
  // balanced by a missing one there.
  for (int32_t code = -300; code <= 300; ++code) {
    if (script::ain::is_data_type(code)) ++valid;
  }
  EXPECT_EQ(valid, 49);
  for (int32_t bad : {1, 9, 28, 29, 48, 81, 99, 101, -10}) EXPECT_FALSE(script::ain::is_data_type(bad)) << bad;
  auto r = script::ain::check_data_type(28, 0x1c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "unknown AIN data type 28 at offset 0x1c");
  auto neg = script::ain::check_data_type(-1, 0);
  ASSERT_FALSE(neg);
  EXPECT_EQ(neg.error().text, "unknown AIN data type -1 at offset 0x0");
  EXPECT_EQ(script::ain::check_data_type(100, 0).value(), AinDataType::IfaceWrap);
}

TEST(AinTypes, ReadTypeNestsOnAnyNonZeroRank) {
  core::BufferWriter w;
  // The outer type has rank -1, and any rank other than 0 means an element type follows. The final
  // 77 belongs to no type and has to stay unread.
  for (int32_t v : {79, -1, -1, 10, -1, 0, 77}) w.write_i32(v);
  core::Buffer r(w.bytes());
  auto t = script::ain::read_type(r, true);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->array_type);
  EXPECT_EQ(t->array_type->data, AinDataType::Int);
  // Two records of three numbers make 24 bytes. Without nesting, the same bytes yield a single
  // record of 12.
  EXPECT_EQ(r.pos(), 24u);

  core::Buffer flat(w.bytes());
  auto f = script::ain::read_type(flat, false);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->array_type);
  EXPECT_EQ(flat.pos(), 12u);

  core::Buffer ret(w.bytes());
  auto rt = script::ain::read_return_type(ret, false);
  ASSERT_TRUE(rt);
  // The flat return type consists of a code and a structure index, so the reader stops after 8
  // bytes and leaves the stored -1 unread. The rank is therefore 0.
  EXPECT_EQ(rt->rank, 0);
  EXPECT_EQ(ret.pos(), 8u);
}

TEST(AinTypes, Rendering) {
  // One structure, one delegate and one enum are enough: index 0 resolves to a name, and -1 or a
  // larger index exercises the fallback text.
  script::Ain image;
  image.structs.resize(1);
  image.structs[0].name = core::VexlonString::from_raw("CPoint");
  image.delegates.resize(1);
  image.delegates[0].name = core::VexlonString::from_raw("Handler");
  image.enums.resize(1);
  image.enums[0].name = core::VexlonString::from_raw("Color");
  struct Case {
    AinType t;
    const char* text;
  };
  std::vector<Case> cases;
  auto add = [&](AinType t, const char* text) { cases.push_back({std::move(t), text}); };
  // Ranks 0 and 1 print alike; a suffix appears from rank 2 on, as in "@3".
  add(type(AinDataType::ArrayInt, -1, 0), "array<int>");
  add(type(AinDataType::ArrayInt, -1, 1), "array<int>");
  add(type(AinDataType::ArrayInt, -1, 3), "array<int>@3");
  add(nested(AinDataType::Array, type(AinDataType::Int)), "array<int>");
  add(nested(AinDataType::Array, type(AinDataType::ArrayInt)), "array<array<int>>");
  // A nested array inside another gets a space between the closing brackets, while an inner
  // ArrayInt in the case before does not.
  add(nested(AinDataType::Array, nested(AinDataType::Array, type(AinDataType::Int))), "array<array<int> >");
  add(nested(AinDataType::RefArray, type(AinDataType::IfaceWrap, 0)), "ref array<iwrap<CPoint> >");
  add(nested(AinDataType::Option, type(AinDataType::String)), "option<string>");
  add(type(AinDataType::Wrap), "wrap<?>");
  // Without a known structure the reference form loses its rank suffix, but the plain array two
  // lines down keeps "@2". The delegate arrays below show the same difference.
  add(type(AinDataType::RefArrayStruct, -1, 2), "ref array<hll_struct>");
  add(type(AinDataType::RefArrayStruct, 0, 2), "ref array<CPoint>@2");
  add(type(AinDataType::ArrayStruct, -1, 2), "array<struct>@2");
  add(type(AinDataType::Struct, 0), "CPoint");
  add(type(AinDataType::Struct, 5), "hll_struct");
  add(type(AinDataType::RefStruct, 0), "ref CPoint");
  add(type(AinDataType::Delegate, 0), "Handler");
  add(type(AinDataType::ArrayDelegate, -1, 2), "array<hll_delegate>@2");
  add(type(AinDataType::RefArrayDelegate, -1, 2), "ref array<hll_delegate>");
  add(type(AinDataType::Enum2, 0), "Color#91");
  add(type(AinDataType::Enum, 1), "enum_92");
  add(type(AinDataType::RefEnum, 0), "ref Color");
  add(type(AinDataType::Iface, -1), "interface");
  add(type(AinDataType::IfaceWrap, 3), "iwrap<?>");
  add(type(AinDataType::LongInt), "lint");
  add(type(AinDataType::RefArrayBool, -1, 2), "ref array<bool>@2");
  add(type(AinDataType::UnknownType87), "type_87");
  add(type(AinDataType::HllFunc71), "hll_func_71");
  for (const Case& c : cases) EXPECT_EQ(script::ain::type_to_string(image, c.t), c.text) << c.text;
}

TEST(AinTypes, Json) {
  // The structure index is written as the raw number, with no lookup in an image, and the
  // innermost type ends the chain with null.
  AinType t = nested(AinDataType::Array, type(AinDataType::RefArrayInt, 2, 1), 1);
  EXPECT_EQ(
      script::ain::type_to_json(t),
      R"({"data":"Array","struc":-1,"rank":1,"array_type":{"data":"RefArrayInt","struc":2,"rank":1,"array_type":null}})");
  EXPECT_EQ(script::ain::type_to_json(type(AinDataType::Void)),
            R"({"data":"Void","struc":-1,"rank":0,"array_type":null})");
}

TEST(AinTypes, DeepNestingNeverRecurses) {
  // 300 000 levels: far deeper than a recursive reader, copy or destructor
  // could go on a thread stack.
  constexpr int kDepth = 300000;
  core::BufferWriter w;
  // Each level has rank 1, so reading goes on to the next record until the int with rank 0 ends
  // the chain.
  for (int i = 0; i < kDepth; ++i) {
    w.write_i32(79);
    w.write_i32(-1);
    w.write_i32(1);
  }
  w.write_i32(10);
  w.write_i32(-1);
  w.write_i32(0);
  core::Buffer r(w.bytes());
  auto t = script::ain::read_type(r, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->depth(), static_cast<std::size_t>(kDepth));
  // Copying, comparing, moving and later destroying the type each face the full depth, so all of
  // them have to work without a stack frame per level.
  AinType copy = *t;
  EXPECT_TRUE(copy == *t);
  AinType moved = std::move(copy);
  EXPECT_EQ(moved.depth(), static_cast<std::size_t>(kDepth));
  script::Ain image;
  std::string text = script::ain::type_to_string(image, *t);
  EXPECT_TRUE(text.starts_with("array<array<"));
  // "array<" takes 6 characters per level, "int" 3, the first closing bracket 1 and each further
  // one 2 because of its space. For two levels that is 12 + 3 + 1 + 2 = 18, the length of
  // "array<array<int> >".
  EXPECT_EQ(text.size(), 6u * kDepth + 3 + 1 + 2 * (kDepth - 1));
  EXPECT_NE(text.find("array<int> > >"), std::string::npos);
  EXPECT_EQ(script::ain::type_slot_count(*t, 14), 1);

  // Cut short: the reader runs out of bytes instead of recursing.
  core::Buffer cut(w.bytes().data(), w.bytes().size() - 4);
  auto short_read = script::ain::read_type(cut, true);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().kind, core::CoreError::Kind::UnexpectedEof);
}

}  // namespace

}  // namespace ain_types_test
