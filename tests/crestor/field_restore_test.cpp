// The Sorvane field layer rebuilt after PartsEngine.Load: a script image with
// the title's objects and methods saves its screen, loads it from within its
// restore function, and finds the layer part, its 3-D plugin and the method
// calls; saves that do not fit fail the load before anything is made.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "hll/state.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/parts/parts_lib.h"
#include "parts/compose.h"
#include "parts/outside_content.h"
#include "scene3d/plugin.h"
#include "testing/assembler.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace crestor_test {
namespace field_restore_test {

using script::AinDataType;
using testing_support::AinBuilder;
using testing_support::type;
namespace cr = scene3d::crestor;

// The viewport of 48 by 32 kept in the game object fits inside this screen; the rows of bad
// viewports go one past these sizes.
constexpr int32_t kScreenW = 64, kScreenH = 48;
// The saved screen uses part 1. Part 40 is named only by the CParts object, so finding it after a
// load means that the rebuild made it.
constexpr int32_t kLayerPart = 40;

std::string sjis(std::string_view utf8) {
  return std::string(core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis).view());
}

// The title's structs, members in order; `skip` leaves one member out.
const std::vector<std::pair<std::string, std::vector<std::string>>>& structs() {
  // A member's place in its list is its index in the object's page. The value lists in
  // build_objects, the numbers in record_methods and the calls to member() all count on this
  // order: index 9 of CGame is m_LitPlace, and index 7 of CMapPlayer is m_InitName.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> list = {
      {"CGame",
       {"m_bMapMode", "m_IsShow", "m_Layer", "m_BigMap", "m_Player", "m_Projection", "m_ViewWidth", "m_ViewHeight",
        "m_MapLightParam", "m_LitPlace"}},
      {"CLayer", {"m_3DLayerParts"}},
      {"CParts", {"m_PartsNumber"}},
      {"CBigMap", {"m_nNowMapPlaceType"}},
      {"CMapPlayer",
       {"m_nCharaType", "m_nCharaNo", "m_szPolyName", "m_rfPoly", "m_fStopedAngle", "m_InitType", "m_InitNo",
        "m_InitName", "m_Shown", "m_Angle"}},
      {"CCharaPolyData", {"m_Unused"}},
      {"CProjection", {"fNear", "fFar", "fDeg"}},
      {"CMapLightParam", {"m_Inst"}},
      {"CAS3DInstance", {"m_Layer", "m_InstanceNumber"}},
  };
  return list;
}

// A "sorvane.ain" run: the PartsEngine and 3-D libraries on one state, the
// objects as the title keeps them, and the screen saved into g_Save.
struct FieldRun {
  // Declared first and so destroyed last, after the state whose graphics context was made with it.
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(kScreenW, kScreenH);
  libs::parts_lib::Frame frame{state, std::make_shared<libs::parts_lib::PartsLibState>()};
  std::vector<vm::HllLibrary> crestor;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  int32_t g_game = -1, g_save = -1, g_result = -1, g_log = -1, restore_fn = -1;
  // Filled by build_objects; the tests use it to reach an object's page and to tell one slot from
  // another.
  std::map<std::string, int32_t> obj;  // object name -> heap slot

