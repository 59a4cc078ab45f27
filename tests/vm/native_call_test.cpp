// Native library calls through a recording test library: argument cells,
// write-back, results by declared type, linking, probe mode and hooks.
#include <bit>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_context.h"
#include "testing/log_capture.h"
#include "testing/vm_harness.h"

namespace native_call_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Runs small images whose main calls library functions through CALLHLL, with C++ lambdas as the
// libraries, and checks the cells the lambdas receive, the words left on the stack, the variables,
// the error texts and the log. A test builds an image with AinBuilder, fills a registry under the
// library and function names the image declares, and usually runs both through start_and_run,
// which leaves the finished VM in a Machine for inspection. The lambdas report through locals
// captured by reference, so those locals must outlive the run.
struct Machine {
  // Empty until start_and_run moves the VM in. It is moved in after a failed run as well, which
  // lets CallErrors look at the stack an error left behind.
  std::unique_ptr<vm::Vm> vm;
  // Kept outside the VM and passed to the run by reference, so its recorded events, such as "sleep
  // 25", can be read afterwards.
  RecordingHost host;
};

// Builds the image, starts the game and runs main; the result of main stays on
// the stack.
vm::VmResult<void> start_and_run(AinBuilder& b, vm::HllRegistry reg, Machine& m,
                                 vm::MissingNativeProbe probe = vm::MissingNativeProbe::Off) {
  // Sets the probe mode and leaves the other options at their defaults; the trace tests call
  // run_main themselves because they need more options.
  vm::VmOptions options;
  options.missing_native_probe = probe;
  // The registry is moved on into the run. A test that runs one registry twice has to pass a copy.
  auto run = run_main(b, m.host, std::move(reg), std::move(options));
  // Done before the result is returned and without looking at it, so a failing run keeps its VM
  // too.
  m.vm = std::move(run.vm);
  return run.result;
}

// Page 0 holds the globals, and n is the number that AinBuilder::global returned. For a string
// variable the word is a heap slot, which string_at turns into text.
int32_t global(const vm::Vm& v, int32_t n) { return v.heap.live_page(0)->values[n]; }

// Seven parameters take ten words here: the int, long and enum references are a page and a
// variable number, while the string reference is one word, the slot of the text.
TEST(HllTest, ArgumentsAreMarshalledAndWrittenBack) {
  AinBuilder b(11);
  const int32_t gx = b.global("x", type(AinDataType::Int));
  const int32_t gs = b.global("s", type(AinDataType::String));
  const int32_t gl = b.global("l", type(AinDataType::LongInt));
  const int32_t lib = b.library("Rec");
  // The order of this list fixes the cell indices used in the lambda. An Enum arrives as an Int
  // cell and a RefEnum as a RefInt cell, so cells[6] is read as RefInt.
  const int32_t f = b.library_function(lib, "Take", type(AinDataType::Void),
                                       {{"a", type(AinDataType::Int)},
                                        {"r", type(AinDataType::RefInt)},
                                        {"s", type(AinDataType::String)},
                                        {"rs", type(AinDataType::RefString)},
                                        {"rl", type(AinDataType::RefLongInt)},
                                        {"e", type(AinDataType::Enum)},
                                        {"re", type(AinDataType::RefEnum)}});
  const int32_t hi = b.string("hi");
  auto m = b.function("main").returns(AinDataType::Int);
  // Words are pushed in parameter order, so the first parameter lies deepest.
  m.emit("PUSH", 5);
  m.emit("PUSHGLOBALPAGE").emit("PUSH", gx);
  m.emit("S_PUSH", hi);
  // REF replaces the page and variable with the variable's word, the slot of s. That is the single
  // word a RefString takes.
  m.emit("PUSHGLOBALPAGE").emit("PUSH", gs).emit("REF");
  m.emit("PUSHGLOBALPAGE").emit("PUSH", gl);
  m.emit("PUSH", 3);
  // Page -1 refers to no variable. The cell then reads as 0 and what the function stores in it is
  // dropped without an error, unlike page 999 in CallErrors, which is refused.
  m.emit("PUSH", -1).emit("PUSH", 0);
  // The third operand is the type parameter, here -1. Images of version 10 use CALLHLL with two
  // operands, as the version tests below show.
  m.emit("CALLHLL", lib, f, -1);
  m.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");

  std::string seen;
  vm::HllRegistry reg;
  auto rec = vm::HllLibrary::create("Rec");
  rec.add("Take", vm::make_hll_function([&](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
    // Taken before the cells are changed, so the text shows what the call passed in.
    seen = vm::debug(std::span<const vm::HllValue>(cells.data(), cells.size()));
    // std::get throws if the cell holds another kind, so the kinds named here must match the
    // declared parameters.
    std::get<vm::cell::RefInt>(cells[1]).value = 77;
    std::get<vm::cell::RefString>(cells[3]).value = core::VexlonString::from_raw("changed");
    // Too large for the variable's 32-bit word. Write-back clamps it to 2147483647, where keeping
    // the low bits would have given -1294967296.
    std::get<vm::cell::RefLongInt>(cells[4]).value = 3000000000LL;
    std::get<vm::cell::RefInt>(cells[6]).value = 9;  // page -1: not written back
    return vm::ret::Int{1};
  }));
  reg.insert(std::move(rec));
  Machine mc;
  auto r = start_and_run(b, std::move(reg), mc);
  ASSERT_TRUE(r.has_value()) << error_text(r);
  // The slot numbers follow the order of allocation: the globals' page is 0, the text of s is 1
  // and the pushed "hi" is 3. Another string allocated earlier can shift them.
  EXPECT_EQ(seen,
            "[Int(5), RefInt { pageno: 0, varno: 0, value: 0 }, String { slot: 3, value: \"hi\" }, "
            "RefString { slot: 1, value: \"\" }, RefLongInt { pageno: 0, varno: 2, value: 0 }, Int(3), "
            "RefInt { pageno: -1, varno: 0, value: 0 }]");
  EXPECT_EQ(global(*mc.vm, gx), 77);
  EXPECT_EQ(string_at(*mc.vm, global(*mc.vm, gs)), "changed");
  EXPECT_EQ(global(*mc.vm, gl), 2147483647);
  // The temporary string argument was released; a Void function pushes nothing.
  EXPECT_FALSE(mc.vm->heap.is_live(3));
  // The one word is main's own 0; the Int(1) the function returned was discarded because Take is
  // declared Void.
  EXPECT_EQ(mc.vm->stack, std::vector<int32_t>{0});
}

