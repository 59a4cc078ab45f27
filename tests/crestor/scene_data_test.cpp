// A game folder with the sample 3-D data: the plugin made from its archive,
// a skinned figure and a stage loaded by name with their motion and floor,
// paths searched over that floor and read back into script arrays, the
// questions about loaded names and data, lists of loads, bones and mesh
// visibility.
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "hll/crestor_summary.h"
#include "scene_fixture.h"
#include "testing/archive_writers.h"
#include "testing/model3d_writers.h"

namespace crestor_test {
namespace scene_data_test {

// The three lists of a path in script space.
struct Lists {
  // Parallel lists: the same index in each gives one point. The z values keep the script's sign,
  // the negative of the stored one.
  std::vector<float> x, y, z;
};

// Appends three new, empty script arrays to the leading arguments, lets the library fill them and
// copies the floats out. The call itself is expected to answer true even when there is no path, in
// which case the lists come back empty. The head is taken by value, so the caller's arguments stay
// as they were.
Lists read_path(SceneFixture& s, const std::string& function, std::vector<HllValue> head) {
  Vm& vm = *s.f.machine;
  const int32_t x = float_array(vm, {}), y = float_array(vm, {}), z = float_array(vm, {});
  // The order x, y, z is the order in which the library takes its output arrays; the return
  // statement relies on it too.
  for (int32_t slot : {x, y, z}) head.push_back(cell::Array{slot});
  EXPECT_EQ(s.f.run("OrvickEngine", function, head), "Bool(true)") << function;
  return {floats_of(vm, x), floats_of(vm, y), floats_of(vm, z)};
}

// Every point on the stage floor, none in its missing middle cell.
void expect_on_floor(const Lists& l) {
  // A failed ASSERT leaves only this helper, not the test that called it. It guards the loop,
  // which uses the length of x to index z.
  ASSERT_EQ(l.x.size(), l.z.size());
  const float c = testing_support::kSampleCell;
  for (std::size_t i = 0; i < l.x.size(); ++i) {
    // Turned back to stored z, where the floor covers 0 to 3 * c on both axes.
    const float x = l.x[i], z = -l.z[i];
    EXPECT_TRUE(x >= 0 && x <= 3 * c && z >= 0 && z <= 3 * c) << i;
    // The comparisons are strict, so a point exactly on the border of the hole is allowed. A path
    // that hugs the hole may bend right at its corner.
    EXPECT_FALSE(x > c && x < 2 * c && z > c && z < 2 * c) << "point " << i << " in the hole";
    EXPECT_EQ(l.y[i], testing_support::kSampleFloorHeight) << i;
  }
}

// The motion names GetMotionNameList gives for a model folder.
std::vector<std::string> motion_names(CrestorFixture& f, std::string_view folder) {
  // The list comes back as a raw heap slot that holds a page, and the page's values are in turn
  // slots of strings, so two look-ups lead to each name. A failed call or a slot without a page
  // gives a marker text in place of names, which then shows up in the caller's comparison.
  std::vector<HllValue> args{S(folder)};
  auto list = f.call_ref("OrvickEngine", "GetMotionNameList", args);
  std::vector<std::string> names;
  if (!list.has_value()) return {"(failed)"};
  const vm::Page* page = f.machine->heap.slot(std::get<vm::ret::Raw>(*list).value).page();
  if (!page) return {"(no list)"};
  for (int32_t slot : page->values) names.emplace_back(f.machine->heap.slot(slot).string()->view());
  return names;
}

TEST(CrestorSceneData, ModelsMotionsAndNamesFromTheGameArchive) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    EXPECT_EQ(p.version, 2u);
    ASSERT_TRUE(p.instances[0] && p.instances[0]->model);
    EXPECT_EQ(p.instances[0]->bone_matrices.size(), 2u);
    ASSERT_TRUE(p.instances[1] && p.instances[1]->floor);
    // A floor of three by three cells without its middle one has 8 cells, at two triangles each.
    EXPECT_EQ(p.instances[1]->floor->triangles.size(), 16u);
  });
  // The later rows build on each other and must keep their order. Instances 0 and 1 exist already,
  // so CreateInstance answers 2; that instance is typed, loaded as a second hero, and then emptied
  // by the load that fails.
  const struct {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  } rows[] = {
      {"the figure's motion is there", "IsExistInstanceMotion", {I(0), I(0), S("walk")}, "Bool(true)"},
      {"under its own name only", "IsExistInstanceMotion", {I(0), I(0), S("run")}, "Bool(false)"},
      {"the figure's folder has motions", "IsExistPolyMotion", {S("HERO")}, "Bool(true)"},
      {"the stage's has none", "IsExistPolyMotion", {S("stage")}, "Bool(false)"},
      {"the motion loads", "LoadInstanceMotion", {I(0), I(0), S("walk")}, "Bool(true)"},
      {"and stands still", "GetInstanceMotionState", {I(0), I(0)}, "Int(0)"},
      {"a second instance shares the cached model", "CreateInstance", {I(0)}, "Int(2)"},
      {"typed", "SetInstanceType", {I(0), I(2), I(1)}, "Bool(true)"},
      {"and loaded", "LoadInstance", {I(0), I(2), S("hero")}, "Bool(true)"},
      {"a missing model", "LoadInstance", {I(0), I(2), S("nobody")}, "Bool(false)"},
  };
  for (const auto& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // One entry for the figure and one for the stage: the second load of hero used the entry that
    // was there, and the failed load of nobody added none.
    EXPECT_EQ(p.model_cache.size(), 2u);
    // Loading a motion does not start it, so the state is still stopped after the rows above.
    EXPECT_EQ(p.instances[0]->motion.state, scene3d::crestor::TrackState::kStop);
    EXPECT_FALSE(p.instances[2]->model) << "a failed load leaves the instance empty";
  });

  // The walk swings the arm about its joint: at every frame the joint stays
  // where the model has it, and the root holds the figure as modelled.
  for (float frame : {0.0f, 1.0f, 2.0f}) {
    // The frame is set first and BuildModel run after it; the bone matrices are read only then, so
    // that they belong to this frame.
    ASSERT_EQ(f.run("OrvickEngine", "SetInstanceMotionFrame", {I(0), I(0), F(frame)}), "Bool(true)");
    ASSERT_EQ(f.run("OrvickEngine", "BuildModel", {I(0), I(0)}), "Bool(true)");
    f.on_plugin(0, [&](scene3d::crestor::CrPlugin& p) {
      const auto& in = *p.instances[0];
      ASSERT_EQ(in.bone_matrices.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& m = in.bone_matrices[k];  // rows of a 3 x 4 matrix
        // The model's place for the bone's joint: height 0.75 for the arm, the origin for the
        // other bone.
        const std::array<float, 3> joint{0, in.model->bones[k].name == "arm" ? 0.75f : 0.0f, 0};
        // Applies the matrix to the joint and expects the joint back. For the arm, row 1 comes
        // down to m[5] * 0.75 + m[7] = 0.75, so a turn has to bring along the shift that holds the
        // shoulder in place. For the joint at the origin only the last column counts, and it must
        // be zero.
        for (int r = 0; r < 3; ++r)
          EXPECT_NEAR(m[r * 4] * joint[0] + m[r * 4 + 1] * joint[1] + m[r * 4 + 2] * joint[2] + m[r * 4 + 3], joint[r],
                      1e-5f)
              << "frame " << frame << ", bone " << in.model->bones[k].name << ", row " << r;
      }
    });
  }

  EXPECT_EQ(motion_names(f, "hero"), std::vector<std::string>{"walk"});
}

