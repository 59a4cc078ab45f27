// The core family's records: order, stub answers and kinds, and the Array
// record's known names.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "hll/registry.h"
#include "lib_fixture.h"

namespace core_lib_test {
namespace registration_test {

TEST(CoreRegistration, TwentyEightRecordsInTheFixedOrder) {
  auto state = hll::state::new_headless_shared(1, 1);
  std::vector<std::string> names;
  for (const auto& lib : libs::core_lib::register_core_libraries(state)) names.push_back(lib.name);
  ASSERT_EQ(names.size(), 28u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], libs::core_lib::kCoreLibraryOrder[i]);
  // The engine's registry takes its core family from here, Math included.
  HllRegistry reg = hll::registry::new_registry(state, libs::core_lib::register_core_libraries);
  ASSERT_NE(reg.get("HashMap"), nullptr);
  ASSERT_NE(reg.get("Math"), nullptr);
  EXPECT_TRUE(reg.get("Math")->functions.count("Sqrt"));
}

TEST(CoreRegistration, StubsAnswerFixedValuesAndOnlyWarningStubsLog) {
  auto state = hll::state::new_headless_shared(1, 1);
  auto libs = libs::core_lib::register_core_libraries(state);
  auto find = [&](std::string_view name) -> HllLibrary& {
    for (auto& l : libs)
      if (l.name == name) return l;
    ADD_FAILURE() << name;
    return libs.front();
  };
  struct Case {
    const char* lib;
    const char* fn;
    std::string result;
    std::vector<std::string> log;
  };
  const std::string warn_save = "WARNING: Unimplemented HLL function: MsgLogManager.Save";
  const Case cases[] = {
      {"Steam", "GetAchievementDisplayName", "String(\"\")", {}},
      {"Steam", "IsActive", "Bool(false)", {}},
      {"Steam", "GetNumAchievements", "Int(0)", {}},
      {"Steam", "SetAchievement", "Void", {}},
      {"Discord", "UpdateActivity", "Void", {}},
      {"vmMsgSkip", "Init", "Void", {}},
      {"MsgLogManager", "Save", "Int(0)", {warn_save}},
      {"MsgSkip", "UseFlag", "Void", {"WARNING: Unimplemented HLL function: MsgSkip.UseFlag"}},
      {"OutputLog", "EnableAutoSave", "Bool(false)", {"WARNING: Unimplemented HLL function: OutputLog.EnableAutoSave"}},
      {"SystemServiceEx", "GetOverlayPresent", "Int(0)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lib) + "." + c.fn);
    LibFixture f(find(c.lib));
    LogCapture log;
    // Stubs read no arguments, whatever the script passes.
    EXPECT_EQ(show(f.call(c.fn, {cell::Float{1}, cell::Words{}})), c.result);
    EXPECT_EQ(log.lines(), c.log);
    if (!c.log.empty()) {
      (void)f.call(c.fn, {});
      EXPECT_EQ(log.lines().size(), 2u) << "a warning stub logs on every call";
    }
  }
}

TEST(CoreRegistration, OnlyTheLibrariesWithHooksHaveThem) {
  // (library, has _PreLink, has _ModuleInit, has _ModuleFini); every other library has none.
  const std::tuple<std::string_view, bool, bool, bool> hooked[] = {
      {"PassRegister", false, false, true},
      {"MsgSkip", true, false, false},
      {"SystemService", true, true, false},
  };
  auto state = hll::state::new_headless_shared(1, 1);
  for (const auto& lib : libs::core_lib::register_core_libraries(state)) {
    if (lib.name == "Math") continue;
    bool pre_link = false, module_init = false, module_fini = false;
    for (const auto& [name, p, i, f] : hooked)
      if (name == lib.name) std::tie(pre_link, module_init, module_fini) = std::tuple{p, i, f};
    EXPECT_EQ(static_cast<bool>(lib.pre_link), pre_link) << lib.name;
    EXPECT_EQ(static_cast<bool>(lib.module_init), module_init) << lib.name;
    EXPECT_EQ(static_cast<bool>(lib.module_fini), module_fini) << lib.name;
  }
}

TEST(CoreRegistration, ArrayKnowsTheFlatIntegerFamilyWithoutImplementation) {
  const HllLibrary lib = libs::core_lib::register_array_library();
  int unimplemented = 0;
  for (const auto& [name, fn] : lib.functions)
    if (!fn) ++unimplemented;
  EXPECT_EQ(unimplemented, 212);
  for (const char* name : {"NN_add", "SS_schighest", "VS_or", "NV_copy"})
    EXPECT_TRUE(lib.functions.contains(name) && !lib.functions.at(name)) << name;
  for (const char* name : {"NV_eneq", "NV_sceq", "AscSort", "Erase", "Numof"})
    EXPECT_TRUE(lib.functions.contains(name) && lib.functions.at(name)) << name;
}

TEST(CoreRegistration, EachBuildStartsWithFreshLibraryState) {
  auto state = hll::state::new_headless_shared(1, 1);
  LibFixture first(libs::core_lib::register_hashmap_library());
  EXPECT_EQ(show(first.call("Create", {})), "Int(1)");
  EXPECT_EQ(show(first.call("Create", {})), "Int(2)");
  LibFixture second(libs::core_lib::register_hashmap_library());
  EXPECT_EQ(show(second.call("Create", {})), "Int(1)");
}

}  // namespace registration_test
}  // namespace core_lib_test