// A text a library call makes or grows for a reference argument counts against
// the heap's byte budget when it is written back, not only at the heap's next
// measurement.
TEST(HllTest, TextsWrittenBackCountAgainstTheHeapBudget) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(core::VexlonString& text);
  };
  // Being constexpr, it can be read inside the captureless lambdas below.
  constexpr std::size_t kBytes = 256 * 1024;
  // The two rows differ in what happens to the cell's text: the first puts a new text object in
  // its place, the second appends to the one already there.
  const Case cases[] = {
      {"a new text", [](core::VexlonString& t) { t = core::VexlonString::from_raw(std::string(kBytes, 'n')); }},
      {"the old text grown",
       [](core::VexlonString& t) {
         // Named rather than temporary because the span on the next line points into its bytes.
         const std::string more(kBytes, 'g');
         t.push_bytes(std::span(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
       }},
  };
  for (const Case& c : cases) {
    // A new image and VM per row keep the first row's text out of the second row's count.
    AinBuilder b(11);
    const int32_t gs = b.global("s", type(AinDataType::String));
    const int32_t lib = b.library("Rec");
    const int32_t f = b.library_function(lib, "Grow", type(AinDataType::Void), {{"rs", type(AinDataType::RefString)}});
    auto m = b.function("main").returns(AinDataType::Int);
    m.emit("PUSHGLOBALPAGE").emit("PUSH", gs).emit("REF");
    m.emit("CALLHLL", lib, f, -1);
    m.emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    std::size_t at_call = 0;
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    rec.add("Grow",
            vm::make_hll_function([&](vm::HllContext& ctx, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              // Measured before the text changes, so the growth has to show up in the difference
              // at the end.
              at_call = ctx.vm.heap.counted_bytes();
              c.change(std::get<vm::cell::RefString>(cells[0]).value);
              return vm::ret::Void{};
            }));
    reg.insert(std::move(rec));
    Machine mc;
    auto r = start_and_run(b, std::move(reg), mc);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // The global starts as the empty text, so replacing it and appending to it both end at exactly
    // 262144 bytes.
    EXPECT_EQ(string_at(*mc.vm, global(*mc.vm, gs)).size(), kBytes) << c.label;
    // A lower bound, since the count may include other bytes too. If 1000 bytes were counted at
    // the call, at least 263144 must be counted now.
    EXPECT_GE(mc.vm->heap.counted_bytes(), at_call + kBytes) << c.label;
  }
}

// Runs a main that calls Rec.R, declared to return `declared`, whose body
// answers `value`; main returns what the call pushed.
vm::VmResult<void> run_returning(AinDataType declared, const vm::HllRet& value, Machine& mc) {
  AinBuilder b(11);
  const int32_t lib = b.library("Rec");
  const int32_t f = b.library_function(lib, "R", type(declared));
  // RETURN follows the call directly, so main's stack is just what the call pushed: no word for
  // Void and two for a reference, even though main is declared Int.
  b.function("main").returns(AinDataType::Int).emit("CALLHLL", lib, f, -1).emit("RETURN");
  b.set_main("main");
  vm::HllRegistry reg;
  auto rec = vm::HllLibrary::create("Rec");
  // The value is captured by copy, so the function does not depend on the caller's object.
  rec.add("R", vm::make_hll_function(
                   [value](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> { return value; }));
  reg.insert(std::move(rec));
  return start_and_run(b, std::move(reg), mc);
}

// Pairs the return type the image declares with the kind of result the function really gives; the
// two may differ, and the declared type decides the conversion.
struct RetCase {
  AinDataType declared;
  vm::HllRet value;
  std::vector<int32_t> pushed;  // for strings: the text's length
};

// The rows fix these rules. A LongInt result is clamped to 0 through 2147483647, so -5 gives 0.
// Declared LongInt, an Int of -7 also gives 0, but a Raw -9 passes unchanged. Declared Int, a
// LongInt keeps its low 32 bits: 4294967297 is 2^32 + 1 and gives 1. A Float result declared Int
// passes its bits, not its number. Declared Bool, nonzero LongInt and Raw words give 1, while a
// Float or a Reference gives 0.
TEST(HllTest, ResultsArePushedByDeclaredType) {
  const RetCase cases[] = {
      {AinDataType::LongInt, vm::ret::Int{-7}, {0}},
      {AinDataType::Int, vm::ret::LongInt{4294967297LL}, {1}},
      {AinDataType::Float, vm::ret::Int{3}, {std::bit_cast<int32_t>(3.0f)}},
      {AinDataType::Void, vm::ret::Int{9}, {}},
      {AinDataType::Bool, vm::ret::LongInt{5}, {1}},
      {AinDataType::Bool, vm::ret::Float{2.0f}, {0}},
      {AinDataType::Struct, vm::ret::Reference{7, 2}, {7, 2}},
      {AinDataType::LongInt, vm::ret::LongInt{-5}, {0}},
      {AinDataType::LongInt, vm::ret::LongInt{3000000000LL}, {2147483647}},
      {AinDataType::LongInt, vm::ret::Raw{-9}, {-9}},
      {AinDataType::LongInt, vm::ret::Float{5.0f}, {0}},
      {AinDataType::Float, vm::ret::Raw{std::bit_cast<int32_t>(2.5f)}, {std::bit_cast<int32_t>(2.5f)}},
      {AinDataType::Float, vm::ret::Bool{true}, {0}},
      // An int result becomes the nearest float, as a single-precision conversion rounds it.
      {AinDataType::Float, vm::ret::Int{-16777217}, {std::bit_cast<int32_t>(-16777216.0f)}},
      {AinDataType::Bool, vm::ret::Raw{-2}, {1}},
      {AinDataType::Bool, vm::ret::Reference{1, 1}, {0}},
      {AinDataType::Int, vm::ret::Float{1.0f}, {std::bit_cast<int32_t>(1.0f)}},
      {AinDataType::Int, vm::ret::Bool{true}, {1}},
      {AinDataType::Int, vm::ret::Void{}, {0}},
  };
  for (const auto& c : cases) {
    Machine mc;
    auto r = run_returning(c.declared, c.value, mc);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // Compares the whole stack, so a surplus word fails the row as surely as a wrong one.
    EXPECT_EQ(mc.vm->stack, c.pushed) << vm::debug(c.value);
  }
}

// A string result is always a new slot: the text returned, the text of the
// slot a raw word names (which must be a string), or the empty text.
TEST(HllTest, StringResultsAreNewSlots) {
  struct Case {
    AinDataType declared;
    vm::HllRet value;
    // Compared with the text or with the error, depending on how the run ended. A row that ends
    // the other way fails on the comparison, as the two strings differ.
    const char* text;  // or the error
  };
  // A String result makes a string slot even where the function is declared Int. Declared String,
  // an Int result is not taken as a slot number and gives the empty text, while Raw 77 is taken as
  // one and fails.
  const Case cases[] = {
      {AinDataType::String, vm::ret::Void{}, ""},
      {AinDataType::String, vm::ret::Int{5}, ""},
      {AinDataType::Int, vm::ret::String{core::VexlonString::from_raw("cd")}, "cd"},
      {AinDataType::String, vm::ret::Raw{77}, "invalid string index: 77"},
  };
  for (const auto& c : cases) {
    Machine mc;
    auto r = run_returning(c.declared, c.value, mc);
    if (!r) {
      EXPECT_EQ(error_text(r), c.text) << vm::debug(c.value);
      // A failed call pushed no slot, so there is nothing on the stack to read.
      continue;
    }
    // Fatal, because the next line reads stack[0].
    ASSERT_EQ(mc.vm->stack.size(), 1u) << vm::debug(c.value);
    EXPECT_EQ(string_at(*mc.vm, mc.vm->stack[0]), c.text) << vm::debug(c.value);
  }
}

// What a call refuses before its function runs, and a function's own error:
// the words popped stay popped.
TEST(HllTest, CallErrors) {
  using T = AinDataType;
  struct Case {
    const char* label;
    std::vector<T> params;
    // Independent of params, so a row can push fewer words than the function takes, or one more.
    std::vector<int32_t> pushed;
    // The operands of CALLHLL, which need not name anything the image declares. The image itself
    // has library 0 with function 0.
    int32_t lib, fn;
    bool function_fails;
    const char* error;
    // What remains after the error. In the last row the Int parameter popped 9, and the failure
    // does not put it back, so just 8 is left.
    std::vector<int32_t> stack;
  };
  // Row {0, 99} names the existing page 0 but a variable it lacks, and {999, 0} names a page that
  // does not exist; both give the same form of message with their own numbers.
  const Case cases[] = {
      {"library beyond the table", {}, {}, 5, 0, false, "unimplemented HLL function: <lib#5>.<fn#0>", {}},
      {"function beyond the library", {}, {}, 0, 3, false, "unimplemented HLL function: Rec.<fn#3>", {}},
      // The indices are unsigned: a negative one is a number beyond every table.
      {"negative indices", {}, {}, -1, -2, false, "unimplemented HLL function: <lib#4294967295>.<fn#4294967294>", {}},
      {"negative function", {}, {}, 0, -1, false, "unimplemented HLL function: Rec.<fn#4294967295>", {}},
      {"string slot -1", {T::String}, {-1}, 0, 0, false, "invalid string index: -1", {}},
      {"too few words", {T::Int, T::Int}, {1}, 0, 0, false, "stack underflow", {}},
      {"past the page", {T::RefInt}, {0, 99}, 0, 0, false, "out of bounds page access: heap=0, var=99", {}},
      {"no page", {T::RefFloat}, {999, 0}, 0, 0, false, "out of bounds page access: heap=999, var=0", {}},
      {"negative variable", {T::RefBool}, {0, -1}, 0, 0, false, "out of bounds page access: heap=0, var=-1", {}},
      {"the function fails", {T::Int}, {8, 9}, 0, 0, true, "VM error: boom", {8}},
  };
  for (const auto& c : cases) {
    AinBuilder b(11);
    // Gives page 0 a single variable, number 0, so that 99 and -1 both lie outside it.
    b.global("g", type(AinDataType::Int));
    const int32_t lib = b.library("Rec");
    std::vector<std::pair<std::string, script::AinType>> args;
    for (T p : c.params) args.emplace_back("a", type(p));
    b.library_function(lib, "F", type(AinDataType::Int), args);
    auto m = b.function("main").returns(AinDataType::Int);
    for (int32_t w : c.pushed) m.emit("PUSH", w);
    m.emit("CALLHLL", c.lib, c.fn, -1).emit("RETURN");
    b.set_main("main");
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    const bool fails = c.function_fails;
    rec.add("F", vm::make_hll_function([fails](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
              if (fails) return std::unexpected(vm::VmError::message("boom"));
              // Reached by a row that expects a refusal, this makes the run succeed, and the empty
              // error text then fails the comparison.
              return vm::ret::Int{1};
            }));
    reg.insert(std::move(rec));
    Machine mc;
    EXPECT_EQ(error_text(start_and_run(b, std::move(reg), mc)), c.error) << c.label;
    // The stack can be checked just when a VM was made; the error text is compared in either case.
    if (mc.vm) {
      EXPECT_EQ(mc.vm->stack, c.stack) << c.label;
    }
  }
}

// From version 14 a wrapped parameter is a reference to its inner type; one
// without an inner type stays a raw word.
TEST(HllTest, WrappedParametersAreReferencesFromVersion14) {
  // 13 is the last version before the rule and 14 the first with it; the image is otherwise the
  // same.
  for (int32_t version : {13, 14}) {
    AinBuilder b(version);
    // The initial 6 is what shows, in version 14, that the cell was read through the reference.
    const int32_t g = b.global("g", type(AinDataType::Int), script::AinInitValue::of_int(6));
    const int32_t lib = b.library("Rec");
    script::AinType wrapped = type(AinDataType::Wrap, -1, 1);
    // The inner type is owned through array_type, which is why the whole type is moved into the
    // parameter list below.
    wrapped.array_type = std::make_unique<script::AinType>(type(AinDataType::Int));
    const int32_t f = b.library_function(lib, "F", type(AinDataType::Void),
                                         {{"w", std::move(wrapped)}, {"x", type(AinDataType::Wrap)}});
    auto m = b.function("main").returns(AinDataType::Int);
    // Three words: page 0, variable 0 and 42. In version 14 x takes 42 and w takes the pair. In
    // version 13 x takes 42, w takes the variable number alone and the page word stays on the
    // stack.
    m.emit("PUSHGLOBALPAGE").emit("PUSH", g).emit("PUSH", 42).emit("CALLHLL", lib, f, -1);
    m.emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    std::string seen;
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    rec.add("F", vm::make_hll_function([&](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              seen = vm::debug(std::span<const vm::HllValue>(cells.data(), cells.size()));
              return vm::ret::Void{};
            }));
    reg.insert(std::move(rec));
    Machine mc;
    auto r = start_and_run(b, std::move(reg), mc);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(seen, version == 14 ? "[RefInt { pageno: 0, varno: 0, value: 6 }, Raw(42)]" : "[Raw(0), Raw(42)]")
        << version;
  }
}

// One image with a declared library "Rec" of functions Known, Unregistered
// and NoImpl, and a main that calls the function named by `call`.
AinBuilder calling_image(const char* call, int32_t version = 11) {
  AinBuilder b(version);
  const int32_t lib = b.library("Rec");
  const int32_t known = b.library_function(lib, "Known", type(AinDataType::Int));
  const int32_t unreg = b.library_function(lib, "Unregistered", type(AinDataType::Float));
  const int32_t noimpl = b.library_function(lib, "NoImpl", type(AinDataType::Int));
  // A name other than "Known" or "NoImpl" selects Unregistered. The three functions are declared
  // whichever is called, so linking sees the same table each time.
  const int32_t target = std::string(call) == "Known" ? known : std::string(call) == "NoImpl" ? noimpl : unreg;
  b.function("main").returns(AinDataType::Int).emit("CALLHLL", lib, target, -1).emit("RETURN");
  b.set_main("main");
  return b;
}

// Registers one working function, one marked unimplemented and three hooks. Unregistered is left
// out on purpose of the tests that call it. A non-null events must outlive the VM's run, because
// the hooks keep the pointer and the last one runs at exit.
vm::HllRegistry rec_registry(std::vector<std::string>* events = nullptr, bool fail_init = false) {
  vm::HllRegistry reg;
  auto rec = vm::HllLibrary::create("Rec");
  rec.add("Known", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            return vm::ret::Int{11};
          }));
  rec.add_unimplemented("NoImpl");
  // Makes one hook per name. The name is captured as a pointer, which is fine because the callers
  // below pass string literals.
  auto hook = [events, fail_init](const char* name) {
    return vm::make_hll_function([events, fail_init, name](vm::HllContext& ctx,
                                                           std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
      // Recorded before the failure check, so an init hook that fails still appears in the list.
      if (events) events->push_back(fmt::format("{} lib={} type={}", name, ctx.library, ctx.type_param));
      if (fail_init && std::string(name) == "init") return std::unexpected(vm::VmError::message("init failed"));
      // A hook's result goes nowhere: the hooks test still gets main's 11 as its exit code.
      return vm::ret::String{core::VexlonString::from_raw("dropped")};
    });
  };
  // Hooks are added like ordinary functions and are recognised by these names alone.
  rec.add("_PreLink", hook("prelink"));
  rec.add("_ModuleInit", hook("init"));
  rec.add("_ModuleFini", hook("fini"));
  reg.insert(std::move(rec));
  return reg;
}

