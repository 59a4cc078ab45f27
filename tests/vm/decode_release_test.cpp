// Code pre-decoding, and release with destructors of object graphs.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

namespace decode_release_test {

using script::AinDataType;
using namespace testing_support;

namespace {

void put16(std::vector<uint8_t>& c, uint16_t w) {
  c.push_back(static_cast<uint8_t>(w));
  c.push_back(static_cast<uint8_t>(w >> 8));
}
void put32(std::vector<uint8_t>& c, int32_t v) {
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

TEST(DecodeTest, MarkersIllegalWordsAndFunctionStarts) {
  script::Ain a;
  a.version = 4;
  auto& c = a.code;
  put16(c, 0x4030);  // CALLFUNC with the breakpoint marker
  put32(c, 0);
  put16(c, 0x8030);  // bit 15 only: no marker
  put32(c, 0);
  put16(c, 300);     // beyond the opcode table
  put16(c, 0x0000);  // PUSH whose operand would cover the function start at 16
  put16(c, 0x0001);  // POP at 16: the function's first instruction
  put16(c, 0x0000);  // PUSH cut off by the end of the code
  a.functions.resize(1);
  a.functions[0].address = 16;
  const auto d = *vm::bytecode::decode_code(a);
  ASSERT_NE(d.at(0), nullptr);
  EXPECT_EQ(d.at(0)->opcode, 0x30);
  EXPECT_EQ(d.at(0)->breakpoint, 1);
  EXPECT_EQ(d.at(0)->illegal_word, 0);
  EXPECT_EQ(d.at(6)->opcode, 0x30);
  EXPECT_EQ(d.at(6)->breakpoint, 0);
  EXPECT_EQ(d.at(12)->illegal_word, 300);
  EXPECT_EQ(d.at(12)->opcode, vm::kIllegalOpcode);
  EXPECT_EQ(d.at(14)->illegal_word, 0x111);
  EXPECT_EQ(d.at(14)->length, 2);
  EXPECT_EQ(d.at(16)->opcode, 0x01);
  EXPECT_EQ(d.at(18)->illegal_word, 0x111);
  EXPECT_EQ(d.at(13), nullptr);
  EXPECT_EQ(d.at(20), nullptr);
}

// A marker on a word beyond the table, words cut by the end of the code or
// by a FUNC word (marked too) six bytes before a function's address, an odd
// function address that starts nothing, and a single trailing byte.
TEST(DecodeTest, CutInstructionsAndEntryPoints) {
  script::Ain a;
  a.version = 4;
  auto& c = a.code;
  put16(c, 0x0000);  // 0: PUSH 5, across the odd address 3 of function 0
  put32(c, 5);
  put16(c, 0x412c);  // 6: opcode 300 with the marker
  put16(c, 0x0111);  // 8: opcode 273, just beyond the table
  put16(c, 0x0000);  // 10: PUSH that would cover the FUNC at 14
  put16(c, 0);
  put16(c, 0x4061);  // 14: FUNC 1 with the marker; function 1 starts at 20
  put32(c, 1);
  put16(c, 0x0001);  // 20: POP
  put16(c, 0x4030);  // 22: CALLFUNC with the marker, cut by the end
  put16(c, 0);
  c.push_back(0x01);  // 26: a single trailing byte
  a.functions.resize(2);
  a.functions[0].address = 3;
  a.functions[1].address = 20;
  const auto d = *vm::bytecode::decode_code(a);
  ASSERT_NE(d.at(0), nullptr);
  EXPECT_EQ(d.at(0)->args[0], 5);
  EXPECT_EQ(d.at(0)->length, 6);
  struct Cut {
    uint32_t address;
    uint16_t word;
    uint8_t breakpoint;
  };
  for (const Cut& k : {Cut{6, 0x412c, 1}, Cut{8, 0x0111, 0}, Cut{10, 0x0111, 0}, Cut{12, 0x0111, 0}, Cut{22, 0x4030, 1},
                       Cut{24, 0x0111, 0}}) {
    ASSERT_NE(d.at(k.address), nullptr) << k.address;
    EXPECT_EQ(d.at(k.address)->illegal_word, k.word) << k.address;
    EXPECT_EQ(d.at(k.address)->breakpoint, k.breakpoint) << k.address;
    EXPECT_EQ(d.at(k.address)->length, 2) << k.address;
    EXPECT_EQ(d.at(k.address)->opcode, vm::kIllegalOpcode) << k.address;
  }
  ASSERT_NE(d.at(14), nullptr);
  EXPECT_EQ(d.at(14)->opcode, 0x61);
  EXPECT_EQ(d.at(14)->breakpoint, 1);
  EXPECT_EQ(d.at(20)->opcode, 0x01);
  EXPECT_EQ(d.at(26), nullptr);
  EXPECT_EQ(d.code_size, 27u);
  EXPECT_TRUE(d.lambda_parents.empty());
}

// A lambda pushed for a delegate instruction takes the enclosing function of
// that spot; pushed where no function encloses it, it keeps kind 0 with
// itself as the parent word.
TEST(DecodeTest, LambdaParentsOfPushedFunctions) {
  {
    AinBuilder b(11);
    const int32_t lam = b.declare_function("outer@lambda");
    b.ain().functions[lam].is_lambda = 1;
    auto outer = b.function("outer").returns(AinDataType::Int);
    outer.emit("DG_NEW").emit("PUSH", -1).emit("PUSH", lam).emit("DG_SET").emit("RETURN");
    b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    auto img = b.finish();
    ASSERT_TRUE(img.has_value()) << img.error();
    const auto d = *vm::bytecode::decode_code(*img);
    ASSERT_EQ(d.lambda_parents.size(), img->functions.size());
    EXPECT_EQ(d.lambda_parents[lam].kind, 1u);
    EXPECT_EQ(d.lambda_parents[lam].parent, static_cast<uint32_t>(*img->function_index_str("outer")));
  }
  script::Ain a;
  a.version = 11;
  put16(a.code, 0x0000);  // PUSH 0, then DG_SET, outside any FUNC
  put32(a.code, 0);
  put16(a.code, 0x00f2);
  a.functions.resize(1);
  a.functions[0].address = 999;
  a.functions[0].is_lambda = 1;
  const auto d = *vm::bytecode::decode_code(a);
  ASSERT_EQ(d.lambda_parents.size(), 1u);
  EXPECT_EQ(d.lambda_parents[0].kind, 0u);
  EXPECT_EQ(d.lambda_parents[0].parent, 0u);
}

TEST(DecodeTest, VersionRulesAndSystemCalls) {
  AinBuilder b(11);
  const int32_t sys = b.library("system");
  // system.Exit(int) matches the system call in name and signature.
  const int32_t exit_fn = b.library_function(sys, "Exit", type(AinDataType::Void), {{"code", type(AinDataType::Int)}});
  auto m = b.function("main").returns(AinDataType::Int);
  m.emit("PUSH", 3).emit("CALLHLL", sys, exit_fn, -1).emit("S_MOD", 10).emit("RETURN");
  b.set_main("main");
  auto img = b.finish();
  ASSERT_TRUE(img.has_value()) << img.error();
  const auto d = *vm::bytecode::decode_code(*img);
  const uint32_t call_at = img->functions[*img->function_index_str("main")].address + 6;
  ASSERT_NE(d.at(call_at), nullptr);
  EXPECT_EQ(d.at(call_at)->opcode, 0x63);
  EXPECT_EQ(d.at(call_at)->args[0], 0);
  EXPECT_EQ(d.at(call_at)->length, 14);
  EXPECT_EQ(d.at(call_at + 14)->opcode, 0x94);
  EXPECT_EQ(d.at(call_at + 14)->length, 6);
  RecordingHost host;
  EXPECT_EQ(*run_game(b, host).result, 3);
}

// A machine whose struct 0, S, holds a string and an int array and has a
// destructor that outputs "dtor" (after the usual empty function 0, as a
// destructor is never function 0).
std::expected<std::unique_ptr<vm::Vm>, std::string> machine_with_destructor() {
  return make_empty_vm(11, {}, [](AinBuilder& b) {
    b.function("NULL").end();
    b.structure("S").member("s", AinDataType::String).member("a", AinDataType::ArrayInt).destructor("S@1");
    b.function("S@1").emit("S_PUSH", b.string("dtor")).emit("CALLSYS", 6).emit("S_POP").emit("RETURN");
  });
}

TEST(ReleaseTest, DestructorRunsBeforeMembersWhichGoLastFirst) {
  auto made = machine_with_destructor();
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  const int32_t obj = *vm::heap::new_struct(v.heap, 0);
  const int32_t s = v.heap.live_page(obj)->values[0];
  const int32_t a = v.heap.live_page(obj)->values[1];
  ASSERT_TRUE(vm::heap::release(v, obj, host).has_value());
  EXPECT_EQ(host.outputs, std::vector<std::string>{"dtor"});
  // The free list hands slots back last freed first: the object, then the
  // string, then the array, so the array went first.
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), obj);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), s);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), a);
  EXPECT_EQ(error_text(vm::heap::release(v, -2, host)), "invalid heap index: -2");
  EXPECT_TRUE(vm::heap::release(v, -1, host).has_value());
}