TEST(CrestorSceneData, PathsAroundTheHoleOnInstanceAndWorldFloors) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // From the near corner cell to the far one; the straight line crosses the hole.
  const float y = testing_support::kSampleFloorHeight;
  // Start and goal as x, y, z each, in script coordinates. Both searches append this same list;
  // the instance search puts plugin and instance before it, the world search only the plugin.
  const std::vector<HllValue> ends{F(1), F(y), F(-1), F(5), F(y), F(-5)};
  std::vector<HllValue> instance_search{I(0), I(1)};
  instance_search.insert(instance_search.end(), ends.begin(), ends.end());
  EXPECT_EQ(f.run("OrvickEngine", "FindInstancePath", instance_search), "Bool(true)");
  const Lists raw = read_path(s, "GetInstancePathLine", {I(0), I(1)});
  ASSERT_GE(raw.x.size(), 4u);
  // Compared exactly: the path begins and ends at the very points that were asked for, not at the
  // centre or corner of a triangle nearby.
  EXPECT_EQ((std::array{raw.x.front(), raw.z.front()}), (std::array{1.0f, -1.0f}));
  EXPECT_EQ((std::array{raw.x.back(), raw.z.back()}), (std::array{5.0f, -5.0f}));
  expect_on_floor(raw);
  // The figure has no floor to search.
  instance_search[1] = I(0);
  EXPECT_EQ(f.run("OrvickEngine", "FindInstancePath", instance_search), "Bool(false)");

  // The world floor is the stage placed where it stands: the same floor here.
  std::vector<HllValue> world_search{I(0)};
  world_search.insert(world_search.end(), ends.begin(), ends.end());
  // The world search keeps its own path, apart from the one stored with the instance, and is read
  // back without an instance number.
  EXPECT_EQ(f.run("OrvickEngine", "FindPath", world_search), "Bool(true)");
  const Lists whole = read_path(s, "GetPathLine", {I(0)});
  // The lists can be compared point by point only because the stage has not been moved yet; this
  // has to stay ahead of SetInstancePos below.
  EXPECT_EQ(whole.x, raw.x);
  EXPECT_EQ(whole.z, raw.z);
  // This read has a side effect: it thins the path the plugin keeps, and the read after it depends
  // on that.
  const Lists thin = read_path(s, "GetOptimizedPathLine", {I(0)});
  // The start is left out; the goal stays; the hole keeps a bend in the line.
  ASSERT_GE(thin.x.size(), 2u);
  // The start is missing from the thinned list, so it is measured against the raw path without its
  // start. Had nothing been removed, the two sizes would be equal, and the strict comparison would
  // fail.
  EXPECT_LT(thin.x.size(), raw.x.size() - 1);
  EXPECT_EQ((std::array{thin.x.back(), thin.z.back()}), (std::array{5.0f, -5.0f}));
  expect_on_floor(thin);
  // Later reads give the thinned line, start included.
  const Lists again = read_path(s, "GetPathLine", {I(0)});
  // The difference of one is the start point: a thinned list of 2 points reads back as 3 here.
  EXPECT_EQ(again.x.size(), thin.x.size() + 1);

  // Moving the stage rebuilds the world floor, which drops the path.
  EXPECT_EQ(f.run("OrvickEngine", "SetInstancePos", {I(0), I(1), F(10), F(0), F(0)}), "Bool(true)");
  // read_path also expects the call to answer true, so a dropped path shows as empty lists and not
  // as a failed call.
  EXPECT_TRUE(read_path(s, "GetPathLine", {I(0)}).x.empty());
  // A goal off the moved floor finds nothing.
  EXPECT_EQ(f.run("OrvickEngine", "FindPath", world_search), "Bool(false)");
}