TEST(HllTest, LinkingAndMissingFunctions) {
  struct Case {
    const char* call;
    const char* error;
    std::vector<int32_t> stack;
  };
  // NoImpl is registered as unimplemented and Unregistered is not registered at all, yet a call to
  // either ends in the same form of error.
  const Case cases[] = {
      {"Known", "", {11}},
      {"NoImpl", "unimplemented HLL function: Rec.NoImpl", {}},
      {"Unregistered", "unimplemented HLL function: Rec.Unregistered", {}},
  };
  for (const auto& c : cases) {
    AinBuilder b = calling_image(c.call);
    Machine mc;
    auto r = start_and_run(b, rec_registry(), mc);
    EXPECT_EQ(error_text(r), c.error) << c.call;
    if (r) {
      EXPECT_EQ(mc.vm->stack, c.stack) << c.call;
    }
  }
  // A library the registry lacks links to nothing.
  AinBuilder b = calling_image("Known");
  Machine mc;
  // With an empty registry the start itself succeeds; the error names Rec.Known because it comes
  // from the call.
  EXPECT_EQ(error_text(start_and_run(b, {}, mc)), "unimplemented HLL function: Rec.Known");
  // The image declares one library, so entry 0 is its entry, and it stays empty.
  EXPECT_FALSE(mc.vm->libraries.link_table[0].has_value());
}

