// CG names and surface areas: the empty name, states outside 1..3, saved
// pictures named "<save>" (found by contents, read anew each call, and never
// outside the save folder), the CG name getter's two forms, and the surface
// area setter and getter.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "cg_archive_fixture.h"
#include "libs/parts/component_lib.h"
#include "libs/parts/widget_lib.h"
#include "parts/cg_content.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace cg_test {

// Replaces the machine the base class set up with one whose save folder is this fixture's own
// temporary directory, so a file written through dir is what a "<save>" name finds. dir is a
// member, so it already exists when the constructor body reads its path.
struct SaveFixture : PartsFixture {
  testing_support::TempDir dir;
  SaveFixture() {
    vm::VmOptions o;
    o.save_folder = dir.path().string();
    machine = std::move(*testing_support::make_empty_vm(14, o));
  }
  // Counts the whole parts table instead of looking up one number, so a refused call that made a
  // part under an unexpected number would show up too.
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
};

TEST(PartsCg, EmptyNameClearsAStateAndBadStatesCreateNothing) {
  PartsFixture f;
  // Script states count from 1, while the states array counts from 0. 0 and 4 sit just outside the
  // range, and the two extremes would expose a range check done after arithmetic: INT_MIN - 1, for
  // one, overflows.
  for (int32_t state : {0, 4, INT_MIN, INT_MAX})
    EXPECT_EQ(f.show("SetPartsCG", {I(3), S(""), I(0), I(state)}), "Bool(false)") << state;
  // This must come before the first accepted call, since that call makes part 3 and the table
  // would no longer be empty.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  // An empty name is a success, not a missing picture: the part is made, its CG name reads back
  // empty and the deform value 2 is stored. The unknown name further down is the contrast, as it
  // answers false and leaves part 4 unmade.
  EXPECT_EQ(f.show("SetPartsCG", {I(3), S(""), I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(1)}), "String(\"\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3)->deform; }), 2);
  EXPECT_EQ(f.show("SetPartsCG", {I(4), S("no such cg"), I(0), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4) == nullptr; }), true);
}