// A game whose texts are UTF-8 names its 3-D data in UTF-8 too: the archive's
// entry names and the names inside its files are read in the game's encoding.
TEST(CrestorSceneData, AGameInUtf8NamesItsDataInUtf8) {
  // The sample figure is reused with one texture renamed, so that a name stored inside the model
  // file has to be decoded as well as the archive's entry names.
  auto figure = testing_support::sample_figure_model();
  figure.materials[0].textures[1] = "肌.tga";
  std::vector<testing_support::AarEntrySpec> entries;
  // The names go into the archive byte for byte, without conversion, so this source must stay
  // saved and compiled as UTF-8. The texture's bytes are taken from the second of the sample
  // files, which ties this test to the order of that list. Each pair is copied by the loop, so its
  // data can be moved on into the entry.
  for (auto [name, data] : std::vector<std::pair<std::string, testing_support::ByteVec>>{
           {"勇者\\勇者.POL", testing_support::write_pol(figure)},
           {"勇者\\肌.tga", testing_support::sample_3d_files()[1].second},
           {"勇者\\歩く.MOT", testing_support::write_mot(testing_support::sample_walk_motion())}})
    entries.push_back({.name = testing_support::ByteVec(name.begin(), name.end()), .data = std::move(data)});
  testing_support::TempDir dir;
  dir.write("Data/3DData.red", testing_support::write_aar(entries));
  CrestorFixture f;
  // The encoding has to be given before CreatePlugin, since the plugin carries it and the names
  // are read with it from then on.
  f.use_game_dir(dir.path().string(), core::TextEncoding::Utf8);
  ASSERT_EQ(f.run("OrvickEngine", "CreatePlugin"), "Int(0)");
  ASSERT_EQ(f.run("OrvickEngine", "CreateInstance", {I(0)}), "Int(0)");
  ASSERT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(0), I(2)}), "Bool(true)");
  ASSERT_EQ(f.run("OrvickEngine", "LoadInstance", {I(0), I(0), S("勇者")}), "Bool(true)");
  EXPECT_EQ(f.run("OrvickEngine", "IsExistInstanceMotion", {I(0), I(0), S("歩く")}), "Bool(true)");
  EXPECT_EQ(f.run("OrvickEngine", "LoadInstanceMotion", {I(0), I(0), S("歩く")}), "Bool(true)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    EXPECT_EQ(p.encoding, core::TextEncoding::Utf8);
    const auto& model = *p.instances[0]->model;
    ASSERT_EQ(model.materials.size(), 1u);
    // The empty check comes first, so that a model without textures fails the test instead of
    // being indexed.
    EXPECT_TRUE(!model.materials[0].textures.empty() && model.materials[0].textures[0])
        << "the texture named inside the model is found";
  });
  // The entry was written with the ending .MOT; the list gives the name without its folder and
  // ending.
  EXPECT_EQ(motion_names(f, "勇者"), std::vector<std::string>{"歩く"});
}

