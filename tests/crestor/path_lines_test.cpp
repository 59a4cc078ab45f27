// Results written as script arrays: an instance's path into three float
// arrays, all three checked before any is replaced, and the motion names of
// a folder as a new string array.
#include "crestor_fixture.h"
#include "script/ain_type.h"
#include "testing/archive_writers.h"
#include "testing/temp_dir.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace crestor_test {
namespace path_lines_test {

// The arrays are given recognisable contents first, so after each failed call the test can tell
// that none was replaced.
TEST(CrestorPathLines, InstancePathIntoThreeArraysCheckedFirst) {
  CrestorFixture f;
  f.put_plugin(0, 1, 2);
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The path is part of the floor record, which a new instance lacks, so the floor has to be
    // made before a path can be put into it. Instance 1 stays without one for the searches below.
    p.instances[0]->floor.emplace();
    p.instances[0]->floor->path = {{1, 2, 3}, {4, 5, 6}};
  });
  Vm& vm = *f.machine;
  const int32_t x = float_array(vm, {9});
  // A slot with no page yet, as for a script array that has not been sized. It is still a valid
  // output, unlike the string slot below.
  const int32_t y = vm::heap::alloc_page(vm.heap, nullptr);
  const int32_t text = vm::heap::alloc_string(vm.heap, core::VexlonString::from_raw("t"));
  const int32_t z = float_array(vm, {});
  auto A = [](int32_t slot) { return cell::Array{slot}; };

  // A string slot as the last array fails before the first two are touched.
  EXPECT_EQ(f.run("GulvaneEngine", "GetInstancePathLine", {I(0), I(0), A(x), A(y), A(text)}),
            fmt::format("invalid page index: {}", text));
  // The 9 is still there and y still has no page, so the first two arrays were not filled before
  // the third was found unusable.
  EXPECT_EQ(floats_of(vm, x), std::vector<float>{9});
  EXPECT_EQ(vm.heap.slot(y).page(), nullptr);
  // An int is refused by its kind, before any slot is looked up, hence the different message.
  EXPECT_EQ(f.run("GulvaneEngine", "GetInstancePathLine", {I(0), I(0), A(x), A(y), I(3)}),
            "VM error: expected heap-slot HLL arg, got Int(3)");
  EXPECT_EQ(floats_of(vm, x), std::vector<float>{9});
  // A missing instance or plugin answers false without looking at the arrays.
  EXPECT_EQ(f.run("GulvaneEngine", "GetInstancePathLine", {I(0), I(1), A(x), A(y), I(3)}), "Bool(false)");
  // The int in the last place would be an error if it were read, so the plain false shows that the
  // missing plugin is noticed first.
  EXPECT_EQ(f.run("OrvickEngine", "GetPathLine", {I(1), A(x), A(y), I(3)}), "Bool(false)");
  EXPECT_EQ(f.run("OrvickEngine", "GetOptimizedPathLine", {I(0), A(x), A(y)}),
            "VM error: GetOptimizedPathLine: expected at least 4 args, got 3");

  // Searches without a floor to walk on find nothing.
  EXPECT_EQ(f.run("OrvickEngine", "FindPath", {I(0), F(0), F(0), F(0), F(1), F(0), F(1)}), "Bool(false)");
  EXPECT_EQ(f.run("OrvickEngine", "FindPath", {I(0), F(0), F(0), F(0), F(1), F(0)}),
            "VM error: FindPath: expected at least 7 args, got 6");
  EXPECT_EQ(f.run("OrvickEngine", "FindPath", {I(0), F(0), F(0), F(0), F(1), F(0), I(1)}),
            "VM error: expected float HLL arg, got Int(1)");
  // Instance 1 exists but has no floor, so this is a failed search and not a missing instance.
  EXPECT_EQ(f.run("GulvaneEngine", "FindInstancePath", {I(0), I(1), F(0), F(0), F(0), F(1), F(0), F(1)}),
            "Bool(false)");
  EXPECT_EQ(f.run("GulvaneEngine", "FindInstancePath", {I(0), I(1), F(0)}),
            "VM error: FindInstancePath: expected at least 8 args, got 3");

  EXPECT_EQ(f.run("GulvaneEngine", "GetInstancePathLine", {I(0), I(0), A(x), A(y), A(z)}), "Bool(true)");
  // The points (1, 2, 3) and (4, 5, 6) are split by axis, so x gets 1 and 4. The old single 9 is
  // replaced, not added to.
  EXPECT_EQ(floats_of(vm, x), (std::vector<float>{1, 4}));
  EXPECT_EQ(floats_of(vm, y), (std::vector<float>{2, 5}));
  // z comes back in the script's axes.
  EXPECT_EQ(floats_of(vm, z), (std::vector<float>{-3, -6}));
  // The new page must keep the float array type code, since the page carries its type with its
  // values.
  EXPECT_EQ(vm.heap.slot(x).page()->index, script::ain::code_of(script::AinDataType::ArrayFloat));
}