// A CG from the game's archives many screens tall or wide (a staff roll, a
// long scroll) shows at its size: sides are bound by the pixels in all. One
// past 64 Mpx is refused with a warning, and the call answers false.
TEST(PartsCg, TallAndWideCgsShowAtTheirSizeAndOnesPastTheImageLimitAreRefusedAloud) {
  using testing_support::qnt_file;
  using testing_support::rgba_pattern;
  using ByteVec = testing_support::ByteVec;
  // A QNT header alone, of a size past the limit: refused before its data is read.
  ByteVec huge(80, 0);
  // The fields at offsets 20 and 24 are the width and height, as the expected warning shows. 70000
  // x 1000 is 70,000,000 pixels, above the limit of 67,108,864. There is no picture data behind
  // the header, so the warning must come from the declared size alone.
  for (auto [at, value] : {std::pair{4, 1}, {8, 48}, {20, 70000}, {24, 1000}, {28, 24}, {36, 16}, {40, 16}})
    testing_support::put_u32(huge, static_cast<std::size_t>(at), static_cast<uint32_t>(value));
  // Copies three bytes over the start of the zeroed buffer, so the byte after the letters stays 0.
  std::memcpy(huge.data(), "QNT", 3);
  testing_support::TempDir dir;
  PartsFixture f;
  // The manager replaces the one in the run's state, so it has to be in place before the first
  // SetPartsCG. ASSERT is used because without the archive every row below would fail for the
  // wrong reason.
  ASSERT_TRUE(use_assets(f, archive_game(dir.path(), {{"GameCG.afa",
                                                       {{"roll", qnt_file(3, 20000, rgba_pattern(3, 20000, 1))},
                                                        {"scroll", qnt_file(24000, 2, rgba_pattern(24000, 2, 2))},
                                                        {"edge", qnt_file(2, 16384, rgba_pattern(2, 16384, 3))},
                                                        {"huge", huge}}}})));
  // For a refused picture the expected sizes are 0, which is what the getters answer for a part
  // that shows nothing.
  struct Row {
    const char* name;
    int32_t part;
    const char* answer;
    int32_t width, height;
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {"roll", 1, "Bool(true)", 3, 20000, {}},
      {"scroll", 2, "Bool(true)", 24000, 2, {}},
      {"edge", 3, "Bool(true)", 2, 16384, {}},
      {"huge",
       4,
       "Bool(false)",
       0,
       0,
       {"CG 4 is refused: Invalid format (QNT): image size 70000x1000 exceeds the limit of 67108864 pixels"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new capture for each row keeps the warning of one picture out of the next row's list. The
    // whole list is compared, so a picture that shows must also log nothing.
    testing_support::LogCapture log;
    EXPECT_EQ(f.show("SetPartsCG", {I(r.part), S(r.name), I(0), I(1)}), r.answer);
    EXPECT_EQ(log.lines(), r.warnings);
    EXPECT_EQ(f.show("GetPartsWidth", {I(r.part), I(1)}), fmt::format("Int({})", r.width));
    EXPECT_EQ(f.show("GetPartsHeight", {I(r.part), I(1)}), fmt::format("Int({})", r.height));
  }
  // The part holds the whole picture, down to its last row.
  const ByteVec roll = rgba_pattern(3, 20000, 1);
  f.with([&](hll::HllState& hs) {
    const gfx::Texture& t = hs.parts.find(1)->states[0].texture;
    // ASSERT leaves just the lambda, which is enough here: it skips the pixel loop, whose row
    // numbers are valid only for a texture of 20000 rows.
    ASSERT_EQ(std::pair(t.width, t.height), std::pair(3, 20000));
    // The first row, a row deep in the picture and the last one. A texture cut off at 16384 rows
    // would fail at the second value, as its last row would be 16383.
    for (int32_t y : {0, 16384, 19999})
      for (int32_t x = 0; x < 3; ++x) {
        // Rows are packed with no padding, 3 pixels of 4 bytes each. For x = 2 in row 16384 this
        // gives (49152 + 2) * 4 = 196616. The casts come before the multiplication, so it is done
        // in size_t.
        const std::size_t at = (std::size_t(y) * 3 + std::size_t(x)) * 4;
        uint32_t want;
        // Copying the bytes avoids reading a uint32_t through a byte pointer that may not be
        // aligned for it. The value takes the host's byte order, and get_pixel is expected to
        // answer in the same form.
        std::memcpy(&want, &roll[at], 4);
        EXPECT_EQ(gfx::texture::get_pixel(t, x, y), want) << x << "," << y;
      }
  });
}

TEST(PartsCg, SavedPicturesShowByContentsAndAreReadAnew) {
  // The PNG below is made by ImageMagick's convert tool, so the test is skipped where that is not
  // installed.
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick is not installed";
  SaveFixture f;
  // A PNG under a name that says otherwise.
  f.dir.write("thumb.qnt", testing_support::convert_from_rgba(4, 3, testing_support::rgba_pattern(4, 3, 7), "png"));
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>thumb.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(5), I(1)}), "String(\"<save>thumb.qnt\")");
  // Width 4 is the width of the PNG, so the picture was decoded in spite of its .qnt name.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].content_width; }), 4);
  // The file written anew shows anew, and the engine's table keeps nothing of it.
  f.dir.write("thumb.qnt", testing_support::qnt_file(6, 2, testing_support::rgba_pattern(6, 2, 3)));
  // The name is the same as before but the file is now 6 x 2. A picture kept from the first call
  // would still be 4 wide, so the 6 below shows that the file was read again. The call also goes
  // through the second script name of the setter.
  EXPECT_EQ(f.show("Parts_SetPartsCG", {I(5), S("<save>thumb.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].content_width; }), 6);
  // A saved picture must leave no entry in the table of CG names, since its file can change
  // between two calls under the same name.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.cg_name_table.empty(); }));
  // The reference form of the getter.
  std::vector<vm::HllValue> args{I(5), cell::RefString{2, core::VexlonString::from_raw("old")}, I(1)};
  // With three arguments the getter answers Void and writes the name into the reference in
  // args[1]. That argument starts as "old", so a call that left it untouched would be noticed. The
  // list is passed as a variable because the result is read back out of it.
  EXPECT_EQ(testing_support::show(f.call_with("GetPartsCGName", args)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(args[1]).value, core::VexlonString::from_raw("<save>thumb.qnt"));
}

TEST(PartsCg, SavedPictureNamesNeverLeaveTheSaveFolder) {
  SaveFixture f;
  testing_support::TempDir outside;
  f.dir.write("sub/x.qnt", testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1)));
  // A picture that really exists and decodes, so the absolute name below is refused for where it
  // points and not because nothing is there.
  outside.write("x.qnt", testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1)));
  const std::string absolute = "<save>" + (outside.path() / "x.qnt").string();
  // The names climb out at once, climb out after entering a real folder (one level down, two up),
  // give an absolute path, give no file at all, name a missing file and name a folder. Each
  // answers false, and the count below shows that part 5 was never made.
  for (const std::string& name : {std::string("<save>../x.qnt"), std::string("<save>sub/../../x.qnt"), absolute,
                                  std::string("<save>"), std::string("<save>missing.qnt"), std::string("<save>sub")})
    EXPECT_EQ(f.show("SetPartsCG", {I(5), S(name), I(0), I(1)}), "Bool(false)") << name;
  EXPECT_EQ(f.part_count(), 0u);
  // A real file with a bad state: nothing is created either.
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>sub/x.qnt"), I(0), I(4)}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 0u);
  // A backslash separates folders just as a slash does, so sub\x.qnt finds the file written as
  // sub/x.qnt.
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>sub\\x.qnt"), I(0), I(2)}), "Bool(true)");
  // A name that differs from the file on disk only in the case of its letters.
  f.dir.write("Saves/Thumb.QNT", testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 5)));
  EXPECT_EQ(f.show("SetPartsCG", {I(6), S("<save>saves\\thumb.qnt"), I(0), I(1)}), "Bool(true)");
  // The getter answers the name as the script gave it, with its own letter case and backslash, not
  // the spelling found on disk. The backslash is doubled in the expected text because show escapes
  // it.
  EXPECT_EQ(f.show("GetPartsCGName", {I(6), I(1)}), "String(\"<save>saves\\\\thumb.qnt\")");
}

