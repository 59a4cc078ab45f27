// Detection and picking over the sample stage: floor heights, bodies moved
// over the floor, the model's surface height, the two eye-ray picks with
// their different z signs, and thinning an instance's path in place.
#include <limits>

#include "scene_fixture.h"
#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"

namespace crestor_test {
namespace picking_test {

// The rows that print a height as text spell this value out as Float(0.25), so a change of the
// sample floor height needs those strings changed with it.
constexpr float kFloor = testing_support::kSampleFloorHeight;

// One library call with the result it must give. The answer is compared as printed text, so a
// returned value and a VM error fit the same field. A row that lists no outputs has only its
// answer checked.
struct Row {
  // The trailing parameters have defaults so that rows about errors or plain return values can
  // stop after the answer. The texts are kept as pointers and not copied, which is why the rows
  // pass string literals.
  Row(const char* w, const char* fn, std::vector<HllValue> a, const char* ans, std::vector<float> out = {},
      std::size_t first = 0)
      : what(w), function(fn), args(std::move(a)), answer(ans), outputs(std::move(out)), first_out(first) {}
  const char* what;
  const char* function;
  std::vector<HllValue> args;
  const char* answer;
  // The three (or one) by-reference outputs after the call, from `first_out`.
  std::vector<float> outputs;
  // Index into args of the first checked reference. With 8 and three outputs, args 8, 9 and 10 are
  // compared; with no outputs it is not used.
  std::size_t first_out = 0;
};

// Runs the rows in order against one fixture, so whatever a call changes in the plugin is still
// there for the next row. The checks do not stop the loop: a failing row reports its label and the
// rest still run.
void run_rows(CrestorFixture& f, std::span<const Row> rows) {
  for (const Row& r : rows) {
    // call_ref writes the by-reference results into the vector it is given. The rows are const, so
    // the call works on a copy, and the outputs are read back from that copy below.
    std::vector<HllValue> args = r.args;
    EXPECT_EQ(show(f.call_ref("OrvickEngine", r.function, args)), r.answer) << r.what;
    // An output slot that does not hold a float reference makes std::get throw, so first_out has
    // to match the argument order of the function in the row.
    for (std::size_t k = 0; k < r.outputs.size(); ++k)
      EXPECT_NEAR(std::get<cell::RefFloat>(args[r.first_out + k]).value, r.outputs[k], 1e-4f) << r.what << " " << k;
  }
}

TEST(CrestorPicking, FloorHeightsAndBodiesMovedOverTheFloor) {
  SceneFixture s;
  // Start value for the reference outputs, chosen apart from the expected heights and positions.
  // Where a row expects 9 after a false answer, it checks that the failed call left the caller's
  // variable alone.
  const HllValue nine = RF(9);
  // Script z is the negative of stored z, so F(-9) aims at stored z 9. In the stop-short row the
  // way from 0.5 to 9 is 8.5 long: 41/64 of it gives 5.9453125, still on the floor, while 42/64
  // gives about 6.08, past the edge at 6. With radius 0.25 the body ends at 5.75, answered as
  // -5.75. Both detection forms have their outputs at 8 to 10, though only the instance form takes
  // an instance, and its radius follows at 11.
  const Row rows[] = {
      {"a height on the floor", "Calc2DDetectionHeight", {I(0), F(0.5f), F(-0.5f), nine}, "Bool(true)", {kFloor}, 3},
      {"over the hole: none", "Calc2DDetectionHeight", {I(0), F(3), F(-3), nine}, "Bool(false)", {9}, 3},
      {"z is the script's: +0.5 is off the floor",
       "Calc2DDetectionHeight",
       {I(0), F(0.5f), F(0.5f), nine},
       "Bool(false)",
       {9},
       3},
      {"no plugin 2", "Calc2DDetectionHeight", {I(2), F(0.5f), F(-0.5f), nine}, "Bool(false)", {9}, 3},
      {"the named count",
       "Calc2DDetectionHeight",
       {I(0), F(0.5f), F(-0.5f)},
       "VM error: Calc2DDetectionHeight: expected at least 4 args, got 3"},
      {"a target on the floor clear of the edges is reached",
       "Calc2DDetection",
       {I(0), F(0.5f), S("y0 is not read"), F(-0.5f), F(2.5f), cell::Int{7}, F(-0.5f), F(0.1f), nine, nine, nine},
       "Bool(true)",
       {2.5f, kFloor, -0.5f},
       8},
      // Halving towards z = 9 stops at stored z 5.9453125, which the edge at
      // stored z 6 pushes back to the radius.
      {"a target off the floor stops short, a radius from the edge",
       "Calc2DDetection",
       {I(0), F(0.5f), F(0), F(-0.5f), F(0.5f), F(0), F(-9), F(0.25f), nine, nine, nine},
       "Bool(true)",
       {0.5f, kFloor, -5.75f},
       8},
      {"a start that is not a number still reaches a target on the floor",
       "Calc2DDetection",
       {I(0), F(std::numeric_limits<float>::quiet_NaN()), F(0), F(-0.5f), F(2.5f), F(0), F(-0.5f), F(0.1f), nine, nine,
        nine},
       "Bool(true)",
       {2.5f, kFloor, -0.5f},
       8},
      {"start and target off the floor",
       "Calc2DDetection",
       {I(0), F(-1), F(0), F(1), F(-2), F(0), F(2), F(0.25f), nine, nine, nine},
       "Bool(false)",
       {9, 9, 9},
       8},
      {"the radius must be a float",
       "Calc2DDetection",
       {I(0), F(0.5f), F(0), F(-0.5f), F(0.5f), F(0), F(-9), I(1), nine, nine, nine},
       "VM error: expected float HLL arg, got Int(1)"},
      {"ten arguments",
       "Calc2DDetection",
       {I(0), F(0), F(0), F(0), F(0), F(0), F(0), F(0), nine, nine},
       "VM error: Calc2DDetection: expected at least 11 args, got 10"},
      // The instance form takes the radius last and reads y0 and y1.
      {"the stage's own floor",
       "CalcInstance2DDetection",
       {I(0), I(1), F(0.5f), F(0), F(-0.5f), F(0.5f), F(0), F(-9), nine, nine, nine, F(0.25f)},
       "Bool(true)",
       {0.5f, kFloor, -5.75f},
       8},
      {"y0 must be a float there",
       "CalcInstance2DDetection",
       {I(0), I(1), F(0.5f), S("y"), F(-0.5f), F(0.5f), F(0), F(-5), nine, nine, nine, F(0.25f)},
       "VM error: expected float HLL arg, got String { slot: -1, value: \"y\" }"},
      {"the figure has no floor",
       "CalcInstance2DDetection",
       {I(0), I(0), F(0.5f), F(0), F(-0.5f), F(0.5f), F(0), F(-5), nine, nine, nine, F(0.25f)},
       "Bool(false)",
       {9, 9, 9},
       8},
      {"an output of the wrong kind",
       "CalcInstance2DDetection",
       {I(0), I(1), F(0.5f), F(0), F(-0.5f), F(0.5f), F(0), F(-0.5f), nine, F(0), nine, F(0.25f)},
       "VM error: expected ref float HLL arg, got Float(0.0)"},
      {"the stage floor's height", "CalcInstance2DDetectionHeight", {I(0), I(1), F(2.5f), F(-0.5f)}, "Float(0.25)"},
      {"none over the hole", "CalcInstance2DDetectionHeight", {I(0), I(1), F(3), F(-3)}, "Float(0.0)"},
      {"none for the figure", "CalcInstance2DDetectionHeight", {I(0), I(0), F(0.5f), F(-0.5f)}, "Float(0.0)"},
      {"the general count",
       "CalcInstance2DDetectionHeight",
       {I(0), I(1), F(0)},
       "VM error: expected at least 4 HLL arguments"},
  };
  // These rows expect the stage at its first position, so they have to run before SetInstancePos
  // moves it.
  run_rows(s.f, rows);
  // The world floor follows the stage when it moves.
  ASSERT_EQ(s.f.run("OrvickEngine", "SetInstancePos", {I(0), I(1), F(10), F(0), F(0)}), "Bool(true)");
  // After the move by 10 in x, world x 0.5 lies before the floor's near edge, and world x 10.5 is
  // the place that was 0.5. The per-instance query below keeps using the stage's own coordinates,
  // so its x of 2.5 needs no shift.
  EXPECT_EQ(s.f.run("OrvickEngine", "Calc2DDetectionHeight", {I(0), F(0.5f), F(-0.5f), RF(0)}), "Bool(false)");
  EXPECT_EQ(s.f.run("OrvickEngine", "Calc2DDetectionHeight", {I(0), F(10.5f), F(-0.5f), RF(0)}), "Bool(true)");
  // The instance's own floor does not.
  EXPECT_EQ(s.f.run("OrvickEngine", "CalcInstance2DDetectionHeight", {I(0), I(1), F(2.5f), F(-0.5f)}), "Float(0.25)");
}

TEST(CrestorPicking, SurfaceHeightOfTheModelSeenFromAbove) {
  SceneFixture s;
  // The ground plate lies over the floor: its height, within the grid's steps.
  std::vector<HllValue> args{I(0), I(1), F(1.5f), F(-1.5f)};
  // The call goes through CrestorEngine, while run_rows uses OrvickEngine for the same function.
  // Both names reach the plugin that the fixture made.
  auto got = s.f.call_ref("CrestorEngine", "CalcInstanceHeightDetection", args);
  // This must stop the test on an error, because the next line dereferences the result.
  ASSERT_TRUE(got.has_value());
  EXPECT_NEAR(std::get<vm::ret::Float>(*got).value, testing_support::kSampleGroundHeight, 1e-3f);
  // A point beside the model, an unknown instance and an unknown plugin all answer 0.0 without a
  // VM error. A script therefore cannot tell these cases from a surface at height 0; only a wrong
  // argument type is reported.
  const Row rows[] = {
      {"beside the model", "CalcInstanceHeightDetection", {I(0), I(1), F(-5), F(5)}, "Float(0.0)"},
      {"no instance 5", "CalcInstanceHeightDetection", {I(0), I(5), F(1), F(-1)}, "Float(0.0)"},
      {"no plugin -1", "CalcInstanceHeightDetection", {I(-1), I(1), F(1), F(-1)}, "Float(0.0)"},
      {"z must be a float",
       "CalcInstanceHeightDetection",
       {I(0), I(1), F(1), I(1)},
       "VM error: expected float HLL arg, got Int(1)"},
  };
  run_rows(s.f, rows);
}

// Two plates seen from above, with a gap between them and a free corner:
// "high" at y = 1 over x 2.2..4 and stored z 2.2..4, "low" at y = 0.5 over
// x 0..1.8 and stored z 3.2..4, and a speck at the origin that spans the box
// from 0 to 4 in x and z.
std::vector<uint8_t> write_plates_data() {
  using namespace model3d::parser;
  // Builds a flat rectangle at height y. The corners run (x0,z0), (x0,z1), (x1,z0), (x1,z1), and
  // the two triangles share the diagonal between corners 1 and 2.
  const auto plate = [](const char* name, float y, float x0, float x1, float z0, float z1) {
    PolMesh m;
    m.name = name;
    for (const Vec3& p : {Vec3{x0, y, z0}, Vec3{x0, y, z1}, Vec3{x1, y, z0}, Vec3{x1, y, z1}}) {
      PolVertex v;
      v.position = p;
      m.vertices.push_back(v);
    }
    // Listed in the same order as the corners, so one index triple can serve both as vertex and as
    // uv indices below.
    m.uvs = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Both triples are wound so that the cross product of their edges points to +y, in agreement
    // with the normals written here. Reordering the corners above would turn the faces over.
    for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{0, 1, 2}, {2, 1, 3}}) {
      PolTriangle tri;
      tri.vertex = t;
      tri.uv = t;
      tri.normals = {Vec3{0, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 1, 0}};
      m.triangles.push_back(tri);
    }
    return m;
  };
  PolFile pol;
  pol.version = 2;
  // The low plate already reaches x 0, but without the speck the box would begin at stored z 2.2.
  // The test points at z 2 would then lie outside the box and no longer try a free corner within
  // it.
  pol.meshes = {plate("high", 1, 2.2f, 4, 2.2f, 4), plate("low", 0.5f, 0, 1.8f, 3.2f, 4),
                plate("speck", 0, 0, 0.01f, 0, 0.01f)};
  // Folder and file share the name that LoadInstance is later given, and the separator inside the
  // archive is a backslash.
  const std::string name = "plates\\plates.POL";
  return testing_support::write_aar(
      {{.name = std::vector<uint8_t>(name.begin(), name.end()), .data = testing_support::write_pol(pol)}});
}

