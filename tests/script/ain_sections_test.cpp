// The section walk, the simple sections, the finishing steps, and every
// format error of the section and declaration readers.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>

#include "script/ain.h"
#include "core/format_constants.h"
#include "testing/ain_writer.h"
#include "testing/assembler.h"

namespace ain_sections_test {

namespace {

using script::AinSectionTag;
using core::BufferWriter;
using core::CoreError;

// A plain image under construction: "VERS" and the version, then whatever the
// test appends.
struct Image {
  // The constructor writes eight bytes, "VERS" and the version, so the first section a test
  // appends has its tag at offset 8 and its data at offset 12. The offsets expected in the error
  // messages below all build on this.
  BufferWriter w;
  explicit Image(int32_t version) {
    tag("VERS");
    w.write_u32(static_cast<uint32_t>(version));
  }
  // Exactly four bytes are copied and no terminator is written, so the argument must have at least
  // four characters. The chained calls return an lvalue reference even on a temporary, which is
  // why call sites wrap the chain in std::move to move the image out before the temporary dies.
  Image& tag(const char* t) {
    w.write_bytes_at(t, 4);
    return *this;
  }
  Image& i32(int32_t v) {
    w.write_i32(v);
    return *this;
  }
  // The terminating zero is written too and counts towards offsets: str("ab") takes three bytes.
  Image& str(std::string_view s) {
    w.write_cstring(s);
    return *this;
  }
  // A type record: code, struc, rank.
  Image& type(int32_t code, int32_t struc = -1, int32_t rank = 0) { return i32(code).i32(struc).i32(rank); }
  std::vector<uint8_t> bytes() const { return w.bytes(); }
};

// Goes directly to the section parser with the plain bytes, where the tests built on AinBuilder go
// through Ain::create.
core::CoreResult<script::Ain> parse(const Image& img) { return script::ain::parse_sections(img.bytes()); }

// Turns any outcome into text so that a single comparison covers it. A load that should have
// failed shows up as "(loaded)", and an error of another kind shows its own message instead of
// passing as a format error.
std::string format_text(const core::CoreResult<script::Ain>& r) {
  if (r) return "(loaded)";
  if (r.error().kind != CoreError::Kind::Format) return r.error().message();
  EXPECT_STREQ(r.error().context, "ain");
  return r.error().text;
}

TEST(AinSections, FormatErrors) {
  struct Case {
    const char* name;
    std::function<Image()> build;
    std::string message;
  };
  // Offsets in the expected messages follow from the layout. For the GSET data type, the tag is at
  // 8, the count at 12, the global index at 16 and the type at 20, hence 0x14. The HLL0 argument
  // count differs: the field occupies bytes 28 to 31 and the message gives 0x20, the position
  // after it.
  const std::vector<Case> cases = {
      {"CODE size", [] { return std::move(Image(4).tag("CODE").i32(-1)); }, "negative CODE size -1"},
      {"MSG1 count", [] { return std::move(Image(6).tag("MSG1").i32(-2).i32(0)); }, "negative MSG1 string count -2"},
      {"MSG1 length", [] { return std::move(Image(6).tag("MSG1").i32(1).i32(0).i32(-3)); },
       "negative MSG1 string length -3"},
      {"GSET count", [] { return std::move(Image(4).tag("GSET").i32(-1)); }, "negative initval count -1"},
      {"GSET data type", [] { return std::move(Image(4).tag("GSET").i32(1).i32(0).i32(28).i32(0)); },
       "unknown AIN data type 28 at offset 0x14"},
      {"SWI0 count", [] { return std::move(Image(4).tag("SWI0").i32(-1)); }, "negative switch count -1"},
      {"SWI0 case type", [] { return std::move(Image(4).tag("SWI0").i32(1).i32(3).i32(0).i32(0)); },
       "unknown switch case_type 3 at offset 0x10"},
      {"SWI0 case count", [] { return std::move(Image(4).tag("SWI0").i32(1).i32(4).i32(0).i32(-5)); },
       "negative switch case count -5"},
      {"SLBL count", [] { return std::move(Image(4).tag("SLBL").i32(-1)); }, "negative scenario label count -1"},
      {"MSG0 count", [] { return std::move(Image(4).tag("MSG0").i32(-1)); }, "negative string count -1"},
      {"STR0 count", [] { return std::move(Image(4).tag("STR0").i32(-7)); }, "negative string count -7"},
      {"FNAM count", [] { return std::move(Image(4).tag("FNAM").i32(-1)); }, "negative string count -1"},
      {"OBJG count", [] { return std::move(Image(4).tag("OBJG").i32(-1)); }, "negative string count -1"},
      {"ENUM count", [] { return std::move(Image(14).tag("ENUM").i32(-1)); }, "negative string count -1"},
      {"no VERS",
       [] {
         // The constructor has already written VERS, so the writer is replaced with an empty one
         // before MAIN is added. The next case reaches the same message with VERS present but
         // holding -1.
         Image i(4);
         i.w = BufferWriter();
         i.tag("MAIN").i32(0);
         return i;
       },
       "missing VERS section"},
      {"VERS of -1", [] { return std::move(Image(-1).tag("MAIN").i32(0)); }, "missing VERS section"},
      {"FUNC count", [] { return std::move(Image(4).tag("FUNC").i32(-1)); }, "negative function count -1"},
      {"GLOB count", [] { return std::move(Image(4).tag("GLOB").i32(-1)); }, "negative global count -1"},
      {"STRT count", [] { return std::move(Image(4).tag("STRT").i32(-1)); }, "negative struct count -1"},
      {"interface count", [] { return std::move(Image(11).tag("STRT").i32(1).str("S").i32(-1)); },
       "negative interface count -1"},
      {"member count", [] { return std::move(Image(4).tag("STRT").i32(1).str("S").i32(-1).i32(-1).i32(-2)); },
       "negative variable count -2"},
      {"vmethod count",
       [] { return std::move(Image(15).tag("STRT").i32(1).str("S").i32(0).i32(-1).i32(-1).i32(0).i32(-4)); },
       "negative vmethod count -4"},
      {"interface out of range",
       [] {
         // Seven structures have valid indexes 0 to 6, and only the last one carries an interface,
         // naming structure 7. The upper bound in the expected message is therefore exclusive.
         Image i(11);
         i.tag("STRT").i32(7);
         for (int s = 0; s < 7; ++s) {
           // The interface count comes right after the name. For the last structure it is 1 and a
           // pair of numbers must follow, the structure index and a second value; for the others
           // it is 0 and the pair is left out. Writing the pair without the count would shift all
           // later fields.
           i.str("S").i32(s == 6 ? 1 : 0);
           if (s == 6) i.i32(7).i32(0);
           i.i32(-1).i32(-1).i32(0);
         }
         return i;
       },
       "interface struct_type 7 out of range 0..7"},
      {"negative interface index",
       [] { return std::move(Image(11).tag("STRT").i32(1).str("S").i32(1).i32(-1).i32(0).i32(-1).i32(-1).i32(0)); },
       "interface struct_type -1 out of range 0..1"},
      {"FNCT count", [] { return std::move(Image(4).tag("FNCT").i32(0).i32(-1)); }, "negative function type count -1"},
      {"DELG count", [] { return std::move(Image(4).tag("DELG").i32(0).i32(-3)); }, "negative function type count -3"},
      {"function type variable count",
       [] { return std::move(Image(4).tag("DELG").i32(0).i32(1).str("D").i32(10).i32(-1).i32(0).i32(-1)); },
       "negative variable count -1"},
      {"variable data type", [] { return std::move(Image(4).tag("GLOB").i32(1).str("g").type(99).i32(0)); },
       "unknown AIN data type 99 at offset 0x12"},
      {"HLL0 library count", [] { return std::move(Image(4).tag("HLL0").i32(-1)); }, "negative HLL library count -1"},
      {"HLL0 function count", [] { return std::move(Image(4).tag("HLL0").i32(1).str("L").i32(-1)); },
       "negative HLL function count -1"},
      {"HLL0 argument count 101",
       [] { return std::move(Image(4).tag("HLL0").i32(1).str("L").i32(1).str("F").i32(10).i32(101)); },
       "invalid HLL argument count 101 at offset 0x20"},
      {"HLL0 argument count -1",
       [] { return std::move(Image(4).tag("HLL0").i32(1).str("L").i32(1).str("F").i32(10).i32(-1)); },
       "invalid HLL argument count -1 at offset 0x20"},
      {"HLL0 return type", [] { return std::move(Image(13).tag("HLL0").i32(1).str("L").i32(1).str("F").i32(-10)); },
       "unknown AIN data type -10 at offset 0x18"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_text(parse(c.build())), c.message) << c.name;
  }
}

TEST(AinSections, ShortReads) {
  struct Case {
    const char* name;
    Image image;
    // The three numbers are the offset of the failed read, the bytes it wanted and the bytes that
    // were left. The tests compare the whole error, so a change in where a reader gives up is
    // noticed.
    CoreError error;
  };
  std::vector<Case> cases;
  // The CODE data starts at 16, after VERS and the tag and size of CODE. It asks for 100 bytes and
  // the image has 4 more.
  cases.push_back({"CODE larger than the rest", std::move(Image(4).tag("CODE").i32(100).i32(0)),
                   CoreError::unexpected_eof(16, 100, 4)});
  // A damaged file that claims more code than any image holds is short of
  // bytes before it is too large.
  cases.push_back({"CODE beyond the cap and the rest", std::move(Image(4).tag("CODE").i32(0x10000001).i32(0)),
                   CoreError::unexpected_eof(16, 0x10000001, 4)});
  // The second string starts at 19, after the count and the three bytes of "ab". Its four bytes
  // contain no zero, so the search reaches the end of the data, yet the error reports the start of
  // the string.
  cases.push_back({"unterminated cstring", std::move(Image(4).tag("STR0").i32(2).str("ab").i32(0x64636363)),
                   CoreError::unexpected_eof(19, 1, 0)});
  // Count, extra value and length take the bytes from 12 to 23, so the message text would start at
  // 24. It claims 50 bytes where 4 remain.
  cases.push_back({"MSG1 length past the end", std::move(Image(6).tag("MSG1").i32(1).i32(0).i32(50).i32(0)),
                   CoreError::unexpected_eof(24, 50, 4)});
  // One complete label, two bytes of name and four of address, is read from 16 to 21. The second
  // label then finds nothing at 22.
  cases.push_back({"huge count runs out of data", std::move(Image(4).tag("SLBL").i32(0x7FFFFFFF).str("a").i32(1)),
                   CoreError::unexpected_eof(22, 1, 0)});
  // The name field starts at 20 with four 0xFF bytes, and the error is at 24: leading 0xFF bytes
  // are passed over before the name begins. Compare the unterminated string above, which is
  // reported at its first byte.
  cases.push_back({"FUNC name of only 0xFF", std::move(Image(4).tag("FUNC").i32(1).i32(0).i32(-1)),
                   CoreError::unexpected_eof(24, 1, 0)});
  for (const Case& c : cases) {
    auto r = parse(c.image);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

// Every list of the image, given a count far beyond its data, runs out of
// bytes where the data ends: nothing is sized up front from the count.
TEST(AinSections, HugeCountsRunOutOfData) {
  // This is the largest int32_t. It has to be positive, because a negative count would be refused
  // with a format error before any element is read.
  const int32_t huge = 0x7FFFFFFF;
  struct Case {
    const char* name;
    std::function<Image()> build;
  };
  // Each image is well formed up to the oversized count and then ends early. The lambdas capture
  // the count by reference, which is fine because they run inside this function.
  const std::vector<Case> cases = {
      {"FUNC", [&] { return std::move(Image(14).tag("FUNC").i32(huge).i32(0).str("f")); }},
      {"function variables",
       [&] { return std::move(Image(14).tag("FUNC").i32(1).i32(0).str("f").type(10).i32(0).i32(huge).i32(0).i32(0)); }},
      {"GLOB", [&] { return std::move(Image(14).tag("GLOB").i32(huge).str("g")); }},
      {"STRT", [&] { return std::move(Image(14).tag("STRT").i32(huge).str("s")); }},
      {"interfaces", [&] { return std::move(Image(14).tag("STRT").i32(1).str("s").i32(huge)); }},
      {"members", [&] { return std::move(Image(14).tag("STRT").i32(1).str("s").i32(0).i32(0).i32(0).i32(huge)); }},
      {"vmethods",
       [&] { return std::move(Image(14).tag("STRT").i32(1).str("s").i32(0).i32(0).i32(0).i32(0).i32(huge)); }},
      {"GSET", [&] { return std::move(Image(14).tag("GSET").i32(huge).i32(0)); }},
      {"SWI0", [&] { return std::move(Image(14).tag("SWI0").i32(huge).i32(2)); }},
      {"switch cases", [&] { return std::move(Image(14).tag("SWI0").i32(1).i32(2).i32(0).i32(huge).i32(1)); }},
      {"MSG0", [&] { return std::move(Image(14).tag("MSG0").i32(huge).str("m")); }},
      {"MSG1", [&] { return std::move(Image(14).tag("MSG1").i32(huge).i32(0).i32(0)); }},
      {"FNCT", [&] { return std::move(Image(14).tag("FNCT").i32(0).i32(huge).str("f")); }},
      {"DELG", [&] { return std::move(Image(14).tag("DELG").i32(0).i32(huge).str("d")); }},
      {"function type variables",
       [&] { return std::move(Image(14).tag("FNCT").i32(0).i32(1).str("f").type(10).i32(0).i32(huge)); }},
      {"HLL0", [&] { return std::move(Image(14).tag("HLL0").i32(huge).str("l")); }},
      {"HLL0 functions", [&] { return std::move(Image(14).tag("HLL0").i32(1).str("l").i32(huge).str("f")); }},
      {"ENUM", [&] { return std::move(Image(14).tag("ENUM").i32(huge).str("e")); }},
  };
  for (const Case& c : cases) {
    auto r = parse(c.build());
    ASSERT_FALSE(r) << c.name;
    // Only the kind is compared here. The exact offsets of short reads are covered by the
    // ShortReads cases.
    EXPECT_EQ(r.error().kind, CoreError::Kind::UnexpectedEof) << c.name << ": " << r.error().message();
  }
}

// A CODE section larger than the cap is refused even when the image holds
// its bytes. The image is a sparse mapping: only its first page is written.
TEST(AinSections, CodeBeyondTheCapIsRefusedWhenItsBytesAreThere) {
  // One byte over the cap, so the limit itself is probed from above. The extra 16 bytes of the
  // image are VERS, the version, the CODE tag and the CODE size.
  const std::size_t code_size = script::ain::kMaxCodeBytes + 1;
  const std::size_t image_size = 16 + code_size;
  // Anonymous pages read as zero without being written, so the image can span more than 256 MiB
  // while the test touches only its start. The bytes have to exist, because a CODE section that is
  // both over the cap and short of data is reported as an unexpected end instead.
  void* map = mmap(nullptr, image_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  Image head(4);
  head.tag("CODE").i32(static_cast<int32_t>(code_size));
  std::memcpy(map, head.bytes().data(), head.bytes().size());
  // Parsing has to finish before the mapping is released, since the parser reads straight from it.
  // After munmap only the returned error is used.
  auto r = script::ain::parse_sections(core::Bytes(static_cast<const uint8_t*>(map), image_size));
  munmap(map, image_size);
  EXPECT_EQ(format_text(r), "CODE section too large: 268435457 bytes (max 268435456)");
}

TEST(AinSections, WalkRecordsOffsetsAndSizes) {
  auto only_vers = parse(Image(4));
  ASSERT_TRUE(only_vers);
  const auto& vers = only_vers->section(AinSectionTag::VERS);
  EXPECT_TRUE(vers.present);
  EXPECT_EQ(vers.offset, 0u);
  // A section's size includes its tag: four bytes of "VERS" plus four of version.
  EXPECT_EQ(vers.size, 8u);
  EXPECT_EQ(only_vers->version, 4);

  // An unknown tag stops the walk without an error; CODE reaches up to it.
  Image i(4);
  // The section is 10 bytes long: tag, size field and two bytes of code. MAIN comes after the
  // unknown tag and is not reached, so main_function keeps its default of -1.
  i.tag("CODE").i32(2);
  i.w.write_u16(0x0001);
  auto stopped = parse(std::move(i.tag("JUNK").i32(5).tag("MAIN").i32(9)));
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_EQ(stopped->code.size(), 2u);
  EXPECT_EQ(stopped->section(AinSectionTag::CODE).size, 10u);
  EXPECT_FALSE(stopped->section(AinSectionTag::MAIN).present);
  EXPECT_EQ(stopped->main_function, -1);

  // A repeated section replaces the first and the table keeps its offset.
  auto twice = parse(std::move(Image(4).tag("MSG0").i32(1).str("one").tag("MSG0").i32(2).str("a").str("b")));
  ASSERT_TRUE(twice);
  ASSERT_EQ(twice->messages.size(), 2u);
  EXPECT_EQ(twice->messages[1].view(), "b");
  // The first MSG0 takes 12 bytes, the tag, the count and "one" with its terminator, so the second
  // starts at 8 + 12 = 20. Both recorded numbers describe the second one, whose two short strings
  // also add up to 12.
  EXPECT_EQ(twice->section(AinSectionTag::MSG0).offset, 20u);
  EXPECT_EQ(twice->section(AinSectionTag::MSG0).size, 12u);

  // Four bytes left after a section are not a section.
  auto tail = parse(std::move(Image(4).tag("MAIN")));
  // The load succeeds: a lone tag at the end is ignored and is not reported as a short read.
  ASSERT_TRUE(tail);
  EXPECT_FALSE(tail->section(AinSectionTag::MAIN).present);
}

TEST(AinSections, GlobalInitialValues) {
  Image i(4);
  // Five globals, all declared with type 10, an int. The initial values below carry their own type
  // codes, and those codes decide how a value is read, whatever the global's declared type is.
  i.tag("GLOB").i32(5);
  for (const char* n : {"a", "b", "c", "d", "e"}) i.str(n).type(10);
  i.tag("GSET").i32(5);
  i.i32(1).i32(11).i32(0x3FC00000);  // float pattern of 1.5
  i.i32(2).i32(13).i32(77);          // a struct code still reads an i32
  i.i32(5).i32(10).i32(1);           // out of range: ignored
  i.i32(0).i32(10).i32(1);
  i.i32(0).i32(12).str("second");  // the later entry wins
  auto ain = parse(i);
  ASSERT_TRUE(ain) << ain.error().message();
  // All five entries are kept in this list, including the one for index 5 that matches no global
  // and the one for global 0 that is overridden later.
  ASSERT_EQ(ain->global_inits.size(), 5u);
  EXPECT_EQ(ain->globals[1].initval, script::AinInitValue::of_float_bits(0x3FC00000));
  EXPECT_EQ(ain->globals[2].initval, script::AinInitValue::of_int(77));
  EXPECT_TRUE(ain->globals[0].has_initval);
  EXPECT_EQ(ain->globals[0].initval.string.view(), "second");
  EXPECT_FALSE(ain->globals[3].has_initval);
  EXPECT_FALSE(ain->globals[4].has_initval);
}

TEST(AinSections, Msg1Messages) {
  // A stored MSG1 byte is the text byte plus its position in the message plus this constant, cut
  // to eight bits. The "i" of "Hi!" at position 1 is stored as 0x69 + 1 + k, and the reader has to
  // undo both additions.
  const uint8_t k = core::format_constants::kAinMsg1Offset;
  Image i(6);
  // The second number is not a length or a count. The loader keeps it unchanged in msg1_extra.
  i.tag("MSG1").i32(2).i32(1234);
  // A length of zero is followed directly by the next length, and gives an empty message instead
  // of an error.
  i.i32(0);
  i.i32(3);
  const char* text = "Hi!";
  for (int b = 0; b < 3; ++b) i.w.write_u8(static_cast<uint8_t>(text[b] + b + k));
  auto ain = parse(i);
  ASSERT_TRUE(ain) << ain.error().message();
  ASSERT_EQ(ain->messages.size(), 2u);
  EXPECT_TRUE(ain->messages[0].is_empty());
  EXPECT_EQ(ain->messages[1].view(), "Hi!");
  EXPECT_EQ(ain->msg1_extra, 1234);
}

TEST(AinSections, MinorVersion) {
  struct Case {
    const char* name;
    Image image;
    int32_t minor;
  };
  std::vector<Case> cases;
  // MSG1 raises the minor version only for version 6. Version 14 starts from 1 and drops to 0 when
  // a function with one of the marker names exists.
  cases.push_back({"version 12", Image(12), 0});
  cases.push_back({"version 14", Image(14), 1});
  cases.push_back({"version 6 with MSG1", std::move(Image(6).tag("MSG1").i32(0).i32(0)), 1});
  cases.push_back({"version 6 with MSG0", std::move(Image(6).tag("MSG0").i32(0)), 0});
  cases.push_back({"version 7 with MSG1", std::move(Image(7).tag("MSG1").i32(0).i32(0)), 0});
  // Any one of these names is enough, so each gets its own image with a single function.
  for (const char* marker : {"_TOVANTOOLS_AINV14_00", "CQuerrenHexScene@0", "C_PellanMenu@0"}) {
    Image i(14);
    i.tag("FUNC").i32(1).i32(0).str(marker).type(0).i32(0).i32(0).i32(0).i32(0);
    cases.push_back({marker, std::move(i), 0});
  }
  {
    Image i(14);
    // Only the last character differs from a marker, which shows that the whole name has to match
    // and not just its beginning.
    i.tag("FUNC").i32(1).i32(0).str("C_PellanMenu@1").type(0).i32(0).i32(0).i32(0).i32(0);
    cases.push_back({"not a marker", std::move(i), 1});
  }
  for (const Case& c : cases) {
    auto ain = parse(c.image);
    ASSERT_TRUE(ain) << c.name << ": " << ain.error().message();
    EXPECT_EQ(ain->minor_version, c.minor) << c.name;
  }
}

TEST(AinSections, MessageFunctionIsFoundByNameAndArgumentCount) {
  testing_support::AinBuilder b(8);
  // Two functions are called "message": index 4 with two arguments and index 9 with three. A
  // search by name alone would stop at 4, so the expected 9 shows that the argument count takes
  // part.
  for (int i = 0; i < 10; ++i) {
    auto f = b.function(i == 4 || i == 9 ? "message" : "f" + std::to_string(i));
    if (i == 4) f.arg("a", script::AinDataType::Int).arg("b", script::AinDataType::Int);
    if (i == 9) f.arg("a", script::AinDataType::Int).arg("b", script::AinDataType::Int).arg("c", script::AinDataType::Int);
  }
  auto ain = script::Ain::create(b.build().value());
  ASSERT_TRUE(ain);
  EXPECT_EQ(ain->message_function, 9);

  // An MSGF section, even with -1, turns the search off.
  b.set_message_function("f0");
  // The image is finished first and then changed by hand to hold -1. The section order lists MSGF
  // so that the value is written. The functions are the same as before, so a search would find 9
  // again.
  auto with_msgf = b.finish().value();
  with_msgf.message_function = -1;
  testing_support::AinWriteOptions opts;
  opts.order = {AinSectionTag::VERS, AinSectionTag::CODE, AinSectionTag::FUNC, AinSectionTag::MSGF};
  auto loaded = script::Ain::create(testing_support::write_ain(with_msgf, testing_support::Container::Plain, opts));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->message_function, -1);
}

TEST(AinSections, SwitchTablesAndScenarioLabels) {
  Image i(4);
  i.tag("SWI0").i32(2);
  // A table holds its case type, default address and case count, followed by value and address
  // pairs. Here that is type 2, default 0x40 and two cases, 1 to 0x10 and -5 to 0x20. Case values
  // may be negative.
  i.i32(2).i32(0x40).i32(2).i32(1).i32(0x10).i32(-5).i32(0x20);
  // A table without cases and with a default of -1 is accepted. It also has to leave the reader
  // exactly at the SLBL tag that follows.
  i.i32(4).i32(-1).i32(0);
  i.tag("SLBL").i32(1).str("start").i32(0x30);
  auto ain = parse(i);
  ASSERT_TRUE(ain) << ain.error().message();
  ASSERT_EQ(ain->switches.size(), 2u);
  EXPECT_EQ(ain->switches[0].default_address, 0x40);
  ASSERT_EQ(ain->switches[0].cases.size(), 2u);
  EXPECT_EQ(ain->switches[0].cases[1].value, -5);
  EXPECT_EQ(ain->switches[0].cases[1].address, 0x20);
  EXPECT_EQ(ain->switches[1].case_type, 4);
  ASSERT_EQ(ain->scenario_labels.size(), 1u);
  EXPECT_EQ(ain->scenario_labels[0].name.view(), "start");
  EXPECT_EQ(ain->scenario_labels[0].address, 0x30);
}

}  // namespace

}  // namespace ain_sections_test
