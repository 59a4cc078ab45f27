// Extended X_ instructions: multi-word moves, interface casts, optional
// values, typed arrays and typed string conversion.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/vm_harness.h"

namespace extended_ops_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Runs short bytecode programs through the test harness and checks what they leave behind: the
// value stack, an error text, or the words and strings on the heap. The table puts each body into
// one shared function template with three locals and needs no further setup. Tests that depend on
// struct interfaces, optional strings or declared element types assemble a program of their own.
// In this struct, `error` is consulted first, then `text`, and the stack is compared only when
// both are empty.
struct Case {
  const char* name;
  int32_t version;
  const char* body;
  // Listed from the bottom of the stack to the top, so the last word is the one pushed last.
  std::vector<int32_t> stack;  // checked when `text` is empty
  // Empty means the run has to succeed. Otherwise the whole message must match, and neither the
  // stack nor the text is looked at.
  const char* error;
  // An empty text selects the stack comparison, so a row cannot use this field to expect an empty
  // string.
  const char* text = "";  // the text of the string slot on top
};

// Bodies address the template's locals by page index: 0 is `i`, 1 is `j`, 2 is `a`. X_REF 2 at
// index 2 therefore fails at var=3, and a fourth local would change that result. X_MOV n k takes
// the top n words and puts the top k of them underneath the others: with 1 2 3 4, X_MOV 3 2 turns
// 2 3 4 into 3 4 2. An optional is a value word followed by a flag, where 0 means present and 1
// empty; storing an empty one writes -1 and not the 7 handed in.
const Case kCases[] = {
    {"dup two", 14, "PUSH 1\nPUSH 2\nX_DUP 2", {1, 2, 1, 2}, ""},
    {"dup none", 14, "PUSH 1\nX_DUP 0", {1}, ""},
    {"dup too many", 14, "PUSH 1\nX_DUP 2", {}, "stack underflow"},
    {"mov 3 2", 14, "PUSH 1\nPUSH 2\nPUSH 3\nPUSH 4\nX_MOV 3 2", {1, 3, 4, 2}, ""},
    {"ref of no words only pops", 14, "PUSH 9\nPUSHLOCALPAGE\nPUSH 0\nX_REF 0", {9}, ""},
    {"ref past the page", 14, "PUSHLOCALPAGE\nPUSH 2\nX_REF 2", {}, "out of bounds page access: heap=1, var=3"},
    {"assign with too few words", 14, "PUSHLOCALPAGE\nPUSH 5\nX_ASSIGN 1", {}, "stack underflow"},
    {"cast of a free slot", 14, "PUSH 300\nX_ICAST 0", {}, "invalid page index: 300"},
    {"mov", 14, "PUSH 1\nPUSH 2\nPUSH 3\nPUSH 4\nX_MOV 3 1", {1, 4, 2, 3}, ""},
    {"mov more than the count", 14, "PUSH 1\nPUSH 2\nX_MOV 1 2", {}, "stack underflow"},
    {"assign and read two words",
     14,
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 5\nPUSH 6\nX_ASSIGN 2\nPUSHLOCALPAGE\nPUSH 0\nX_REF 2",
     {5, 6, 5, 6},
     ""},
    {"cast of -1, newest images", 14, "PUSH -1\nX_ICAST 0", {-1, 0, 1}, ""},
    {"cast of -1, older images", 11, "PUSH -1\nX_ICAST 0", {-1, 0, -1}, ""},
    {"cast of a non-struct", 14, "PUSH 0\nX_ICAST 0", {}, "VM error: Interface cast requires a structure"},
    {"optional with a bad width",
     14,
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 1\nPUSH 2\nPUSH 3\nPUSH 4\nX_OP_SET 4",
     {},
     "VM error: Invalid optional assignment"},
    {"optional past the page",
     14,
     "PUSHLOCALPAGE\nPUSH 2\nPUSH 7\nPUSH 0\nX_OP_SET 1",
     {},
     "VM error: Truncated optional"},
    {"optional with a negative index",
     14,
     "PUSHLOCALPAGE\nPUSH -1\nPUSH 1\nPUSH 0\nX_OP_SET 2",
     {},
     "VM error: Invalid optional index"},
    {"optional stores a present int",
     14,
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nPUSH 0\nX_OP_SET 1\nPUSHLOCALPAGE\nPUSH 0\nX_REF 2",
     {7, 0, 7, 0},
     ""},
    {"optional stores an empty int",
     14,
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 7\nPUSH 1\nX_OP_SET 1\nPOP\nPOP\nPUSHLOCALPAGE\nPUSH 0\nX_REF 2",
     {-1, 1},
     ""},
    {"size of a null array", 14, "PUSHLOCALPAGE\nPUSH 2\nREF\nX_A_SIZE", {0}, ""},
    {"size of a string", 14, "S_PUSH \"a\"\nX_A_SIZE", {}, "invalid page index: 3"},
    {"array of a variable without an element type",
     14,
     "PUSHLOCALPAGE\nPUSH 0\nPUSH 2\nX_A_INIT 0",
     {},
     "VM error: X_A_INIT destination has no element type"},
    {"a type the machine does not know is an int", 14, "PUSH 7\nX_TO_STR 999", {}, "", "7"},
    {"bool to text", 14, "PUSH 0\nX_TO_STR 47", {}, "", "false"},
    {"float to text", 14, "F_PUSH 1.5\nX_TO_STR 11", {}, "", "1.500000"},
    {"int to text", 14, "PUSH -12\nX_TO_STR 10", {}, "", "-12"},
    // A string is its own text: nothing is popped or checked.
    {"string to text leaves the stack as it is", 14, "X_TO_STR 12", {}, ""},
    {"getenv without an environment", 14, "PUSHLOCALPAGE\nX_GETENV", {}, "VM error: Missing lexical environment"},
};

