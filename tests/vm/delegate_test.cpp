// Delegates: the page operations, the instructions over them and the call
// loop that skips entries whose object died.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"
#include "vm/delegate.h"

namespace delegate_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Image (version 11): struct S {int v}; S@get(int a) = this.v + a; globals
// o0, o1, o2 of S with v = 10, 20, 30 and global d of delegate type 0
// (int (int)). `body` runs in main after the setup and returns its top word.
struct Fixture {
  AinBuilder b{11};
  int32_t get = 0;  // set while `main` is built, so declared before it
  FunctionBuilder main;

  Fixture() : main(setup(b, get)) {}

  static FunctionBuilder setup(AinBuilder& b, int32_t& get) {
    b.function("NULL").end();
    b.structure("S").member("v", AinDataType::Int);
    for (const char* n : {"o0", "o1", "o2"}) b.global(n, type(AinDataType::Struct, 0));
    b.global("d", type(AinDataType::Delegate, 0));
    b.delegate("D", type(AinDataType::Int), {{"a", type(AinDataType::Int)}});
    auto g = b.function("S@get").returns(AinDataType::Int).arg("a", AinDataType::Int);
    g.emit("PUSHSTRUCTPAGE").emit("PUSH", 0).emit("REF").emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF");
    g.emit("ADD").emit("RETURN");
    get = g.index();
    auto m = b.function("main").returns(AinDataType::Int);
    for (int32_t i = 0; i < 3; ++i)
      m.emit("PUSHGLOBALPAGE")
          .emit("PUSH", i)
          .emit("REF")
          .emit("PUSH", 0)
          .emit("PUSH", 10 * (i + 1))
          .emit("ASSIGN")
          .emit("POP");
    m.emit("PUSHGLOBALPAGE").emit("PUSH", 3).emit("DG_NEW").emit("ASSIGN").emit("POP");
    return m;
  }

  Fixture& d() {
    main.emit("PUSHGLOBALPAGE").emit("PUSH", 3).emit("REF");
    return *this;
  }
  Fixture& obj(int32_t i) {
    main.emit("PUSHGLOBALPAGE").emit("PUSH", i).emit("REF");
    return *this;
  }
  Fixture& add(int32_t i) {
    d().obj(i);
    main.emit("PUSH", get).emit("DG_ADD");
    return *this;
  }

  FunctionRun run(RecordingHost& host) {
    main.emit("RETURN");
    b.set_main("main");
    return run_main(b, host);
  }
};

