// Kelvaro3Loader: info records into structs record by record, map blobs read
// as bytes, integers and floats, and the loads of a damaged or missing file.
#include <gtest/gtest.h>

#include <bit>

#include "testing/kelvaro3_writer.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace kelvaro3_loader_test {

using Bytes = std::vector<uint8_t>;

Bytes word(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(std::string_view s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// Struct 0 MapInfo {int id; string name; int a, b, c; string tail},
// 1 Short {int id; string name; int a, b, c}, 2 Board {14 ints},
// 3 Obj {int id; string name; 7 floats}.
void declare_structs(testing_support::AinBuilder& b) {
  b.structure("MapInfo")
      .member("id", AinDataType::Int)
      .member("name", AinDataType::String)
      .member("a", AinDataType::Int)
      .member("b", AinDataType::Int)
      .member("c", AinDataType::Int)
      .member("tail", AinDataType::String);
  b.structure("Short")
      .member("id", AinDataType::Int)
      .member("name", AinDataType::String)
      .member("a", AinDataType::Int)
      .member("b", AinDataType::Int)
      .member("c", AinDataType::Int);
  auto board = b.structure("Board");
  for (int k = 0; k < 14; ++k) board.member("w" + std::to_string(k), AinDataType::Int);
  auto obj = b.structure("Obj");
  obj.member("id", AinDataType::Int).member("name", AinDataType::String);
  for (int k = 0; k < 7; ++k) obj.member("w" + std::to_string(k), AinDataType::Float);
}

struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

struct K3Fixture : LibFixture {
  K3Fixture() : LibFixture(libs::data_lib::register_kelvaro3_loader(), declare_structs) {}
  void write(const testing_support::Kelvaro3Spec& spec) { dir.write("data/KELVARO3MAP.DAT", testing_support::kelvaro3_file(spec)); }
};

testing_support::Kelvaro3Spec spec() {
  testing_support::Kelvaro3Spec s;
  const Bytes rec1 = cat({word(1), text("one"), word(10), word(11), word(12), text("t1")});
  const Bytes rec2 = cat({word(2), text("two"), word(20), word(21), word(22), text("t2")});
  s.sections[0] = {cat({rec1, rec2}), 5};  // the count is reported as stored
  s.sections[1] = {cat({word(3), text("obj"), word(1), word(2), word(3), word(4), word(5), word(6), word(7)}), 1};
  s.sections[2] = {Bytes(50, 1), 1};
  s.tables[0] = {{4, Bytes{0, 0, 0x80, 0x3F, 9, 8, 7}}, {4, Bytes{1}}};
  s.tables[1] = {{4, Bytes{5}}};
  return s;
}

TEST(Kelvaro3LoaderLib, InfoRecordsGoIntoStructsOneByOne) {
  K3Fixture f;
  f.write(spec());
  const int32_t m = f.new_struct(0), shrt = f.new_struct(1), board = f.new_struct(2);
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{m}}), "Bool(false)");
  EXPECT_EQ(f.call("GetMapInfoCount", {}), "Int(-1)");
  EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("GetMapInfoCount", {}), "Int(5)");
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{m}}), "Bool(true)");
  EXPECT_EQ(f.word(m, 0), 1);
  EXPECT_EQ(f.text(m, 1), "one");
  EXPECT_EQ(f.word(m, 4), 12);
  EXPECT_EQ(f.text(m, 5), "t1");
  EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(true)");  // loaded already: the cursor stays
  // Five members: the sixth field has nowhere to go, but the record was read.
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{shrt}}), vm::VmError::out_of_bounds_page_access(shrt, 5).message_text());
  EXPECT_EQ(f.word(shrt, 0), 2);
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{m}}),
            "VM error: Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)");
  EXPECT_EQ(f.call("UnloadMapInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("UnloadMapInfo", {}), "Bool(false)");
  EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{m}}), "Bool(true)");
  EXPECT_EQ(f.word(m, 0), 1);  // from the first record again

  EXPECT_EQ(f.call("LoadObjectInfo", {}), "Bool(true)");
  const int32_t obj = f.new_struct(3);
  EXPECT_EQ(f.call("GetObjectInfo", {cell::Struct{obj}}), "Bool(true)");
  EXPECT_EQ(f.text(obj, 1), "obj");
  EXPECT_EQ(f.word(obj, 8), 7);  // the word's bits, as stored
  // Into a struct of ints the string has no member of its kind: that member
  // keeps its value, the words go where they belong.
  EXPECT_EQ(f.call("UnloadObjectInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("LoadObjectInfo", {}), "Bool(true)");
  f.set(board, 1, AinDataType::Int, 77);
  EXPECT_EQ(f.call("GetObjectInfo", {cell::Struct{board}}), "Bool(true)");
  EXPECT_EQ(f.word(board, 1), 77);
  EXPECT_EQ(f.word(board, 8), 7);
  EXPECT_EQ(f.call("LoadBillboardInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("GetBillboardInfo", {cell::Struct{board}}),
            "VM error: Unexpected EOF at offset 48 (needed 4 bytes, remaining 2)");
  EXPECT_EQ(f.call("GetMapInfo", {}), "VM error: Kelvaro3Loader.GetMapInfo: expected at least 1 arguments, got 0");
}

TEST(Kelvaro3LoaderLib, StringWithoutNulNamesWhereItBegan) {
  K3Fixture f;
  auto s = spec();
  s.sections[0] = {cat({word(1), Bytes{'a', 'b'}}), 1};
  f.write(s);
  EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(true)");
  EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{f.new_struct(0)}}),
            "VM error: Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)");
}

