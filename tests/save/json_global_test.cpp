// The JSON global save: its reading rules, and how a global save file is told
// apart as a GD container or JSON text.
#include <gtest/gtest.h>

#include "save/gd.h"
#include "save/json_global.h"

namespace json_global_test {

using namespace save;

namespace {

// The span borrows the text's storage and copies nothing, so the string behind it has to outlive
// the read. Literals and the table's own strings do. The length comes from the view, so a zero
// byte inside a std::string reaches the reader like any other byte.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

SaveValue list(std::vector<SaveValue> items) { return SaveValue{std::move(items)}; }
// Whole numbers are held as int64_t and stay apart from doubles: 7 in a text is expected as i(7),
// while 7.0 and 7e0 are expected as SaveValue{7.0}.
SaveValue i(int64_t v) { return SaveValue{v}; }
// Builds the value that a run of brackets reads as: nest(1) is [] and nest(3) is [[[]]], the same
// as three opening and three closing brackets. The count has to be at least 1, since 0 would
// recurse without an end.
SaveValue nest(int levels) { return levels == 1 ? list({}) : list({nest(levels - 1)}); }

TEST(JsonGlobalSaveTest, ReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<JsonGlobalSave> want;  // none: InvalidSaveFile
  };
  // The key is fixed to "k", so a case that is meant to read has to carry that key in its text.
  auto save = [](std::optional<std::string> group, std::vector<JsonGlobalEntry> g) {
    return JsonGlobalSave{"k", std::move(group), std::move(g)};
  };
  // Two entries with the same index are both kept, in order, but a member given twice in one
  // object refuses the file. The depth cases count the save object as level 1, "globals" as 2 and
  // the entry as 3, so 124 brackets reach level 127 and read, and 125 reach 128 and fail. Unknown
  // members are skipped at 300 levels. The zero byte is appended as a char, because a literal
  // converted to std::string would end at it.
  const Case cases[] = {
      {"no group", R"({"key":"k","globals":[]})", save(std::nullopt, {})},
      {"a null group and an unknown member", R"({"x":{"y":[1]},"globals":[],"group":null,"key":"k"})",
       save(std::nullopt, {})},
      {"entries as arrays and objects", R"({"key":"k","group":"G","globals":[[3,7],{"value":7,"index":3}]})",
       save("G", {{3, i(7)}, {3, i(7)}})},
      {"the value kinds", R"({"key":"k","globals":[[0,7.0],[1,7e0],[2,true],[3,[1,[2,3]]],[4,null],[-1,"s"]]})",
       save(std::nullopt, {{0, SaveValue{7.0}},
                           {1, SaveValue{7.0}},
                           {2, SaveValue{true}},
                           {3, list({i(1), list({i(2), i(3)})})},
                           {4, SaveValue{}},
                           {-1, SaveValue{std::string("s")}}})},
      {"the whole save as an array", R"(["k",null,[[1,2]]])", save(std::nullopt, {{1, i(2)}})},
      {"a deep unknown member is skipped",
       R"({"key":"k","globals":[],"x":)" + std::string(300, '[') + std::string(300, ']') + "}", save(std::nullopt, {})},
      {"a deep unknown member of an entry is skipped",
       R"({"key":"k","globals":[{"index":1,"value":2,"x":)" + std::string(300, '[') + std::string(300, ']') + "}]}",
       save(std::nullopt, {{1, i(2)}})},
      {"an object as value", R"({"key":"k","globals":[[0,{}]]})", std::nullopt},
      {"a zero byte and more after the value", std::string(R"({"key":"k","globals":[]})") + '\0' + "x", std::nullopt},
      {"an object inside a value", R"({"key":"k","globals":[[0,[1,{}]]]})", std::nullopt},
      {"no value", R"({"key":"k","globals":[{"index":0}]})", std::nullopt},
      {"a fractional index", R"({"key":"k","globals":[[1.5,0]]})", std::nullopt},
      {"the lowest and highest index and a null value",
       R"({"key":"k","globals":[[-2147483648,0],{"index":2147483647,"value":null}]})",
       save(std::nullopt, {{INT32_MIN, i(0)}, {INT32_MAX, SaveValue{}}})},
      {"an index past 32 bits", R"({"key":"k","globals":[[2147483648,0]]})", std::nullopt},
      {"an index below 32 bits", R"({"key":"k","globals":[[-2147483649,0]]})", std::nullopt},
      {"an index with an exponent", R"({"key":"k","globals":[[1e0,0]]})", std::nullopt},
      {"an index as text", R"({"key":"k","globals":[["1",0]]})", std::nullopt},
      {"an index twice", R"({"key":"k","globals":[{"index":1,"index":1,"value":0}]})", std::nullopt},
      {"the array form of four", R"(["k",null,[],1])", std::nullopt},
      {"globals twice", R"({"key":"k","globals":[],"globals":[]})", std::nullopt},
      {"globals not an array", R"({"key":"k","globals":{}})", std::nullopt},
      {"no key", R"({"globals":[]})", std::nullopt},
      {"a numeric group", R"({"key":"k","group":1,"globals":[]})", std::nullopt},
      {"the array form without group", R"(["k",[]])", std::nullopt},
      {"an entry of three", R"({"key":"k","globals":[[1,2,3]]})", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF{\"key\":\"k\",\"globals\":[]}", std::nullopt},
      {"a comma before a bracket", R"({"key":"k","globals":[],})", std::nullopt},
      {"a value nested to level 127",
       R"({"key":"k","globals":[[0,)" + std::string(124, '[') + std::string(124, ']') + "]]}",
       save(std::nullopt, {{0, nest(124)}})},
      {"a value nested to level 128",
       R"({"key":"k","globals":[[0,)" + std::string(125, '[') + std::string(125, ']') + "]]}", std::nullopt},
  };
  // The ASSERT lines leave the whole test at the first case whose outcome is wrong, so later cases
  // do not run then. A wrong value or error only marks its case, and the loop goes on.
  for (const Case& c : cases) {
    auto got = read_json_global_save(bytes(c.text));
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.what;
      EXPECT_EQ(*got, *c.want) << c.what;
    } else {
      // This has to come before error() is read, which has a meaning only when there is no value.
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), SaveFileError::invalid()) << c.what;
    }
  }
}