TEST(HllTest, ProbeModeAnswersDefaults) {
  testing_support::LogCapture log;  // the probes' reports
  for (const char* call : {"NoImpl", "Unregistered"}) {
    AinBuilder b = calling_image(call);
    Machine mc;
    // The registry is empty, so both functions are answered by probes, whatever their names mean
    // in rec_registry.
    auto r = start_and_run(b, {}, mc, vm::MissingNativeProbe::Probe);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // Unregistered is declared Float, and its default 0.0 has the same bits as the integer 0.
    EXPECT_EQ(mc.vm->stack, std::vector<int32_t>{0}) << call;
  }
  // A probe answers the default of its declared type, and the call pushes it
  // by that type: a struct's probe answers nothing and pushes 0. Probe mode
  // has no parameter limit.
  struct Case {
    AinDataType declared;
    std::vector<int32_t> stack;  // below main's own 5
  };
  // The Struct row leaves one 0, whereas a struct function that returns a Reference pushes two
  // words, as in the table of results above.
  const Case cases[] = {
      {AinDataType::Bool, {0}},   {AinDataType::LongInt, {0}}, {AinDataType::Enum2, {0}},
      {AinDataType::Struct, {0}}, {AinDataType::Void, {}},
  };
  for (const auto& c : cases) {
    AinBuilder b(11);
    const int32_t lib = b.library("Nope");
    std::vector<std::pair<std::string, script::AinType>> args;
    // 64 parameters are one more than linking accepts when probe mode is off, as
    // TooManyParametersFailLinking shows.
    for (int i = 0; i < 64; ++i) args.emplace_back(fmt::format("a{}", i), type(AinDataType::Int));
    const int32_t f = b.library_function(lib, "F", type(c.declared), args);
    auto m = b.function("main").returns(AinDataType::Int);
    // The call has to pop these 64 words even though no function uses them; one left behind would
    // show below the 5.
    for (int i = 0; i < 64; ++i) m.emit("PUSH", i);
    // The 5 marks the end of the call's own words, so for Void the stack must be exactly {5}.
    m.emit("CALLHLL", lib, f, -1).emit("PUSH", 5).emit("RETURN");
    b.set_main("main");
    Machine mc;
    auto r = start_and_run(b, {}, mc, vm::MissingNativeProbe::Probe);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    std::vector<int32_t> expect = c.stack;
    expect.push_back(5);
    EXPECT_EQ(mc.vm->stack, expect) << static_cast<int>(c.declared);
  }
}