// Where the point's own sample holds no surface, the height is the mean of
// the samples half a unit away along x and along z; the points half a unit
// away on both axes at once do not count.
TEST(CrestorPicking, SurfaceHeightBesideASurfaceFromTheNeighboursAlongTheAxes) {
  // Declared before the fixture and so destroyed after it: the fixture never outlives the folder
  // object it was pointed at.
  testing_support::TempDir dir;
  // The archive has to be in place before CreatePlugin runs. This test goes through CrestorEngine
  // and uses this file name; the UTF-8 test in scene_data_test.cpp goes through OrvickEngine and
  // uses Data/3DData.red.
  dir.write("Data/CrestorData.red", write_plates_data());
  CrestorFixture f;
  f.use_game_dir(dir.path().string());
  ASSERT_EQ(f.run("CrestorEngine", "CreatePlugin"), "Int(0)");
  // Each step needs the one before it: the instance is made in plugin 0, given its type, and only
  // then loaded by name.
  ASSERT_EQ(f.run("CrestorEngine", "CreateInstance", {I(0)}), "Int(0)");
  ASSERT_EQ(f.run("CrestorEngine", "SetInstanceType", {I(0), I(0), I(1)}), "Bool(true)");
  ASSERT_EQ(f.run("CrestorEngine", "LoadInstance", {I(0), I(0), S("plates")}), "Bool(true)");
  // Points in stored coordinates; the script passes z negated.
  const struct {
    const char* what;
    // At (2, 3.6) the neighbours along x are 1.5 on the low plate and 2.5 on the high one, so the
    // answer is (0.5 + 1) / 2 = 0.75. At (2, 2.6) only x 2.5 hits a plate and the answer is 1, not
    // a half: empty neighbours are left out of the mean. At (2, 2) only the diagonal point (2.5,
    // 2.5) would hit, which gives 0.
    float x, z, height;
  } rows[] = {
      {"on the high plate", 3, 3, 1},
      {"on the low plate", 1, 3.6f, 0.5f},
      {"in the gap, only the high plate half a unit along x", 2, 2.6f, 1},
      {"in the gap, a plate half a unit along x on either side: their mean", 2, 3.6f, 0.75f},
      {"below the high plate, it half a unit along z", 2.6f, 2, 1},
      {"at the high plate's corner, which only a diagonal point reaches", 2, 2, 0},
      {"past the box in x, the plate half a unit back inside", 4.3f, 3, 1},
      {"past the box's far corner, which only a diagonal point reaches", 4.3f, 4.3f, 0},
      {"far outside", 9, 9, 0},
  };
  for (const auto& r : rows) {
    // The table holds stored z, so the sign is turned here, once for all rows.
    std::vector<HllValue> args{I(0), I(0), F(r.x), F(-r.z)};
    auto got = f.call_ref("CrestorEngine", "CalcInstanceHeightDetection", args);
    ASSERT_TRUE(got.has_value()) << r.what;
    EXPECT_NEAR(std::get<vm::ret::Float>(*got).value, r.height, 1e-3f) << r.what;
  }
}