  // The steps depend on each other: the image needs its structs and functions before the machine
  // is made, the globals must exist before the game object is stored in them, and the save comes
  // last so that g_Save is ready when a test starts.
  explicit FieldRun(std::string_view skip = "") {
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(kScreenW, kScreenH, pool)));
      hs.parts = parts::new_engine(kScreenW, kScreenH);
    });
    // Built on the same state as PartsEngine, but not put into the registry below, so the script
    // itself has no 3-D library to call.
    crestor = libs::crestor::build_crestor_libraries(state);

    AinBuilder b(14);
    for (const auto& [name, members] : structs()) {
      auto s = b.structure(name);
      // All members are declared Int, including those that hold heap slots or the bits of a float.
      // Leaving one out moves later members down by one, so a skipped member should be the last of
      // its struct, as fDeg is.
      for (const std::string& m : members)
        if (m != skip) s.member(m, AinDataType::Int);
    }
    g_game = b.global("g_pfGame", type(AinDataType::Int));
    g_save = b.global("g_Save", type(AinDataType::ArrayInt, -1, 1));
    g_result = b.global("g_Result", type(AinDataType::Int));
    g_log = b.global("g_Log", type(AinDataType::Int));
    const int32_t lib = b.library("PartsEngine");
    const int32_t load =
        b.library_function(lib, "Load", type(AinDataType::Bool), {{"a", type(AinDataType::ArrayInt, -1, 1)}});
    record_methods(b);
    auto r = b.function(sjis("SYS_セーブ実行_ロード後復帰処理"));
    // The body amounts to g_Result = PartsEngine.Load(g_Save): the target variable is pushed
    // first, then the array, and ASSIGN stores the call's answer.
    r.emit("PUSHGLOBALPAGE").emit("PUSH", g_result).emit("PUSHGLOBALPAGE").emit("PUSH", g_save).emit("REF");
    r.emit("CALLHLL", lib, load, -1).emit("ASSIGN").emit("POP").emit("RETURN").end();
    restore_fn = r.index();
    b.function("main").emit("RETURN").end();

    vm::HllRegistry registry;
    registry.insert(libs::parts_lib::register_parts_engine(frame));
    vm::VmOptions options;
    options.code_name = core::VexlonString::from_raw("sorvane.ain");
    options.screen_width = kScreenW;
    options.screen_height = kScreenH;
    auto m = testing_support::make_vm(b, std::move(registry), options);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
    machine = std::move(*m);
    // Creates the global page in heap slot 0, which build_objects and save_screen both use.
    EXPECT_TRUE(vm::init_globals(*machine, host));
    build_objects();
    save_screen();
  }

  // The methods the rebuild calls, each recording its call and arguments.
  void record_methods(AinBuilder& b) {
    struct Method {
      const char* name;
      std::vector<std::pair<int32_t, AinDataType>> args;  // member of this that keeps it, type
    };
    // Listed in the order in which the rebuild must call them, since the position in this table
    // gives each method its digit in the log. The member numbers refer to the object the method is
    // called on.
    const Method methods[] = {
        {"CGame@SetMapLighting", {{9, AinDataType::Int}}},
        {"CBigMap@FreeAll", {}},
        {"CCharaPolyData@Delete", {}},
        {"CMapPlayer@SetCharaInitState", {{5, AinDataType::Int}, {6, AinDataType::Int}, {7, AinDataType::Int}}},
        {"CMapPlayer@SetIsShow", {{8, AinDataType::Int}}},
        {"CMapPlayer@SetAngle", {{9, AinDataType::Float}}},
    };
    int32_t id = 1;
    for (const Method& m : methods) {
      auto f = b.function(m.name);
      for (std::size_t i = 0; i < m.args.size(); ++i) f.arg("a" + std::to_string(i), m.args[i].second);
      // Computes g_Log = g_Log * 10 + id. DUP2 keeps a second copy of the variable's page and
      // index, one for REF to read and one for ASSIGN to write. After the first two calls the log
      // is 12, after all six 123456; a swapped, repeated or missing call changes the number.
      f.emit("PUSHGLOBALPAGE").emit("PUSH", g_log).emit("DUP2").emit("REF").emit("PUSH", 10).emit("MUL");
      f.emit("PUSH", id++).emit("ADD").emit("ASSIGN").emit("POP");
      for (std::size_t i = 0; i < m.args.size(); ++i) {
        // Stores argument i in the object's own member, where the test can read it after the run.
        f.emit("PUSHSTRUCTPAGE").emit("PUSH", m.args[i].first);
        f.emit("PUSHLOCALPAGE").emit("PUSH", static_cast<int32_t>(i)).emit("REF");
        f.emit("ASSIGN").emit("POP");
      }
      f.emit("RETURN").end();
    }
  }

  int32_t alloc(std::string_view struct_name, std::vector<int32_t> values) {
    vm::Vm& m = *machine;
    const int32_t index = *m.image.struct_index_str(struct_name);
    const std::size_t count = m.image.structs[static_cast<std::size_t>(index)].members.size();
    // Fits the values to the struct: missing ones become 0 and surplus ones are cut. The player is
    // given 5 values for 10 members, so the five that record arguments start at 0. With fDeg
    // skipped, the projection keeps its near and far values and loses the 90.
    values.resize(count);
    auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, index, count));
    page->values = std::move(values);
    return vm::heap::alloc_page(m.heap, std::move(page));
  }
  static int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

  // Objects that others refer to are made first, because a reference is the slot number that alloc
  // returns.
  void build_objects() {
    vm::Vm& m = *machine;
    obj["parts"] = alloc("CParts", {kLayerPart});
    obj["layer"] = alloc("CLayer", {obj["parts"]});
    // Has the same part as the first layer but its own slot, so an instance can be told apart by
    // its layer object and not by the part number.
    obj["other_layer"] = alloc("CLayer", {obj["parts"]});
    obj["big_map"] = alloc("CBigMap", {7});
    obj["poly"] = alloc("CCharaPolyData", {});
    obj["name"] = vm::heap::alloc_string(m.heap, core::VexlonString::from_raw("hero"));
    obj["player"] = alloc("CMapPlayer", {3, 11, obj["name"], obj["poly"], bits(1.5f)});
    obj["projection"] = alloc("CProjection", {bits(1.0f), bits(101.0f), bits(90.0f)});
    // Instance 2 is the map light's; 5 is a model on the layer; 7 belongs to
    // another layer and -1 was never made.
    obj["light_inst"] = alloc("CAS3DInstance", {obj["layer"], 2});
    obj["light"] = alloc("CMapLightParam", {obj["light_inst"]});
    // No other object refers to this one or the two after it. The rebuild must still make instance
    // 5, so it cannot rely on following references from the game object.
    obj["model"] = alloc("CAS3DInstance", {obj["layer"], 5});
    obj["elsewhere"] = alloc("CAS3DInstance", {obj["other_layer"], 7});
    obj["unmade"] = alloc("CAS3DInstance", {obj["layer"], -1});
    // The values follow CGame's member order: both flags on, the object slots, the viewport's
    // width 48 and height 32, the light, and 0 for the place that SetMapLighting later records.
    obj["game"] =
        alloc("CGame", {1, 1, obj["layer"], obj["big_map"], obj["player"], obj["projection"], 48, 32, obj["light"], 0});
    m.heap.live_page(0)->values.at(static_cast<std::size_t>(g_game)) = obj["game"];
  }

  // One red part on the screen, saved into g_Save through the library.
  void save_screen() {
    // A second record over the same frame, so Save sees the parts that the script's Load will
    // later replace. The image declares no Save function, hence the direct call.
    vm::HllLibrary parts_lib = libs::parts_lib::register_parts_engine(frame);
    state->with([](hll::HllState& hs) { parts::set_z(hs.parts, 1, 2); });
    // The global variable holds the heap slot of the array page, and that slot is what the library
    // is given.
    const int32_t slot = global(g_save);
    std::vector<vm::HllValue> args{vm::cell::Array{slot}};
    EXPECT_EQ(testing_support::show(testing_support::call_library(*machine, host, parts_lib, "Save", args)),
              "Bool(true)");
  }

  int32_t global(int32_t g) const { return machine->heap.live_page(0)->values.at(static_cast<std::size_t>(g)); }
  // Returns a reference into the page, so a test can also overwrite a member before the load.
  int32_t& member(std::string_view object, std::size_t index) {
    return machine->heap.live_page(obj.at(std::string(object)))->values.at(index);
  }
  // Runs the restore function, which loads g_Save: "" when it succeeded.
  std::string run() { return testing_support::error_text(vm::run_function(*machine, restore_fn, -1, host)); }
  bool layer_part_exists() {
    return state->with([](hll::HllState& hs) { return hs.parts.find(kLayerPart) != nullptr; });
  }
  bool any_plugin() {
    return state->with([](hll::HllState& hs) { return hs.crestor_host.slots[0] || hs.crestor_host.slots[1]; });
  }
};

