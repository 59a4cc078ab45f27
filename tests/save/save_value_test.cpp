// Save values in JSON: the compact text written for each kind, the rules of
// reading a list, and a round trip checked by Python's json module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "save/save_value.h"
#include "testing/temp_dir.h"

namespace save_value_test {

using save::SaveValue;
using testing_support::TempDir;

namespace {

SaveValue list(std::vector<SaveValue> items) { return SaveValue{std::move(items)}; }
SaveValue text(std::string s) { return SaveValue{std::move(s)}; }

std::string written(const SaveValue& v) {
  std::string out;
  save::write_save_value(v, out);
  return out;
}

// The span borrows the characters, so the string behind the view must outlive it. Its length comes
// from the view, which lets a zero byte inside the text reach the reader.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The outermost list counts as a level: 3 gives "[[[]]]", an empty list inside two others.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(SaveValueTest, WritesCompactText) {
  struct Case {
    const char* what;
    SaveValue value;
    std::string text;
  };
  // A whole float keeps ".0" because the reader tells 7 from 7.0 by the text. JSON has no NaN or
  // infinity, so both become null and cannot be read back as floats. Of the control characters,
  // only those below 0x20 need an escape in JSON, hence the raw 0x7F.
  const Case cases[] = {
      {"null", SaveValue{}, "null"},
      {"a negative int", SaveValue{int64_t{-42}}, "-42"},
      {"the smallest int", SaveValue{std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"a whole float keeps its point", SaveValue{3.0}, "3.0"},
      {"zero float", SaveValue{0.0}, "0.0"},
      {"a fraction", SaveValue{2.5}, "2.5"},
      {"a large float", SaveValue{1e300}, "1e+300"},
      {"NaN", SaveValue{std::nan("")}, "null"},
      {"infinity", SaveValue{std::numeric_limits<double>::infinity()}, "null"},
      {"booleans", list({SaveValue{true}, SaveValue{false}}), "[true,false]"},
      {"escapes", text("a\tb\"c\\d\n\r\b\f\x01\x1f\x7f"), "\"a\\tb\\\"c\\\\d\\n\\r\\b\\f\\u0001\\u001f\x7f\""},
      {"non-ASCII as its bytes", text("\xE3\x81\x82"), "\"\xE3\x81\x82\""},
      {"an empty list", list({}), "[]"},
      {"nested lists", list({SaveValue{int64_t{1}}, list({list({}), text("x")})}), "[1,[[],\"x\"]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.value), c.text) << c.what;
}

TEST(SaveValueTest, ReadsListsByTheRules) {
  struct Case {
    const char* what;
    std::string text;
    // An empty list here still means success; only nullopt marks a text that must be refused.
    std::optional<std::vector<SaveValue>> want;  // none: fails
    std::string error = {};
  };
  // Integers from 2^63 to 2^64 - 1 are taken as unsigned and their bits reused as int64_t, so 2^64
  // - 1 becomes -1. One step past either end the number turns into a float. The double nearest
  // -2^63 - 1 is -2^63 itself, so that case differs from the one before it only in being a float.
  // The zero-byte case passes its length of 3, since a string built from the bare literal would
  // stop at "[]".
  const Case cases[] = {
      {"empty", " \t\r\n[] \n", std::vector<SaveValue>{}},
      {"scalars", "[null,true,7,7.0,7e0,\"s\"]",
       std::vector<SaveValue>{SaveValue{}, SaveValue{true}, SaveValue{int64_t{7}}, SaveValue{7.0}, SaveValue{7.0},
                              text("s")}},
      {"2^63 keeps its bits", "[9223372036854775808]",
       std::vector<SaveValue>{SaveValue{std::numeric_limits<int64_t>::min()}}},
      {"2^64 - 1 keeps its bits", "[18446744073709551615]", std::vector<SaveValue>{SaveValue{int64_t{-1}}}},
      {"2^64 is a float", "[18446744073709551616]", std::vector<SaveValue>{SaveValue{18446744073709551616.0}}},
      {"-2^63 is an integer", "[-9223372036854775808]",
       std::vector<SaveValue>{SaveValue{std::numeric_limits<int64_t>::min()}}},
      {"-2^63 - 1 is a float", "[-9223372036854775809]", std::vector<SaveValue>{SaveValue{-9223372036854775809.0}}},
      {"an escaped surrogate pair", "[\"\\ud83d\\ude00\"]", std::vector<SaveValue>{text("\xF0\x9F\x98\x80")}},
      {"127 levels", nested(127), std::vector<SaveValue>{}},
      {"an object inside", "[1,{}]", std::nullopt, "unexpected JSON object in global save value"},
      {"128 levels", nested(128), std::nullopt, "recursion limit exceeded"},
      {"a bare object", "{}", std::nullopt},
      {"a bare number", "7", std::nullopt},
      {"a second value", "[] []", std::nullopt},
      {"a zero byte after the value", std::string("[]\0", 3), std::nullopt},
      {"a trailing comma", "[1,]", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF[]", std::nullopt},
      {"a lone surrogate", "[\"\\ud800\"]", std::nullopt},
      {"a raw control character", "[\"a\tb\"]", std::nullopt},
      {"a form feed as whitespace", "\f[]", std::nullopt},
      {"bad UTF-8", "[\"\xC3\"]", std::nullopt},
      {"a comment", "[1]//", std::nullopt},
      {"an overflowing float", "[1e400]", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = save::read_save_value_list(bytes(c.text));
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.what << ": " << got.error();
      // The want of this case only marks success: the list read holds 126 nested lists, which an
      // empty vector would not equal.
      if (std::string_view(c.what) == "127 levels") continue;
      EXPECT_EQ(*got, *c.want) << c.what;
    } else {
      EXPECT_FALSE(got.has_value()) << c.what;
      // The message is compared only where a case names one; the other refusals may be worded in
      // any way.
      if (!got && !c.error.empty()) {
        EXPECT_EQ(got.error(), c.error) << c.what;
      }
    }
  }
}

// Python reads what we write as the same values, and what Python writes reads
// back as the same list.
TEST(SaveValueTest, PythonAgreesOnTheText) {
  // 0.1 and 1e-300 come back equal only if enough digits are written to identify the double.
  const SaveValue value =
      list({SaveValue{}, SaveValue{int64_t{-7}}, SaveValue{0.1}, SaveValue{3.0}, SaveValue{1e-300}, SaveValue{true},
            text("tab\there \"q\" \xC3\xA9 \x01"), list({list({SaveValue{int64_t{1}}}), list({})})});
  TempDir dir;
  dir.write("ours.json", written(value));
  const std::string script =
      "import json, sys\n"
      "d = sys.argv[1]\n"
      "v = json.loads(open(d + '/ours.json', encoding='utf-8').read())\n"
      "assert v == [None, -7, 0.1, 3.0, 1e-300, True, 'tab\\there \"q\" \\u00e9 \\x01', [[1], []]], v\n"
      "assert type(v[3]) is float and type(v[1]) is int\n"
      "open(d + '/theirs.json', 'w', encoding='utf-8').write(json.dumps(v, indent=1, ensure_ascii=True))\n";
  dir.write("check.py", script);
  const std::string cmd = "python3 '" + (dir.path() / "check.py").string() + "' '" + dir.path().string() + "'";
  // A failed assert in the script gives a nonzero exit status. The test must stop there, because
  // theirs.json is written only after the asserts pass.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto back = save::read_save_value_list(testing_support::read_file(dir.path() / "theirs.json"));
  ASSERT_TRUE(back.has_value()) << back.error();
  // The reader returns the bare vector, so it is wrapped again to compare with the outer list.
  EXPECT_EQ(SaveValue{*back}, value);
}

}  // namespace

}  // namespace save_value_test