TEST(CrestorPicking, EyeRayPicksWithTheirZSigns) {
  SceneFixture s;
  // The same number serves as pixel x and pixel y, which is the middle only as long as the test
  // picture is square.
  const int32_t c = kSceneView / 2;
  const HllValue nine = RF(9);
  // With the camera over script z -0.5, the instance picks answer -0.5 and the floor pick answers
  // 0.5 for the same pixel. The floor pick takes no instance, so its outputs begin at 3 instead of
  // 4. The count error for the second name mentions the first, and that text is part of what is
  // checked.
  const Row rows[] = {
      // The camera looks straight down on (0.5, -0.5): the centre pixel hits there.
      {"the instance pick answers script z",
       "CalcIntersectEyeVec",
       {I(0), I(1), I(c), I(c), nine, nine, nine},
       "Bool(true)",
       {kSceneCentreX, kFloor, kSceneCentreZ},
       4},
      {"under its second name",
       "CalcPathFinderIntersectEyeVec",
       {I(0), I(1), I(c), I(c), nine, nine, nine},
       "Bool(true)",
       {kSceneCentreX, kFloor, kSceneCentreZ},
       4},
      {"the floor pick answers z as the engine keeps it",
       "Calc2DDetectionIntersectEyeVector",
       {I(0), I(c), I(c), nine, nine, nine},
       "Bool(true)",
       {kSceneCentreX, kFloor, -kSceneCentreZ},
       3},
      {"the figure has no floor to hit",
       "CalcIntersectEyeVec",
       {I(0), I(0), I(c), I(c), nine, nine, nine},
       "Bool(false)",
       {9, 9, 9},
       4},
      {"the second name's count names the first",
       "CalcPathFinderIntersectEyeVec",
       {I(0), I(1), I(c), I(c), nine, nine},
       "VM error: CalcIntersectEyeVec: expected at least 7 args, got 6"},
      {"the pixel is an int",
       "CalcIntersectEyeVec",
       {I(0), I(1), F(1), I(c), nine, nine, nine},
       "VM error: expected int HLL arg, got Float(1.0)"},
  };
  // Has to come before the picture size is cleared, since the clearing is not undone in this test.
  run_rows(s.f, rows);
  // Without a picture size nothing can be picked.
  s.f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    p.viewport = {};
    p.renderer.render_width = p.renderer.render_height = 0;
  });
  // A missing size is an ordinary false and not a VM error. Only the printed answer is looked at
  // here, not the three references.
  EXPECT_EQ(s.f.run("OrvickEngine", "CalcIntersectEyeVec", {I(0), I(1), I(c), I(c), nine, nine, nine}), "Bool(false)");
  EXPECT_EQ(s.f.run("OrvickEngine", "Calc2DDetectionIntersectEyeVector", {I(0), I(c), I(c), nine, nine, nine}),
            "Bool(false)");
}