TEST(CrestorSceneData, NamesDataFilesAndListsOfLoads) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // Joins the printed answer with the text left in the reference. The reference starts as "old",
  // so a result such as "Bool(false) old" shows that a failed call did not touch it.
  const auto name_of = [&](int32_t index) {
    std::vector<HllValue> args{I(0), I(index), RS("old")};
    const std::string answer = show(f.call_ref("OrvickEngine", "GetInstanceName", args));
    return answer + " " + std::string(std::get<cell::RefString>(args[2]).value.view());
  };
  EXPECT_EQ(name_of(0), "Bool(true) hero");
  EXPECT_EQ(name_of(1), "Bool(true) stage");
  EXPECT_EQ(name_of(5), "Bool(false) old");
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // The order of the checks shows in these rows. GetInstanceName takes a float for the instance as
  // no instance and answers false, and with an unknown plugin it does not get that far; a wrong
  // kind of name argument is reported only for an instance that has a name. IsInstanceLoading, by
  // contrast, insists on ints. None of these calls changes the figure, whose name is asked again
  // below.
  const Row rows[] = {
      {"an instance read as a float names none", "GetInstanceName", {I(0), F(0), RS("old")}, "Bool(false)"},
      {"no plugin: the instance is not looked at", "GetInstanceName", {I(1), F(0), RS("old")}, "Bool(false)"},
      {"a named instance needs a reference",
       "GetInstanceName",
       {I(0), I(0), S("x")},
       "VM error: expected ref string HLL arg, got String { slot: -1, value: \"x\" }"},
      {"the named count",
       "GetInstanceName",
       {I(0), I(0)},
       "VM error: GetInstanceName: expected at least 3 args, got 2"},
      {"a model's file", "IsExistInstanceData", {I(0), I(0), S("stage")}, "Bool(true)"},
      {"a missing model", "IsExistInstanceData", {I(0), I(0), S("nobody")}, "Bool(false)"},
      {"a model by path", "IsExist3DFile", {S("stage"), I(1)}, "Bool(true)"},
      {"slashes become backslashes", "IsExist3DFile", {S("back/sky.bmp"), I(3)}, "Bool(true)"},
      {"a plain entry for another type", "IsExist3DFile", {S("back\\sky.bmp"), I(3)}, "Bool(true)"},
      {"no effect of that name", "IsExist3DFile", {S("stage"), I(8)}, "Bool(false)"},
      {"its named count", "IsExist3DFile", {S("stage")}, "VM error: IsExist3DFile: expected at least 2 args, got 1"},
      {"never loading", "IsInstanceLoading", {I(0), I(0)}, "Bool(false)"},
      {"its arguments are ints", "IsInstanceLoading", {I(0), F(0)}, "VM error: expected int HLL arg, got Float(0.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;

  // Three numbers and two names: two loads; the first swaps the figure for
  // the stage, the second empties the stage.
  Vm& vm = *f.machine;
  // Builds by hand the kind of array a script would pass: take a page record, give it the array
  // header, fill in the values, then put it on the heap. The header is assigned to the whole
  // record, so the values have to follow it.
  auto numbers = vm.heap.new_page_record();
  *numbers = vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayInt), 0, 1, 0,
                                  script::ain::code_of(script::AinDataType::Int));
  // The third number has no name to go with it and is left aside, which is how lists of unequal
  // length are covered.
  numbers->values = {0, 1, 2};
  auto names = vm.heap.new_page_record();
  *names = vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayString), 0, 1, 0,
                                script::ain::code_of(script::AinDataType::String));
  // A string array holds heap slots and not texts, so each name is first allocated as a string of
  // its own.
  for (const char* n : {"stage", ""})
    names->values.push_back(vm::heap::alloc_string(vm.heap, core::VexlonString::from_raw(n)));
  // The record is moved into the heap here; from now on the array is reached through its slot
  // alone.
  const int32_t numbers_slot = vm::heap::alloc_page(vm.heap, std::move(numbers));
  const int32_t names_slot = vm::heap::alloc_page(vm.heap, std::move(names));
  const std::vector<HllValue> list{I(0), cell::Array{numbers_slot}, cell::Array{names_slot}};
  // Run before the valid call, so that the figure still has its name and the next line can show
  // that nothing was loaded.
  EXPECT_EQ(f.run("OrvickEngine", "ThreadLoadPolyInstanceList", {I(5), list[1], list[2]}), "Bool(false)");
  EXPECT_EQ(name_of(0), "Bool(true) hero") << "plugin 5 loads nothing";
  EXPECT_EQ(f.run("OrvickEngine", "ThreadLoadPolyInstanceList", list), "Bool(true)");
  // Asked straight after the call with no wait in between: despite the function's name, the loads
  // have to be finished when it returns.
  EXPECT_EQ(name_of(0), "Bool(true) stage");
  EXPECT_EQ(name_of(1), "Bool(false) old");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The instance points at the cached model itself and not at a copy of it.
    EXPECT_EQ(p.instances[0]->model, p.model_cache.at("stage"));
    // An empty name takes the model away but leaves the instance in place, and such an instance
    // answers false when asked for its name.
    EXPECT_FALSE(p.instances[1]->model);
  });
  EXPECT_EQ(f.run("OrvickEngine", "ThreadLoadPolyInstanceList", {I(0), I(1), list[2]}),
            "VM error: expected heap-slot HLL arg, got Int(1)");
  EXPECT_EQ(f.run("OrvickEngine", "ThreadLoadPolyInstanceList", {I(0), list[1]}),
            "VM error: ThreadLoadPolyInstanceList: expected at least 3 args, got 2");
}

