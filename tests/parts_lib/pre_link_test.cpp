// Link-time adaptation: the flags _PreLink sets from the game's image, the
// names it rebinds for each declared signature, and the rebinding of linked
// slots (with the run loop's plain entries) when a reset starts the game again.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parts/engine.h"
#include "parts_fixture.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace pre_link_test {

struct Linked {
  PartsFixture f;
  RecordingHost host;
  testing_support::FunctionRun run;
  const libs::parts_lib::PartsLibState& flags() const { return *f.frame.lib; }
  const vm::HllLibrary& record() const { return *run.vm->libraries.registry.get("PartsEngine"); }
};

std::unique_ptr<Linked> link(std::string_view script) {
  auto l = std::make_unique<Linked>();
  vm::HllRegistry registry;
  registry.insert(libs::parts_lib::register_parts_engine(l->f.frame));
  l->run = testing_support::run_text(script, "main", l->host, std::move(registry));
  return l;
}

constexpr std::string_view kMain = R"(
.function main Int
PUSH 0
RETURN
.end
)";

TEST(PartsPreLink, FlagsFollowTheImageVersionAndItsFunctions) {
  struct Case {
    const char* what;
    std::string head;
    bool v8, v14, double_click, no_layer_index, controller_mode, system_controller;
  };
  const Case cases[] = {
      {"version 8 declaring the library", ".version 8\n.library PartsEngine\n.hll Init Bool\n", true, false, false,
       true, false, false},
      {"version 14", ".version 14\n.library PartsEngine\n.hll Init Bool\n", true, true, false, true, false, false},
      {"a MouseDoubleClick function and PARTS_GetLayerIndex",
       ".version 11\n.library PartsEngine\n.hll Init Bool\n.function OnMouseDoubleClickX Int\nPUSH 0\nRETURN\n.end\n"
       ".function PARTS_GetLayerIndex Int\nPUSH 0\nRETURN\n.end\n",
       true, false, true, false, false, false},
      {"AddController at version 11", ".version 11\n.library PartsEngine\n.hll AddController Int a:Int\n", true, false,
       false, true, true, false},
      {"AddController at version 12", ".version 12\n.library PartsEngine\n.hll AddController Int a:Int\n", true, false,
       false, true, true, true},
  };
  for (const Case& c : cases) {
    auto l = link(c.head + std::string(kMain));
    ASSERT_TRUE(l->run.result) << c.what << ": " << l->run.result.error().message_text();
    EXPECT_EQ(l->flags().script_version_8_plus, c.v8) << c.what;
    EXPECT_EQ(l->flags().script_version_14_plus, c.v14) << c.what;
    EXPECT_EQ(l->flags().mouse_double_click_declared, c.double_click) << c.what;
    EXPECT_EQ(l->flags().no_parts_get_layer_index, c.no_layer_index) << c.what;
    EXPECT_TRUE(l->flags().parts_mode) << c.what;
    l->f.with([&](hll::HllState& hs) {
      EXPECT_EQ(hs.parts.controller_mode, c.controller_mode) << c.what;
      EXPECT_EQ(hs.parts.system_root_part.has_value(), c.system_controller) << c.what;
    });
  }
  // A game without the library: nothing is set.
  auto none = link(".version 14\n" + std::string(kMain));
  ASSERT_TRUE(none->run.result);
  EXPECT_FALSE(none->flags().script_version_14_plus);
  EXPECT_FALSE(none->flags().script_version_8_plus);
  EXPECT_FALSE(none->flags().no_parts_get_layer_index);
}