TEST(HllTest, TooManyParametersFailLinking) {
  // The two sides of the limit: 63 parameters link and 64 do not.
  for (int32_t params : {63, 64}) {
    AinBuilder b(11);
    const int32_t lib = b.library("Rec");
    std::vector<std::pair<std::string, script::AinType>> args;
    for (int32_t i = 0; i < params; ++i) args.emplace_back(fmt::format("a{}", i), type(AinDataType::Int));
    b.library_function(lib, "Wide", type(AinDataType::Void), args);
    // Main does not call Wide, so the error can come only from linking.
    b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    Machine mc;
    // The registry has Rec but no Wide in it, so the limit is applied to what the image declares,
    // not to what is registered.
    auto r = start_and_run(b, rec_registry(), mc);
    EXPECT_EQ(error_text(r), params == 63 ? "" : "VM error: Too many arguments to library function: Rec.Wide");
  }
}

TEST(HllTest, HooksRunInOrderAndStopAtTheFirstError) {
  std::vector<std::string> events;
  AinBuilder b = calling_image("Known");
  auto made = make_vm(b, rec_registry(&events));
  ASSERT_TRUE(made.has_value());
  RecordingHost host;
  // Unlike the other tests, this one drives the game to its exit, where the fini hook runs, and
  // gets main's result as the exit code.
  auto r = vm::run_until_exit(**made, host);
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, 11);
  // The hooks see the library's index in the image, 0, and a type parameter of -1, since no
  // CALLHLL instruction supplied one.
  EXPECT_EQ(events, (std::vector<std::string>{"prelink lib=0 type=-1", "init lib=0 type=-1", "fini lib=0 type=-1"}));
  // Linking happens once: the second game start keeps the first table.
  const auto* first = &(*made)->libraries.link_table[0];
  // Linking again must succeed and leave the entry where it was; the address taken above is
  // compared to tell.
  EXPECT_TRUE(vm::native::link_libraries(**made).has_value());
  EXPECT_EQ(first, &(*made)->libraries.link_table[0]);

  // The list is shared by both runs and must be empty before the second.
  events.clear();
  AinBuilder b2 = calling_image("Known");
  auto made2 = make_vm(b2, rec_registry(&events, true));
  auto r2 = vm::run_until_exit(**made2, host);
  EXPECT_EQ(error_text(r2), "VM error: init failed");
  // No fini entry: a library whose init failed is not shut down.
  EXPECT_EQ(events, (std::vector<std::string>{"prelink lib=0 type=-1", "init lib=0 type=-1"}));
  EXPECT_FALSE((*made2)->libraries.libraries_started);
}