TEST(CrestorPicking, InstancePathThinnedInPlace) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // Must stay ahead of the search below, which gives the instance its path.
  EXPECT_EQ(f.run("GulvaneEngine", "OptimizeInstancePathLine", {I(0), I(1)}), "Bool(false)") << "no path yet";
  // Start and goal lie in opposite corner cells of the stage, in script coordinates. The straight
  // line between them crosses the missing middle cell, so the search has to go round it.
  ASSERT_EQ(f.run("OrvickEngine", "FindInstancePath", {I(0), I(1), F(1), F(kFloor), F(-1), F(5), F(kFloor), F(-5)}),
            "Bool(true)");
  Vm& vm = *f.machine;
  // Reads the stored path into three new script arrays on each call, so a second reading is not
  // mixed with the first. It uses EXPECT because a gtest ASSERT cannot be used in a function that
  // returns a value.
  const auto path_size = [&] {
    const int32_t x = float_array(vm, {}), y = float_array(vm, {}), z = float_array(vm, {});
    EXPECT_EQ(
        f.run("OrvickEngine", "GetInstancePathLine", {I(0), I(1), cell::Array{x}, cell::Array{y}, cell::Array{z}}),
        "Bool(true)");
    return floats_of(vm, x).size();
  };
  // Taken before the thinning, which replaces the stored path; afterwards the original number of
  // points can no longer be read.
  const std::size_t raw = path_size();
  EXPECT_EQ(f.run("GulvaneEngine", "OptimizeInstancePathLine", {I(0), I(1)}), "Bool(true)");
  const std::size_t thin = path_size();
  EXPECT_LT(thin, raw);
  // Three points are the least that can go round the hole: start, one bend and goal. Two would
  // mean a straight line across it.
  EXPECT_GE(thin, 3u) << "the hole keeps a bend in the line";
  // The thinning above was asked for through GulvaneEngine, these calls go through OrvickEngine. A
  // missing floor or plugin answers false, too few arguments are a VM error.
  const Row rows[] = {
      {"the figure has no floor", "OptimizeInstancePathLine", {I(0), I(0)}, "Bool(false)"},
      {"no plugin 1", "OptimizeInstancePathLine", {I(1), I(1)}, "Bool(false)"},
      {"the count", "OptimizeInstancePathLine", {I(0)}, "VM error: expected at least 2 HLL arguments"},
  };
  run_rows(f, rows);
}

}  // namespace picking_test
}  // namespace crestor_test