// A saved picture counts in the run's image budget: one past it answers false
// with the budget's warning and leaves the part as a picture that does not
// decode does, and a state cleared gives its bytes back for the next one.
TEST(PartsCg, SavedPicturesPastTheImageBudgetAreRefused) {
  SaveFixture f;
  // The test keeps its own pointer to the manager, so it can read the budget that the run is
  // charging.
  const auto assets = std::make_shared<const assets::AssetManager>(
      assets::AssetManager::empty(f.dir.path().string(), core::TextEncoding::ShiftJis));
  // Pictures count 4 bytes a pixel: a.qnt takes 3 * 2 * 4 = 24 and b.qnt 5 * 4 * 4 = 80. Either
  // fits in 100 alone, but together they need 104, so the second is refused while the first is
  // held.
  assets->image_budget()->set_limit(100);
  f.with([&](hll::HllState& hs) { hs.assets = assets; });
  f.dir.write("a.qnt", testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 1)));
  f.dir.write("b.qnt", testing_support::qnt_file(5, 4, testing_support::rgba_pattern(5, 4, 2)));
  testing_support::LogCapture log;
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>a.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(assets->image_budget()->in_use(), 24u);
  EXPECT_EQ(f.show("SetPartsCG", {I(6), S("<save>b.qnt"), I(0), I(1)}), "Bool(false)");
  // take also empties the log, so the check at the end of the test covers just the calls made
  // after this refusal.
  EXPECT_EQ(log.take(), std::vector<std::string>{"CG " + (f.dir.path() / "b.qnt").string() +
                                                 " of 5 x 4 is refused: the images, text pictures and sounds held at once "
                                                 "would pass 100 bytes"});
  EXPECT_EQ(f.show("GetPartsCGName", {I(6), I(1)}), "String(\"\")");
  // Clearing the state of part 5 drops the last user of a.qnt's 24 bytes. The same call for b.qnt
  // that was refused above then succeeds, with 80 bytes in use.
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S(""), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(assets->image_budget()->in_use(), 0u);
  EXPECT_EQ(f.show("SetPartsCG", {I(6), S("<save>b.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(6)->states[0].content_width; }), 5);
  EXPECT_EQ(assets->image_budget()->in_use(), 80u);
  EXPECT_TRUE(log.lines().empty());
}

// A saved picture that cannot be shown leaves a part as it was; one that
// shows takes the deform value; the prefix is matched byte for byte and the
// file name ends at a NUL byte.
TEST(PartsCg, SavedPictureNamesKeepOrReplaceAStateWhole) {
  SaveFixture f;
  f.dir.write("a.qnt", testing_support::qnt_file(3, 2, testing_support::rgba_pattern(3, 2, 1)));
  f.dir.write("b.qnt", testing_support::qnt_file(5, 4, testing_support::rgba_pattern(5, 4, 2)));
  f.dir.write("junk.qnt", testing_support::ByteVec{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>a.qnt"), I(3), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(5)}), "Int(3)");
  const auto width = [&] { return f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].content_width; }); };
  struct Row {
    std::string name;
    int32_t state;
  };
  // Every failing call passes deform 7 while the part holds 3, so a setter that stored the deform
  // before it had loaded the picture would be caught. The last two rows name a good picture and
  // fail on the state alone.
  const Row failing[] = {
      {"<save>missing.qnt", 1}, {"<save>junk.qnt", 1}, {"<SAVE>b.qnt", 1}, {"<save", 1}, {"<save>b.qnt", 0},
      {"<save>b.qnt", 4},
  };
  for (const Row& r : failing) {
    EXPECT_EQ(f.show("SetPartsCG", {I(5), S(r.name), I(7), I(r.state)}), "Bool(false)") << r.name << " " << r.state;
    EXPECT_EQ(f.show("GetPartsCGName", {I(5), I(1)}), "String(\"<save>a.qnt\")") << r.name;
    EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(5)}), "Int(3)") << r.name;
    EXPECT_EQ(width(), 3) << r.name;
  }
  // The length is given because a string built from the bare literal would end at the NUL. It is
  // 11 characters for "<save>b.qnt", 1 for the NUL and 5 for "a.qnt", 17 in all. Width 5 below is
  // that of b.qnt, so the part after the NUL was ignored.
  const std::string with_nul("<save>b.qnt\0a.qnt", 17);
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S(with_nul), I(7), I(1)}), "Bool(true)");
  EXPECT_EQ(width(), 5);
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(5)}), "Int(7)");
  EXPECT_EQ(f.part_count(), 1u);
}

