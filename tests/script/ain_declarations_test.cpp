// Declaration records by version: variables and initial values, function
// records, structs, native libraries, and the recovery of enum values.
#include <gtest/gtest.h>

#include <functional>

#include "script/ain.h"
#include "testing/ain_writer.h"
#include "testing/assembler.h"

namespace ain_declarations_test {

namespace {

using script::AinDataType;
using core::BufferWriter;
using testing_support::AinBuilder;
using testing_support::type;

// The buffer is gone when this returns, so callers cannot see how far the reading went. The
// version 7 check below makes its own buffer for that reason.
core::CoreResult<std::vector<script::AinVariable>> read_vars(const BufferWriter& w, int32_t version) {
  core::Buffer r(w.bytes());
  return script::ain::read_variables(r, 1, version, 0, script::AinVariableKind::Local);
}

TEST(AinDeclarations, VariableInitialValuesByType) {
  struct Case {
    int32_t code;
    std::vector<uint8_t> tail;  // what follows has_initval
    script::AinInitValue value;
  };
  // Code 12 takes a NUL-terminated string, 10 and 92 a 32-bit integer, 11 the raw bits of a float:
  // 00 00 C0 3F is 0x3FC00000, or 1.5. Codes 13 and 79 have the flag set but no bytes after it.
  const Case cases[] = {
      {12, {'a', 'b', 0}, script::AinInitValue::of_string(core::VexlonString::from_raw("ab"))},
      {13, {}, script::AinInitValue::none()},
      {79, {}, script::AinInitValue::none()},
      {10, {0x2A, 0, 0, 0}, script::AinInitValue::of_int(42)},
      {11, {0, 0, 0xC0, 0x3F}, script::AinInitValue::of_float_bits(0x3FC00000)},
      {92, {5, 0, 0, 0}, script::AinInitValue::of_int(5)},
  };
  for (const Case& c : cases) {
    BufferWriter w;
    w.write_cstring(std::string_view("v"));
    w.write_i32(c.code);
    w.write_i32(-1);
    w.write_i32(0);
    w.write_u32(1);
    w.write_bytes_at(c.tail.data(), c.tail.size());
    auto vars = read_vars(w, 8);
    ASSERT_TRUE(vars) << c.code << ": " << vars.error().message();
    // The flag is kept even where the type carries no value, so has_initval alone does not promise
    // a usable initval.
    EXPECT_TRUE((*vars)[0].has_initval);
    EXPECT_EQ((*vars)[0].initval, c.value) << c.code;
  }
  // Before version 8 there is no initial-value field at all.
  BufferWriter w;
  w.write_cstring(std::string_view("v"));
  w.write_i32(10);
  w.write_i32(-1);
  w.write_i32(0);
  core::Buffer r(w.bytes());
  auto vars = script::ain::read_variables(r, 1, 7, 0, script::AinVariableKind::Local);
  ASSERT_TRUE(vars);
  EXPECT_FALSE((*vars)[0].has_initval);
  // With all bytes used up and no more asked for, the version 7 record is shown to end before the
  // flag.
  EXPECT_TRUE(r.at_end());
}

TEST(AinDeclarations, FunctionRecordLayoutsByVersion) {
  // Version 6: 0xFF padding before the name, is_label, an 8-byte return type.
  BufferWriter v6;
  v6.write_bytes_at("VERS", 4);
  v6.write_u32(6);
  v6.write_bytes_at("FUNC", 4);
  v6.write_i32(2);
  v6.write_u32(0x10);
  // The padding has to be skipped before the name is read; otherwise the name would begin with
  // three 0xFF bytes and not equal "0".
  v6.write_bytes_at("\xFF\xFF\xFF", 3);
  v6.write_cstring(std::string_view("0"));
  v6.write_u32(1);   // is_label
  v6.write_i32(10);  // return code
  v6.write_i32(-1);  // return struc
  v6.write_i32(0);   // nr_args
  // The count is kept as stored, -2, but the next word must be read as the crc, not as the start
  // of a variable.
  v6.write_i32(-2);  // nr_vars: negative reads no variables
  v6.write_i32(99);  // crc
  v6.write_u32(0x20);
  v6.write_cstring(std::string_view("0"));
  // In order: is_label, return code, return struc, nr_args, nr_vars, crc. This record has no 0xFF
  // bytes before its name, so the padding is optional.
  for (int32_t v : {0, 0, -1, 0, 0, 5}) v6.write_i32(v);
  auto a = script::ain::parse_sections(v6.bytes());
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(a->functions.size(), 2u);
  EXPECT_EQ(a->functions[0].address, 0x10u);
  EXPECT_EQ(a->functions[0].name.view(), "0");
  EXPECT_TRUE(a->functions[0].is_label);
  EXPECT_EQ(a->functions[0].return_type.data, AinDataType::Int);
  EXPECT_EQ(a->functions[0].nr_vars, -2);
  EXPECT_EQ(a->functions[0].crc, 99);
  EXPECT_EQ(a->functions[1].crc, 5);
  EXPECT_EQ(a->zero_function, 1);  // the last function named "0"

  // Version 11: full return type with a nested type, is_lambda.
  AinBuilder b(11);
  b.function("f").returns(testing_support::nested(AinDataType::Array, type(AinDataType::String))).lambda(1);
  auto v11 = script::Ain::create(b.build().value());
  ASSERT_TRUE(v11);
  ASSERT_TRUE(v11->functions[0].return_type.array_type);
  EXPECT_EQ(v11->functions[0].return_type.array_type->data, AinDataType::String);
  EXPECT_EQ(v11->functions[0].is_lambda, 1);
  EXPECT_EQ(v11->zero_function, -1);
}

TEST(AinDeclarations, Version14MarkerDropsTheVmethodField) {
  for (int32_t minor : {0, 1}) {
    AinBuilder b(14, minor);
    auto s = b.structure("S").member("m", AinDataType::Int);
    if (minor == 1) s.vmethod("S@f");
    b.function("S@f");
    auto file = b.build();
    ASSERT_TRUE(file) << file.error();
    auto ain = script::Ain::create(*file);
    ASSERT_TRUE(ain) << minor << ": " << ain.error().message();
    EXPECT_EQ(ain->minor_version, minor);
    // The minor number doubles as the expected count of vmethods: none for 0, one for 1.
    EXPECT_EQ(ain->structs[0].vmethods.size(), static_cast<std::size_t>(minor));
  }
}

TEST(AinDeclarations, LibraryTypesBeforeVersion14AreBareCodes) {
  BufferWriter w;
  w.write_bytes_at("VERS", 4);
  w.write_u32(13);
  w.write_bytes_at("HLL0", 4);
  w.write_i32(1);
  w.write_cstring(std::string_view("Lib"));
  w.write_i32(1);
  w.write_cstring(std::string_view("Fn"));
  // One word is the whole return type, so the next word, 2, is the argument count. Reading a struc
  // from the file as well would swallow that count; the field is filled with -1 instead.
  w.write_i32(10);
  w.write_i32(2);
  w.write_cstring(std::string_view("a"));
  w.write_i32(74);
  w.write_cstring(std::string_view("b"));
  w.write_i32(13);
  auto ain = script::ain::parse_sections(w.bytes());
  ASSERT_TRUE(ain) << ain.error().message();
  const auto& f = ain->libraries[0].functions[0];
  EXPECT_EQ(f.return_type, script::AinType(AinDataType::Int, -1, 0));
  EXPECT_EQ(f.arguments[0].type, script::AinType(AinDataType::HllParam, -1, 0));
  EXPECT_EQ(f.arguments[1].type, script::AinType(AinDataType::Struct, -1, 0));
  EXPECT_FALSE(f.arguments[1].type.array_type);
}

TEST(AinDeclarations, LibraryWithOneHundredArguments) {
  AinBuilder b(14);
  int32_t lib = b.library("L");
  std::vector<std::pair<std::string, script::AinType>> args;
  for (int i = 0; i < 100; ++i) args.emplace_back("a" + std::to_string(i), type(AinDataType::Int, 0, 0));
  b.library_function(lib, "Many", type(AinDataType::Void), args);
  auto ain = script::Ain::create(b.build().value());
  ASSERT_TRUE(ain) << ain.error().message();
  EXPECT_EQ(ain->libraries[0].functions[0].arguments.size(), 100u);
  // The last argument shows that nothing was cut off or shifted. Its struc is the stored 0, not
  // the -1 filled in for bare codes before version 14.
  EXPECT_EQ(ain->libraries[0].functions[0].arguments[99].type.struc, 0);
}

// Builds a version-v image whose enum E has a to-string function with the
// given code, the strings "" "Red" "Green".
core::CoreResult<script::Ain> enum_image(int32_t v, const std::function<void(testing_support::FunctionBuilder&)>& body,
                                       int copies = 1) {
  AinBuilder b(v);
  // The order fixes the indices S_PUSH uses below: 0 is the empty string, 1 is Red, 2 is Green.
  b.string("");
  b.string("Red");
  b.string("Green");
  b.enumeration("Color");
  for (int i = 0; i < copies; ++i) {
    // The function is found by its name, which depends on the version. Every copy gets the same
    // name, which is how the case with two functions is made.
    auto f = b.function(v >= 14 ? "Color::ToString" : "Color@String");
    body(f);
  }
  return script::Ain::create(b.build().value());
}

TEST(AinDeclarations, EnumValueRecovery) {
  using Values = std::vector<std::pair<std::string, int32_t>>;
  using FB = testing_support::FunctionBuilder;
  struct Case {
    const char* name;
    int32_t version;
    std::function<void(FB&)> body;
    int copies;
    Values values;
  };
  // PUSH supplies a number and the next usable S_PUSH names it, using the number up: PUSH 3,
  // S_PUSH 1, S_PUSH 2 gives Red 3 and leaves Green with the marker 0x0BADC0DE. An empty or
  // out-of-range string does not use it up, so PUSH 3, S_PUSH 0, S_PUSH 1 still gives Red 3.
  // Reading on past ENDFUNC would add Green 9. Two functions of the name give no values.
  const std::vector<Case> cases = {
      {"two values",
       14,
       [](FB& f) { f.emit("PUSH", 1).emit("S_PUSH", 1).emit("PUSH", 2).emit("S_PUSH", 2); },
       1,
       {{"Red", 1}, {"Green", 2}}},
      {"older name", 12, [](FB& f) { f.emit("PUSH", 4).emit("S_PUSH", 2); }, 1, {{"Green", 4}}},
      {"no PUSH before", 14, [](FB& f) { f.emit("S_PUSH", 1); }, 1, {{"Red", 0x0BADC0DE}}},
      {"second string after one PUSH",
       14,
       [](FB& f) { f.emit("PUSH", 3).emit("S_PUSH", 1).emit("S_PUSH", 2); },
       1,
       {{"Red", 3}, {"Green", 0x0BADC0DE}}},
      {"empty string skipped",
       14,
       [](FB& f) { f.emit("PUSH", 3).emit("S_PUSH", 0).emit("S_PUSH", 1); },
       1,
       {{"Red", 3}}},
      {"string out of range",
       14,
       [](FB& f) { f.emit("PUSH", 3).emit("S_PUSH", 9).emit("S_PUSH", -1).emit("S_PUSH", 1); },
       1,
       {{"Red", 3}}},
      {"two functions of the name", 14, [](FB& f) { f.emit("PUSH", 1).emit("S_PUSH", 1); }, 2, {}},
      {"stops at ENDFUNC",
       14,
       [](FB& f) { f.emit("PUSH", 1).emit("S_PUSH", 1).end().raw(0x00, {9}).raw(0x41, {2}); },
       1,
       {{"Red", 1}}},
      {"stops at an opcode above 272", 14, [](FB& f) { f.raw(0x0111).emit("PUSH", 1).emit("S_PUSH", 1); }, 1, {}},
  };
  for (const Case& c : cases) {
    auto ain = enum_image(c.version, c.body, c.copies);
    ASSERT_TRUE(ain) << c.name << ": " << ain.error().message();
    Values got;
    // Names become std::string for comparing, and got keeps the order in which the enum lists
    // them, so order and content must both match.
    for (const auto& [name, value] : ain->enums[0].values) got.emplace_back(std::string(name.view()), value);
    EXPECT_EQ(got, c.values) << c.name;
  }
  // CALLHLL takes three operands from version 11 on: the PUSH that follows
  // it in a version-10 image is read as its third operand in version 11.
  auto walk = [](FB& f) { f.raw(0x5A, {0, 0}).raw(0x00, {7}).raw(0x41, {2}); };
  auto v10 = enum_image(10, walk);
  auto v11 = enum_image(11, walk);
  ASSERT_TRUE(v10 && v11);
  ASSERT_EQ(v10->enums[0].values.size(), 1u);
  EXPECT_EQ(v10->enums[0].values[0].second, 7);
  // Version 10 reads PUSH 7, then S_PUSH 2, and so names Green 7. With the PUSH taken as an
  // operand, reading goes on out of step with the instructions and finds no name.
  EXPECT_TRUE(v11->enums[0].values.empty());
}

}  // namespace

}  // namespace ain_declarations_test