// The list comes back as a heap slot and not as an output argument, so the raw return value is
// needed to look at it.
TEST(CrestorPathLines, MotionNameListIsAlwaysANewArray) {
  CrestorFixture f;
  // No data archive anywhere: an empty list, a new array each time.
  std::vector<HllValue> args{cell::String{-1, core::VexlonString::from_raw("chara/hero")}};
  auto first = f.call_ref("OrvickEngine", "GetMotionNameList", args);
  auto second = f.call_ref("OrvickEngine", "GetMotionNameList", args);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  const int32_t a = std::get<vm::ret::Raw>(*first).value;
  const int32_t b = std::get<vm::ret::Raw>(*second).value;
  // Both results are held at once, so equal numbers would mean that two callers share one array.
  EXPECT_NE(a, b);
  // An empty list still has a page, unlike an array slot that was not given one; the assertion
  // also protects the read that follows.
  ASSERT_NE(f.machine->heap.slot(a).page(), nullptr);
  EXPECT_TRUE(f.machine->heap.slot(a).page()->values.empty());
  EXPECT_EQ(f.run("OrvickEngine", "GetMotionNameList"), "VM error: GetMotionNameList: expected at least 1 args, got 0");
  EXPECT_EQ(f.run("OrvickEngine", "GetMotionNameList", {I(2)}), "VM error: expected string HLL arg, got Int(2)");
}

// The names of a motion array, as UTF-8.
std::vector<std::string> names_of(Vm& vm, int32_t slot) {
  std::vector<std::string> out;
  const vm::Page* p = vm.heap.slot(slot).page();
  // A slot without a page gives an empty list, the same as a page without values, so callers that
  // care about the difference must check the page themselves.
  if (!p) return out;
  // Each value of a string array is itself a heap slot and must hold a string. The text is copied,
  // so the result does not depend on the heap afterwards.
  for (int32_t s : p->values) out.emplace_back(vm.heap.slot(s).string()->view());
  return out;
}

TEST(CrestorPathLines, MotionNamesOfAFolderFromTheGameArchive) {
  // Declared before the fixture, so it is destroyed after it and the folder outlives the machine
  // that reads from it.
  testing_support::TempDir dir;
  std::vector<testing_support::AarEntrySpec> entries;
  // The three names mix upper and lower case and both kinds of slash on purpose, as the lookup has
  // to treat them alike.
  for (std::string name : {"Chara\\Hero\\walk.MOT", "chara/hero/Run.mot", "chara\\hero\\sub\\jump.mot"})
    entries.push_back({.name = std::vector<uint8_t>(name.begin(), name.end()), .type = 1, .data = {'m'}});
  dir.write("Data/3DData.red", testing_support::write_aar(entries));
  CrestorFixture f;
  vm::VmOptions options;
  options.game_dir = dir.path().string();
  auto m = testing_support::make_empty_vm(14, options);
  ASSERT_TRUE(m.has_value());
  // The fixture's machine is replaced before the first call, so that the library finds its data
  // under the temporary folder.
  f.machine = std::move(*m);
  struct Row {
    const char* folder;
    std::vector<std::string> names;
  };
  // Only motions directly in the folder count: jump lies in sub and is not listed for chara/hero,
  // and chara itself has none. Names lose the folder and extension but keep their own case, as in
  // Run, and come in the archive's order.
  const Row rows[] = {
      {"CHARA/Hero/", {"walk", "Run"}},
      {"chara\\hero\\sub", {"jump"}},
      {"chara", {}},
  };
  for (const Row& r : rows) {
    std::vector<HllValue> args{cell::String{-1, core::VexlonString::from_raw(r.folder)}};
    auto got = f.call_ref("OrvickEngine", "GetMotionNameList", args);
    ASSERT_TRUE(got.has_value()) << r.folder;
    EXPECT_EQ(names_of(*f.machine, std::get<vm::ret::Raw>(*got).value), r.names) << r.folder;
  }
  struct Exists {
    const char* folder;
    const char* answer;
  };
  // The existence query follows the same rule as the list: chara answers false although motions
  // lie deeper below it.
  const Exists exists[] = {{"CHARA/Hero/", "Bool(true)"}, {"chara\\hero\\sub", "Bool(true)"}, {"chara", "Bool(false)"}};
  for (const Exists& e : exists)
    EXPECT_EQ(f.run("OrvickEngine", "IsExistPolyMotion", {cell::String{-1, core::VexlonString::from_raw(e.folder)}}),
              e.answer)
        << e.folder;
  EXPECT_EQ(f.run("OrvickEngine", "IsExistPolyMotion"), "VM error: IsExistPolyMotion: expected at least 1 args, got 0");
  // Without a plugin or model, no instance has motions.
  EXPECT_EQ(f.run("OrvickEngine", "IsExistInstanceMotion",
                  {I(0), I(0), cell::String{-1, core::VexlonString::from_raw("walk")}}),
            "Bool(false)");
  EXPECT_EQ(f.run("OrvickEngine", "IsExistInstanceMotion", {I(0), I(0)}),
            "VM error: expected at least 3 HLL arguments");
  // The query settled the data root for a later CreatePlugin.
  EXPECT_EQ(f.state->with([](hll::HllState& hs) { return hs.crestor_host.data_root; }),
            std::optional<std::string>(dir.path().string()));
}

}  // namespace path_lines_test
}  // namespace crestor_test