TEST(CrestorSceneData, BonesAndMeshVisibility) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // The index is looked up in the loaded model, so the rows do not depend on the order of the
  // bones. Not found is -2 here, to keep it apart from the -1 that GetInstanceBoneIndex answers.
  const int32_t arm = f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    const auto& bones = p.instances[0]->model->bones;
    for (std::size_t k = 0; k < bones.size(); ++k)
      if (bones[k].name == "arm") return static_cast<int32_t>(k);
    return -2;
  });
  ASSERT_GE(arm, 0);
  struct Row {
    const char* what;
    const char* function;
    std::vector<HllValue> args;
    const char* answer;
  };
  // Two of these rows leave something behind for the checks after the loop: the figure is moved to
  // x 10, and the mesh "ground" is hidden. The two calls after that which try to show a mesh match
  // nothing and must not undo the hiding.
  const Row rows[] = {
      {"a bone by name", "GetInstanceBoneIndex", {I(0), I(0), S("arm")}, arm == 0 ? "Int(0)" : "Int(1)"},
      {"names are matched exactly", "GetInstanceBoneIndex", {I(0), I(0), S("ARM")}, "Int(-1)"},
      {"the stage has no bones", "GetInstanceBoneIndex", {I(0), I(1), S("arm")}, "Int(-1)"},
      {"no instance", "GetInstanceBoneIndex", {I(0), I(9), S("arm")}, "Int(-1)"},
      {"the name is a string",
       "GetInstanceBoneIndex",
       {I(0), I(0), I(1)},
       "VM error: expected string HLL arg, got Int(1)"},
      {"placed at x 10", "SetInstancePos", {I(0), I(0), F(10), F(0), F(0)}, "Bool(true)"},
      {"bone 2 of two",
       "TransInstanceLocalPosToWorldPosByBone",
       {I(0), I(0), I(2), F(1), F(2), F(3), RF(9), RF(9), RF(9)},
       "Bool(false)"},
      {"the stage has no bone 0",
       "TransInstanceLocalPosToWorldPosByBone",
       {I(0), I(1), I(0), F(1), F(2), F(3), RF(9), RF(9), RF(9)},
       "Bool(false)"},
      {"the named count",
       "TransInstanceLocalPosToWorldPosByBone",
       {I(0), I(0), I(0), F(1), F(2), F(3), RF(9), RF(9)},
       "VM error: TransInstanceLocalPosToWorldPosByBone: expected at least 9 args, got 8"},
      {"a mesh hidden", "SetInstanceMeshShow", {I(0), I(1), S("ground"), B(false)}, "Bool(true)"},
      {"mesh names are matched exactly", "SetInstanceMeshShow", {I(0), I(1), S("Ground"), B(true)}, "Bool(false)"},
      {"the figure has no such mesh", "SetInstanceMeshShow", {I(0), I(0), S("ground"), B(true)}, "Bool(false)"},
      {"the mesh count",
       "SetInstanceMeshShow",
       {I(0), I(1), S("ground")},
       "VM error: expected at least 4 HLL arguments"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("GulvaneEngine", r.function, r.args), r.answer) << r.what;
  // With the bone at rest the local point is placed by the instance alone.
  std::vector<HllValue> args{I(0), I(0), I(0), F(1), F(2), F(3), RF(9), RF(9), RF(9)};
  EXPECT_EQ(show(f.call_ref("CrestorEngine", "TransInstanceLocalPosToWorldPosByBone", args)), "Bool(true)");
  EXPECT_EQ((std::array{std::get<cell::RefFloat>(args[6]).value, std::get<cell::RefFloat>(args[7]).value,
                        std::get<cell::RefFloat>(args[8]).value}),
            (std::array{11.0f, 2.0f, 3.0f}));

  // The flag is the shared model's: a second stage instance sees it too.
  ASSERT_EQ(f.run("OrvickEngine", "CreateInstance", {I(0)}), "Int(2)");
  ASSERT_EQ(f.run("OrvickEngine", "SetInstanceType", {I(0), I(2), I(1)}), "Bool(true)");
  // Loaded only after the mesh was hidden through instance 1, so the flag it sees can come only
  // from the model both share.
  ASSERT_EQ(f.run("OrvickEngine", "LoadInstance", {I(0), I(2), S("stage")}), "Bool(true)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    for (const auto& mesh : p.instances[2]->model->meshes)
      if (mesh.name == "ground") {
        // The flag is the opposite of the script's argument: a show value of false is stored as
        // hidden.
        EXPECT_TRUE(mesh.hidden);
      }
  });
  // The same check the other way round: shown through instance 2, looked at through instance 1.
  EXPECT_EQ(f.run("OrvickEngine", "SetInstanceMeshShow", {I(0), I(2), S("ground"), B(true)}), "Bool(true)");
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    for (const auto& mesh : p.instances[1]->model->meshes)
      if (mesh.name == "ground") {
        EXPECT_FALSE(mesh.hidden);
      }
  });
}