TEST(SorvaneFieldRestore, LoadRebuildsTheLayerAndRunsTheMethodsInOrder) {
  FieldRun r;
  ASSERT_EQ(r.run(), "");
  EXPECT_EQ(r.global(r.g_result), 1);
  // Each of the six methods ran once, in the order of the table in record_methods.
  EXPECT_EQ(r.global(r.g_log), 123456);

  r.state->with([&](hll::HllState& hs) {
    EXPECT_NE(hs.parts.find(1), nullptr) << "the saved screen is back";
    const parts::Part* part = hs.parts.find(kLayerPart);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->own.z, 3);
    EXPECT_EQ(part->want_save_back_scene, 0);
    // The layer part itself leads to the plugin: its id is looked up from part 40 and then used to
    // find the plugin in the host.
    const cr::SharedPlugin plugin =
        cr::plugin_at(hs.crestor_host, parts::get_3d_layer_plugin_id(hs.parts, kLayerPart, 1));
    ASSERT_NE(plugin, nullptr);
    const cr::CrPlugin& p = plugin->plugin;
    EXPECT_EQ(p.viewport, (decltype(p.viewport){0, 0, 48, 32}));
    // fov 90: the vertical scale is the aspect 48/32; near 1 and far 101.
    EXPECT_FLOAT_EQ(p.projection[5], 1.5f);
    // With near 1 and far 101 the depth terms are -(101 + 1) / (101 - 1) = -1.02 and, in the next
    // check, -2 * 101 * 1 / 100 = -2.02.
    EXPECT_FLOAT_EQ(p.projection[10], -102.0f / 100.0f);
    EXPECT_FLOAT_EQ(p.projection[14], -202.0f / 100.0f);
    // An ASSERT inside this lambda leaves the lambda alone; here it guards the reads up to index
    // 5.
    ASSERT_GE(p.instances.size(), 6u);
    ASSERT_TRUE(p.instances[2].has_value());
    EXPECT_EQ(p.instances[2]->type, 4u) << "the map light's instance";
    ASSERT_TRUE(p.instances[5].has_value());
    EXPECT_EQ(p.instances[5]->type, 1u);
    // Instances keep their saved numbers, so the gaps between 2 and 5 stay empty instead of being
    // closed up.
    for (std::size_t k : {0u, 1u, 3u, 4u}) EXPECT_FALSE(p.instances[k].has_value()) << k;
    // Either the table ends before index 7 or that entry is empty; both mean that nothing was made
    // for the other layer.
    EXPECT_TRUE(p.instances.size() <= 7 || !p.instances[7].has_value()) << "another layer's instance";
  });

  // The 7 is CBigMap's m_nNowMapPlaceType, handed to the method as its argument.
  EXPECT_EQ(r.member("game", 9), 7) << "SetMapLighting with the place";
  EXPECT_EQ(r.member("player", 5), 3);
  EXPECT_EQ(r.member("player", 6), 11);
  // The method receives the name as a string slot of its own: the slot differs from the original's
  // while the text is equal.
  const int32_t copy = r.member("player", 7);
  EXPECT_NE(copy, r.obj["name"]) << "a new string";
  EXPECT_EQ(testing_support::string_at(*r.machine, copy), "hero");
  EXPECT_EQ(r.member("player", 8), 1);
  // The angle travels as a float but is kept in an Int member, so its bits are compared.
  EXPECT_EQ(r.member("player", 9), std::bit_cast<int32_t>(1.5f));
}