TEST(HllTest, LaterRegistrationReplacesEarlier) {
  vm::HllRegistry reg;
  // Both libraries are called Rec, and each returns its own number, so the word on the stack tells
  // which one was linked.
  for (int32_t v : {1, 2}) {
    auto lib = vm::HllLibrary::create("Rec");
    lib.add("Known", vm::make_hll_function([v](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
              return vm::ret::Int{v};
            }));
    reg.insert(std::move(lib));
  }
  AinBuilder b = calling_image("Known");
  Machine mc;
  ASSERT_TRUE(start_and_run(b, std::move(reg), mc).has_value());
  EXPECT_EQ(mc.vm->stack, std::vector<int32_t>{2});
}

TEST(HllTest, SystemFunctionsRunAsSystemCallsFromVersion11) {
  // The same declaration is tried on both sides of the rule, with an empty registry. Version 10
  // therefore finds no function, while version 11 needs none.
  for (int32_t version : {10, 11}) {
    AinBuilder b(version);
    const int32_t lib = b.library("system");
    // Sleep declared with a signature the system-call table does not share, so
    // only the by-name rule of version 11 turns it into a system call.
    const int32_t f = b.library_function(lib, "Sleep", type(AinDataType::Void),
                                         {{"ms", type(AinDataType::Int)}, {"x", type(AinDataType::Int)}});
    auto m = b.function("main").returns(AinDataType::Int);
    // The declaration lists two parameters, but the system call takes one word. It sleeps for 25,
    // the top word, and 40 stays; an ordinary library call would have taken both.
    m.emit("PUSH", 40).emit("PUSH", 25);
    if (version >= 11)
      m.emit("CALLHLL", lib, f, -1);
    else
      m.emit("CALLHLL", lib, f);
    m.emit("RETURN");
    b.set_main("main");
    Machine mc;
    auto r = start_and_run(b, {}, mc);
    // In version 10 the name has no special meaning, so the call fails like one to any function
    // that is not registered.
    if (version == 10) {
      EXPECT_EQ(error_text(r), "unimplemented HLL function: system.Sleep");
    } else {
      ASSERT_TRUE(r.has_value()) << error_text(r);
      EXPECT_EQ(mc.host.events, std::vector<std::string>{"sleep 25"});
      EXPECT_EQ(mc.vm->stack, std::vector<int32_t>{40});
    }
  }
}

// Error texts and trace lines quote cells in these forms, so changing one also changes the
// messages other tests compare.
TEST(HllTest, DebugForms) {
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Float{1.0f}}), "Float(1.0)");
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Float{0.25f}}), "Float(0.25)");
  // Digits in full, never an exponent, and a fraction digit always.
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Float{1e20f}}), "Float(100000000000000000000.0)");
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Float{1e-7f}}), "Float(0.0000001)");
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::RefFloat{1, 2, -16777216.0f}}),
            "RefFloat { pageno: 1, varno: 2, value: -16777216.0 }");
  // The sign of a negative zero is kept, although -0.0 == 0.0 holds.
  EXPECT_EQ(vm::debug(vm::HllRet{vm::ret::Float{-0.0f}}), "Float(-0.0)");
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Words{{1, 2}}}), "Words([1, 2])");
  EXPECT_EQ(vm::debug(vm::HllValue{vm::cell::Callback{4, 12}}), "Callback { object: 4, function: 12 }");
  // A default-constructed value is a raw zero word, not an empty state.
  EXPECT_EQ(vm::debug(vm::HllValue{}), "Raw(0)");
  EXPECT_EQ(vm::debug(std::span<const vm::HllValue>{}), "[]");
  EXPECT_EQ(vm::debug(vm::HllRet{vm::ret::Bool{true}}), "Bool(true)");
  EXPECT_EQ(vm::debug(vm::HllRet{vm::ret::String{core::VexlonString::from_raw("abc")}}), "String(\"abc\")");
}

}  // namespace

