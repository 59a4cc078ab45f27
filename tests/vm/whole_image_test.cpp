// One script image that exercises every instruction family, several system
// calls and the built-in Math library, run from start to exit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/vm_harness.h"
#include "vm/math_lib.h"

namespace whole_image_test {

using script::AinDataType;
using namespace testing_support;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WholeImageTest, RunsEveryFamilyToItsExpectedOutput) {
  AinBuilder b(14);
  // The parts the text form cannot describe come first so that their indices
  // are fixed: string 0, struct 0, delegate type 0, library 0 and switch 0.
  ASSERT_EQ(b.string("gamma"), 0);
  b.function("NULL").end();
  b.structure("S").member("v", AinDataType::Int).constructor("S@0").destructor("S@1");
  b.delegate("D", type(AinDataType::Int), {{"a", type(AinDataType::Int)}});
  const int32_t math = b.library("Math");
  b.library_function(math, "Sqrt", type(AinDataType::Float), {{"x", type(AinDataType::Float)}});
  b.library_function(math, "Max", type(AinDataType::Int), {{"a", type(AinDataType::Int)}, {"b", type(AinDataType::Int)}});
  b.switch_table(2, std::string("sw_end"), {{1, "sw_one"}, {2, "sw_two"}});

  const std::string text = read_text(std::string(VEXLON_SOURCE_DIR) + "/tests/vm/data/whole_image.asm");
  ASSERT_FALSE(text.empty());
  auto assembled = assemble_into(b, text);
  ASSERT_TRUE(assembled.has_value()) << assembled.error();
  b.set_main("main");

  vm::HllRegistry registry;
  registry.insert(vm::math::resolve(core::TableBudget::create()));
  vm::VmOptions options;
  options.game_name = core::VexlonString::from_raw("Whole");
  options.echo_message = true;
  auto made = make_vm(b, std::move(registry), std::move(options));
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& m = **made;

  RecordingHost host;
  host.clock_ms = 1234;
  auto r = vm::run_until_exit(m, host);
  ASSERT_TRUE(r.has_value()) << error_text(r);

  const std::vector<std::string> expected = {
      // integers: ((7*3-4)%5 << 3 | 1) + the global's initial 5; 10 - 4 + 1
      "22", "7",
      // floats
      "3.375000", "5",
      // long integers: 1000*30 + 1; a product past the range saturates
      "30001", "2147483647",
      // strings
      "Hello, world", "12", "gamma",
      // arrays: sorted by the script comparator, then find*10 + count
      "9", "6", "4", "1", "24",
      // structs: constructor, then this.v (1 + 40) + 1
      "ctor", "42",
      // delegates: the call loop's last result, then the destructor and the
      // entry of the dead object gone
      "46", "dtor", "0",
      // short-form and extended: 6 - (7 + 6*7); 1 + ... + 10
      "-43", "55",
      // calls and switches
      "42", "two",
      // system calls: game name, clock, then exists(twice) + exists(nothing)
      // + debug mode
      "Whole", "1234", "1",
      // Math
      "2.500000", "8"};
  EXPECT_EQ(host.outputs, expected);
  EXPECT_EQ(host.messages, (std::vector<std::pair<int32_t, std::string>>{{0, "hello from a message"}}));
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back(), "exit 0");
}

}  // namespace

}  // namespace whole_image_test
