// File2 and VSFile: the bytes their writers store, reading them back value by
// value with the short-read rules of each reader, member archives, and stores
// that fail halfway.
#include <gtest/gtest.h>

#include "testing/member_archive_writer.h"
#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace value_files_test {

using Bytes = std::vector<uint8_t>;

// The -7 is a marker: no successful read in these tests yields it, so a reference that still shows
// -7 after a call was left untouched. The float and string builders below hold -7.0 and "old" for
// the same purpose.
cell::RefInt ref_int() { return cell::RefInt{0, 0, -7}; }
cell::RefFloat ref_float() { return cell::RefFloat{0, 0, -7.0f}; }
cell::RefString ref_string() { return cell::RefString{-1, vs("old")}; }

// One call and the value its reference argument holds afterwards.
struct ReadStep {
  const char* fn;
  std::string result;
  std::string value;  // the debug text of the argument cell after the call
};

// Picks the reference kind from the end of the function's name. ReadInt and ReadByte both fall
// through to the int reference, so a read of a new kind needs its own branch here.
HllValue ref_for(std::string_view fn) {
  if (fn.ends_with("Float")) return ref_float();
  if (fn.ends_with("String")) return ref_string();
  return ref_int();
}

// Runs the steps against whatever file f has open. The read position carries over from step to
// step, so the order of the steps is part of each test, and a failed step shows whether it
// consumed bytes through what the next one returns.
void run_reads(LibFixture& f, std::span<const ReadStep> steps) {
  for (const auto& s : steps) {
    // Each step gets a fresh marker; with a shared argument, a failed read could show the value of
    // the step before it.
    std::vector<HllValue> args = {ref_for(s.fn)};
    EXPECT_EQ(f.call_ref(s.fn, args), s.result) << s.fn;
    EXPECT_EQ(debug(args[0]), s.value) << s.fn;
  }
}

