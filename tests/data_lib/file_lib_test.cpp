// File: struct records stored as packed files and restored into pages, the
// JSON text form, misuse of the open file, the path functions, and a store
// that fails halfway leaving the old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <bit>
#include <chrono>
#include <string>

#include "testing/child_process.h"
#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace file_lib_test {

using script::AinType;

// Struct 0 Rec {int i; float f; string s; int[] a}, 1 One {int v},
// 2 Bad {delegate d}, 3 Long {long l}, 4 Outer {One inner; string t}.
void declare_structs(testing_support::AinBuilder& b) {
  b.structure("Rec")
      .member("i", AinDataType::Int)
      .member("f", AinDataType::Float)
      .member("s", AinDataType::String)
      .member("a", AinType(AinDataType::ArrayInt, -1, 1));
  b.structure("One").member("v", AinDataType::Int);
  b.structure("Bad").member("d", AinDataType::Delegate);
  b.structure("Long").member("l", AinDataType::LongInt);
  b.structure("Outer").member("inner", AinType(AinDataType::Struct, 1, 0)).member("t", AinDataType::String);
}

struct FileFixture : LibFixture {
  FileFixture() : LibFixture(libs::data_lib::register_file_library(), declare_structs) {}

  int32_t rec(int32_t i, float f, std::string_view s, std::vector<int32_t> a) {
    const int32_t r = new_struct(0);
    set(r, 0, AinDataType::Int, i);
    set(r, 1, AinDataType::Float, std::bit_cast<int32_t>(f));
    set(r, 2, AinDataType::String, heap::alloc_string(heap(), vs(s)));
    const int32_t arr = new_array(AinDataType::ArrayInt, static_cast<int32_t>(a.size()));
    for (std::size_t k = 0; k < a.size(); ++k) set(arr, static_cast<int32_t>(k), AinDataType::Int, a[k]);
    set(r, 3, AinDataType::ArrayInt, arr);
    return r;
  }
  int32_t one(int32_t v) {
    const int32_t r = new_struct(1);
    set(r, 0, AinDataType::Int, v);
    return r;
  }
  std::string call_page(const std::string& fn, int32_t slot) { return call(fn, {cell::Struct{slot}}); }
};

// The record data of a stored packed file, unpacked with zlib itself.
std::vector<uint8_t> unpack_with_zlib(const std::vector<uint8_t>& file) {
  if (file.size() < 4) return {};
  const uint32_t n = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
  std::vector<uint8_t> out(n);
  uLongf len = n;
  if (uncompress(out.data(), &len, file.data() + 4, static_cast<uLong>(file.size() - 4)) != Z_OK || len != n) return {};
  return out;
}

// A packed file made with zlib itself.
std::vector<uint8_t> pack_with_zlib(const std::vector<uint8_t>& records) {
  uLongf len = compressBound(static_cast<uLong>(records.size()));
  std::vector<uint8_t> out(4 + len);
  const auto n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  compress2(out.data() + 4, &len, records.data(), static_cast<uLong>(records.size()), 6);
  out.resize(4 + len);
  return out;
}