TEST(CrestorSceneData, TheStateDocumentsSummaryOfThePlugins) {
  SceneFixture s;
  CrestorFixture& f = s.f;
  // Gives the summary a motion to list. It is loaded but not started, so the entry below has the
  // state STOP at frame 0.
  ASSERT_EQ(f.run("OrvickEngine", "LoadInstanceMotion", {I(0), I(0), S("walk")}), "Bool(true)");
  // The summary text is made while the state is held by with, and parsed only after that call has
  // returned.
  const auto summary = [&] {
    return nlohmann::json::parse(f.state->with([](hll::HllState& hs) { return hll::state::crestor_summary(hs); }));
  };
  const nlohmann::json doc = summary();
  EXPECT_EQ(doc["activePluginCount"], 1);
  EXPECT_EQ(doc["drawnInstances"], 1) << "the stage draws from its type; the figure waits for SetInstanceDraw";
  const nlohmann::json& p = doc["plugins"][0];
  EXPECT_EQ(p["slot"], 0);
  EXPECT_EQ(p["name"], "CrestorEngine");
  EXPECT_EQ(p["fogType"], "NONE");
  EXPECT_EQ(p["instanceCount"], 2);
  // The camera stands over script z -0.5, and the summary shows 0.5: unlike the script calls, it
  // does not turn the sign.
  EXPECT_EQ(p["camera"]["pos"], nlohmann::json::parse("[0.5, 10.0, 0.5]")) << "z as stored";
  EXPECT_EQ(p["camera"]["pitch"], -90.0);
  // Has to stop the test when the list is empty, since the next lines read its first entry.
  ASSERT_EQ(p["activeMotions"].size(), 1u);
  EXPECT_EQ(p["activeMotions"][0]["state"], "STOP");
  EXPECT_EQ(p["activeMotions"][0]["frame"], 0.0);
}