TEST(PartsCg, SurfaceAreasStoreAsGivenAndReadZerosForUnknownParts) {
  PartsFixture f;
  // Reads an area through the four reference arguments between the part and the state, and joins
  // them as "x,y,width,height". The getter itself answers Void, so the numbers have to be taken
  // from the argument list after the call.
  auto area = [&](int32_t part, int32_t state, const char* name = "GetFlatSurfaceArea") {
    std::vector<vm::HllValue> a{I(part), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, I(state)};
    EXPECT_EQ(testing_support::show(f.call_with(name, a)), "Void");
    return fmt::format("{},{},{},{}", std::get<cell::RefInt>(a[1]).value, std::get<cell::RefInt>(a[2]).value,
                       std::get<cell::RefInt>(a[3]).value, std::get<cell::RefInt>(a[4]).value);
  };
  EXPECT_EQ(area(9, 1), "0,0,0,0");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  EXPECT_EQ(f.show("SetPartsCGSurfaceArea", {I(9), I(1), I(2), I(30), I(40), I(2)}), "Bool(true)");
  EXPECT_EQ(area(9, 2, "GetPartsCGSurfaceArea"), "1,2,30,40");
  // The area was stored for state 2 alone, so state 1 of the same part still reads zeros.
  EXPECT_EQ(area(9, 1), "0,0,0,0");
  // A negative origin answers true yet stores nothing: the read below still gives the earlier
  // 1,2,30,40, not a mix of old and new values.
  EXPECT_EQ(f.show("Parts_SetPartsFlatSurfaceArea", {I(9), I(-1), I(5), I(6), I(7), I(2)}), "Bool(true)");
  EXPECT_EQ(area(9, 2), "1,2,30,40");
  EXPECT_EQ(f.show("SetNumeralSurfaceArea", {I(10), I(0), I(0), I(1), I(1), I(0)}), "Bool(false)");
  EXPECT_EQ(f.show("SetNumeralSurfaceArea", {I(10), I(0), I(0), I(1), I(1), I(4)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(10) == nullptr; }), true);
  // The first of the four output arguments is a plain int, which the getter reports as an error
  // because it has nowhere to write.
  std::vector<vm::HllValue> bad{I(9), I(0), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, I(2)};
  EXPECT_EQ(testing_support::show(f.call_with("GetNumeralSurfaceArea", bad)),
            "VM error: expected ref int HLL arg, got Int(0)");
}

