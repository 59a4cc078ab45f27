// Tests for the pass register: both file forms, sorted sets, when a row is
// written, where its file may live, and that no row file is ever lost.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/zlib.h"
#include "lib_fixture.h"
#include "libs/core/pass_register.h"
#include "testing/temp_dir.h"

namespace pass_register_test {

namespace {

using core_lib_test::LibFixture;
using core_lib_test::show;
using libs::core_lib::PassRegisterState;
namespace cell = vm::cell;
using testing_support::TempDir;

// Only a view of the caller's characters, so the text must outlive the call. A plain literal ends
// at its first zero byte on the way to string_view, so tests that need a zero inside the text pass
// the length themselves.
std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
// Copies the characters, so the result may outlive its source. The same rule for zero bytes inside
// a literal applies as in bytes().
std::vector<uint8_t> vec(std::string_view s) { return {s.begin(), s.end()}; }

// Appends v with the lowest byte first: 3 becomes 03 00 00 00. Negative numbers go in as their
// unsigned bit pattern, so 0xFFFFFFFF is four FF bytes and reads back as -1.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A binary file with the given payload; `packed_delta` skews the packed-length word.
std::vector<uint8_t> psr(const std::vector<uint8_t>& payload, int32_t packed_delta = 0, uint32_t word4 = 0) {
  // A failed compression throws from value() and ends the test, so a broken fixture never reaches
  // the parser.
  auto packed = core::zlib::compress(payload, 9).value();
  // The header is 16 bytes: the tag at 0, word4 at 4, the unpacked size at 8 and the packed length
  // at 12. The packed bytes start at 16. Tests that patch a finished file rely on these offsets.
  std::vector<uint8_t> out = {'P', 'S', 'R', 0};
  put32(out, word4);
  put32(out, static_cast<uint32_t>(payload.size()));
  // The sum is done in signed arithmetic so that the skew may be negative too. A delta of 1
  // promises one byte more than the file holds.
  put32(out, static_cast<uint32_t>(static_cast<int32_t>(packed.size()) + packed_delta));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

// One table drives parse_file over binary and JSON input. There are three outcomes to tell apart:
// a whole row, a row marked damaged that keeps what could be read, and an error with no row at
// all.
TEST(PassRegister, FileForms) {
  std::vector<uint8_t> payload;
  // The payload is a count of numbers, the numbers, a count of texts, then the texts, each ended
  // by a zero byte.
  put32(payload, 3);
  // The input is unsorted and holds 7 twice. The parsed row must be {-1, 7}: 0xFFFFFFFF counts as
  // -1, sorts as a signed value, and the second 7 is dropped.
  for (uint32_t n : {7u, 0xFFFFFFFFu, 7u}) put32(payload, n);
  put32(payload, 3);
  // Stored out of order on purpose. The row must come back as A, AB, B, where a text sorts before
  // a longer one that begins with it.
  for (const char* t : {"AB", "A", "B"}) {
    payload.insert(payload.end(), t, t + std::strlen(t));
    payload.push_back(0);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<int32_t> numbers;
    std::vector<std::vector<uint8_t>> texts;
    // Empty means that the file must parse; otherwise it is the exact message the parse must fail
    // with.
    std::string error;
    // Set for files that still give a row although they did not read whole, so it is checked only
    // where error is empty.
    bool damaged = false;
  };
  // Two texts are counted, but only X has its zero byte. X is kept, YZ is dropped and the row is
  // marked damaged.
  std::vector<uint8_t> unterminated;
  put32(unterminated, 0);
  put32(unterminated, 2);
  // The explicit length 4 keeps the zero byte and what follows it; without it the string would be
  // just "X".
  for (char c : std::string("X\0YZ", 4)) unterminated.push_back(static_cast<uint8_t>(c));
  // Five numbers are counted, but after the first there is a single byte, too little for another.
  // The parser keeps the 1 and marks the row damaged.
  std::vector<uint8_t> short_numbers;
  put32(short_numbers, 5);
  put32(short_numbers, 1);
  short_numbers.push_back(9);
  // A header promising 4 GiB unpacked from a few bytes.
  std::vector<uint8_t> huge = psr(payload);
  // Bytes 8 to 11 are the unpacked size, so this sets it to 0xFFFFFFFF while the packed bytes stay
  // valid. The parser has to refuse the size by itself.
  for (int k = 0; k < 4; ++k) huge[8 + k] = 0xFF;
  // Files that begin with the PSR tag come back damaged, while input that is neither PSR nor JSON
  // of the right shape is an error. JSON integers are cut to 32 bits: 4294967297 is 2^32 + 1 and
  // becomes 1, so [4294967297,-3,2] gives {-3, 1, 2}. A value of 2^64 - 1 is refused, as is a
  // fraction.
  const Case cases[] = {
      {"binary", psr(payload), {-1, 7}, {vec("A"), vec("AB"), vec("B")}, ""},
      {"binary, text without its zero byte", psr(unterminated), {}, {vec("X")}, "", true},
      {"binary, fewer numbers than counted", psr(short_numbers), {1}, {}, "", true},
      {"packed length disagrees", psr(payload, 1), {}, {}, "", true},
      {"word at 4 not zero", psr(payload, 0, 1), {}, {}, "", true},
      {"too short", vec(std::string("PSR\0", 4) + "abc"), {}, {}, "", true},
      {"unpacked size past the cap", huge, {}, {}, "", true},
      {"json", vec(R"({"integers":[4294967297,-3,2],"strings":["b","a"]})"), {-3, 1, 2}, {vec("a"), vec("b")}, ""},
      {"json fraction", vec(R"({"integers":[1.5],"strings":[]})"), {}, {}, "VM error: Invalid PassRegister save file"},
      {"json too large",
       vec(R"({"integers":[18446744073709551615],"strings":[]})"),
       {},
       {},
       "VM error: Invalid PassRegister save file"},
      {"json missing member", vec(R"({"integers":[]})"), {}, {}, "VM error: Invalid PassRegister save file"},
      {"not json", vec("garbage"), {}, {}, "VM error: Invalid PassRegister save file"},
      {"json with a zero byte after it",
       vec(std::string(R"({"integers":[],"strings":[]})") + std::string("\0x", 2)),
       {},
       {},
       "VM error: Invalid PassRegister save file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto row = libs::core_lib::pass_register::parse_file(c.file, core::TextEncoding::ShiftJis);
    if (!c.error.empty()) {
      // This has to stop the test on failure, because error() may not be called on a result that
      // holds a row.
      ASSERT_FALSE(row.has_value());
      EXPECT_EQ(row.error().message_text(), c.error);
      continue;
    }
    ASSERT_TRUE(row.has_value()) << row.error().message_text();
    EXPECT_EQ(row->numbers, c.numbers);
    EXPECT_EQ(row->texts, c.texts);
    EXPECT_EQ(row->damaged, c.damaged);
  }
}

// Goes through a real file rather than parse_file alone, so it covers loading, removing and
// writing back in one run.
TEST(PassRegister, AnEntryAFileHoldsTwiceIsGoneAfterOneUnregister) {
  // A file may hold a number or a text twice; the row keeps one copy, so
  // that unregistering it once really removes it.
  std::vector<uint8_t> payload;
  put32(payload, 3);
  for (uint32_t n : {7u, 7u, 2u}) put32(payload, n);
  put32(payload, 2);
  for (int k = 0; k < 2; ++k) payload.insert(payload.end(), {'T', 0});
  TempDir dir;
  const std::string file = (dir.path() / "twice.dat").string();
  {
    // The inner block closes the stream before the row opens the file; otherwise the bytes could
    // still sit in the stream's buffer.
    std::ofstream out(file, std::ios::binary);
    const auto bytes_out = psr(payload);
    out.write(reinterpret_cast<const char*>(bytes_out.data()), static_cast<std::streamsize>(bytes_out.size()));
  }
  PassRegisterState s;
  // The call returns either a bool or an error. Comparing with true fails for both false and an
  // error, so one check covers the two.
  ASSERT_EQ(s.set_file_name_at(0, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(s.rows()[0].numbers, (std::vector<int32_t>{2, 7}));
  EXPECT_TRUE(s.unregist_number(0, 7));
  EXPECT_FALSE(s.exist_number(0, 7));
  EXPECT_TRUE(s.unregist_text(0, bytes("T")));
  EXPECT_FALSE(s.exist_text(0, bytes("T")));
  // A second state shares no memory with the first, so what it loads shows that both removals
  // reached the disk.
  PassRegisterState again;
  ASSERT_EQ(again.set_file_name_at(0, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(again.rows()[0].numbers, (std::vector<int32_t>{2}));
  EXPECT_TRUE(again.rows()[0].texts.empty());
}

TEST(PassRegister, JsonTextsAreEncodedToTheGameEncoding) {
  // Cyrillic "д" is two bytes of UTF-8 in the file and the one byte 0xE4 in CP1251.
  auto row = libs::core_lib::pass_register::parse_file(vec("{\"integers\":[],\"strings\":[\"\xD0\xB4\"]}"),
                                                       core::TextEncoding::Cp1251);
  ASSERT_TRUE(row.has_value());
  // One byte and not two: the text is converted before it enters the row, so later lookups compare
  // bytes in the game's encoding.
  EXPECT_EQ(row->texts, (std::vector<std::vector<uint8_t>>{{0xE4}}));
}

// One row is taken through its whole life, and the steps depend on each other. The test deletes
// the row's file before certain calls, so that the file's return, or its absence, shows whether
// the call wrote.
TEST(PassRegister, RowsSetsAndWrites) {
  TempDir dir;
  const std::string file = (dir.path() / "pass.dat").string();
  PassRegisterState s;
  // A bad index is an ordinary false, not an error, and it must not create rows.
  EXPECT_EQ(s.set_file_name_at(-1, file, core::TextEncoding::ShiftJis), false);
  EXPECT_TRUE(s.rows().empty());
  // Opening row 5 grows the table to six rows, 0 to 5. Rows 0 to 4 exist but have no file. The
  // missing file on disk is no failure; the row just starts empty.
  EXPECT_EQ(s.set_file_name_at(5, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(s.rows().size(), 6u);
  EXPECT_FALSE(s.regist_number(0, 1));  // a row without a file is unusable
  EXPECT_FALSE(s.regist_number(6, 1));

  // The first real change writes the file at once; there is no separate save call.
  EXPECT_TRUE(s.regist_number(5, 3));
  ASSERT_TRUE(std::filesystem::exists(file));
  // With the file gone, only a new write could bring it back, which makes the next checks able to
  // see one.
  std::filesystem::remove(file);
  EXPECT_TRUE(s.regist_number(5, 3));  // already there: not written again
  EXPECT_FALSE(std::filesystem::exists(file));
  // Removing a number that is not there reports true, since the row is usable, but changes nothing
  // and so writes nothing.
  EXPECT_TRUE(s.unregist_number(5, 99));
  EXPECT_FALSE(std::filesystem::exists(file));

  // A text ends at its first zero byte, so "AB\0CD" is stored as AB. Lookups cut the same way,
  // which is why "AB\0ZZ" is found below. This change also brings back the file deleted above.
  EXPECT_TRUE(s.regist_text(5, bytes(std::string_view("AB\0CD", 5))));
  EXPECT_TRUE(s.exist_text(5, bytes("AB")));
  EXPECT_TRUE(s.exist_text(5, bytes(std::string_view("AB\0ZZ", 5))));
  EXPECT_TRUE(s.regist_text(5, bytes("A")));
  EXPECT_TRUE(s.regist_number(5, -10));
  EXPECT_EQ(s.rows()[5].texts, (std::vector<std::vector<uint8_t>>{vec("A"), vec("AB")}));
  // The 3 is still there although its file was deleted: the row in memory is what counts, and each
  // write puts out the whole row.
  EXPECT_EQ(s.rows()[5].numbers, (std::vector<int32_t>{-10, 3}));

  // Reloading the row's file gives back the same sets.
  PassRegisterState again;
  // Loaded into row 0 although row 5 wrote it; the file does not depend on the row's index.
  ASSERT_EQ(again.set_file_name_at(0, file, core::TextEncoding::ShiftJis), true);
  EXPECT_EQ(again.rows()[0].numbers, s.rows()[5].numbers);
  EXPECT_EQ(again.rows()[0].texts, s.rows()[5].texts);
  EXPECT_TRUE(again.exist_number(0, -10));
  EXPECT_FALSE(again.exist_number(0, 4));
  // This writes the shared file without A, while s still holds A in memory. The two states do not
  // see each other's changes.
  EXPECT_TRUE(again.unregist_text(0, bytes("A")));
  EXPECT_FALSE(again.exist_text(0, bytes("A")));

  // Writes the now empty row over what the other state left, so the third state below loads
  // nothing.
  EXPECT_TRUE(s.unregist_all(5));
  PassRegisterState third;
  third.set_file_name_at(0, file, core::TextEncoding::ShiftJis);
  EXPECT_TRUE(third.rows()[0].numbers.empty());
  EXPECT_TRUE(third.rows()[0].texts.empty());
  std::filesystem::remove(file);
  EXPECT_TRUE(s.unregist_all(5));  // already empty: nothing written
  EXPECT_FALSE(std::filesystem::exists(file));
  // Row 4 exists but was never given a file, so it is refused like the rows tested at the start.
  EXPECT_FALSE(s.unregist_all(4));

  // The limit itself is already out of range as an index.
  EXPECT_EQ(s.set_file_name_at(libs::core_lib::pass_register::kMaxRows, file, core::TextEncoding::ShiftJis), false);
  s.clear();
  // After clear() a lookup in a row that was in use answers false instead of failing.
  EXPECT_FALSE(s.exist_number(5, -10));
}

TEST(PassRegister, FilesLiveOnlyUnderTheSaveFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  PassRegisterState s;
  EXPECT_EQ(s.set_file_name(0, bytes("pass.dat"), core::GameContext()), false);  // no folders registered: refused
  EXPECT_FALSE(s.regist_number(0, 1));

  const core::GameContext game(
      core::TextEncoding::ShiftJis,
      core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  // The backslash separates folders, and the test does not create "sub": it has to exist by the
  // time the row is written, as the check for save/sub/pass.dat below shows.
  ASSERT_EQ(s.set_file_name(0, bytes("sub\\pass.dat"), game), true);
  EXPECT_TRUE(s.regist_number(0, 1));
  // This name would lead to the folder above "save". It is refused with false, and the row is left
  // without a file, so the next change on it fails too.
  EXPECT_EQ(s.set_file_name(1, bytes("..\\pass.dat"), game), false);
  EXPECT_FALSE(s.regist_number(1, 1));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "save/sub/pass.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pass.dat"));
}

// A file that cannot be opened gives an empty vector, the same as an empty file. Tests that care
// about the difference check exists() as well.
std::vector<uint8_t> read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Replaces what the file held. The stream closes on return, so the bytes can be read back right
// after. The parent folder must already exist.
void write(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Each form a row file can be in when a row opens it, and what the first
// change leaves on disk: the old bytes stay whole in ".bak" whenever the file
// did not read whole.
TEST(PassRegister, NoRowFileIsLostToAFailedLoad) {
  // One number, 5, and no texts.
  std::vector<uint8_t> payload;
  put32(payload, 1);
  put32(payload, 5);
  put32(payload, 0);
  std::vector<uint8_t> cut = psr(payload);
  // Takes two bytes off the packed data while the header still states the full length, so the file
  // keeps its tag but cannot be read whole.
  cut.resize(cut.size() - 2);
  struct Case {
    const char* what;
    // No value means that the row is opened with no file on disk.
    std::optional<std::vector<uint8_t>> file;
    std::vector<int32_t> loaded;
    bool backup;
    bool invalid = false;  // opening the row fails, saying so
  };
  // A cut file opens as true with an empty row, while a file of no known form gives an error. Both
  // need the backup, since writing the row would otherwise destroy bytes that were never loaded.
  // Old JSON needs none: its content is in the row already.
  const Case cases[] = {
      {"current binary", psr(payload), {5}, false},
      {"old JSON", vec(R"({"integers":[9],"strings":[]})"), {9}, false},
      {"missing", std::nullopt, {}, false},
      {"cut short", cut, {}, true},
      {"not any form", vec("legacy text"), {}, true, true},
      {"JSON of the wrong shape", vec(R"({"integers":["x"],"strings":[]})"), {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so that a ".bak" from one row of the table cannot satisfy or
    // break the next.
    TempDir dir;
    const auto file = dir.path() / "pass.dat";
    if (c.file) write(file, *c.file);
    PassRegisterState s;
    const auto opened = s.set_file_name_at(0, file.string(), core::TextEncoding::ShiftJis);
    if (c.invalid) {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().message_text(), "VM error: Invalid PassRegister save file");
      // Opening leaves the file where it is.
      EXPECT_EQ(read(file), *c.file);
      EXPECT_FALSE(std::filesystem::exists(file.string() + ".bak"));
    } else {
      ASSERT_EQ(opened, true);
    }
    // Holds after a failed opening too: row 0 exists then and is empty, which is what lets the
    // next line use it.
    EXPECT_EQ(s.rows()[0].numbers, c.loaded);
    // The first change is the moment the old file is replaced, and therefore the moment the backup
    // has to be made.
    EXPECT_TRUE(s.regist_number(0, 77));
    EXPECT_EQ(std::filesystem::exists(file.string() + ".bak"), c.backup);
    if (c.backup) {
      EXPECT_EQ(read(file.string() + ".bak"), *c.file);
    }
    // The new file holds what was loaded and the change.
    auto again = libs::core_lib::pass_register::parse_file(read(file), core::TextEncoding::ShiftJis);
    ASSERT_TRUE(again.has_value());
    auto want = c.loaded;
    want.push_back(77);
    // A parsed row is sorted, so the expected numbers are sorted as well; the check then does not
    // depend on 77 being the largest.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(again->numbers, want);
  }
  // A run whose writes were shut off keeps no copy either and leaves the file.
  {
    TempDir dir;
    const auto file = dir.path() / "pass.dat";
    write(file, cut);
    PassRegisterState s;
    ASSERT_EQ(s.set_file_name_at(0, file.string(), core::TextEncoding::ShiftJis), true);
    auto gate = std::make_shared<core::file::WriteGate>();
    // If the gate did not close, the checks below would prove nothing, so the test stops here in
    // that case.
    ASSERT_TRUE(gate->close(std::chrono::milliseconds(0)));
    {
      // The gate is closed before the scope begins, so the change runs with writes already shut
      // off. The result is left unchecked; only the state of the disk matters here.
      const core::file::WriteGateScope shut(gate);
      s.regist_number(0, 77);
    }
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".bak"));
    EXPECT_EQ(read(file), cut);
  }
}

// Row 0 over a file in a folder of its own, holding the number 1.
struct WrittenRow {
  // Must stay the first member: file is built from it, and members are set up in the order they
  // are declared.
  TempDir dir;
  std::filesystem::path file = dir.path() / "pass.dat";
  PassRegisterState s;
  std::vector<uint8_t> before;
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow.
  WrittenRow() {
    EXPECT_EQ(s.set_file_name_at(0, file.string(), core::TextEncoding::ShiftJis), true);
    EXPECT_TRUE(s.regist_number(0, 1));
    // Taken after the first write, so it is the file's content with only the number 1 in it.
    before = read(file);
  }
};

TEST(PassRegister, AFailedWriteIsRetriedAndLeavesTheOldFileWhole) {
  WrittenRow w;
  // The names bind to the members of w by position, so reordering or adding members of WrittenRow
  // has to be followed here and in the next test.
  auto& [dir, file, s, before] = w;
  // A folder where the new file would be renamed to makes every write fail
  // until it goes; the old file meanwhile is moved aside by the test only.
  std::filesystem::rename(file, dir.path() / "kept");
  std::filesystem::create_directory(file);
  // Something inside the folder keeps it from being removed or replaced as an empty folder could
  // be.
  std::filesystem::create_directory(file / "x");
  // True although the write failed: the result tells that the number is in the row. The failed
  // write shows only in the dirty flag.
  EXPECT_TRUE(s.regist_number(0, 2));
  EXPECT_TRUE(s.rows()[0].dirty);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove_all(file);
  std::filesystem::rename(dir.path() / "kept", file);
  EXPECT_EQ(read(file), before);
  // A call that changes nothing still writes the dirty row.
  EXPECT_TRUE(s.regist_number(0, 2));
  EXPECT_FALSE(s.rows()[0].dirty);
  auto row = libs::core_lib::pass_register::parse_file(read(file), core::TextEncoding::ShiftJis);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->numbers, (std::vector<int32_t>{1, 2}));
}

// A compression that fails (only when memory runs out) writes nothing: the
// row's file stays whole, and the next change writes the row.
TEST(PassRegister, AFailedCompressionLeavesTheFileWhole) {
  WrittenRow w;
  auto& [dir, file, s, before] = w;
  // The compressor is a replaceable member of the state. This one ignores its input and fails at
  // once, which stands for running out of memory.
  s.compress = [](std::span<const uint8_t>, int) -> core::CoreResult<std::vector<uint8_t>> {
    return std::unexpected(core::CoreError::zlib_compress());
  };
  EXPECT_TRUE(s.regist_number(0, 2));
  EXPECT_TRUE(s.rows()[0].dirty);
  EXPECT_EQ(read(file), before);
  // Without compressed bytes there is no file to build, so the result is empty and not a partial
  // file.
  EXPECT_EQ(libs::core_lib::pass_register::write_file(s.rows()[0], s.compress), std::nullopt);
  s.compress = core::zlib::compress;
  // The number 2 is already in the row, so this call writes only because the row is still dirty
  // from the failure.
  EXPECT_TRUE(s.regist_number(0, 2));
  EXPECT_FALSE(s.rows()[0].dirty);
  EXPECT_EQ(libs::core_lib::pass_register::parse_file(read(file), core::TextEncoding::ShiftJis)->numbers,
            (std::vector<int32_t>{1, 2}));
}

TEST(PassRegister, LibraryCalls) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  // Both files exist before any row opens them, and neither is a valid save file.
  write(dir.path() / "save/bad.dat", vec("not json"));
  write(dir.path() / "save/fraction.dat", vec(R"({"integers":[1.5],"strings":[]})"));
  LibFixture f(libs::core_lib::register_pass_register_library(core::TableBudget::create()));
  f.use_game(core::TextEncoding::ShiftJis,
             core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  // The slot of -1 also shows up in one of the expected error texts below.
  auto S = [](std::string_view t) { return cell::String{-1, core::VexlonString::from_raw(t)}; };
  auto I = [](int32_t v) { return cell::Int{v}; };
  struct Row {
    const char* fn;
    std::vector<vm::HllValue> args;
    std::string result;
  };
  // The calls run in order against one library, so each row of the table depends on those before
  // it. Row 0 is refused until SetFileName opens it. Row 1 stays closed after its refused path.
  // Rows 2 and 3 report an error on opening but are usable and empty afterwards. The last rows
  // pass too few arguments or the wrong type.
  const Row rows[] = {
      {"RegistNumber", {I(0), I(5)}, "Bool(false)"},
      {"SetFileName", {I(0), S("rows\\a.dat")}, "Bool(true)"},
      {"SetFileName", {I(-1), S("a.dat")}, "Bool(false)"},
      {"SetFileName", {I(1), S("..\\a.dat")}, "Bool(false)"},
      {"SetFileName", {I(2), S("bad.dat")}, "VM error: Invalid PassRegister save file"},
      {"SetFileName", {I(3), S("fraction.dat")}, "VM error: Invalid PassRegister save file"},
      {"ExistNumber", {I(3), I(1)}, "Bool(false)"},  // the row is open, and empty
      {"RegistNumber", {I(0), I(5)}, "Bool(true)"},
      {"RegistNumber", {I(0), I(-1)}, "Bool(true)"},
      {"ExistNumber", {I(0), I(-1)}, "Bool(true)"},
      {"ExistNumber", {I(0), I(6)}, "Bool(false)"},
      {"UnregistNumber", {I(0), I(6)}, "Bool(true)"},
      {"RegistText", {I(0), S("t")}, "Bool(true)"},
      {"ExistText", {I(0), S("t")}, "Bool(true)"},
      {"UnregistText", {I(0), S("t")}, "Bool(true)"},
      {"ExistText", {I(0), S("t")}, "Bool(false)"},
      {"ExistNumber", {I(1), I(5)}, "Bool(false)"},
      {"UnregistAll", {I(2)}, "Bool(true)"},  // nothing to remove: the damaged file stays as it is
      {"UnregistAll", {I(3)}, "Bool(true)"},
      {"SetFileName", {I(0)}, "VM error: PassRegister.SetFileName: expected at least 2 arguments, got 1"},
      {"RegistNumber", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"UnregistAll", {}, "VM error: missing HLL argument 0"},
      {"RegistText", {I(0), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"ExistNumber", {S("0"), I(1)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"0\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << vm::debug(r.args);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "save/rows/a.dat"));
  // Files of neither form stay where they are, untouched.
  EXPECT_EQ(read(dir.path() / "save/bad.dat"), vec("not json"));
  EXPECT_EQ(read(dir.path() / "save/fraction.dat"), vec(R"({"integers":[1.5],"strings":[]})"));
  // UnregistAll returned true for both rows above, yet there was nothing to remove, so no write
  // and no backup took place.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save/bad.dat.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save/fraction.dat.bak"));
  // A change of such a row writes the row, keeping the file as ".bak" first.
  EXPECT_EQ(show(f.call("RegistNumber", {I(2), I(1)})), "Bool(true)");
  EXPECT_EQ(read(dir.path() / "save/bad.dat.bak"), vec("not json"));
  // The module end drops every row.
  vm::HllContext ctx{*f.machine, f.host};
  ASSERT_TRUE((*f.lib.module_fini)(ctx).has_value());
  // Number 5 was registered in row 0 and never removed, so false here means that the row itself is
  // gone.
  EXPECT_EQ(show(f.call("ExistNumber", {I(0), I(5)})), "Bool(false)");
}

}  // namespace

}  // namespace pass_register_test