// A name past the machine's string limit is refused as a short record is:
// nothing of the record is written and the cursor stays, so the next call
// meets the same record.
TEST(Kelvaro3LoaderLib, ANamePastTheStringLimitIsNotRead) {
  K3Fixture f;
  auto s = spec();
  // Built in place: the long name is copied as little as can be.
  Bytes records = word(1);
  records.resize(records.size() + Vm::kMaxStringBytes + 1, 'n');
  for (const Bytes& b : {text(""), word(10), word(11), word(12), text("t1"), word(2), text("two"), word(20), word(21),
                         word(22), text("t2")})
    records.insert(records.end(), b.begin(), b.end());
  s.sections[0] = {std::move(records), 2};
  f.write(s);
  s = {};
  EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(true)");
  const int32_t m = f.new_struct(0);
  f.set(m, 0, AinDataType::Int, 77);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(f.call("GetMapInfo", {cell::Struct{m}}), "VM error: string too long: 67108865 bytes (max 67108864)")
        << call;
    EXPECT_EQ(f.word(m, 0), 77) << call;
  }
}

TEST(Kelvaro3LoaderLib, BlobsReadAsBytesIntsAndFloats) {
  K3Fixture f;
  f.write(spec());
  struct Step {
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    std::string ref;
  };
  auto ri = [] { return cell::RefInt{0, 0, -1}; };
  const Step steps[] = {
      {"GetByte", {ri()}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"LoadMapData", {I(9)}, "Bool(true)", "Int(9)"},  // not listed: no blob, no error
      {"GetByte", {ri()}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"LoadMapData", {I(4)}, "Bool(true)", "Int(4)"},  // the first entry of the number
      {"GetFloat", {cell::RefFloat{0, 0, 0}}, "Bool(true)", "RefFloat { pageno: 0, varno: 0, value: 1.0 }"},
      {"GetInt", {ri()}, "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -1 }"},
      {"GetByte", {ri()}, "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 9 }"},
      {"LoadMapSound", {I(4)}, "Bool(true)", "Int(4)"},
      {"GetByte", {ri()}, "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 5 }"},
      {"UnloadMapSound", {}, "Bool(true)", ""},
      {"UnloadMapData", {}, "Bool(false)", ""},
      {"GetByte", {}, "VM error: Kelvaro3Loader.GetByte: expected at least 1 arguments, got 0", ""},
      {"LoadMapData", {S("4")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"4\" }",
       "String { slot: -1, value: \"4\" }"},
  };
  for (const auto& s : steps) {
    std::vector<HllValue> args = s.args;
    EXPECT_EQ(f.call_ref(s.fn, args), s.result) << s.fn;
    EXPECT_EQ(args.empty() ? "" : debug(args[0]), s.ref) << s.fn;
  }
  EXPECT_EQ(f.lib.functions.at("GetString"), nullptr);
}

// A record is used up once it is read, whatever happens to its writes, and a
// reference of the wrong kind fails only after its value was taken.
TEST(Kelvaro3LoaderLib, ReadsAreSpentBeforeTheirWritesFail) {
  K3Fixture f;
  auto s = spec();
  s.sections[2] = {cat({Bytes(56, 1), Bytes(56, 2)}), 0x80000000u};
  s.tables[0] = {{1, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5}}};
  f.write(s);
  const int32_t board = f.new_struct(2);
  const Row rows[] = {
      {"LoadBillboardInfo", {S("arguments are not read")}, "Bool(true)"},
      {"GetBillboardInfoCount", {}, "Int(-2147483648)"},  // the stored count, as a signed value
      {"GetBillboardInfo", {I(board)}, "VM error: expected heap-slot HLL arg, got Int(" + std::to_string(board) + ")"},
      {"GetBillboardInfo", {cell::Struct{9999}}, vm::VmError::out_of_bounds_page_access(9999, 0).message_text()},
      {"GetBillboardInfo", {cell::Struct{board}}, "Bool(true)"},
      {"LoadMapData", {cell::Bool{true}}, "Bool(true)"},  // map 1
      {"GetInt",
       {cell::RefFloat{}},
       "VM error: expected ref int HLL arg, got RefFloat { pageno: -1, varno: 0, value: 0.0 }"},
      {"GetByte", {cell::RefInt{}}, "Bool(true)"},
      {"GetFloat",
       {cell::RefInt{}},
       "VM error: expected ref float HLL arg, got RefInt { pageno: -1, varno: 0, value: 0 }"},
      {"GetByte", {cell::RefInt{}}, "Bool(false)"},
  };
  for (const auto& r : rows) EXPECT_EQ(f.call(r.fn, r.args), r.result) << r.fn;
  EXPECT_EQ(f.word(board, 13), 0x02020202);  // the second record
  std::vector<HllValue> out = {cell::RefInt{}};
  ASSERT_EQ(f.call("LoadMapData", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.call_ref("GetInt", out), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(out[0]).value, -1);
}

TEST(Kelvaro3LoaderLib, DamagedOrMissingFilesLoadNothing) {
  auto header = [](Bytes file, std::size_t at, uint8_t v) {
    file[at] = v;
    return file;
  };
  const Bytes good = testing_support::kelvaro3_file(spec());
  const std::pair<const char*, std::optional<Bytes>> files[] = {
      {"missing", std::nullopt},
      {"27 bytes", Bytes(good.begin(), good.begin() + 27)},
      {"wrong magic", header(good, 0, 'X')},
      {"version 101", header(good, 4, 101)},
  };
  for (const auto& [what, bytes] : files) {
    K3Fixture f;
    if (bytes) f.dir.write("Data/Kelvaro3Map.dat", *bytes);
    EXPECT_EQ(f.call("LoadMapInfo", {}), "Bool(false)") << what;
    EXPECT_EQ(f.call("GetMapInfoCount", {}), "Int(-1)") << what;
    EXPECT_EQ(f.call("LoadMapData", {I(4)}), "Bool(false)") << what;
  }
  // A failed blob load drops the blob loaded before.
  K3Fixture f;
  f.write(spec());
  EXPECT_EQ(f.call("LoadMapSound", {I(4)}), "Bool(true)");
  std::filesystem::remove(f.dir.path() / "data/KELVARO3MAP.DAT");
  EXPECT_EQ(f.call("LoadMapData", {I(4)}), "Bool(false)");
  EXPECT_EQ(f.call("UnloadMapData", {}), "Bool(false)");
}

}  // namespace kelvaro3_loader_test
}  // namespace data_lib_test