TEST(PartsPreLink, EachSignatureRebindsItsNameOrLeavesIt) {
  struct Case {
    const char* decl;
    const char* name;
    bool rebound;
  };
  const Case cases[] = {
      {".hll Update Int a:Int b:Int c:Int", "Update", false},
      {".hll Update Int a:Int b:Int c:Int d:Int e:Int", "Update", true},
      {".hll AddMotionSound Void a:Int b:Int", "AddMotionSound", false},
      {".hll AddMotionSound Void a:String b:Int", "AddMotionSound", true},
      {".hll AddMotionSound Void a:String b:Int c:Int", "AddMotionSound", false},
      {".hll SetLayoutBoxReturn Void a:Int b:Float c:Int", "SetLayoutBoxReturn", true},
      {".hll SetLayoutBoxReturn Void a:Int b:Int c:Int", "SetLayoutBoxReturn", false},
      {".hll GetLayoutBoxReturnSize Float a:Int", "GetLayoutBoxReturnSize", true},
      {".hll GetLayoutBoxReturnSize Int a:Int", "GetLayoutBoxReturnSize", false},
      {".hll AddDrawCutCGToPartsConstructionProcess Bool a:Int b:String c:Int d:Int e:Int f:Int g:Int h:Int i:Int "
       "j:Int k:Int l:Int",
       "AddDrawCutCGToPartsConstructionProcess", true},
      {".hll AddCopyCutCGToPartsConstructionProcess Bool a:Int b:String c:Int d:Int e:Int f:Int g:Int h:Int i:Int "
       "j:Int k:Int",
       "AddCopyCutCGToPartsConstructionProcess", false},
  };
  for (const Case& c : cases) {
    auto before = libs::parts_lib::register_parts_engine(testing_support::headless_shared(8, 8));
    auto l = link(".version 11\n.library PartsEngine\n" + std::string(c.decl) + "\n" + std::string(kMain));
    ASSERT_TRUE(l->run.result) << c.decl << ": " << l->run.result.error().message_text();
    const auto& fns = l->record().functions;
    ASSERT_EQ(fns.count(c.name), 1u) << c.decl;
    const bool had_body = before.functions.at(c.name) != nullptr;
    const bool has_body = fns.at(c.name) != nullptr;
    const std::string_view name(c.name);
    if (name == "AddMotionSound" || name == "Update")
      EXPECT_TRUE(has_body) << c.decl;  // both forms have their bodies
    else if (!c.rebound)
      EXPECT_EQ(has_body, had_body) << c.decl;
    else if (name.ends_with("CutCGToPartsConstructionProcess") || name == "GetLayoutBoxReturnSize")
      EXPECT_TRUE(has_body) << c.decl;  // the twelve-argument command, the float answer
    else
      EXPECT_FALSE(has_body) << c.decl;  // the variant bodies come with their commands
    // The twins with the prefix are never rebound.
    EXPECT_EQ(fns.count(std::string("Parts_") + c.name), before.functions.count(std::string("Parts_") + c.name));
  }
}

// The string form of AddMotionSound reaches its warning through the run
// loop, also after a reset when the linked slot held something else.
TEST(PartsPreLink, ResetRebindsTheLinkedSlotAndItsPlainEntry) {
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll AddMotionSound Void name:String frame:Int

.function main Int
S_PUSH "se"
PUSH 3
CALLHLL 0 0 -1
PUSH 1
RETURN
.end
)";
  auto l = link(script);
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  vm::Vm& machine = *l->run.vm;
  ASSERT_EQ(machine.libraries.link_table.size(), 1u);
  ASSERT_TRUE(machine.libraries.link_table[0]);
  // A stale body in the slot, as a registry built before the reset would leave.
  auto stale = vm::make_hll_function(
      [](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> { return vm::ret::Void{}; });
  (*machine.libraries.link_table[0])[0] = stale;
  machine.libraries.registry.get("PartsEngine")->functions["AddMotionSound"] = stale;
  testing_support::LogCapture log;
  ASSERT_TRUE(vm::init_globals(machine, l->host));
  EXPECT_NE((*machine.libraries.link_table[0])[0], stale);
  auto again = vm::run_function(machine, *machine.image.function_index_str("main"), -1, l->host);
  ASSERT_TRUE(again) << again.error().message_text();
  const auto lines = log.take();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "WARNING: Unimplemented HLL function: PartsEngine.AddMotionSound(string)"),
      lines.end());
}

// A float GetLayoutBoxReturnSize is a plain call: after a reset its slot and
// the run loop's plain entry follow the record, so no stale body is reached.
TEST(PartsPreLink, ResetClearsAStalePlainEntry) {
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll GetLayoutBoxReturnSize Float a:Int

.function main Int
PUSH 1
CALLHLL 0 0 -1
POP
PUSH 1
RETURN
.end
)";
  auto l = link(script);
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  vm::Vm& machine = *l->run.vm;
  ASSERT_TRUE(machine.libraries.link_table[0]);
  auto stale = vm::make_hll_function(
      [](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> { return vm::ret::Void{}; });
  (*machine.libraries.link_table[0])[0] = stale;
  machine.libraries.plain_natives.assign(1, std::vector<vm::PlainNative>(1));
  machine.libraries.plain_natives[0][0].fn = stale.get();
  machine.libraries.plain_natives[0][0].nr_args = 1;
  ASSERT_TRUE(vm::init_globals(machine, l->host));
  EXPECT_NE(machine.libraries.plain_natives[0][0].fn, stale.get());
  ASSERT_TRUE(machine.libraries.link_table[0]);
  EXPECT_NE((*machine.libraries.link_table[0])[0], stale);
  EXPECT_NE((*machine.libraries.link_table[0])[0], nullptr);  // the float form's own body
}