TEST(DelegateTest, CallLoopSkipsDeadObjectsAndKeepsTheLastResult) {
  Fixture f;
  f.add(0).add(1).add(2);
  // Object 1 dies: its entry must be skipped, not called on a freed page.
  f.obj(1);
  f.main.emit("SR_POP");
  f.main.emit("PUSH", 77);  // a word below the call that must survive
  f.d();
  f.main.emit("PUSH", 5).emit("DG_CALLBEGIN", 0);
  f.main.label("loop");
  f.main.emit("DG_CALL", 0, testing_support::label("done")).jump("JUMP", "loop");
  f.main.label("done");
  f.d();
  f.main.emit("DG_NUMOF");
  RecordingHost host;
  auto r = f.run(host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(r.vm->stack, (std::vector<int32_t>{77, 35, 2}));
}

TEST(DelegateTest, Instructions) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> code;
    std::vector<int32_t> stack;
    const char* error;
  };
  const Case cases[] = {
      {"adding twice keeps one entry",
       [](Fixture& f) {
         f.add(0).add(0).d();
         f.main.emit("DG_NUMOF");
       },
       {1},
       ""},
      {"exist and erase",
       [](Fixture& f) {
         f.add(0).add(1).d().obj(1);
         f.main.emit("PUSH", f.get).emit("DG_EXIST");
         f.d().obj(1);
         f.main.emit("PUSH", f.get).emit("DG_ERASE");
         f.d().obj(1);
         f.main.emit("PUSH", f.get).emit("DG_EXIST");
         f.d();
         f.main.emit("DG_NUMOF");
       },
       {1, 0, 1},
       ""},
      {"clear, and clear of no delegate",
       [](Fixture& f) {
         f.add(0).add(1).d();
         f.main.emit("DG_CLEAR").emit("PUSH", 0).emit("DG_CLEAR");
         f.d();
         f.main.emit("DG_NUMOF");
       },
       {0},
       ""},
      // Only 0 stands for no delegate; -1 goes through the slot check.
      {"clear of -1", [](Fixture& f) { f.main.emit("PUSH", -1).emit("DG_CLEAR"); }, {}, "invalid page index: -1"},
      {"copy is independent and plus-assign merges",
       [](Fixture& f) {
         f.add(0).d();
         f.main.emit("DG_COPY");                                                  // c = copy of d, left on the stack
         f.main.emit("DUP").emit("PUSH", -1).emit("PUSH", f.get).emit("DG_ADD");  // c has two
         f.main.emit("DUP").emit("DG_NUMOF").emit("SWAP");                        // 2 c
         f.d();
         f.main.emit("SWAP").emit("DG_PLUSA").emit("POP");  // d += c
         f.d();
         f.main.emit("DG_NUMOF");
       },
       {2, 2},
       ""},
      {"a struct page is not a delegate",
       [](Fixture& f) {
         f.obj(0);
         f.main.emit("DG_NUMOF");
       },
       {},
       "VM error: not a delegate page: 1 (StructPage 0)"},
      {"string to method: a known name of the right signature, then an unknown one",
       [](Fixture& f) {
         f.main.emit("S_PUSH", f.b.string("S@get")).emit("DG_STR_TO_METHOD", 0);
         f.main.emit("S_PUSH", f.b.string("nothing")).emit("DG_STR_TO_METHOD", 0);
         f.main.emit("S_PUSH", f.b.string("main")).emit("DG_STR_TO_METHOD", 0);
       },
       {1, 0, 0},
       ""},
      {"call begin with a bad type",
       [](Fixture& f) { f.main.emit("PUSH", 0).emit("DG_CALLBEGIN", 4); },
       {},
       "VM error: Invalid delegate index"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.code(f);
    f.main.emit("PUSH", 0);
    RecordingHost host;
    auto r = f.run(host);
    EXPECT_EQ(error_text(r.result), c.error) << c.name;
    if (r.result) {
      std::vector<int32_t> want = c.stack;
      want.push_back(0);
      EXPECT_EQ(r.vm->stack, want) << c.name;
    }
  }
}

// The shape DG_CALLBEGIN leaves, and the order of the operand checks, as
// code fragments.
TEST(DelegateTest, CallBeginShapesAndOperandChecks) {
  const FragmentCase cases[] = {
      {"call begin moves the delegate above two arguments",
       11,
       ".delegate D Int a:Int b:Int",
       "PUSH 70\nPUSH 1\nPUSH 2\nDG_CALLBEGIN 0",
       {1, 2, 70, 0, 0},
       ""},
      {"call begin of a void delegate",
       11,
       ".delegate D Void a:Int",
       "PUSH 70\nPUSH 1\nDG_CALLBEGIN 0",
       {1, 70, 0},
       ""},
      // An optional result starts empty: -1, then the final 1.
      {"call begin of an optional result",
       14,
       ".delegate D Option a:Int",
       "PUSH 70\nPUSH 1\nDG_CALLBEGIN 0",
       {1, 70, 0, -1, 1},
       ""},
      {"call begin without the delegate word",
       11,
       ".delegate D Int a:Int b:Int",
       "PUSH 1\nPUSH 2\nDG_CALLBEGIN 0",
       {},
       "stack underflow"},
      {"string to method before version 11 takes the type from the stack",
       10,
       ".delegate D Int\n.string \"nope\"",
       "S_PUSH 0\nPUSH 0\nDG_STR_TO_METHOD",
       {0},
       ""},
      // The source is checked before the destination is popped.
      {"assign checks the source first",
       11,
       "",
       "PUSH 5\nPUSH 300\nPUSH 301\nDG_ASSIGN",
       {5, 300},
       "invalid page index: 301"},
      {"minus-assign of -1 into -1 creates nothing",
       14,
       "",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH -1\nDG_MINUSA\nPUSHLOCALPAGE\nPUSH "
       "0\nREF",
       {-1, -1},
       ""},
      {"plus-assign of -1 into -1 creates a delegate",
       14,
       "",
       "PUSHLOCALPAGE\nPUSH 0\nPUSH -1\nASSIGN\nPOP\nPUSHLOCALPAGE\nPUSH 0\nPUSH -1\nDG_PLUSA\nPUSHLOCALPAGE\nPUSH "
       "0\nREF\n"
       "DG_NUMOF",
       {-1, 0},
       ""},
  };
  for (const auto& c : cases) check_fragment_case(c, ".local d Delegate");
}

