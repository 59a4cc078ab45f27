// The instruction budget and the size limits that bound untrusted runs, nested
// runs included.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <regex>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace budget_test {

using script::AinDataType;
using namespace testing_support;

namespace {

TEST(BudgetTest, EndlessLoopsStopWithAnError) {
  // Plain loop in main, and a loop inside a constructor run by NEW.
  for (bool in_constructor : {false, true}) {
    AinBuilder b(11);
    b.function("NULL").end();
    b.structure("S").member("x", AinDataType::Int).constructor("S@0");
    auto c = b.function("S@0");
    c.label(in_constructor ? "spin" : "unused").jump("JUMP", in_constructor ? "spin" : "unused");
    auto m = b.function("main").returns(AinDataType::Int);
    if (in_constructor) m.emit("NEW", 0, -1);
    m.label("forever").jump("JUMP", "forever");
    b.set_main("main");
    auto made = make_vm(b);
    ASSERT_TRUE(made.has_value()) << made.error();
    (*made)->instruction_budget = 100000;
    RecordingHost host;
    auto r = vm::run_until_exit(**made, host);
    EXPECT_EQ(error_text(r), "VM error: instruction budget used up") << in_constructor;
  }
}

// The resident size of this process now, in KiB.
long resident_kib() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

// Scripts that grow the value stack, the heap or one string without end stop
// with their limit's error long before they take the machine's memory. Each
// runs in a child process, whose peak resident size starts from this one's
// present size rather than from whatever earlier tests took. The heap runs
// under a byte budget of 64 MiB, so that reaching it takes a moment (a
// string meets its own limit, under the real budget, first): the
// heap's own count of what it holds stays within the budget, and what the
// process takes follows the count, so that every limit together holds a run
// under 300 MB (the real budget's figures are the heap's comment's).
// Sanitizer builds inflate the resident size (shadow memory, redzones, the
// freed-memory quarantine), so they are held to four times the figure.
TEST(BudgetTest, ScriptsThatGrowWithoutEndStopWithAnError) {
  constexpr std::size_t kBudget = std::size_t{64} << 20;
  struct Case {
    const char* name;
    const char* decls;
    const char* body;
    std::string error;  // exact, or empty for the byte budget's error
    // The heap's byte budget: the small one, or the real one where the
    // run meets a limit of its own long before it.
    std::size_t budget = kBudget;
  };
  const std::string big = "PUSH 16000000\nPUSH 1\nA_ALLOC\n";
  // Arrays of 64 MB each pass the byte budget with the second.
  std::string arrays, array_globals;
  for (int g = 0; g < 3; ++g) {
    arrays += fmt::format("PUSHGLOBALPAGE\nPUSH {}\n", g) + big;
    array_globals += fmt::format(".global a{} ArrayInt\n", g);
  }
  // Texts of 151 bytes of their own.
  const std::string own_texts = "loop:\nPUSH 7\nI_STRING\nS_PUSH \"" + std::string(150, 'x') + "\"\nS_ADD\nJUMP loop";
  const std::string struct_array = "PUSHGLOBALPAGE\nPUSH 0\n" + big;
  const Case cases[] = {
      {"value stack", "", "loop:\nPUSH 1\nJUMP loop", "VM error: value stack overflow (max 4194304 words)"},
      // Slots that hold no bytes of their own count in the budget too.
      {"heap objects", ".global a ArrayString\n", "loop:\nPUSHGLOBALPAGE\nPUSH 0\nS_PUSH \"\"\nA_PUSHBACK\nJUMP loop",
       ""},
      {"a string doubling itself", "",
       "PUSHLOCALPAGE\nPUSH 0\nREF\nS_PUSH \"ab\"\nS_ASSIGN\nS_POP\nloop:\nPUSHLOCALPAGE\nPUSH 0\nREF\n"
       "PUSHLOCALPAGE\nPUSH 0\nS_REF\nS_PLUSA\nS_POP\nJUMP loop",
       "VM error: string too long: 134217728 bytes (max 67108864)", vm::Heap::kMaxBytes},
      {"strings of their own", "", own_texts.c_str(), ""},
      {"structs", ".struct S\n.member x Int\n", "loop:\nNEW 0 -1\nJUMP loop", ""},
      {"arrays of 64 MB", array_globals.c_str(), arrays.c_str(), ""},
      {"an array of sixteen million structs", ".struct S\n.member x Int\n.global a ArrayStruct:0\n",
       struct_array.c_str(), ""},
  };
  const long limit_kib = (kUnderAsan ? 4 : 1) * 300L * 1000 * 1000 / 1024;
  for (const auto& c : cases) {
    const std::string text =
        fmt::format(".version 11\n{}.function f Int\n.local s String\n{}\nRETURN\n.end\n.main f\n", c.decls, c.body);
    const long before = resident_kib();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RecordingHost host;
      FunctionRun r = run_text(text, "f", host, {}, {}, [&](vm::Vm& v) { v.heap.set_byte_limit(c.budget); });
      if (!r.vm) _exit(3);
      const std::string got = error_text(r.result);
      const std::regex budget_error(fmt::format(R"(VM error: heap too large: \d+ bytes \(max {}\))", c.budget));
      if (c.error.empty() ? !std::regex_match(got, budget_error) : got != c.error) {
        std::fprintf(stderr, "%s: %s\n", c.name, got.c_str());
        _exit(1);
      }
      // The count may pass the budget by what the failing instruction made.
      if (r.vm->heap.measure() > c.budget + (std::size_t{1} << 20)) _exit(2);
      _exit(0);
    }
    int status = 0;
    rusage u{};
    ASSERT_EQ(wait4(child, &status, 0, &u), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name << (WEXITSTATUS(status) == 2 ? ": heap over its budget" : "");
    EXPECT_LT(u.ru_maxrss - before, limit_kib) << c.name;
  }
}

// Code of millions of instructions, far past what the largest games hold but
// within the machine's bound, starts and runs like any other.
TEST(BudgetTest, CodeOfMillionsOfInstructionsStartsAndRuns) {
  const auto image_of = [](std::size_t instructions) {
    script::Ain a;
    a.version = 4;
    a.code.assign(2 * instructions, 0);
    for (std::size_t k = 0; k < a.code.size(); k += 2) a.code[k] = static_cast<uint8_t>(vm::op(vm::Opcode::POP));
    return a;
  };
  // Main pushes 1 and pops it again `pairs` times, then answers 7: a body of
  // 2 x pairs + 2 instructions between FUNC and ENDFUNC.
  constexpr std::size_t kPairs = (std::size_t{1} << 22) + 1;
  AinBuilder b(4);
  b.function("main").returns(AinDataType::Int).emit("PUSH", 7).emit("RETURN");
  b.set_main("main");
  auto bytes = b.build();
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  auto image = script::Ain::create(*bytes);
  ASSERT_TRUE(image.has_value()) << image.error().message();
  const uint32_t body = image->functions[static_cast<std::size_t>(image->main_function)].address;
  std::vector<uint8_t> pairs(8 * kPairs);
  for (std::size_t i = 0; i < kPairs; ++i) {
    pairs[8 * i] = static_cast<uint8_t>(vm::op(vm::Opcode::PUSH));
    pairs[8 * i + 2] = 1;
    pairs[8 * i + 6] = static_cast<uint8_t>(vm::op(vm::Opcode::POP));
  }
  image->code.insert(image->code.begin() + body, pairs.begin(), pairs.end());
  auto machine = vm::Vm::create(std::move(*image), {}, {});
  ASSERT_TRUE(machine.has_value()) << machine.error().message_text();
  vm::Vm& v = **machine;
  EXPECT_GT(v.code.instructions.size(), (std::size_t{1} << 23) + 1);
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  const auto ran = vm::run_function(v, v.image.main_function, -1, host);
  ASSERT_TRUE(ran.has_value()) << ran.error().message_text();
  ASSERT_FALSE(v.stack.empty());
  EXPECT_EQ(v.stack.back(), 7);
  // A smaller image of the same kind loads, and every record is found at its
  // address across the address map's blocks.
  auto loaded = vm::Vm::create(image_of(100000), {}, {});
  ASSERT_TRUE(loaded.has_value());
  const auto& code = (*loaded)->code;
  ASSERT_EQ(code.instructions.size(), 100001u);
  for (uint32_t k = 0; k < 100000; k += 997) {
    EXPECT_EQ(code.index_at(2 * k), static_cast<int32_t>(k));
    EXPECT_EQ(code.index_at(2 * k + 1), -1);
  }
  EXPECT_EQ(code.index_at(200000), -1);
  // The map's bit count agrees with the standard one on scattered patterns.
  uint32_t x = 0x9E3779B9u;
  for (int i = 0; i < 1000; ++i) {
    x = x * 1664525u + 1013904223u;
    for (const uint32_t v : {x, x & (x >> 7), ~x, x | 0x80000001u})
      ASSERT_EQ(vm::count_bits(v), static_cast<uint32_t>(std::popcount(v))) << std::hex << v;
  }
  EXPECT_EQ(vm::count_bits(0), 0u);
  EXPECT_EQ(vm::count_bits(0xFFFFFFFFu), 32u);
}

// Code that decodes to more records than the machine takes is refused at
// load with the bound's error, before a record is made: counted up to one
// past the bound, or, for code longer than that many of the longest
// instructions, without a count. Shown at both edges of each with a small
// bound; code of the bound's own size decodes.
TEST(BudgetTest, CodeOfMoreInstructionsThanTheBoundIsALoadError) {
  constexpr std::size_t kBound = 1000;
  // `n` instructions of `width` bytes: POP (2 bytes), PUSH (6) or CALLHLL in
  // an image of version 11 (14, the longest).
  const auto image_of = [](std::size_t n, std::size_t width) {
    script::Ain a;
    a.version = 11;
    const uint16_t opcode = width == 2   ? vm::op(vm::Opcode::POP)
                            : width == 6 ? vm::op(vm::Opcode::PUSH)
                                         : vm::op(vm::Opcode::CALLHLL);
    a.code.assign(n * width, 0);
    for (std::size_t k = 0; k < a.code.size(); k += width) a.code[k] = static_cast<uint8_t>(opcode);
    return a;
  };
  struct Case {
    std::size_t instructions;
    std::size_t width;
    bool refused;
  };
  const Case cases[] = {
      {kBound, 2, false},    {kBound + 1, 2, true}, {kBound, 6, false},
      {kBound + 1, 6, true}, {kBound, 14, false},   {kBound + 1, 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instructions << " instructions of " << c.width << " bytes");
    const auto decoded = vm::bytecode::decode_code(image_of(c.instructions, c.width), kBound);
    if (c.refused) {
      EXPECT_EQ(error_text(decoded), "VM error: code holds too many instructions (more than 1000)");
    } else {
      ASSERT_TRUE(decoded.has_value()) << error_text(decoded);
      EXPECT_EQ(decoded->instructions.size(), c.instructions + 1);
    }
  }
}

}  // namespace

}  // namespace budget_test