// The last reference to a page: what another holder also holds loses a
// count, and what the page alone holds goes, destructor first, last variable
// first; the page's slot goes after them.
TEST(ReleaseTest, SharedReferencesLoseACountAndTheRestGoLastFirst) {
  auto made = machine_with_destructor();
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  auto text = [&](const char* t) { return vm::heap::alloc_string(v.heap, core::VexlonString::from_raw(t)); };
  auto array_of = [&](AinDataType array, int32_t struct_type, AinDataType element, std::vector<int32_t> words) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(static_cast<int32_t>(array), struct_type, 1,
                                                                static_cast<int32_t>(words.size()),
                                                                static_cast<int32_t>(element)));
    page->values = std::move(words);
    return vm::heap::alloc_page(v.heap, std::move(page));
  };
  auto count = [&](int32_t s) { return v.heap.slot(static_cast<std::size_t>(s)).ref_count; };

  // Everything held elsewhere too: only counts change.
  const int32_t a = text("a"), d = text("d");
  ++v.heap.slot(static_cast<std::size_t>(a)).ref_count;
  ++v.heap.slot(static_cast<std::size_t>(d)).ref_count;
  const int32_t shared = array_of(AinDataType::ArrayString, -1, AinDataType::String, {a, -1, d});
  ASSERT_TRUE(vm::heap::release(v, shared, host).has_value());
  EXPECT_EQ(count(a), 1);
  EXPECT_EQ(count(d), 1);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), shared);

  // Two texts only the array holds between two it shares: the later one goes
  // first, then the earlier, then the array.
  ++v.heap.slot(static_cast<std::size_t>(a)).ref_count;
  ++v.heap.slot(static_cast<std::size_t>(d)).ref_count;
  const int32_t b1 = text("b"), c1 = text("c");
  const int32_t mixed = array_of(AinDataType::ArrayString, -1, AinDataType::String, {a, b1, c1, d});
  ASSERT_TRUE(vm::heap::release(v, mixed, host).has_value());
  EXPECT_EQ(count(a), 1);
  EXPECT_EQ(count(d), 1);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), mixed);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), b1);
  EXPECT_EQ(vm::heap::alloc_page(v.heap, nullptr), c1);

  // A text held twice by the array alone is released by its second word.
  const int32_t twice = text("twice");
  const int32_t both = array_of(AinDataType::ArrayString, -1, AinDataType::String, {twice, twice});
  ++v.heap.slot(static_cast<std::size_t>(twice)).ref_count;
  ASSERT_TRUE(vm::heap::release(v, both, host).has_value());
  EXPECT_EQ(count(twice), 0);

  // An object only the array holds runs its destructor; a shared one does not.
  const int32_t kept = *vm::heap::new_struct(v.heap, 0);
  ++v.heap.slot(static_cast<std::size_t>(kept)).ref_count;
  const int32_t gone = *vm::heap::new_struct(v.heap, 0);
  const int32_t objects = array_of(AinDataType::ArrayStruct, 0, AinDataType::Struct, {gone, kept});
  ASSERT_TRUE(vm::heap::release(v, objects, host).has_value());
  EXPECT_EQ(host.outputs, std::vector<std::string>{"dtor"});
  EXPECT_EQ(count(kept), 1);
  EXPECT_EQ(count(gone), 0);
}