// A game that declares the five-argument Update reaches its body through the
// run loop: elapsed at position 2, the window flag at position 4.
TEST(PartsPreLink, TheFiveArgumentUpdateRunsFromTheScript) {
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll Update Void a:Int b:Int c:Int d:Int e:Int

.function main Int
PUSH 1
PUSH 2
PUSH 3
PUSH 4
PUSH 0
CALLHLL 0 0 -1
PUSH 1
RETURN
.end
)";
  auto l = link(script);
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  l->f.with([](hll::HllState& hs) { EXPECT_FALSE(hs.parts.message_window_shown); });
  EXPECT_EQ(std::count(l->host.events.begin(), l->host.events.end(), "peek"), 1);
}

// The double-click flag wants the whole name somewhere in a function's name,
// the first declaration of a name decides its body, and the module end sets
// the system overlay controller up again.
TEST(PartsPreLink, NamesFirstDeclarationsAndTheModuleEnd) {
  const struct {
    const char* function;
    bool double_click;
  } names[] = {{"MouseDoubleClick", true}, {"MouseDoubleClic", false}, {"OnMouseDoubleClick", true},
               {"mousedoubleclickX", false}};
  for (const auto& n : names) {
    auto l = link(fmt::format(".version 11\n.library PartsEngine\n.hll Init Bool\n.function {} Int\nPUSH 0\nRETURN\n.end\n{}",
                              n.function, kMain));
    ASSERT_TRUE(l->run.result) << n.function << ": " << l->run.result.error().message_text();
    EXPECT_EQ(l->flags().mouse_double_click_declared, n.double_click) << n.function;
  }

  // Two declarations of one name: the first one's signature counts.
  for (const bool five_first : {false, true}) {
    const std::string three = ".hll SetLayoutBoxReturn Void a:Int b:Int c:Int\n";
    const std::string floating = ".hll SetLayoutBoxReturn Void a:Int b:Float c:Int\n";
    auto l = link(".version 11\n.library PartsEngine\n" + (five_first ? floating + three : three + floating) +
                  std::string(kMain));
    ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
    EXPECT_EQ(l->record().functions.at("SetLayoutBoxReturn") == nullptr, five_first) << five_first;
  }

  auto l = link(".version 12\n.library PartsEngine\n.hll AddController Int a:Int\n" + std::string(kMain));
  ASSERT_TRUE(l->run.result) << l->run.result.error().message_text();
  l->f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 7); });
  vm::HllContext ctx{*l->f.machine, l->f.host};
  ASSERT_TRUE((*l->f.lib.module_fini)(ctx));
  l->f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(7), nullptr);
    EXPECT_TRUE(hs.parts.system_root_part.has_value());
    EXPECT_TRUE(hs.parts.messages.messages.empty());
  });
}

// A record that lost a name the declaration rebinds ends the start-up with
// the library's error, before the flags of the last step are set.
TEST(PartsPreLink, AMissingRecordEntryEndsTheStartUp) {
  auto l = std::make_unique<Linked>();
  vm::HllRegistry registry;
  auto record = libs::parts_lib::register_parts_engine(l->f.frame);
  record.functions.erase("Update");
  registry.insert(std::move(record));
  l->run = testing_support::run_text(".version 11\n.library PartsEngine\n.hll Update Int a:Int b:Int c:Int d:Int e:Int\n" +
                                         std::string(kMain),
                                     "main", l->host, std::move(registry));
  ASSERT_FALSE(l->run.result);
  EXPECT_EQ(l->run.result.error().message_text(), "VM error: No library function 'PartsEngine.Update'");
  EXPECT_FALSE(l->flags().script_version_8_plus);
  EXPECT_FALSE(l->flags().no_parts_get_layer_index);
}

}  // namespace pre_link_test
}  // namespace parts_lib_test