// Saves that do not fit fail Load with their error after the screen is back,
// and before the layer part, a plugin or a method call was made.
TEST(SorvaneFieldRestore, SavesThatDoNotFitFailBeforeAnythingIsMade) {
  struct Row {
    const char* what;
    const char* skip;
    // Runs after the screen was saved and before it is loaded, so it alters the script's objects
    // and not the saved data.
    std::function<std::string(FieldRun&)> change;  // answers the expected error
  };
  const Row rows[] = {
      {"a member the struct lacks", "fDeg",
       [](FieldRun&) { return std::string("VM error: Cannot find slot fDeg in struct CProjection"); }},
      {"a viewport of width 0", "",
       [](FieldRun& r) {
         r.member("game", 6) = 0;
         return std::string("VM error: invalid saved field viewport");
       }},
      {"a viewport wider than the screen", "",
       [](FieldRun& r) {
         r.member("game", 6) = kScreenW + 1;
         return std::string("VM error: invalid saved field viewport");
       }},
      {"a viewport taller than the screen", "",
       [](FieldRun& r) {
         r.member("game", 7) = kScreenH + 1;
         return std::string("VM error: invalid saved field viewport");
       }},
      {"a poly name that is no string", "",
       [](FieldRun& r) {
         // The slot is in use but holds a struct page, so the failure is about the kind of its
         // content.
         r.member("player", 2) = r.obj["poly"];
         return "invalid string index: " + std::to_string(r.obj["poly"]);
       }},
      {"a projection that is a string", "",
       [](FieldRun& r) {
         r.member("game", 5) = r.obj["name"];
         return "invalid page index: " + std::to_string(r.obj["name"]);
       }},
      {"a projection that is no struct", "",
       [](FieldRun& r) {
         // The array behind g_Save is a real page, unlike the string in the row before, so the
         // lookup succeeds and the page type is what gets refused.
         r.member("game", 5) = r.global(r.g_save);
         return std::string("VM error: expected STRUCT_PAGE");
       }},
      {"an instance number past the heap", "",
       [](FieldRun& r) {
         // The heap's size is the first number past its last slot, the smallest value this bound
         // must refuse.
         r.member("model", 1) = static_cast<int32_t>(r.machine->heap.size());
         return std::string("VM error: invalid saved field instance");
       }},
      {"an instance number at the table's limit", "",
       [](FieldRun& r) {
         while (r.machine->heap.size() <= cr::kMaxInstances) r.machine->heap.grow();
         // The heap has been grown past this number first; otherwise the heap bound would refuse
         // it and the table's own limit would go untested.
         r.member("model", 1) = static_cast<int32_t>(cr::kMaxInstances);
         return std::string("VM error: invalid saved field instance");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row spoils its objects, so each gets a run of its own.
    FieldRun r(row.skip);
    // Must come before run(), both to make the change and because some expected texts contain a
    // slot number of this run.
    const std::string expected = row.change(r);
    EXPECT_EQ(r.run(), expected);
    EXPECT_TRUE(r.state->with([](hll::HllState& hs) { return hs.parts.find(1) != nullptr; }))
        << "the screen stays loaded";
    EXPECT_FALSE(r.layer_part_exists());
    EXPECT_FALSE(r.any_plugin());
    EXPECT_EQ(r.global(r.g_log), 0);
  }
}

// A method the image lacks or declares otherwise ends the rebuild with its
// name; the calls before it stay made.
TEST(SorvaneFieldRestore, AMissingOrMisdeclaredMethodEndsTheRebuild) {
  FieldRun r;
  // The method was built with one argument; claiming two in the loaded image makes its declaration
  // differ from what the rebuild expects.
  r.machine->image.functions[static_cast<std::size_t>(*r.machine->image.function_index_str("CMapPlayer@SetIsShow"))]
      .nr_args = 2;
  EXPECT_EQ(r.run(), "VM error: unexpected signature for CMapPlayer@SetIsShow");
  // The log stops after the fourth digit: SetIsShow is the fifth method, so neither it nor
  // SetAngle ran. A declaration is thus checked when its turn comes and not ahead of the first
  // call.
  EXPECT_EQ(r.global(r.g_log), 1234);
  EXPECT_TRUE(r.layer_part_exists());
}

// Heap slot 0 holds the global page: a save into it is refused and the
// script's variables stay, so a later load still finds the game object.
TEST(SorvaneFieldRestore, ASaveIntoTheGlobalPageIsRefused) {
  FieldRun r;
  // A copy of the values, taken before the refused call, to compare with afterwards.
  const std::vector<int32_t> globals = r.machine->heap.live_page(0)->values;
  vm::HllLibrary parts_lib = libs::parts_lib::register_parts_engine(r.frame);
  std::vector<vm::HllValue> args{vm::cell::Array{0}};
  EXPECT_EQ(testing_support::show(testing_support::call_library(*r.machine, r.host, parts_lib, "Save", args)),
            "invalid page index: 0");
  EXPECT_EQ(r.machine->heap.live_page(0)->page_type, vm::PageType::GlobalPage);
  EXPECT_EQ(r.machine->heap.live_page(0)->values, globals);
  // The save made by the constructor is still in g_Save, so the full rebuild works after the
  // refusal.
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.global(r.g_log), 123456);
}

}  // namespace field_restore_test
}  // namespace crestor_test