TEST(PartsCg, GaugeGettersAnswerOnlyForTheirDirection) {
  PartsFixture f;
  struct Step {
    const char* name;
    std::vector<vm::HllValue> args;
    const char* want;
  };
  // The steps share one run and depend on their order. State 2 of part 4 becomes a horizontal
  // gauge, then a vertical one, and from then on the horizontal getter answers its default. The
  // steps on part 5 use a bad state or a wrong argument type, and the check after the loop shows
  // that none of them made the part.
  const Step steps[] = {
      {"Parts_GetHGaugeCG", {I(4), I(1)}, "String(\"\")"},
      {"Parts_GetHGaugeNumerator", {I(4), I(1)}, "Float(0.0)"},
      {"Parts_IsVGaugeReverse", {I(4), I(1)}, "Bool(false)"},
      // The setter turns the state into a gauge of its direction.
      {"Parts_SetHGaugeReverse", {I(4), B(true), I(2)}, "Void"},
      {"Parts_IsHGaugeReverse", {I(4), I(2)}, "Bool(true)"},
      {"Parts_GetHGaugeNumerator", {I(4), I(2)}, "Float(1.0)"},
      {"Parts_GetHGaugeDenominator", {I(4), I(2)}, "Float(1.0)"},
      {"Parts_IsVGaugeReverse", {I(4), I(2)}, "Bool(false)"},
      {"Parts_GetVGaugeDenominator", {I(4), I(2)}, "Float(0.0)"},
      {"Parts_IsHGaugeReverse", {I(4), I(1)}, "Bool(false)"},
      {"Parts_SetVGaugeReverse", {I(4), B(true), I(2)}, "Void"},
      {"Parts_IsHGaugeReverse", {I(4), I(2)}, "Bool(false)"},
      {"Parts_IsVGaugeReverse", {I(4), I(2)}, "Bool(true)"},
      {"Parts_SetVGaugeReverse", {I(5), B(true), I(0)}, "Void"},
      {"Parts_SetVGaugeReverse", {I(5), B(true), I(4)}, "Void"},
      {"Parts_SetHGaugeReverse", {I(5), F(1.0f), I(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5) == nullptr; }), true);
  // A gauge set up with a rate answers its numerator and denominator.
  f.with([](hll::HllState& hs) { parts::set_gauge_rate(hs.parts, 4, 2, 1.0f, 4.0f, true); });
  EXPECT_EQ(f.show("Parts_GetVGaugeNumerator", {I(4), I(2)}), "Float(1.0)");
  EXPECT_EQ(f.show("Parts_GetVGaugeDenominator", {I(4), I(2)}), "Float(4.0)");
}

