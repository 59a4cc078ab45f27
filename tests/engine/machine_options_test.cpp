// The diagnostic switches of a run, from the variables a lookup gives.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/machine_options.h"
#include "vm/vm.h"

namespace machine_options_test {

namespace {

// What a run's options hold of the switches, as one comparable line.
std::string switches_of(const vm::VmOptions& o) {
  // An unset option prints as a bare dash and a set one in quotes, so a variable set to an empty
  // string shows as "" and cannot be taken for one that is absent.
  const auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("-"); };
  // Only Off and Probe are tested by name; whatever else the enum holds prints as "list".
  const char* probe = o.missing_native_probe == vm::MissingNativeProbe::Off     ? "off"
                      : o.missing_native_probe == vm::MissingNativeProbe::Probe ? "probe"
                                                                                : "list";
  // The cases compare this line as a whole, so its order and spacing must match their strings
  // exactly. A variable that also changed a neighbouring option would fail its case, and an option
  // added here has to be added to each expected string too.
  return "trace=" + text(o.trace_functions) + " hll=" + (o.trace_native_calls ? "on" : "off") + " probe=" + probe +
         " hit=" + (o.parts_hit_debug ? "on" : "off") + " act=" + (o.parts_activity_debug ? "on" : "off") +
         " dump=" + text(o.parts_activity_dump) + " all=" + text(o.parts_activity_dump_all);
}

TEST(DiagnosticSwitches, EachVariableSetsItsOwnOption) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> env;
    const char* switches;
  };
  const Case cases[] = {
      {"nothing set", {}, "trace=- hll=off probe=off hit=off act=off dump=- all=-"},
      {"an empty trace traces every call",
       {{"VEXLON_TRACE_FUNC", ""}},
       "trace=\"\" hll=off probe=off hit=off act=off dump=- all=-"},
      {"a trace by name part",
       {{"VEXLON_TRACE_FUNC", "main"}},
       "trace=\"main\" hll=off probe=off hit=off act=off dump=- all=-"},
      {"library trace with an empty value",
       {{"VEXLON_TRACE_HLL", ""}},
       "trace=- hll=on probe=off hit=off act=off dump=- all=-"},
      {"probe with any value",
       {{"VEXLON_PROBE_MISSING_HLL", "yes"}},
       "trace=- hll=off probe=probe hit=off act=off dump=- all=-"},
      {"probe that lists",
       {{"VEXLON_PROBE_MISSING_HLL", "list"}},
       "trace=- hll=off probe=list hit=off act=off dump=- all=-"},
      {"probe, list only in that spelling",
       {{"VEXLON_PROBE_MISSING_HLL", "LIST"}},
       "trace=- hll=off probe=probe hit=off act=off dump=- all=-"},
      {"hit tests", {{"VEXLON_HIT_DEBUG", "0"}}, "trace=- hll=off probe=off hit=on act=off dump=- all=-"},
      {"the activity loader's three",
       {{"VEXLON_ACT_DEBUG", ""}, {"VEXLON_ACT_DUMP", "/d/failed"}, {"VEXLON_ACT_DUMP_ALL", "/d/all"}},
       "trace=- hll=off probe=off hit=off act=on dump=\"/d/failed\" all=\"/d/all\""},
      {"a dump folder alone",
       {{"VEXLON_ACT_DUMP", "/d"}},
       "trace=- hll=off probe=off hit=off act=off dump=\"/d\" all=-"},
      {"names are matched exactly",
       {{"vexlon_act_debug", "1"}, {"VEXLON_TRACE", "x"}},
       "trace=- hll=off probe=off hit=off act=off dump=- all=-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts again from the defaults, so a switch set by one cannot leak into the next.
    // The first case, with no variables, also pins that the defaults print as all off.
    vm::VmOptions o = vm::VmOptions::defaults();
    // The lookup reads the case's map instead of the process environment, so variables set on the
    // machine running the test have no effect.
    engine::apply_diagnostic_switches(
        [&](const char* name) -> std::optional<std::string> {
          // Being present counts, not having text: VEXLON_TRACE_HLL mapped to "" returns an
          // engaged empty string and gives hll=on, while a missing name returns nullopt and leaves
          // its option alone.
          const auto it = c.env.find(name);
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        },
        o);
    EXPECT_EQ(switches_of(o), c.switches);
  }
}

}  // namespace

}  // namespace machine_options_test