namespace {

// The Array library's HllParam argument takes one, two or three words by the
// image version and the call's type parameter.
TEST(HllTest, ArrayParametersTakeWordsByTypeParameter) {
  struct Case {
    int32_t version;
    // Passed as the third operand of CALLHLL. In the version 14 rows the upper 16 bits plus one
    // give the number of words: (2 << 16) | 3 takes three, (1 << 16) | 1 takes two and 1 takes
    // one.
    int32_t type_param;
    const char* cells;
  };
  // The value's words come off the top first and the array slot is the next word down. From 99,
  // -1, 6, 7, 8, a two-word value is [7, 8] with slot 6, and a three-word value is [6, 7, 8] with
  // slot -1. Version 13 goes by the type number instead: 89 takes two words and 10 takes one.
  const Case cases[] = {
      {13, 89, "[Array { slot: 6 }, Words([7, 8])]"},
      {13, 10, "[Array { slot: 7 }, Raw(8)]"},
      {14, (2 << 16) | 3, "[Array { slot: -1 }, Words([6, 7, 8])]"},
      {14, 1, "[Array { slot: 7 }, Raw(8)]"},
      {14, (1 << 16) | 1, "[Array { slot: 6 }, Words([7, 8])]"},
  };
  for (const auto& c : cases) {
    AinBuilder b(c.version);
    const int32_t lib = b.library("Array");
    const int32_t f = b.library_function(lib, "PushBack", type(AinDataType::Void),
                                         {{"a", type(AinDataType::Array)}, {"v", type(AinDataType::HllParam)}});
    auto m = b.function("main").returns(AinDataType::Int);
    // The words differ so that the cells show which word went where. The widest call takes four,
    // so 99 stays at the bottom in every row.
    m.emit("PUSH", 99).emit("PUSH", -1).emit("PUSH", 6).emit("PUSH", 7).emit("PUSH", 8);
    m.emit("CALLHLL", lib, f, c.type_param).emit("RETURN");
    b.set_main("main");
    std::string seen;
    int32_t type_seen = 0;
    vm::HllRegistry reg;
    auto arr = vm::HllLibrary::create("Array");
    arr.add("PushBack", vm::make_hll_function([&](vm::HllContext& ctx,
                                                  std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              seen = vm::debug(std::span<const vm::HllValue>(cells.data(), cells.size()));
              // The function gets the operand whole, upper bits included, and not just the part
              // that set the word count.
              type_seen = ctx.type_param;
              return vm::ret::Void{};
            }));
    reg.insert(std::move(arr));
    Machine mc;
    auto r = start_and_run(b, std::move(reg), mc);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(type_seen, c.type_param) << c.version;
    EXPECT_EQ(seen, c.cells) << c.version << " " << c.type_param;
  }
}

TEST(HllTest, FunctionTypedParametersBecomeCallbacksFromVersion11) {
  for (int32_t version : {10, 11}) {
    AinBuilder b(version);
    const int32_t lib = b.library("Rec");
    const int32_t f = b.library_function(lib, "Cb", type(AinDataType::Void), {{"cb", type(AinDataType::HllFunc)}});
    auto m = b.function("main").returns(AinDataType::Int);
    // The object, 4, lies below the function number, 12. Version 11 takes both for the one
    // parameter; version 10 takes 12 alone and leaves 4 on the stack.
    m.emit("PUSH", 4).emit("PUSH", 12);
    // The instruction has a type parameter operand from version 11 on, so the two versions must be
    // assembled with different operand counts.
    if (version >= 11)
      m.emit("CALLHLL", lib, f, -1);
    else
      m.emit("CALLHLL", lib, f);
    m.emit("RETURN");
    b.set_main("main");
    std::string seen;
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    rec.add("Cb", vm::make_hll_function([&](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              seen = vm::debug(cells[0]);
              return vm::ret::Void{};
            }));
    reg.insert(std::move(rec));
    Machine mc;
    ASSERT_TRUE(start_and_run(b, std::move(reg), mc).has_value());
    EXPECT_EQ(seen, version >= 11 ? "Callback { object: 4, function: 12 }" : "Raw(12)");
  }
}

}  // namespace

namespace {

// With the trace on, every call that succeeds writes one line with its cells
// as the function left them and its result; a call that fails writes none.
TEST(HllTest, TraceLineAfterEachSuccessfulCall) {
  // Has to exist before the run, since it collects the lines while they are written.
  testing_support::LogCapture log;
  AinBuilder b(11);
  const int32_t lib = b.library("Rec");
  const int32_t f = b.library_function(lib, "F", type(AinDataType::Int),
                                       {{"a", type(AinDataType::Int)}, {"s", type(AinDataType::String)}});
  const int32_t hi = b.string("hi");
  auto m = b.function("main").returns(AinDataType::Int);
  // POP drops the first call's 2, so the second call starts from an empty stack.
  m.emit("PUSH", 5).emit("S_PUSH", hi).emit("CALLHLL", lib, f, -1).emit("POP");
  m.emit("PUSH", -5).emit("S_PUSH", hi).emit("CALLHLL", lib, f, -1).emit("RETURN");
  b.set_main("main");
  vm::HllRegistry reg;
  auto rec = vm::HllLibrary::create("Rec");
  rec.add("F", vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
            // A reference into the cell, so that assigning 6 changes what the trace prints; a copy
            // would leave Int(5) in the line.
            auto& a = std::get<vm::cell::Int>(cells[0]).value;
            if (a < 0) return std::unexpected(vm::VmError::message("negative"));
            a = 6;
            return vm::ret::Int{2};
          }));
  reg.insert(std::move(rec));
  vm::VmOptions options;
  options.trace_native_calls = true;
  Machine mc;
  // Calls run_main directly because start_and_run has no parameter for the trace option.
  auto run = run_main(b, mc.host, std::move(reg), std::move(options));
  EXPECT_EQ(error_text(run.result), "VM error: negative");
  // Int(6), not Int(5), shows that the line is written after the function returned. The second
  // call failed and so adds no line.
  EXPECT_EQ(log.leveled_lines(),
            std::vector<std::string>{"0 [HLL] Rec.F([Int(6), String { slot: 2, value: \"hi\" }]) -> Int(2)"});
}