TEST(DelegateTest, PageOperationsTrackObjectsBySequence) {
  script::Ain image;
  image.version = 11;
  vm::Heap h(&image);
  vm::heap::install_global_page(h, 0);
  const int32_t obj = vm::heap::alloc_page(h, std::make_unique<vm::Page>());
  vm::OptPage d;
  ASSERT_TRUE(vm::delegate::add(h, d, obj, 3).has_value());
  ASSERT_TRUE(vm::delegate::add(h, d, -1, 4).has_value());
  ASSERT_TRUE(vm::delegate::add(h, d, obj, 0).has_value());  // function 0 adds nothing
  EXPECT_EQ(*vm::delegate::live_count(h, d.get()), 2);
  // The object's slot is freed and handed out again: the entry is dead.
  vm::heap::unref(h, obj);
  const int32_t again = vm::heap::alloc_page(h, std::make_unique<vm::Page>());
  ASSERT_EQ(again, obj);
  EXPECT_FALSE(*vm::delegate::contains(h, d.get(), obj, 3, -1));
  auto e = vm::delegate::next_entry(h, vm::heap::alloc_page(h, std::move(d)), 0);
  ASSERT_TRUE(e.has_value());
  ASSERT_TRUE(e->has_value());
  EXPECT_EQ((*e)->object, -1);
  EXPECT_EQ((*e)->function, 4);
}