TEST(FileLib, RecordHoldsTheValuesInDeclarationOrderAndReadsBack) {
  FileFixture f;
  const int32_t r = f.rec(7, 1.5f, "abc", {1, 2});
  EXPECT_EQ(f.call("Open", {S("save\\rec.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", r), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "save/rec.dat"));  // nothing before Close
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const auto file = file_bytes(f.dir.path() / "save/rec.dat");
  const std::vector<uint8_t> record = {7, 0, 0, 0, 0, 0, 0xC0, 0x3F, 'a', 'b', 'c', 0, 1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(unpack_with_zlib(file), record);
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(file[4], 0x78);  // a zlib stream at the default level
  EXPECT_EQ(file[5], 0x9C);

  const int32_t back = f.rec(0, 0, "", {0, 0});
  EXPECT_EQ(f.call("Open", {S("save/REC.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", back), "Int(1)");
  EXPECT_EQ(f.word(back, 0), 7);
  EXPECT_EQ(std::bit_cast<float>(f.word(back, 1)), 1.5f);
  EXPECT_EQ(f.text(back, 2), "abc");
  EXPECT_EQ(f.word(f.word(back, 3), 1), 2);
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
}

TEST(FileLib, RecordsFollowEachOtherAndAShortOneFailsInPlace) {
  FileFixture f;
  EXPECT_EQ(f.call("Open", {S("two.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(1)), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(2)), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "two.dat")), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));

  const int32_t p = f.one(0);
  EXPECT_EQ(f.call("Open", {S("two.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", p), "Int(1)");
  EXPECT_EQ(f.word(p, 0), 1);
  EXPECT_EQ(f.call_page("Read", p), "Int(1)");
  EXPECT_EQ(f.word(p, 0), 2);
  const std::string eof = "VM error: File.Read int failed: Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)";
  EXPECT_EQ(f.call_page("Read", p), eof);
  EXPECT_EQ(f.call_page("Read", p), eof);

  // A string with no NUL before the end names where it began.
  f.dir.write("short.dat", pack_with_zlib({5, 0, 0, 0, 'x', 'y'}));
  const int32_t o = f.new_struct(4);
  EXPECT_EQ(f.call("Open", {S("short.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", o), "invalid page index: -1");  // no inner struct to read into
  f.set(o, 0, AinDataType::Struct, f.one(0));
  EXPECT_EQ(f.call_page("Read", o),
            "VM error: File.Read string failed: Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)");
  EXPECT_EQ(f.word(f.word(o, 0), 0), 5);  // what was read before stays
}

TEST(FileLib, StringsStopAtTheirNulAndNullArraysTakeNoBytes) {
  FileFixture f;
  const int32_t r = f.rec(1, 0.0f, "", {});
  core::VexlonString with_nul = vs("ab");
  const uint8_t tail[] = {0, 'c', 'd'};
  with_nul.push_bytes(tail);
  ASSERT_EQ(with_nul.size(), 5u);
  f.set(r, 2, AinDataType::String, heap::alloc_string(f.heap(), with_nul));
  f.set(r, 3, AinDataType::ArrayInt, heap::alloc_page(f.heap(), nullptr));  // no array at all
  const int32_t l = f.new_struct(3);
  f.set(l, 0, AinDataType::LongInt, 0x12345678);
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", r), "Int(1)");
  EXPECT_EQ(f.call_page("Write", l), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const std::vector<uint8_t> records = {1, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(unpack_with_zlib(file_bytes(f.dir.path() / "edges.dat")), records);

  // Read into a page whose array is null, the long int follows at once.
  const int32_t back = f.rec(0, 0.0f, "", {});
  f.set(back, 3, AinDataType::ArrayInt, heap::alloc_page(f.heap(), nullptr));
  const int32_t long_back = f.new_struct(3);
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", back), "Int(1)");
  EXPECT_EQ(f.text(back, 2), "ab");
  EXPECT_EQ(f.call_page("Read", long_back), "Int(1)");
  EXPECT_EQ(f.word(long_back, 0), 0x12345678);

  // An array longer than the one written takes the following bytes.
  const int32_t longer = f.rec(0, 0.0f, "", {0});
  EXPECT_EQ(f.call("Open", {S("edges.dat"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", longer), "Int(1)");
  EXPECT_EQ(f.word(f.word(longer, 3), 0), 0x12345678);
}

TEST(FileLib, EmptyWriterStoresAnEmptyStreamAndReopeningDropsTheRecords) {
  FileFixture f;
  EXPECT_EQ(f.call("Open", {S("empty.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  const auto file = file_bytes(f.dir.path() / "empty.dat");
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_TRUE(unpack_with_zlib(file).empty());

  EXPECT_EQ(f.call("Open", {S("dropped.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call_page("Write", f.one(3)), "Int(1)");
  EXPECT_EQ(f.call("Open", {S("other.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "dropped.dat"));
}

TEST(FileLib, MisuseAndArgumentErrors) {
  FileFixture f;
  f.dir.write("there.dat", pack_with_zlib({1, 0, 0, 0}));
  const int32_t p = f.one(0), bad = f.new_struct(2), arr = f.new_array(AinDataType::ArrayInt, 1);
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Step steps[] = {
      {"Read", {cell::Struct{p}}, "VM error: File.Read called, but no open file"},
      {"Write", {cell::Struct{p}}, "VM error: File.Write called, but no open file"},
      {"Close", {}, "VM error: File.Close called, but no open file"},
      {"Open", {S("missing.dat"), I(1)}, "Int(0)"},
      {"Close", {}, "VM error: File.Close called, but no open file"},
      {"Open", {S("there.dat"), I(1)}, "Int(1)"},
      {"Open", {S("there.dat"), I(0)}, "Int(0)"},  // another mode leaves the open file alone
      {"Open", {S("there.dat"), I(3)}, "Int(0)"},
      {"Write", {cell::Struct{p}}, "VM error: File.Write called, but file wasn't opened for writing"},
      {"Read", {cell::Array{arr}}, "VM error: File.Read of non-struct"},
      {"Read", {cell::Struct{p}}, "Int(1)"},
      {"Open", {S("w.dat"), I(2)}, "Int(1)"},
      {"Read", {cell::Struct{p}}, "VM error: File.Read called, but file wasn't opened for reading"},
      {"Write", {cell::Struct{bad}}, "VM error: Unsupported value type Delegate"},
      {"Write", {cell::Array{arr}}, "Int(1)"},  // an array page is a record too
      {"Write", {cell::Struct{999999}}, "invalid page index: 999999"},
      {"Open", {S("x")}, "VM error: expected at least 2 HLL arguments"},
      {"Read", {}, "VM error: File.Read: expected at least 1 arguments, got 0"},
      {"Write", {}, "VM error: File.Write: expected at least 1 arguments, got 0"},
      {"GetTime", {S("x")}, "VM error: File.GetTime: expected at least 2 arguments, got 1"},
      {"Delete", {}, "VM error: missing HLL argument 0"},
      {"MakeDirectory", {}, "VM error: missing HLL argument 0"},
      {"Open", {I(1), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      // Paths that would leave the save folder name no file.
      {"Open", {S("..\\up.dat"), I(2)}, "Int(0)"},
      {"Open", {S("/etc/hostname"), I(1)}, "Int(0)"},
      {"MakeDirectory", {S("../up")}, "Int(1)"},  // 1 whatever happened; nothing is made
      {"Delete", {S("../there.dat")}, "Int(0)"},
  };
  for (const auto& s : steps) EXPECT_EQ(f.call(s.fn, s.args), s.result) << s.fn << " " << debug(s.args);
}

TEST(FileLib, ANamedPipeOpensAsAMissingFile) {
  FileFixture f;
  ASSERT_EQ(::mkfifo((f.dir.path() / "pipe.dat").c_str(), 0600), 0);
  // An open that waited for a writer would hang: it runs in a child with an alarm.
  const auto outcome = testing_support::run_in_child(20, [&] {
    return f.call("Open", {S("pipe.dat"), I(1)}) == "Int(0)" ? 0 : 1;
  });
  ASSERT_TRUE(outcome.exit_code.has_value()) << "File.Open waited on the pipe";
  EXPECT_EQ(*outcome.exit_code, 0);
}

TEST(FileLib, JsonTextFillsThePageValueByValue) {
  struct Case {
    const char* what;
    std::string text;
    int reads;  // successful reads before the checked one
    std::string result;
    int32_t i;
    float f;
    std::string s;
  };
  const Case cases[] = {
      {"matching kinds", "[5, 2, \"x\"]", 0, "Int(1)", 5, 2.0f, "x"},
      {"mismatched kinds give defaults", "[1.5, \"a\", 3]", 0, "Int(1)", 0, 0.0f, ""},
      {"true is no integer", "[true]", 0, "Int(1)", 0, 0.0f, "keep"},
      {"low 32 bits", "[4294967301]", 0, "Int(1)", 5, 0.0f, "keep"},
      {"negative", "[-1]", 0, "Int(1)", -1, 0.0f, "keep"},
      {"unsigned of 2^63 and more", "[9223372036854775808]", 0, "Int(1)", 0, 0.0f, "keep"},
      {"second value", " [1]\n\t[2] ", 1, "Int(1)", 2, 0.0f, "keep"},
      {"past the last value", "[1] [2]", 2, "Int(0)", 2, 0.0f, "keep"},
      {"an object is no record", "{\"a\": 1}", 0, "Int(0)", 9, 0.0f, "keep"},
      {"a syntax error", "[1,", 0, "Int(0)", 9, 0.0f, "keep"},
      {"six bytes are text", "[7]   ", 0, "Int(1)", 7, 0.0f, "keep"},
  };
  for (const auto& c : cases) {
    FileFixture f;
    f.dir.write("j.txt", c.text);
    const int32_t p = f.new_struct(0);
    f.set(p, 0, AinDataType::Int, 9);
    f.set(p, 2, AinDataType::String, heap::alloc_string(f.heap(), vs("keep")));
    EXPECT_EQ(f.call("Open", {S("j.txt"), I(1)}), "Int(1)");
    for (int k = 0; k < c.reads; ++k) EXPECT_EQ(f.call_page("Read", p), "Int(1)") << c.what;
    EXPECT_EQ(f.call_page("Read", p), c.result) << c.what;
    EXPECT_EQ(f.word(p, 0), c.i) << c.what;
    EXPECT_EQ(std::bit_cast<float>(f.word(p, 1)), c.f) << c.what;
    EXPECT_EQ(f.text(p, 2), c.s) << c.what;
  }
}

TEST(FileLib, JsonFillsNestedPagesAndStopsPastTheLastVariable) {
  FileFixture f;
  f.dir.write("n.txt", "[[4], \"t\"] [1, 2.5, \"s\", [7, 8, 9], 5]");
  const int32_t o = f.new_struct(4);
  EXPECT_EQ(f.call("Open", {S("n.txt"), I(1)}), "Int(1)");
  EXPECT_EQ(f.call_page("Read", o), "Int(1)");
  EXPECT_EQ(f.word(f.word(o, 0), 0), 4);
  EXPECT_EQ(f.text(o, 1), "t");
  const int32_t r = f.new_struct(0);
  EXPECT_EQ(f.call_page("Read", r), vm::VmError::out_of_bounds_page_access(r, 4).message_text());
  EXPECT_EQ(f.text(r, 2), "s");  // the values before the failure stay
  const int32_t a = f.word(r, 3);
  EXPECT_EQ(f.word(a, 2), 9);
}

TEST(FileLib, GetTimeSplitsTheModificationTimeInUtc) {
  FileFixture f;
  const auto path = f.dir.write("t.dat", "x");
  using namespace std::chrono;
  const sys_seconds when = sys_days{year{2000} / February / 29} + hours{12} + minutes{34} + seconds{56};
  std::filesystem::last_write_time(path, file_clock::from_sys(when));
  const int32_t seven = f.new_array(AinDataType::ArrayInt, 7);
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{seven}}), "Int(1)");
  std::vector<int32_t> got;
  for (int32_t n = 0; n < 7; ++n) got.push_back(f.word(seven, n));
  EXPECT_EQ(got, (std::vector<int32_t>{2000, 2, 29, 12, 34, 56, 2}));

  // Before 1970 the days count down with floor division.
  std::filesystem::last_write_time(path, file_clock::from_sys(sys_seconds(sys_days{year{1969} / December / 31} + hours{23})));
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{seven}}), "Int(1)");
  EXPECT_EQ(f.word(seven, 0), 1969);
  EXPECT_EQ(f.word(seven, 6), 3);  // a Wednesday

  const int32_t five = f.new_array(AinDataType::ArrayInt, 5);
  EXPECT_EQ(f.call("GetTime", {S("t.dat"), cell::Array{five}}),
            vm::VmError::out_of_bounds_page_access(five, 5).message_text());
  EXPECT_EQ(f.word(five, 4), 0);  // year to minute were stored
  EXPECT_EQ(f.word(five, 0), 1969);
  EXPECT_EQ(f.call("GetTime", {S("none.dat"), cell::Array{five}}), "Int(0)");
}

TEST(FileLib, DeleteAnswersWhatHappenedAndMakeDirectoryAlwaysOne) {
  FileFixture f;
  f.dir.write("gone.dat", "x");
  f.dir.write("blocker", "x");
  EXPECT_EQ(f.call("Delete", {S("gone.dat")}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "gone.dat"));
  EXPECT_EQ(f.call("Delete", {S("gone.dat")}), "Int(0)");
  EXPECT_EQ(f.call("MakeDirectory", {S("a\\b\\c")}), "Int(1)");
  EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "a/b/c"));
  EXPECT_EQ(f.call("MakeDirectory", {S("a\\b\\c")}), "Int(1)");
  // A folder that cannot be made answers 1 all the same, as a made one does.
  EXPECT_EQ(f.call("MakeDirectory", {S("blocker\\sub")}), "Int(1)");  // a file in the way
  EXPECT_TRUE(std::filesystem::is_regular_file(f.dir.path() / "blocker"));
  EXPECT_EQ(f.call("MakeDirectory", {S("..\\outside\\sub")}), "Int(1)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path().parent_path() / "outside"));
}

TEST(FileLib, AStoreCutShortLeavesTheOldFileAndCloseCanRetry) {
  FileFixture f;
  const auto path = f.dir.write("keep.dat", "old content");
  // Numbers that do not compress: the packed file is several kilobytes.
  const int32_t arr = f.new_array(AinDataType::ArrayInt, 4000);
  uint32_t x = 12345;
  for (int32_t k = 0; k < 4000; ++k) {
    x = x * 1103515245u + 12345u;
    f.set(arr, k, AinDataType::Int, static_cast<int32_t>(x));
  }
  EXPECT_EQ(f.call("Open", {S("keep.dat"), I(2)}), "Int(1)");
  EXPECT_EQ(f.call("Write", {cell::Array{arr}}), "Int(1)");
  const std::size_t before = entries_in(f.dir.path());
  {
    FileSizeLimit limit(1024);
    EXPECT_EQ(f.call("Close", {}), "Int(0)");
  }
  EXPECT_EQ(file_bytes(path), (std::vector<uint8_t>{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
  EXPECT_EQ(entries_in(f.dir.path()), before);  // no temporary file left behind
  EXPECT_EQ(f.call("Close", {}), "Int(1)");
  EXPECT_EQ(unpack_with_zlib(file_bytes(path)).size(), 16000u);
}

}  // namespace file_lib_test
}  // namespace data_lib_test