TEST(XOpsTest, Table) {
  for (const auto& c : kCases) {
    // The body is pasted in front of RETURN, and the words it leaves are still on the stack when
    // the run ends, so a row may expect more words than the one Int that `f` declares.
    const std::string text = fmt::format(
        ".version {}\n.function f Int\n.local i Int\n.local j Int\n.local a ArrayInt\n{}\nRETURN\n.end\n.main f\n",
        c.version, c.body);
    RecordingHost host;
    auto r = run_text(text, "f", host);
    if (std::string(c.error).empty()) {
      // ASSERT leaves the test function, so a row that fails to run ends the table there, while a
      // mismatch reported by EXPECT lets the next row go on.
      ASSERT_TRUE(r.result.has_value()) << c.name << ": " << error_text(r.result);
      if (std::string(c.text).empty()) {
        EXPECT_EQ(r.vm->stack, c.stack) << c.name;
      } else {
        ASSERT_FALSE(r.vm->stack.empty()) << c.name;
        // The top word is the heap slot number of the string, not the text itself.
        EXPECT_EQ(string_at(*r.vm, r.vm->stack.back()), c.text) << c.name;
      }
    } else {
      EXPECT_EQ(error_text(r.result), c.error) << c.name;
    }
  }
}

// A struct without the interface fails the cast, with the third word by version.
TEST(XOpsTest, InterfaceCastFailsWithoutTheInterface) {
  for (int32_t version : {11, 14}) {
    RecordingHost host;
    // NEW 0 creates an S, and X_ICAST 1 asks for I, the second struct declared. S lists no
    // interfaces, so the cast has nothing to find.
    auto r = run_text(fmt::format(".version {}\n.struct S\n.member x Int\n.struct I\n.member y Int\n"
                                  ".function f Int\nNEW 0 -1\nX_ICAST 1\nRETURN\n.end\n",
                                  version),
                      "f", host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    // A failed cast is not an error: the object on the stack is replaced by -1 and offset 0, and
    // the third word is 1 from version 14 on and -1 before.
    EXPECT_EQ(r.vm->stack.to_vector(), (std::vector<int32_t>{-1, 0, version >= 14 ? 1 : -1})) << version;
  }
}

// A variable declared as an optional string stores a string of its own: the
// words pushed back keep the slot that was handed in, and the old value,
// present, is released.
TEST(XOpsTest, OptionalStringVariablesOwnTheirValue) {
  AinBuilder b(14);
  // The optional spans two words of the local page: `o` at index 0 takes the value and `flag` at
  // index 1 takes the presence word.
  auto m = b.function("main")
               .returns(AinDataType::Int)
               .local("o", nested(AinDataType::Option, type(AinDataType::String)))
               .local("flag", AinDataType::Int);
  const int32_t abc = b.string("abc");
  const int32_t xyz = b.string("xyz");
  // Each round consumes page, index, value and flag and leaves value and flag behind, so two
  // rounds stack up four words. The REF that follows adds the fifth.
  for (const int32_t text : {abc, xyz})
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("S_PUSH", text).emit("PUSH", 0).emit("X_OP_SET", 1);
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  const auto st = r.vm->stack.to_vector();
  ASSERT_EQ(st.size(), 5u);
  // The two values handed in, then the variable's own slot.
  EXPECT_EQ(string_at(*r.vm, st[0]), "abc");
  EXPECT_EQ(string_at(*r.vm, st[2]), "xyz");
  // Only slot numbers are compared. The variable's string was released together with the page, so
  // its text is not read here.
  EXPECT_NE(st[4], st[2]);
  // The variable's first copy went when the second value came; its second
  // copy went with the function's page.
  EXPECT_EQ(live_slots(*r.vm), 3u);
}

TEST(XOpsTest, InterfaceCastFindsTheOffset) {
  for (int32_t version : {11, 14}) {
    AinBuilder b(version);
    b.structure("I").member("x", AinDataType::Int);
    b.structure("S").member("x", AinDataType::Int).interface(0, 3);
    auto m = b.function("main").returns(AinDataType::Int).local("o", type(AinDataType::Struct, 1));
    // ASSIGN leaves the assigned value on the stack, which is why the object's slot is the bottom
    // word of the result.
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("NEW", 1, -1).emit("ASSIGN");
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("X_ICAST", 0);
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("X_ICAST", 1).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_main(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    const auto& st = r.vm->stack;
    ASSERT_EQ(st.size(), 7u);
    // The slot number is taken from the run, so the expectation does not depend on how many slots
    // were allocated before NEW. One word from ASSIGN and three from each cast make seven. Before
    // version 14 the third word repeats the offset, here 3 and then 0; from 14 on it is 0 for a
    // successful cast.
    const int32_t s = st[0];
    // Cast to the interface: offset 3; to its own struct: offset 0.
    EXPECT_EQ(st.to_vector(), (std::vector<int32_t>{s, s, 3, version >= 14 ? 0 : 3, s, 0, 0})) << version;
  }
}

TEST(XOpsTest, ArrayInitFromTheDeclaredElementType) {
  struct Case {
    AinDataType element;
    int32_t construct;
    // The words of the whole array, not its elements. Two optionals take four words, a value and a
    // flag each.
    std::vector<int32_t> words;  // -2: a fresh string slot
  };
  // With `construct` 0 the string elements stay at -1; with 1 each element gets an empty string.
  const Case cases[] = {
      {AinDataType::String, 0, {-1, -1}},
      {AinDataType::String, 1, {-2, -2}},
      {AinDataType::Int, 1, {0, 0}},
      {AinDataType::Option, 0, {-1, 1, -1, 1}},
  };
  for (const auto& c : cases) {
    AinBuilder b(14);
    script::AinType t = type(AinDataType::Array, -1, 1);
    t.array_type = std::make_unique<script::AinType>(type(c.element));
    // An optional needs one more type level, the type of the value it wraps, below the element
    // type.
    if (c.element == AinDataType::Option)
      t.array_type->array_type = std::make_unique<script::AinType>(type(AinDataType::Int));
    b.global("a", std::move(t));
    auto m = b.function("main").returns(AinDataType::Int);
    m.emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("PUSH", 2).emit("X_A_INIT", c.construct).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_main(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    // The global still refers to the array after main returns, so its page is alive and can be
    // read through the slot number left on the stack.
    const vm::Page* p = r.vm->heap.live_page(r.vm->stack.back());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->values.size(), c.words.size());
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // The slot number of a new string is not known beforehand, so the marker stands for "any
      // slot whose text is empty".
      if (c.words[i] == -2) {
        EXPECT_EQ(string_at(*r.vm, p->values[i]), "") << i;
      } else {
        EXPECT_EQ(p->values[i], c.words[i]) << i;
      }
    }
  }
}

}  // namespace

}  // namespace extended_ops_test