// Entries with environments, removal of the first fitting entry, appending
// onto nothing, and the refusals of pages of another kind.
TEST(DelegateTest, EnvironmentsRemovalAndOtherKindsOfPage) {
  script::Ain image;
  image.version = 11;
  vm::Heap h(&image);
  vm::heap::install_global_page(h, 0);
  const int32_t obj =
      vm::heap::alloc_page(h, std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 5, 0)));
  const int32_t env1 = vm::heap::alloc_page(h, nullptr);
  const int32_t env2 = vm::heap::alloc_page(h, nullptr);
  vm::OptPage d;
  ASSERT_TRUE(vm::delegate::add(h, d, obj, 3).has_value());
  ASSERT_TRUE(vm::delegate::add(h, d, obj, 3).has_value());
  EXPECT_EQ(*vm::delegate::live_count(h, d.get()), 1);
  ASSERT_TRUE(vm::delegate::add_with_env(h, d, obj, 3, env1).has_value());
  ASSERT_TRUE(vm::delegate::add_with_env(h, d, obj, 3, env2).has_value());
  ASSERT_TRUE(vm::delegate::add_with_env(h, d, obj, 3, env2).has_value());
  EXPECT_EQ(*vm::delegate::live_count(h, d.get()), 3);
  EXPECT_EQ(d->delegate_envs, (std::vector<int32_t>{-1, env1, env2}));
  EXPECT_EQ(h.slot(env1).ref_count, 2);
  EXPECT_EQ(h.slot(env2).ref_count, 2);
  EXPECT_TRUE(*vm::delegate::contains(h, d.get(), obj, 3, env2));
  EXPECT_TRUE(*vm::delegate::contains(h, d.get(), obj, 3, -1));
  EXPECT_FALSE(*vm::delegate::contains(h, d.get(), obj, 4, -1));
  EXPECT_FALSE(*vm::delegate::contains(h, nullptr, obj, 3, -1));
  // remove takes only the first fitting entry.
  auto rem = vm::delegate::remove(h, *d, obj, 3, -1);
  ASSERT_TRUE(rem.has_value());
  EXPECT_TRUE(rem->first);
  EXPECT_EQ(rem->second, -1);
  EXPECT_EQ(d->values.size(), 6u);
  auto rem2 = vm::delegate::remove(h, *d, obj, 3, env2);
  ASSERT_TRUE(rem2.has_value());
  EXPECT_TRUE(rem2->first);
  EXPECT_EQ(rem2->second, env2);
  auto rem3 = vm::delegate::remove(h, *d, obj, 9, -1);
  ASSERT_TRUE(rem3.has_value());
  EXPECT_FALSE(rem3->first);
  // Append onto the null page.
  vm::OptPage e;
  ASSERT_TRUE(vm::delegate::append(h, e, d.get()).has_value());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->values.size(), 3u);
  EXPECT_EQ(e->delegate_envs, (std::vector<int32_t>{env1}));
  vm::OptPage nul;
  ASSERT_TRUE(vm::delegate::remove_all_of(h, nul, d.get()).has_value());
  EXPECT_FALSE(nul);
  ASSERT_TRUE(vm::delegate::remove_all_of(h, e, d.get()).has_value());
  EXPECT_TRUE(e->values.empty());
  // Wrong kinds.
  vm::Page st = vm::page::make(vm::PageType::StructPage, 5, 0);
  EXPECT_EQ(error_text(vm::delegate::live_count(h, &st)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::delegate::contains(h, &st, obj, 3, -1)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::delegate::clear(h, st)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::delegate::remove(h, st, obj, 3, -1)), "VM error: Not a delegate");
  vm::OptPage stp = std::make_unique<vm::Page>(st);
  EXPECT_EQ(error_text(vm::delegate::add(h, stp, obj, 3)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::delegate::append(h, e, &st)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::heap::delegate_page(h, obj)),
            fmt::format("VM error: not a delegate page: {} (StructPage 5)", obj));
  EXPECT_EQ(error_text(vm::delegate::next_entry(h, obj, 0)), "VM error: Not a delegate");
  EXPECT_EQ(error_text(vm::delegate::next_entry(h, 9999, 0)), "invalid page index: 9999");
  auto none = vm::delegate::next_entry(h, env1, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // make with function 0: empty; make with an object records its seq.
  auto empty = vm::delegate::make(h, obj, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->values.empty());
  EXPECT_EQ(empty->page_type, vm::PageType::DelegatePage);
  auto one = vm::delegate::make(h, obj, 2);
  EXPECT_EQ(one->values, (std::vector<int32_t>{obj, 2, static_cast<int32_t>(h.slot(obj).seq)}));
  EXPECT_EQ(one->delegate_envs, std::vector<int32_t>{-1});
  auto dead = vm::delegate::make(h, 4000, 2);
  EXPECT_EQ(dead->values, (std::vector<int32_t>{4000, 2, 0}));
  // Clear.
  ASSERT_TRUE(vm::delegate::clear(h, *d).has_value());
  EXPECT_TRUE(d->values.empty());
  EXPECT_TRUE(d->delegate_envs.empty());
}

// The call loop copies string arguments for each entry and lets the
// originals go when it ends.
TEST(DelegateTest, CallLoopLetsItsArgumentsGo) {
  const std::string text =
      ".version 11\n.delegate D Int s:String\n.global d Delegate:0\n"
      ".function NULL\nRETURN\n.end\n"
      ".function F Int\n.arg s String\nPUSH 1\nRETURN\n.end\n"
      ".function G Int\n.arg s String\nPUSH 2\nRETURN\n.end\n"
      ".function f Int\n"
      "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH -1\nPUSH &F\nDG_ADD\n"
      "PUSHGLOBALPAGE\nPUSH 0\nREF\nPUSH -1\nPUSH &G\nDG_ADD\n"
      "PUSH 77\n"
      "PUSHGLOBALPAGE\nPUSH 0\nREF\nS_PUSH \"arg\"\nDG_CALLBEGIN 0\n"
      "loop:\nDG_CALL 0 done\nJUMP loop\ndone:\nRETURN\n.end\n.main f\n";
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(r.vm->stack, (std::vector<int32_t>{77, 2}));
  EXPECT_EQ(live_slots(*r.vm), 2u);
}

}  // namespace

}  // namespace delegate_test
