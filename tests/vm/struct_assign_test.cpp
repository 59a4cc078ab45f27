// Struct assignment by value: copy before destroy, self-assignment, null
// pointers and the variable forms of newer images, with destructor order.
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

namespace struct_assign_test {

using script::AinDataType;
using namespace testing_support;

namespace {

constexpr int32_t kOutput = 6;

// Image: struct T {int w}, struct S {int v; T child} (S's destructor says
// "dtor S"), global `a` of S and global `b` of S; main runs `body`.
struct Fixture {
  AinBuilder b;
  FunctionBuilder main;
  explicit Fixture(int32_t version) : b(version), main(make(b)) {}

  static FunctionBuilder make(AinBuilder& b) {
    b.function("NULL").end();
    b.structure("T").member("w", AinDataType::Int);
    b.structure("S").member("v", AinDataType::Int).member("child", type(AinDataType::Struct, 0)).destructor("S@1");
    b.global("a", type(AinDataType::Struct, 1));
    b.global("b", type(AinDataType::Struct, 1));
    const int32_t text = b.string("dtor S");
    auto d = b.function("S@1");
    d.emit("S_PUSH", text).emit("CALLSYS", kOutput).emit("S_POP").emit("RETURN");
    return b.function("main").returns(AinDataType::Int);
  }

  // Pushes the slot held by global g, then by its member path.
  Fixture& slot(int32_t g, std::initializer_list<int32_t> path = {}) {
    main.emit("PUSHGLOBALPAGE").emit("PUSH", g).emit("REF");
    for (int32_t m : path) main.emit("PUSH", m).emit("REF");
    return *this;
  }
  Fixture& set(int32_t g, std::initializer_list<int32_t> path, int32_t member, int32_t value) {
    slot(g, path);
    main.emit("PUSH", member).emit("PUSH", value).emit("ASSIGN").emit("POP");
    return *this;
  }

  FunctionRun run(RecordingHost& host) {
    main.emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    return run_main(b, host);
  }
};

const vm::Page* global_page(const vm::Vm& v, int32_t g) {
  return v.heap.live_page(v.heap.slot(0).page()->values[static_cast<std::size_t>(g)]);
}

TEST(StructAssignTest, AssigningAMemberOfTheDestinationCopiesItFirst) {
  Fixture f(11);
  f.set(0, {1}, 0, 7);
  // a = a.child
  f.slot(0).slot(0, {1});
  f.main.emit("SR_ASSIGN").emit("POP");
  RecordingHost host;
  auto r = f.run(host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  const vm::Page* a = global_page(*r.vm, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->index, 0);  // now a T
  EXPECT_EQ(a->values, std::vector<int32_t>{7});
  EXPECT_EQ(host.outputs, std::vector<std::string>{"dtor S"});
  // Global page, a with its copy, b with its child.
  EXPECT_EQ(live_slots(*r.vm), 4u);
}

TEST(StructAssignTest, OlderImageForms) {
  struct Case {
    const char* name;
    int32_t version;
    std::function<void(Fixture&)> code;
    const char* error;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"self assignment runs no destructor",
       11,
       [](Fixture& f) {
         f.slot(0).slot(0);
         f.main.emit("SR_ASSIGN").emit("POP");
       },
       "",
       {}},
      {"assignment to -1",
       11,
       [](Fixture& f) {
         f.main.emit("PUSH", -1);
         f.slot(0);
         f.main.emit("SR_ASSIGN");
       },
       "VM error: Assignment to null-pointer",
       {}},
      {"version 10 drops the struct type word",
       10,
       [](Fixture& f) {
         f.set(1, {}, 0, 5);
         f.slot(0).slot(1);
         f.main.emit("PUSH", 1).emit("SR_ASSIGN").emit("POP");
       },
       "",
       {"dtor S"}},
      {"assignment from a string slot",
       11,
       [](Fixture& f) {
         f.slot(0);
         f.main.emit("S_PUSH", f.b.string("x")).emit("SR_ASSIGN");
       },
       "invalid page index: 6",
       {}},
  };
  for (const auto& c : cases) {
    Fixture f(c.version);
    c.code(f);
    RecordingHost host;
    auto r = f.run(host);
    EXPECT_EQ(error_text(r.result), c.error) << c.name;
    EXPECT_EQ(host.outputs, c.outputs) << c.name;
  }
}

TEST(StructAssignTest, VariableFormsOfNewerImages) {
  // Version 14: globals of struct type start as -1 and X_SET takes a reference.
  struct Case {
    const char* name;
    bool dest_set, source_set;
    bool a_set_after;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"both empty", false, false, false, {}},
      {"into an empty variable: a new copy", false, true, true, {}},
      {"from -1: the variable empties and the object goes", true, false, false, {"dtor S"}},
      {"both set: destroyed then copied", true, true, true, {"dtor S"}},
  };
  for (const auto& c : cases) {
    Fixture f(14);
    for (int32_t g : {0, 1}) {
      if (!(g == 0 ? c.dest_set : c.source_set)) continue;
      f.main.emit("PUSHGLOBALPAGE").emit("PUSH", g).emit("NEW", 1, -1).emit("ASSIGN").emit("POP");
      f.set(g, {}, 0, 10 + g);
    }
    f.main.emit("PUSHGLOBALPAGE").emit("PUSH", 0);
    f.slot(1);
    f.main.emit("X_SET").emit("POP");
    RecordingHost host;
    auto r = f.run(host);
    ASSERT_TRUE(r.result.has_value()) << c.name << ": " << error_text(r.result);
    EXPECT_EQ(host.outputs, c.outputs) << c.name;
    const vm::Page* a = global_page(*r.vm, 0);
    EXPECT_EQ(a != nullptr, c.a_set_after) << c.name;
    if (a && c.source_set) {
      EXPECT_EQ(a->values[0], 11) << c.name;
      // A copy, not the source object itself.
      EXPECT_NE(r.vm->heap.slot(0).page()->values[0], r.vm->heap.slot(0).page()->values[1]) << c.name;
    }
  }
}

}  // namespace

}  // namespace struct_assign_test