TEST(ReleaseTest, LongChainWithDestructorsReleasesWithoutRecursion) {
  AinBuilder b(14);
  b.structure("Node").member("next", type(AinDataType::Struct, 0));
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  auto made = make_vm(b);
  ASSERT_TRUE(made.has_value());
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  int32_t next = -1;
  for (int i = 0; i < 300000; ++i) {
    const int32_t n = *vm::heap::new_struct(v.heap, 0);
    v.heap.live_page(n)->values[0] = next;
    next = n;
  }
  ASSERT_TRUE(vm::heap::release(v, next, host).has_value());
  EXPECT_EQ(live_slots(v), 1u);
}

}  // namespace

namespace {

// Which functions of a library named "system" run as system calls.
TEST(DecodeTest, SystemLibraryFunctionsServedAsSystemCalls) {
  struct Case {
    const char* library;
    const char* name;
    AinDataType returns;
    std::vector<AinDataType> args;
    int32_t code;
  };
  const Case cases[] = {
      {"system", "PeekAll", AinDataType::Void, {}, 20},
      {"system", "Peek", AinDataType::Void, {}, 20},
      {"system", "ExistSaveFile", AinDataType::Int, {AinDataType::String}, 16},
      // An int result is also served to a function declared to answer bool.
      {"system", "ExistsSaveFile", AinDataType::Bool, {AinDataType::String}, 16},
      {"system", "Sleep", AinDataType::Void, {AinDataType::Int}, 21},
      {"system", "Sleep", AinDataType::Void, {AinDataType::Float}, -1},
      {"system", "Sleep", AinDataType::Void, {}, -1},
      {"system", "ResumeSave", AinDataType::Int, {AinDataType::String, AinDataType::String, AinDataType::RefInt}, -1},
      {"system", "ResumeLoad", AinDataType::Void, {AinDataType::String, AinDataType::String}, -1},
      {"System", "Peek", AinDataType::Void, {}, -1},
  };
  for (const auto& c : cases) {
    AinBuilder b(11);
    const int32_t lib = b.library(c.library);
    std::vector<std::pair<std::string, script::AinType>> args;
    for (auto t : c.args) args.emplace_back("a", type(t));
    const int32_t f = b.library_function(lib, c.name, type(c.returns), std::move(args));
    b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    auto img = b.finish();
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ(vm::bytecode::system_syscall_of(*img, lib, f), c.code) << c.library << "." << c.name;
    EXPECT_EQ(vm::bytecode::system_syscall_of(*img, lib, f + 1), -1);
  }
}

}  // namespace

}  // namespace decode_release_test