// Takes the reader through its outcomes: JSON text, bytes that are neither form, an intact
// container, a container cut short, and an intact container with a foreign payload. The space
// before the first brace shows that leading whitespace does not hinder the JSON reading.
TEST(JsonGlobalSaveTest, FileIsAContainerOrJson) {
  // JSON text is no container: read as JSON.
  auto json = read_global_save_file(bytes(R"( {"key":"k","globals":[]})"));
  ASSERT_TRUE(json.has_value());
  EXPECT_TRUE(std::holds_alternative<JsonGlobalSave>(*json));
  // Too short for a container, and no JSON either.
  auto gd = read_global_save_file(bytes("GD"));
  ASSERT_FALSE(gd.has_value());
  EXPECT_EQ(gd.error(), SaveFileError::invalid());
  // A container holding a binary save.
  BinaryGlobalSave b = BinaryGlobalSave::make(7, core::VexlonString::from_raw("k"), 0, nullptr);
  // The payload is the binary save's bytes, packed at level 1 and not scrambled.
  GdBlob blob{write_global_save(b), 1, false};
  auto packed = blob.encode().value();
  auto binary = read_global_save_file(packed);
  ASSERT_TRUE(binary.has_value());
  // Checked first because std::get throws when the variant holds the other alternative.
  ASSERT_TRUE(std::holds_alternative<BinaryGlobalSave>(*binary));
  EXPECT_EQ(std::get<BinaryGlobalSave>(*binary), b);
  // A damaged container is never tried as JSON, even when its payload is JSON.
  blob.unpacked.assign({'{', '}'});
  // The same blob gets the payload "{}" and is encoded again.
  packed = blob.encode().value();
  // The cut comes after encoding and takes the last two bytes only, so the file still starts as a
  // container does and is treated as one.
  packed.resize(packed.size() - 2);
  auto damaged = read_global_save_file(packed);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), SaveFileError::invalid());
  // A container whose payload is no binary save gives the binary reader's error.
  auto other = read_global_save_file(GdBlob{{'{', '}'}, 1, false}.encode().value());
  // Only the refusal is checked here, not which error comes back.
  ASSERT_FALSE(other.has_value());
}

}  // namespace

}  // namespace json_global_test