// Writes one value of each kind, compares the raw bytes, then reads them back in the same order.
// The file has no tags, so the reader must ask for the kinds in the order they were written.
TEST(File2Lib, WritesUntaggedValuesAndReadsThemBack) {
  LibFixture f(libs::data_lib::register_file2_library(core::TableBudget::create()));
  EXPECT_EQ(f.call("WriteInt", {I(1)}), "Bool(false)");  // nothing open
  EXPECT_EQ(f.call("OpenForWrite", {S("sub\\v.bin")}), "Bool(true)");
  // 300 is 0x12C; a byte keeps the low eight bits, 0x2C, which reads back as 44.
  EXPECT_EQ(f.call("WriteByte", {I(300)}), "Bool(true)");
  EXPECT_EQ(f.call("WriteInt", {I(-2)}), "Bool(true)");
  EXPECT_EQ(f.call("WriteFloat", {cell::Float{1.0f}}), "Bool(true)");
  // The string is cut at its first NUL and stored with one terminator: "ab\0cd" becomes the three
  // bytes a, b, 0.
  EXPECT_EQ(f.call("WriteString", {S(std::string_view("ab\0cd", 5))}), "Bool(true)");
  // Writes stay in memory until Close, so nothing is on disk yet.
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "sub/v.bin"));
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  // Twelve bytes, little-endian: 2C for the byte, FE FF FF FF for -2, 00 00 80 3F for 1.0
  // (0x3F800000), then the string with its NUL.
  EXPECT_EQ(file_bytes(f.dir.path() / "sub/v.bin"), (Bytes{0x2C, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F, 'a', 'b', 0}));

  // The name differs from the one written in case and in its separator, and still finds the file.
  EXPECT_EQ(f.call("OpenForRead", {S("SUB/V.BIN")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteInt", {I(1)}), "Bool(false)");
  const ReadStep steps[] = {
      {"ReadByte", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 44 }"},
      {"ReadInt", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: -2 }"},
      {"ReadFloat", "Bool(true)", "RefFloat { pageno: 0, varno: 0, value: 1.0 }"},
      {"ReadString", "Bool(true)", "RefString { slot: -1, value: \"ab\" }"},
      {"ReadString", "Bool(false)", "RefString { slot: -1, value: \"old\" }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  // The first four steps use up all twelve bytes; the last two meet the end and leave their
  // references as they were.
  run_reads(f, steps);
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {}), "VM error: File2.Close called, but no open file");
  // A failed open leaves nothing open, so the Close after it raises the same error as a second
  // Close does.
  EXPECT_EQ(f.call("OpenForRead", {S("missing.bin")}), "Bool(false)");
  EXPECT_EQ(f.call("Close", {}), "VM error: File2.Close called, but no open file");
}

// Puts the same three bytes behind both kinds of reader and asks each for a four-byte int. The int
// fails either way; the ReadByte after it tells whether the three bytes were consumed.
TEST(File2Lib, AShortReadConsumesFromAHostFileButNotFromAMember) {
  LibFixture f(libs::data_lib::register_file2_library(core::TableBudget::create()));
  f.dir.write("three.bin", Bytes{1, 2, 3});
  f.dir.write("Pack.rea", testing_support::member_archive_file({{"Three", {1, 2, 3}}, {"Str", {'x', 'y'}}}));
  EXPECT_EQ(f.call("OpenForRead", {S("three.bin")}), "Bool(true)");
  const ReadStep host[] = {
      {"ReadInt", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  // The host file's position moved to the end during the short int, so no byte is left for
  // ReadByte.
  run_reads(f, host);
  EXPECT_EQ(f.call("OpenArchiveForRead", {S("Pack"), S("Three")}), "Bool(true)");
  const ReadStep member[] = {
      {"ReadInt", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
      {"ReadByte", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 1 }"},
  };
  // The member's position did not move, so ReadByte still gets the first byte, 1.
  run_reads(f, member);
  EXPECT_EQ(f.call("OpenArchiveForRead", {S("Pack"), S("Str")}), "Bool(true)");
  const ReadStep no_nul[] = {{"ReadString", "Bool(false)", "RefString { slot: -1, value: \"old\" }"}};
  run_reads(f, no_nul);
  // Three ways to miss: the member name in the wrong case, a name the archive lacks, and an
  // archive that does not exist. Member names are matched by case, unlike the names of files.
  const std::pair<const char*, const char*> misses[] = {{"Pack", "three"}, {"Pack", "Nope"}, {"Other", "Three"}};
  for (const auto& [archive, name] : misses)
    EXPECT_EQ(f.call("OpenArchiveForRead", {S(archive), S(name)}), "Bool(false)") << archive << " " << name;
}

TEST(File2Lib, ReopeningDropsAWriterAndArgumentErrors) {
  LibFixture f(libs::data_lib::register_file2_library(core::TableBudget::create()));
  f.dir.write("other.bin", "x");
  EXPECT_EQ(f.call("OpenForWrite", {S("first.bin")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteInt", {I(5)}), "Bool(true)");
  // This open replaces the writer, whose int is discarded; first.bin is therefore never created.
  EXPECT_EQ(f.call("OpenForRead", {S("other.bin")}), "Bool(true)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "first.bin"));
  const CallStep steps[] = {
      {"OpenForWrite", {S("..\\out.bin")}, "Bool(false)"},
      {"OpenForWrite", {}, "VM error: missing HLL argument 0"},
      {"WriteFloat", {I(1)}, "VM error: expected float HLL arg, got Int(1)"},
      {"OpenArchiveForRead", {S("a")}, "VM error: File2.OpenArchiveForRead: expected at least 2 arguments, got 1"},
      {"ReadInt", {}, "VM error: File2.ReadInt: expected at least 1 arguments, got 0"},
  };
  // The first step, refused for its climb out of the folder, leaves no writer open. WriteFloat
  // with an int still raises the kind error instead of answering false, so arguments are checked
  // before the writer is looked for.
  run_steps(f, steps);
  // The reference argument is checked only once a value was read.
  EXPECT_EQ(f.call("OpenForRead", {S("other.bin")}), "Bool(true)");
  // other.bin holds the single byte x. It is taken before the bad reference is noticed, which is
  // why the next ReadByte finds the end.
  EXPECT_EQ(f.call("ReadByte", {I(0)}), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(f.call("ReadByte", {ref_int()}), "Bool(false)");  // the byte was consumed
}

// A string with no NUL consumes the rest of a host file and of a member; the
// reference is checked once the value is read; a writer reads nothing; a
// failed open drops the writer unstored; a writer with no values stores an
// empty file.
TEST(File2Lib, StringsToTheEndAndWhatAnOpenLeaves) {
  LibFixture f(libs::data_lib::register_file2_library(core::TableBudget::create()));
  // The leading 0xFF checks that a byte reads as unsigned, 255 and not -1.
  f.dir.write("s.bin", Bytes{0xFF, 'a', 'b'});
  f.dir.write("P.rea",
              testing_support::member_archive_file({{"m", {0xFF, 'a', 'b'}}, {"f", {0, 0, 0xC0, 0x3F, 'z', 0}}}));
  // Shared by the host file and the member, which agree here: a string without a NUL answers false
  // but moves to the end. A short int, by contrast, leaves a member's position where it was.
  const ReadStep to_the_end[] = {
      {"ReadByte", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 255 }"},
      {"ReadString", "Bool(false)", "RefString { slot: -1, value: \"old\" }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  EXPECT_EQ(f.call("OpenForRead", {S("s.bin")}), "Bool(true)");
  run_reads(f, to_the_end);
  // The archive is found without regard to case, the member name cut at its NUL.
  EXPECT_EQ(f.call("OpenArchiveForRead", {S("p"), S(std::string_view("m\0x", 3))}), "Bool(true)");
  run_reads(f, to_the_end);
  EXPECT_EQ(f.call("OpenArchiveForRead", {S("P"), S("f")}), "Bool(true)");
  // The bytes 00 00 C0 3F are 0x3FC00000, which is 1.5. The z and NUL behind them are left for the
  // ReadString below.
  const ReadStep member[] = {{"ReadFloat", "Bool(true)", "RefFloat { pageno: 0, varno: 0, value: 1.5 }"}};
  run_reads(f, member);
  EXPECT_EQ(f.call("ReadString", {I(0)}), "VM error: expected ref string HLL arg, got Int(0)");
  EXPECT_EQ(f.call("ReadByte", {ref_int()}), "Bool(false)");  // the string was consumed
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");

  EXPECT_EQ(f.call("OpenForWrite", {S("o.bin")}), "Bool(true)");
  const ReadStep writer[] = {{"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"}};
  run_reads(f, writer);
  // Even an open that finds no archive first gives up the writer of o.bin. The Close error and the
  // absent file below both confirm it.
  EXPECT_EQ(f.call("OpenArchiveForRead", {S("none"), S("m")}), "Bool(false)");
  EXPECT_EQ(f.call("Close", {}), "VM error: File2.Close called, but no open file");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "o.bin"));
  EXPECT_EQ(f.call("OpenForWrite", {S("e.bin")}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  // File2 has no header, so a writer without values stores zero bytes; an empty VSFile would hold
  // eight.
  EXPECT_EQ(file_bytes(f.dir.path() / "e.bin"), Bytes{});
  const CallStep steps[] = {
      {"OpenForRead", {}, "VM error: missing HLL argument 0"},
      {"WriteString", {}, "VM error: missing HLL argument 0"},
      {"WriteString", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"ReadString", {}, "VM error: File2.ReadString: expected at least 1 arguments, got 0"},
      {"OpenArchiveForRead", {}, "VM error: File2.OpenArchiveForRead: expected at least 2 arguments, got 0"},
  };
  run_steps(f, steps);
}

// Each value is stored behind a tag byte: 0 for a byte, 1 for an int, 2 for a float, 3 for a
// string. A read whose kind differs from the tag answers false and stays in place, so a script can
// try another kind.
TEST(VsFileLib, WritesTaggedValuesAndRefusesAWrongTagWithoutConsuming) {
  LibFixture f(libs::data_lib::register_vs_file_library(core::TableBudget::create()));
  // With nothing open, VSFile's Close answers true, where File2's raises an error.
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  EXPECT_EQ(f.call("OpenForWrite", {S("v.vsf")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteByte", {I(300)}), "Bool(true)");
  EXPECT_EQ(f.call("WriteInt", {I(7)}), "Bool(true)");
  EXPECT_EQ(f.call("WriteString", {S("hi")}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  // Eight header bytes, VSF and five zeros, then tag 0 with 0x2C, tag 1 with the int 7, and tag 3
  // with "hi" and its NUL.
  EXPECT_EQ(file_bytes(f.dir.path() / "v.vsf"),
            (Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 0, 0x2C, 1, 7, 0, 0, 0, 3, 'h', 'i', 0}));

  EXPECT_EQ(f.call("OpenForRead", {S("v.vsf")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteInt", {I(1)}), "Bool(false)");
  const ReadStep steps[] = {
      {"ReadInt", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
      {"ReadByte", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 44 }"},
      {"ReadInt", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 7 }"},
      {"ReadFloat", "Bool(false)", "RefFloat { pageno: 0, varno: 0, value: -7.0 }"},
      {"ReadString", "Bool(true)", "RefString { slot: -1, value: \"hi\" }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  // ReadInt meets the byte's tag and ReadFloat meets the string's; both are refused, and the step
  // after each reads the value that was waiting.
  run_reads(f, steps);
}

// An open needs the whole eight-byte header to match: seven bytes are too few, and a nonzero byte
// after VSF is refused. A file that ends inside a value still opens, and the read of that value
// fails.
TEST(VsFileLib, OpeningChecksTheMagicAndATagAtTheEndReadsNothing) {
  LibFixture f(libs::data_lib::register_vs_file_library(core::TableBudget::create()));
  const std::pair<const char*, Bytes> files[] = {
      {"seven", {'V', 'S', 'F', 0, 0, 0, 0}},
      {"nonzero", {'V', 'S', 'F', 1, 0, 0, 0, 0}},
      {"tail", {'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 1, 0}},
      {"bare", {'V', 'S', 'F', 0, 0, 0, 0, 0}},
  };
  for (const auto& [name, bytes] : files) f.dir.write(name, bytes);
  EXPECT_EQ(f.call("OpenForRead", {S("seven")}), "Bool(false)");
  EXPECT_EQ(f.call("OpenForRead", {S("nonzero")}), "Bool(false)");
  EXPECT_EQ(f.call("OpenForRead", {S("tail")}), "Bool(true)");
  const ReadStep steps[] = {
      {"ReadInt", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},  // tag read, 2 bytes short
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  run_reads(f, steps);
  EXPECT_EQ(f.call("OpenForWrite", {S("empty.vsf")}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  // Index 3 is the entry "bare", the header alone, so this comparison depends on the order of the
  // table above.
  EXPECT_EQ(file_bytes(f.dir.path() / "empty.vsf"), files[3].second);
  EXPECT_EQ(f.call("ReadByte", {}), "VM error: VSFile.ReadByte: expected at least 1 arguments, got 0");
  EXPECT_EQ(f.call("OpenForWrite", {}), "VM error: VSFile.OpenForWrite: expected at least 1 arguments, got 0");
  // The writes report a missing argument with the general message, while this library's reads and
  // opens name the function and the count. File2's single-name opens use the general message too.
  EXPECT_EQ(f.call("WriteInt", {}), "VM error: missing HLL argument 0");
}

// A float and strings behind their tags; a wrong tag leaves even a wrong
// reference unexamined; a string with no NUL and a byte tag at the end
// consume the rest; a failed open drops a writer unstored.
TEST(VsFileLib, TagsGuardEveryKindAndAFailedOpenDropsTheWriter) {
  LibFixture f(libs::data_lib::register_vs_file_library(core::TableBudget::create()));
  const Bytes head = {'V', 'S', 'F', 0, 0, 0, 0, 0};
  // Builds a file from the valid header and the given tagged values, so the cases below spell out
  // just their tails.
  auto file = [&](Bytes tail) {
    Bytes b = head;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // Holds the float 1.5, the strings "ab" and "c", and the byte 0, each behind its tag.
  f.dir.write("v", file({2, 0, 0, 0xC0, 0x3F, 3, 'a', 'b', 0, 3, 'c', 0, 0, 0}));
  f.dir.write("nonul", file({3, 'a', 'b'}));
  f.dir.write("bytetag", file({0}));
  EXPECT_EQ(f.call("OpenForRead", {S("V")}), "Bool(true)");
  // The argument is no reference at all, yet the call answers false rather than raising an error:
  // the tag is compared first and the float stays unread.
  EXPECT_EQ(f.call("ReadInt", {I(0)}), "Bool(false)");  // the tag says float
  const ReadStep v[] = {
      {"ReadFloat", "Bool(true)", "RefFloat { pageno: 0, varno: 0, value: 1.5 }"},
      {"ReadString", "Bool(true)", "RefString { slot: -1, value: \"ab\" }"},
  };
  run_reads(f, v);
  // Here the tag matches, so "c" is consumed before the reference is checked. The next step proves
  // it by reading the byte stored behind "c".
  EXPECT_EQ(f.call("ReadString", {I(0)}), "VM error: expected ref string HLL arg, got Int(0)");
  const ReadStep v_end[] = {
      {"ReadByte", "Bool(true)", "RefInt { pageno: 0, varno: 0, value: 0 }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  run_reads(f, v_end);
  const ReadStep rest[] = {
      {"ReadString", "Bool(false)", "RefString { slot: -1, value: \"old\" }"},
      {"ReadByte", "Bool(false)", "RefInt { pageno: 0, varno: 0, value: -7 }"},
  };
  EXPECT_EQ(f.call("OpenForRead", {S("nonul")}), "Bool(true)");
  run_reads(f, rest);
  EXPECT_EQ(f.call("OpenForRead", {S("bytetag")}), "Bool(true)");
  // Skips the successful step of v_end and runs the failing one: the file has a byte's tag but no
  // byte after it.
  run_reads(f, std::span(v_end).subspan(1));

  EXPECT_EQ(f.call("OpenForWrite", {S("w.vsf")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteFloat", {cell::Float{1.5f}}), "Bool(true)");
  EXPECT_EQ(f.call("OpenForRead", {S("missing")}), "Bool(false)");
  // This true does not mean that a file was stored, since Close answers true with nothing open;
  // the check for w.vsf below is what shows the writer was dropped.
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "w.vsf"));
  EXPECT_EQ(f.call("OpenForWrite", {S("w.vsf")}), "Bool(true)");
  EXPECT_EQ(f.call("WriteFloat", {cell::Float{1.5f}}), "Bool(true)");
  EXPECT_EQ(f.call("WriteString", {S(std::string_view("a\0b", 3))}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {}), "Bool(true)");
  EXPECT_EQ(file_bytes(f.dir.path() / "w.vsf"), file({2, 0, 0, 0xC0, 0x3F, 3, 'a', 0}));
  EXPECT_EQ(f.call("ReadString", {}), "VM error: VSFile.ReadString: expected at least 1 arguments, got 0");
  EXPECT_EQ(f.call("WriteFloat", {I(1)}), "VM error: expected float HLL arg, got Int(1)");
}

// An open for reading drops the writer unstored, whether the file it names
// opens or not, and the writer's buffer leaves the run's budget with it: the
// bytes are free for every other table at once, not only at the library's
// next open for writing or close.
TEST(ValueFiles, AWriterDroppedByAnOpenForReadingGivesItsBytesBack) {
  const struct {
    vm::HllLibrary (*make)(const std::shared_ptr<core::TableBudget>&);
    const char* open;
    std::vector<HllValue> args;
    const char* result;
  } cases[] = {
      {libs::data_lib::register_file2_library, "OpenForRead", {S("r.bin")}, "Bool(true)"},
      {libs::data_lib::register_file2_library, "OpenForRead", {S("missing.bin")}, "Bool(false)"},
      {libs::data_lib::register_file2_library, "OpenArchiveForRead", {S("Pack"), S("m")}, "Bool(true)"},
      {libs::data_lib::register_vs_file_library, "OpenForRead", {S("r.bin")}, "Bool(true)"},
      {libs::data_lib::register_vs_file_library, "OpenForRead", {S("missing.bin")}, "Bool(false)"},
  };
  for (const auto& c : cases) {
    // The test keeps its own pointer to the budget so that it can read the bytes in use while the
    // library holds them.
    const auto budget = core::TableBudget::create(4000);
    LibFixture f(c.make(budget));
    SCOPED_TRACE(testing::Message() << f.lib.name << "." << c.open << " " << debug(c.args));
    // A valid VSFile header and one int, so VSFile accepts the file as well; File2 checks no
    // header and opens it as plain bytes.
    f.dir.write("r.bin", Bytes{'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 5, 0, 0, 0});
    f.dir.write("Pack.rea", testing_support::member_archive_file({{"m", {1}}}));
    EXPECT_EQ(f.call("OpenForWrite", {S("w.bin")}), "Bool(true)");
    EXPECT_EQ(f.call("WriteString", {S(std::string(1500, 'x'))}), "Bool(true)");
    EXPECT_GT(budget->in_use(), 1500u);
    EXPECT_EQ(f.call(c.open, c.args), c.result);
    // Zero holds for the opens that succeed too, so the reader just opened adds nothing to the
    // budget.
    EXPECT_EQ(budget->in_use(), 0u);
    EXPECT_EQ(f.call("WriteInt", {I(1)}), "Bool(false)");
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "w.bin"));
  }
}

// The writers' buffers count in the run's budget of native tables: a write
// that would grow one past it is undone and answers false, with the budget's
// warning, and the writer goes on as it was.
TEST(ValueFiles, WritesPastTheBudgetAreUndone) {
  const std::string pass = " is refused: the native tables of the run would pass 4000 bytes";
  const struct {
    vm::HllLibrary (*make)(const std::shared_ptr<core::TableBudget>&);
    // The first string takes 1501 bytes with its NUL, and the final int adds 4, giving 1505.
    // VSFile adds 8 for the header and a tag for each value: 8 + 1 + 1501 is 1510, and the tagged
    // int makes 1515.
    std::size_t stored;
    const char* warning;
  } cases[] = {
      {libs::data_lib::register_file2_library, 1505, "File2.WriteString growing a buffer of 1501 bytes"},
      {libs::data_lib::register_vs_file_library, 1515, "VSFile.WriteString growing a buffer of 1510 bytes"},
  };
  for (const auto& c : cases) {
    LibFixture f(c.make(core::TableBudget::create(4000)));
    LogCapture log;
    EXPECT_EQ(f.call("OpenForWrite", {S("b.bin")}), "Bool(true)");
    EXPECT_EQ(f.call("WriteString", {S(std::string(1500, 'x'))}), "Bool(true)");
    // The contents alone would come to 1501 + 2001 = 3502 bytes in File2, below 4000, yet the
    // write is refused: growing a buffer is charged at more than the bytes the file will hold.
    EXPECT_EQ(f.call("WriteString", {S(std::string(2000, 'y'))}), "Bool(false)");
    EXPECT_EQ(f.call("WriteInt", {I(1)}), "Bool(true)");
    EXPECT_EQ(f.call("Close", {}), "Bool(true)");
    EXPECT_EQ(file_bytes(f.dir.path() / "b.bin").size(), c.stored) << f.lib.name;
    EXPECT_EQ(testing_support::without_largest_holders(log.take()), (std::vector<std::string>{c.warning + pass}))
        << f.lib.name;
  }
  // TextFile's readers and writers: an open answers -1, a write false.
  LibFixture f(libs::data_lib::register_text_file_library(core::TableBudget::create(4000)));
  LogCapture log;
  f.dir.write("t.txt", std::string(3000, 't'));
  EXPECT_EQ(f.call("OpenReader", {S("t.txt")}), "Int(1)");
  // Each reader holds its own copy of the text, and two of 3000 bytes would pass 4000. The refused
  // open uses up no handle, so the writer below gets 2.
  EXPECT_EQ(f.call("OpenReader", {S("t.txt")}), "Int(-1)");
  EXPECT_EQ(f.call("CreateWriter", {S("w.txt")}), "Int(2)");
  // The texts alone add up to exactly 4000 with the reader still open, and the write is refused.
  // Closing the reader frees its share, and the same write then succeeds.
  EXPECT_EQ(f.call("Write", {I(2), S(std::string(1000, 'w'))}), "Bool(false)");
  EXPECT_EQ(f.call("Close", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.call("Write", {I(2), S(std::string(1000, 'w'))}), "Bool(true)");
  EXPECT_EQ(f.call("Close", {I(2)}), "Bool(true)");
  EXPECT_EQ(file_bytes(f.dir.path() / "w.txt").size(), 1000u);
  EXPECT_EQ(testing_support::without_largest_holders(log.take()),
            (std::vector<std::string>{"TextFile.OpenReader of a text of 3000 bytes" + pass,
                                      "TextFile.Write of a text of 1000 bytes" + pass}));
}

// With the host's folders both read from the save folder and then the game
// folder, and write into the save folder.
TEST(ValueFiles, HostFoldersReadSaveThenGameAndWriteSave) {
  for (auto make : {libs::data_lib::register_file2_library, libs::data_lib::register_vs_file_library}) {
    LibFixture f(make(core::TableBudget::create()));
    const auto save = f.use_host_folders();
    // The data starts with VSFile's header so that one set of bytes serves both libraries.
    const Bytes data = {'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 5, 0, 0, 0};
    f.dir.write("game/g.bin", data);
    f.dir.write("save/s.bin", data);
    // g.bin exists just in the game folder and s.bin just in the save folder, so the two opens
    // prove that both are searched. They do not show which one wins when a name is in both.
    EXPECT_EQ(f.call("OpenForRead", {S("g.bin")}), "Bool(true)") << f.lib.name;
    EXPECT_EQ(f.call("OpenForRead", {S("s.bin")}), "Bool(true)") << f.lib.name;
    EXPECT_EQ(f.call("OpenForRead", {S("..\\g.bin")}), "Bool(false)") << f.lib.name;
    EXPECT_EQ(f.call("OpenForWrite", {S("n.bin")}), "Bool(true)") << f.lib.name;
    EXPECT_EQ(f.call("Close", {}), "Bool(true)") << f.lib.name;
    EXPECT_TRUE(std::filesystem::exists(save / "n.bin")) << f.lib.name;
  }
}

// Both writers: a store cut short by a full disk leaves the old file whole and
// no temporary file behind; the writer stays open and a later Close stores.
TEST(ValueFiles, AStoreCutShortLeavesTheOldFile) {
  for (auto make : {libs::data_lib::register_file2_library, libs::data_lib::register_vs_file_library}) {
    LibFixture f(make(core::TableBudget::create()));
    const auto path = f.dir.write("keep.bin", "old");
    EXPECT_EQ(f.call("OpenForWrite", {S("keep.bin")}), "Bool(true)");
    // A thousand ints come to 4000 bytes in File2 and, with header and tags, 5008 in VSFile. Both
    // are far past the 512-byte limit below and meet the size check at the end.
    for (int k = 0; k < 1000; ++k) EXPECT_EQ(f.call("WriteInt", {I(k)}), "Bool(true)");
    // Counted while the writer is open, so a temporary file left by the failed store would raise
    // the number.
    const std::size_t before = entries_in(f.dir.path());
    {
      // The limit lasts for this block alone; the Close after it runs without one and can store
      // the same buffer.
      FileSizeLimit limit(512);
      EXPECT_EQ(f.call("Close", {}), "Bool(false)") << f.lib.name;
    }
    EXPECT_EQ(file_bytes(path), (Bytes{'o', 'l', 'd'})) << f.lib.name;
    EXPECT_EQ(entries_in(f.dir.path()), before) << f.lib.name;
    EXPECT_EQ(f.call("Close", {}), "Bool(true)") << f.lib.name;
    EXPECT_GE(file_bytes(path).size(), 4000u) << f.lib.name;
  }
}

// Both writers, and TextFile's: the folders an open made for its file go
// again when the store at Close fails, with the host's folders registered or
// without; the Close that follows makes them again and stores.
TEST(ValueFiles, AFailedStoreTakesAwayTheFoldersItsOpenMade) {
  struct Case {
    const char* library;
    vm::HllLibrary (*make)(const std::shared_ptr<core::TableBudget>&);
    const char* open;
    std::vector<HllValue> open_args;
    const char* opened;
    const char* write;
    const char* close;
    // The arguments that name the writer, put before the value in each call. File2 and VSFile have
    // one open file and need none; TextFile takes the handle 1 that its open returned.
    std::vector<HllValue> handle;
  };
  const auto name = [] { return S("new\\deeper\\f.bin"); };
  const std::vector<Case> cases = {
      {"File2",
       libs::data_lib::register_file2_library,
       "OpenForWrite",
       {name()},
       "Bool(true)",
       "WriteInt",
       "Close",
       {}},
      {"VSFile",
       libs::data_lib::register_vs_file_library,
       "OpenForWrite",
       {name()},
       "Bool(true)",
       "WriteInt",
       "Close",
       {}},
      {"TextFile",
       libs::data_lib::register_text_file_library,
       "CreateWriter",
       {name()},
       "Int(1)",
       "Write",
       "Close",
       {I(1)}},
  };
  for (const bool roots : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.library) + (roots ? " with the host's folders" : " in the game folder"));
      LibFixture f(c.make(core::TableBudget::create()));
      // Without the host's folders the game folder is also where files are written, so the final
      // check looks there.
      const auto save = roots ? f.use_host_folders() : f.dir.path();
      const std::size_t before = folders_under(f.dir.path());
      auto open_args = c.open_args;
      EXPECT_EQ(f.call(c.open, open_args), c.opened);
      // The open itself makes new and new/deeper, before anything is stored.
      EXPECT_EQ(folders_under(f.dir.path()), before + 2);
      for (int k = 0; k < 100; ++k) {
        std::vector<HllValue> args = c.handle;
        // The view compares the text; == on two const char pointers would compare addresses.
        if (std::string_view(c.write) == "Write")
          args.push_back(S(std::string(16, 'x')));
        else
          args.push_back(I(k));
        EXPECT_EQ(f.call(c.write, args), "Bool(true)");
      }
      {
        FileSizeLimit limit(64);
        EXPECT_EQ(f.call(c.close, c.handle), "Bool(false)");
      }
      EXPECT_EQ(folders_under(f.dir.path()), before);
      EXPECT_EQ(f.call(c.close, c.handle), "Bool(true)");
      // The smallest of the three is File2's file, 100 ints of 4 bytes, which makes exactly 400.
      EXPECT_GE(file_bytes(save / "new/deeper/f.bin").size(), 400u);
    }
  }
}

}  // namespace value_files_test
}  // namespace data_lib_test