// Game text in a trace line and in an error quoting a cell shows as the game
// wrote it: decoded in the game's encoding, quoted with the usual escapes, a
// long text by the characters that fit, none of them cut.
TEST(HllTest, GameTextInDebugFormsIsDecodedInTheGamesEncoding) {
  using core::TextEncoding;
  struct Case {
    const char* what;
    TextEncoding game;
    std::string text;  // UTF-8, stored in the game's encoding
    // The quoted form expected in the log and in the error, itself in UTF-8 whatever the game's
    // encoding.
    std::string form;
  };
  const std::string nichi85 = [] {
    std::string s;
    for (int i = 0; i < 85; ++i) s += "日";
    return s;
  }();
  // 600 bytes in UTF-8 but 400 in Shift-JIS, at two bytes a character. The 85 characters shown
  // cover 170 stored bytes, so the form ends with 400 - 170 = 230 more bytes: the limit counts
  // UTF-8 bytes, the remainder counts stored ones.
  const std::string nichi200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "日";
    return s;
  }();
  const Case cases[] = {
      {"Shift-JIS", TextEncoding::ShiftJis, "日本", "\"日本\""},
      {"GBK", TextEncoding::Gbk, "日本", "\"日本\""},
      {"CP949", TextEncoding::Cp949, "한국", "\"한국\""},
      {"CP1251", TextEncoding::Cp1251, "Жук", "\"Жук\""},
      {"UTF-8", TextEncoding::Utf8, "é\"\\\n", "\"é\\\"\\\\\\n\""},
      // 85 characters of three UTF-8 bytes each fit in 256; the 86th would not.
      {"a long text keeps whole characters", TextEncoding::ShiftJis, nichi200,
       "\"" + nichi85 + "\"... (230 more bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Created inside the loop so that one row's lines do not appear in the next row's comparison.
    testing_support::LogCapture log;
    const core::VexlonString stored = core::VexlonString::from_str_in(c.text, c.game);
    AinBuilder b(11);
    const int32_t lib = b.library("Rec");
    const int32_t echo = b.library_function(lib, "Echo", type(AinDataType::String), {{"s", type(AinDataType::String)}});
    const int32_t take = b.library_function(lib, "Take", type(AinDataType::Void), {{"s", type(AinDataType::String)}});
    // The image's string table gets the encoded bytes, so the text reaches the VM just as a game
    // in that encoding would hold it.
    const int32_t text = b.string(stored.view());
    auto m = b.function("main").returns(AinDataType::Int);
    // Echo returns its argument, which puts the same text into one trace line twice, once as a
    // cell and once as the result.
    m.emit("S_PUSH", text).emit("CALLHLL", lib, echo, -1).emit("POP");
    // Take fails, so the run ends here with the quoted cell in its error, and the PUSH and RETURN
    // after it are not reached.
    m.emit("S_PUSH", text).emit("CALLHLL", lib, take, -1).emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    rec.add("Echo",
            vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              return vm::ret::String{std::get<vm::cell::String>(cells[0]).value};
            }));
    // An argument error as the library framework's accessors build it.
    rec.add("Take",
            vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> cells) -> vm::VmResult<vm::HllRet> {
              return std::unexpected(vm::VmError::message("expected ref string HLL arg, got " + vm::debug(cells[0])));
            }));
    reg.insert(std::move(rec));
    // Traced, every call takes the general way; untraced, the run loop hands
    // these calls their words directly, and the error reads the same.
    for (const bool traced : {true, false}) {
      vm::VmOptions options;
      options.trace_native_calls = traced;
      // Tells the VM which encoding the stored bytes are in, so it must match the one used for
      // stored above.
      options.context = core::GameContext::make(c.game);
      Machine mc;
      // The registry is copied, not moved, because the second pass of the loop needs it again.
      auto run = run_main(b, mc.host, reg, std::move(options));
      // The traced pass comes first, so the log then holds just the line for Echo; the call to
      // Take fails and writes none.
      if (traced)
        EXPECT_EQ(log.leveled_lines(), std::vector<std::string>{"0 [HLL] Rec.Echo([String { slot: 2, value: " +
                                                                c.form + " }]) -> String(" + c.form + ")"});
      EXPECT_EQ(error_text(run.result),
                "VM error: expected ref string HLL arg, got String { slot: 3, value: " + c.form + " }");
    }
  }
}

// List mode reports at two moments: while linking, for each declared function without an
// implementation, and on a probe's first call.
TEST(HllTest, ProbeListReportsEachMissingFunctionAndEachProbeOnce) {
  testing_support::LogCapture log;
  AinBuilder b(11);
  const int32_t lib = b.library("Gone");
  const int32_t f = b.library_function(lib, "Half", type(AinDataType::Float));
  // Declared but not called, so its one line can come only from linking.
  b.library_function(lib, "Other", type(AinDataType::Int));
  auto m = b.function("main").returns(AinDataType::Int);
  // Half is called twice, yet just one PROBE line is expected.
  m.emit("CALLHLL", lib, f, -1).emit("POP").emit("CALLHLL", lib, f, -1).emit("RETURN");
  b.set_main("main");
  Machine mc;
  auto r = start_and_run(b, {}, mc, vm::MissingNativeProbe::List);
  const std::vector<std::string> lines = log.lines();
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(mc.vm->stack, std::vector<int32_t>{0});
  // The LINK lines come first, in the order of declaration, because linking is finished before
  // main runs.
  EXPECT_EQ(lines, (std::vector<std::string>{"LINK missing HLL: Gone.Half", "LINK missing HLL: Gone.Other",
                                             "PROBE missing HLL: Gone.Half"}));
}

}  // namespace

}  // namespace native_call_test