TEST(CrestorSceneData, SummaryLeavesOutAPluginHeldConcurrently) {
  SceneFixture s;
  // Only the handle is fetched inside with. The other thread can then lock the plugin's own mutex
  // without going through the state, which the summary needs for itself.
  auto plugin = s.f.state->with([](hll::HllState& hs) { return hs.crestor_host.slots[0]; });
  // Passes the turn between the threads: 0 at the start, 1 once the plugin is locked, 2 when the
  // holder may let go.
  std::atomic<int> step{0};
  // Another thread holds the plugin (as a frame or a library call would).
  std::thread holder([&] {
    // Locked before step becomes 1, so the main thread cannot go on until the plugin is really
    // held. The lock lasts until the lambda ends, after step 2.
    std::lock_guard lock(plugin->mutex);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
  });
  while (step.load() != 1) std::this_thread::yield();
  // The summary must skip a plugin it cannot lock at once. If it waited for the mutex, the test
  // would hang, because the holder lets go only at step 2, which is set after this call.
  const std::string held = s.f.state->with([](hll::HllState& hs) { return hll::state::crestor_summary(hs); });
  step = 2;
  // After the join the mutex is free again, which the second summary relies on. The parsing and
  // the checks also wait until here: an exception thrown while the thread was still joinable would
  // end the program.
  holder.join();
  EXPECT_EQ(nlohmann::json::parse(held)["activePluginCount"], 0);
  // The same plugin is counted again once it is free, so leaving it out lasts only for the summary
  // taken while it was held.
  const std::string free = s.f.state->with([](hll::HllState& hs) { return hll::state::crestor_summary(hs); });
  EXPECT_EQ(nlohmann::json::parse(free)["activePluginCount"], 1);
}

}  // namespace scene_data_test
}  // namespace crestor_test
