// Tests for the stub kinds, hook routing, the accessor form and the
// assembled registry.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "hll/registry.h"
#include "hll/state.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/vm_harness.h"

namespace registry_test {

namespace {

using testing_support::LogCapture;
using vm::debug;
using vm::HllContext;
using vm::HllFunction;
using vm::HllHook;
using vm::HllLibrary;
using vm::HllRegistry;
using vm::HllRet;
using vm::HllValue;
using vm::Vm;
using vm::VmResult;
namespace cell = vm::cell;
namespace ret = vm::ret;

// A machine and host to hand library functions their context.
struct CallSite {
  std::unique_ptr<Vm> machine;
  testing_support::RecordingHost host;

  CallSite() {
    auto m = testing_support::make_empty_vm(11);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }
  VmResult<HllRet> call(const HllFunction& fn, std::vector<HllValue> args) {
    HllContext ctx{*machine, host};
    return (*fn)(ctx, args);
  }
};

TEST(Registry, RoutingOfHookNamesByStubKind) {
  struct Case {
    const char* what;
    void (*add)(HllLibrary&, std::string_view);
    bool routed;
  };
  const Case cases[] = {
      {"noop", [](HllLibrary& l, std::string_view n) { hll::registry::add_noop(l, n); }, true},
      {"const bool", [](HllLibrary& l, std::string_view n) { hll::registry::add_const_bool(l, n, true); }, true},
      {"const int", [](HllLibrary& l, std::string_view n) { hll::registry::add_const_int(l, n, 3); }, true},
      {"warn noop", [](HllLibrary& l, std::string_view n) { hll::registry::add_warn_noop(l, n); }, true},
      {"warn bool", [](HllLibrary& l, std::string_view n) { hll::registry::add_warn_const_bool(l, n, false); }, true},
      {"warn int", [](HllLibrary& l, std::string_view n) { hll::registry::add_warn_const_int(l, n, 1); }, true},
      {"const string",
       [](HllLibrary& l, std::string_view n) { hll::registry::add_const_string(l, n, core::VexlonString()); }, false},
      {"unimplemented", [](HllLibrary& l, std::string_view n) { l.add_unimplemented(n); }, false},
  };
  for (const Case& c : cases) {
    for (const char* hook : {"_PreLink", "_ModuleInit", "_ModuleFini"}) {
      SCOPED_TRACE(std::string(c.what) + " " + hook);
      HllLibrary lib = HllLibrary::create("L");
      c.add(lib, hook);
      EXPECT_EQ(lib.functions.count(hook), c.routed ? 0u : 1u);
      const bool has_hook = lib.pre_link || lib.module_init || lib.module_fini;
      EXPECT_EQ(has_hook, c.routed);
    }
  }
}

TEST(Registry, StubsAnswerTheirValuesAndWarnOnEveryCall) {
  CallSite site;
  LogCapture log;
  HllLibrary lib = HllLibrary::create("Steam");
  hll::registry::add_noop(lib, "Noop");
  hll::registry::add_const_bool(lib, "Yes", true);
  hll::registry::add_const_int(lib, "Seven", 7);
  hll::registry::add_const_string(lib, "Name", core::VexlonString::from_str_in("abc", core::TextEncoding::ShiftJis));
  hll::registry::add_warn_const_int(lib, "Later", -4);
  hll::registry::add_warn_const_bool(lib, "Maybe", true);
  hll::registry::add_warn_noop(lib, "Nothing");

  EXPECT_EQ(debug(*site.call(lib.functions.at("Noop"), {})), debug(HllRet(ret::Void{})));
  EXPECT_EQ(debug(*site.call(lib.functions.at("Yes"), {})), debug(HllRet(ret::Bool{true})));
  EXPECT_EQ(debug(*site.call(lib.functions.at("Seven"), {})), debug(HllRet(ret::Int{7})));
  EXPECT_EQ(debug(*site.call(lib.functions.at("Name"), {})),
            debug(HllRet(ret::String{core::VexlonString::from_str_in("abc", core::TextEncoding::ShiftJis)})));
  EXPECT_TRUE(log.lines().empty());

  for (int i = 0; i < 3; ++i) EXPECT_EQ(debug(*site.call(lib.functions.at("Later"), {})), debug(HllRet(ret::Int{-4})));
  EXPECT_EQ(debug(*site.call(lib.functions.at("Maybe"), {})), debug(HllRet(ret::Bool{true})));
  EXPECT_EQ(debug(*site.call(lib.functions.at("Nothing"), {})), debug(HllRet(ret::Void{})));
  const std::vector<std::string> expected = {
      "1 WARNING: Unimplemented HLL function: Steam.Later", "1 WARNING: Unimplemented HLL function: Steam.Later",
      "1 WARNING: Unimplemented HLL function: Steam.Later", "1 WARNING: Unimplemented HLL function: Steam.Maybe",
      "1 WARNING: Unimplemented HLL function: Steam.Nothing"};
  EXPECT_EQ(log.leveled_lines(), expected);
}

TEST(Registry, ALaterAddReplacesTheEarlierOne) {
  CallSite site;
  HllLibrary lib = HllLibrary::create("L");
  hll::registry::add_const_int(lib, "F", 1);
  hll::registry::add_const_int(lib, "F", 2);
  EXPECT_EQ(debug(*site.call(lib.functions.at("F"), {})), debug(HllRet(ret::Int{2})));
  hll::registry::add_const_int(lib, "_PreLink", 1);
  const HllHook first = lib.pre_link;
  hll::registry::add_noop(lib, "_PreLink");
  EXPECT_NE(lib.pre_link, first);
}

// The accessor form: the function object keeps the state alive and hands it,
// the context and the cells to the operation; its name is never a hook.
TEST(Registry, AccessorHoldsItsStateAndIsNeverAHook) {
  CallSite site;
  struct Counter {
    int calls = 0;
  };
  auto state = std::make_shared<Counter>();
  HllLibrary lib = HllLibrary::create("L");
  auto op = [](Counter& c, HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    ++c.calls;
    return ret::Int{static_cast<int32_t>(args.size()) * 10 + c.calls};
  };
  hll::registry::add_accessor(lib, "Count", state, op);
  hll::registry::add_accessor(lib, "_PreLink", state, op);
  EXPECT_FALSE(lib.pre_link);
  ASSERT_TRUE(lib.functions.count("_PreLink"));
  const HllFunction count = lib.functions.at("Count");
  state.reset();
  lib = HllLibrary::create("L");
  EXPECT_EQ(debug(*site.call(count, {cell::Int{1}})), "Int(11)");
  EXPECT_EQ(debug(*site.call(count, {cell::Int{1}, cell::Int{2}})), "Int(22)");
}

TEST(Registry, BuiltRegistryOverTheSharedState) {
  auto state = testing_support::headless_shared(0, -5);
  EXPECT_EQ(state->with([](hll::HllState& s) { return s.screen_width * 10 + s.screen_height; }), 11);
  HllRegistry reg = hll::registry::new_registry(state);
  EXPECT_NE(reg.get("Math"), nullptr);
}

// Without the engine's core family builder this layer's stand-in answers the
// machine's built-in Math alone.
TEST(Registry, StandInCoreFamilyIsTheBuiltInMath) {
  auto state = testing_support::headless_shared(1, 1);
  std::vector<std::string> names;
  for (const auto& lib : hll::core_hll::register_core_libraries(state)) names.push_back(lib.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Math"}));
  HllRegistry reg = hll::registry::new_registry(state);
  const HllLibrary* math = reg.get("Math");
  ASSERT_NE(math, nullptr);
  CallSite site;
  EXPECT_EQ(debug(*site.call(math->functions.at("Sqrt"), {cell::Float{6.25f}})), "Float(2.5)");
  EXPECT_EQ(debug(*site.call(math->functions.at("Max"), {cell::Int{-4}, cell::Int{9}})), "Int(9)");
}

}  // namespace

}  // namespace registry_test