TEST(PartsCg, DeformFlatNameAndLoopCg) {
  PartsFixture f;
  f.add_cg("pic", solid_cg(4, 4, 0xFF0000FFu));
  // Makes loop00, loop01 and loop02 with widths 2, 3 and 4, so the width of a part tells which
  // frame it shows.
  for (int i = 0; i < 3; ++i) f.add_cg(fmt::format("loop{:02d}", i), solid_cg(2 + i, 2, 0xFF00FF00u));
  EXPECT_EQ(f.show("SetPartsCG", {I(1), S("pic"), I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(1)}), "Int(2)");
  // The getter of a part never used creates it with deform 0.
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(2)}), "Int(0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2) != nullptr; }), true);
  EXPECT_EQ(f.show("Parts_GetPartsFlatName", {I(1), I(1)}), "String(\"\")");
  // Unlike the deform getter above, asking for the flat name of an unknown part must not create
  // it.
  EXPECT_EQ(f.show("Parts_GetPartsFlatName", {I(77), I(1)}), "String(\"\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(77) == nullptr; }), true);

  struct Row {
    const char* what;
    const char* pattern;
    int32_t first, count, state;
    const char* want;
  };
  // The missing frame comes from starting at 1: three frames need loop01 to loop03, and loop03
  // does not exist. The rows share part 8, with the one that succeeds last, so the width read
  // below comes from it.
  const Row rows[] = {
      {"count 0", "loop%02d", 0, 0, 1, "Bool(false)"},
      {"count above 10000", "loop%02d", 0, 10001, 1, "Bool(false)"},
      {"state 4", "loop%02d", 0, 3, 4, "Bool(false)"},
      {"a missing frame", "loop%02d", 1, 3, 1, "Bool(false)"},
      {"three frames", "loop%02d", 0, 3, 1, "Bool(true)"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(f.show("SetLoopCG", {I(8), S(r.pattern), I(r.first), I(r.count), I(100), I(r.state)}), r.want) << r.what;
  EXPECT_EQ(f.show("GetPartsWidth", {I(8), I(1)}), "Int(2)");
  // One frame starting at number 2 is loop02, which is 4 wide. A frame time of 0 is accepted.
  EXPECT_EQ(f.show("Parts_SetLoopCG", {I(9), S("loop%02d"), I(2), I(1), I(0), I(3)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsWidth", {I(9), I(3)}), "Int(4)");
}

// Loop CG names without a field take the number at their end; the frame time
// is at least 1; a missing frame makes no part. The CG name belongs to CG
// states alone, and showing a CG afresh drops the surface area.
TEST(PartsCg, LoopNamesTimesAndTheNameOfOtherContents) {
  PartsFixture f;
  // Makes anim7, anim8 and anim9, each as wide as its number, so a width names the frame.
  for (int i = 7; i < 10; ++i) f.add_cg(fmt::format("anim{}", i), solid_cg(i, 2, 0xFF00FF00u));
  f.add_cg("pic", solid_cg(8, 6, 0xFF0000FFu));
  EXPECT_EQ(f.show("SetLoopCG", {I(3), S("anim"), I(8), I(3), I(10), I(1)}), "Bool(false)") << "anim10 is missing";
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3) == nullptr; }), true);
  // Starting at 7, the three frames are anim7 to anim9. The frame time of 0 passed here is raised
  // to 1, as checked below.
  ASSERT_EQ(f.show("SetLoopCG", {I(3), S("anim"), I(7), I(3), I(0), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const parts::LoopCgContent* l = hs.parts.find(3)->states[0].as<parts::LoopCgContent>();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->frames.size(), 3u);
    EXPECT_EQ(l->time_per_cg, 1);
    EXPECT_EQ(l->frame_count, 3u);
    EXPECT_EQ(l->first_number, 7);
    // Repeats the size check as an ASSERT, because the EXPECT above does not stop the lambda and
    // frames[2] needs three frames.
    ASSERT_EQ(l->frames.size(), 3u);
    EXPECT_EQ(l->frames[2].width, 9);
  });
  EXPECT_EQ(f.show("GetPartsWidth", {I(3), I(1)}), "Int(7)");

  // State 1 holds the loop, state 2 gets text and state 3 a gauge. The text is "pic", also the
  // name of a real CG, so a getter that mistook the text for a CG name would be caught.
  const std::pair<const char*, std::vector<vm::HllValue>> others[] = {
      {"SetText", {I(3), S("pic"), I(2)}},
      {"Parts_SetHGaugeReverse", {I(3), B(true), I(3)}},
  };
  for (const auto& [name, args] : others) f.call(name, args);
  for (int32_t state : {1, 2, 3}) {
    EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(state)}), "String(\"\")") << state;
    EXPECT_EQ(f.show("Parts_GetPartsCGName", {I(3), I(state)}), "String(\"\")") << state;
  }

  ASSERT_EQ(f.show("SetPartsCG", {I(4), S("pic"), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetPartsCGSurfaceArea", {I(4), I(1), I(1), I(2), I(2), I(1)}), "Bool(true)");
  // Shows the same CG once more. Even with the name unchanged this counts as a fresh picture, so
  // the area set just before is lost and reads zeros.
  ASSERT_EQ(f.show("SetPartsCG", {I(4), S("pic"), I(0), I(1)}), "Bool(true)");
  std::vector<vm::HllValue> area{I(4), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, I(1)};
  ASSERT_EQ(testing_support::show(f.call_with("GetPartsCGSurfaceArea", area)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(area[3]).value, 0) << "the surface area went with the fresh CG";
  EXPECT_EQ(std::get<cell::RefInt>(area[4]).value, 0);
  EXPECT_EQ(f.show("GetPartsCGName", {I(4), I(1)}), "String(\"pic\")");

  // A negative origin stores nothing but still makes the part.
  EXPECT_EQ(f.show("Parts_SetNumeralSurfaceArea", {I(5), I(0), I(-1), I(2), I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5) != nullptr; }), true);
}

// The normal-state suffix is cut in whichever of the three encodings the
// name ends with it.
TEST(PartsCg, TheNormalStateSuffixIsCutInEachEncoding) {
  const auto in = [](std::string_view utf8, core::TextEncoding e) { return core::VexlonString::from_str_in(utf8, e); };
  for (core::TextEncoding e : {core::TextEncoding::ShiftJis, core::TextEncoding::Gbk, core::TextEncoding::Cp949}) {
    const core::VexlonString base = in("ボタン", e);
    const core::VexlonString name = in("ボタン／通常", e);
    // Makes sure the encoded suffix really added something. Were both names equal, the check after
    // it would pass without anything being cut.
    ASSERT_NE(name.view(), base.view());
    // The function is given the name alone and no encoding, so it has to recognise the suffix from
    // its bytes.
    EXPECT_EQ(libs::parts_lib::strip_normal_state_suffix(name).view(), base.view()) << static_cast<int>(e);
    // A suffix for another state must stay in place, or the names of different states would fall
    // together.
    const core::VexlonString on = in("ボタン／オン", e);
    EXPECT_EQ(libs::parts_lib::strip_normal_state_suffix(on).view(), on.view()) << static_cast<int>(e);
  }
  const core::VexlonString plain = core::VexlonString::from_raw("button");
  EXPECT_EQ(libs::parts_lib::strip_normal_state_suffix(plain).view(), "button");
  EXPECT_EQ(libs::parts_lib::strip_normal_state_suffix(core::VexlonString{}).view(), "");
}

// A content kind already shown is kept; a state outside 1..3 does nothing,
// whatever the code.
TEST(PartsCg, ComponentContentKindsKeepWhatAStateAlreadyShows) {
  PartsFixture f;
  ASSERT_EQ(f.show("SetText", {I(2), S("keep"), I(1)}), "Bool(true)");
  const bool ok = f.with([](hll::HllState& hs) {
    // Code 13 succeeds over the text and leaves it in place. The other two calls use states 0 and
    // 4 and succeed even with codes 9 and 99, so the state is looked at before the code: the loop
    // below gets an error for the same code 9 in state 1.
    return libs::parts_lib::set_component_content_kind(hs, 2, 13, 1).has_value() &&
           libs::parts_lib::set_component_content_kind(hs, 9, 9, 0).has_value() &&
           libs::parts_lib::set_component_content_kind(hs, 9, 99, 4).has_value();
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.show("GetTextPartsText", {I(2), I(1)}), "String(\"keep\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(9) == nullptr; }), true);
  for (int32_t code : {9, 10, 7, 23, -1}) {
    const std::string e = f.with([code](hll::HllState& hs) {
      auto r = libs::parts_lib::set_component_content_kind(hs, 2, code, 1);
      return r ? std::string("ok") : r.error().message_text();
    });
    EXPECT_EQ(e, fmt::format("VM error: unknown component type {}", code));
  }
  EXPECT_EQ(f.show("GetTextPartsText", {I(2), I(1)}), "String(\"keep\")");
  // Code 11 stands for a kind the state does not show, so the content is replaced and the text
  // getter answers an empty string afterwards.
  EXPECT_TRUE(f.with([](hll::HllState& hs) {
    return libs::parts_lib::set_component_content_kind(hs, 2, 11, 1).has_value();
  }));
  EXPECT_EQ(f.show("GetTextPartsText", {I(2), I(1)}), "String(\"\")");
}

}  // namespace cg_test
}  // namespace parts_lib_test
