// CG names and surface areas: the empty name, states outside 1..3, saved
// pictures named "<save>" (found by contents, read anew each call, and never
// outside the save folder), the CG name getter's two forms, and the surface
// area setter and getter.
#include <gtest/gtest.h>

#include <climits>

#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace cg_test {

cell::String S(std::string_view s) { return cell::String{1, core::VexlonString::from_raw(s)}; }

struct SaveFixture : PartsFixture {
  testing_support::TempDir dir;
  SaveFixture() {
    vm::VmOptions o;
    o.save_folder = dir.path().string();
    machine = std::move(*testing_support::make_empty_vm(14, o));
  }
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
};

TEST(PartsCg, EmptyNameClearsAStateAndBadStatesCreateNothing) {
  PartsFixture f;
  for (int32_t state : {0, 4, INT_MIN, INT_MAX})
    EXPECT_EQ(f.show("SetPartsCG", {I(3), S(""), I(0), I(state)}), "Bool(false)") << state;
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  EXPECT_EQ(f.show("SetPartsCG", {I(3), S(""), I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(1)}), "String(\"\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(3)->deform; }), 2);
  EXPECT_EQ(f.show("SetPartsCG", {I(4), S("no such cg"), I(0), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(4) == nullptr; }), true);
}

TEST(PartsCg, SavedPicturesShowByContentsAndAreReadAnew) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick is not installed";
  SaveFixture f;
  // A PNG under a name that says otherwise.
  f.dir.write("thumb.qnt", testing_support::convert_from_rgba(4, 3, testing_support::rgba_pattern(4, 3, 7), "png"));
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>thumb.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(5), I(1)}), "String(\"<save>thumb.qnt\")");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].content_width; }), 4);
  // The file written anew shows anew, and the engine's table keeps nothing of it.
  f.dir.write("thumb.qnt", testing_support::qnt_file(6, 2, testing_support::rgba_pattern(6, 2, 3)));
  EXPECT_EQ(f.show("Parts_SetPartsCG", {I(5), S("<save>thumb.qnt"), I(0), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].content_width; }), 6);
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.cg_name_table.empty(); }));
  // The reference form of the getter.
  std::vector<vm::HllValue> args{I(5), cell::RefString{2, core::VexlonString::from_raw("old")}, I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("GetPartsCGName", args)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(args[1]).value, core::VexlonString::from_raw("<save>thumb.qnt"));
}

TEST(PartsCg, SavedPictureNamesNeverLeaveTheSaveFolder) {
  SaveFixture f;
  testing_support::TempDir outside;
  f.dir.write("sub/x.qnt", testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1)));
  outside.write("x.qnt", testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1)));
  const std::string absolute = "<save>" + (outside.path() / "x.qnt").string();
  for (const std::string name : {std::string("<save>../x.qnt"), std::string("<save>sub/../../x.qnt"), absolute,
                                 std::string("<save>"), std::string("<save>missing.qnt"), std::string("<save>sub")})
    EXPECT_EQ(f.show("SetPartsCG", {I(5), S(name), I(0), I(1)}), "Bool(false)") << name;
  EXPECT_EQ(f.part_count(), 0u);
  // A real file with a bad state: nothing is created either.
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>sub/x.qnt"), I(0), I(4)}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 0u);
  EXPECT_EQ(f.show("SetPartsCG", {I(5), S("<save>sub\\x.qnt"), I(0), I(2)}), "Bool(true)");
}

TEST(PartsCg, SurfaceAreasStoreAsGivenAndReadZerosForUnknownParts) {
  PartsFixture f;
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
  EXPECT_EQ(area(9, 1), "0,0,0,0");
  EXPECT_EQ(f.show("Parts_SetPartsFlatSurfaceArea", {I(9), I(-1), I(5), I(6), I(7), I(2)}), "Bool(true)");
  EXPECT_EQ(area(9, 2), "1,2,30,40");
  EXPECT_EQ(f.show("SetNumeralSurfaceArea", {I(10), I(0), I(0), I(1), I(1), I(0)}), "Bool(false)");
  EXPECT_EQ(f.show("SetNumeralSurfaceArea", {I(10), I(0), I(0), I(1), I(1), I(4)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(10) == nullptr; }), true);
  std::vector<vm::HllValue> bad{I(9), I(0), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, I(2)};
  EXPECT_EQ(testing_support::show(f.call_with("GetNumeralSurfaceArea", bad)),
            "VM error: expected ref int HLL arg, got Int(0)");
}

}  // namespace cg_test
}  // namespace parts_lib_test
