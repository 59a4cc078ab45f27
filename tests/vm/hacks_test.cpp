// Per-game workarounds: profile bytes and code rewrites by game name, the
// sort-operand scan of version-8 images, and the message-skip delay.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/encoding.h"
#include "script/instructions.h"
#include "testing/vm_harness.h"
#include "vm/hacks.h"

namespace hacks_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Sets nothing but the name, as the bytes given. The encoding those bytes are read in comes from
// the options' context, which the title test further down sets for itself.
vm::VmOptions named(const char* name) {
  vm::VmOptions o;
  o.game_name = core::VexlonString::from_raw(name);
  return o;
}

TEST(HacksTest, ProfileByGameName) {
  struct Case {
    const char* name;
    uint8_t byte6, byte7;
  };
  // The match is exact in case: the lowercase spelling of the first title leaves byte 6 at 0. Byte
  // 7 stays 0 in these rows, and the full-width title further down is the one that sets it.
  for (const Case c : {Case{"Brannok Quest", 1, 0}, Case{"Other", 0, 0}, Case{"brannok quest", 0, 0}}) {
    auto m = make_empty_vm(11, named(c.name));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ((*m)->game_profile[6], c.byte6) << c.name;
    EXPECT_EQ((*m)->game_profile[7], c.byte7) << c.name;
  }
}

// Bytes 3 and 4 follow the libraries and library functions the image
// declares, by exact name; the machine keeps what it derived.
TEST(HacksTest, QuirksFollowTheDeclaredLibraries) {
  using Lib = std::pair<const char*, std::vector<const char*>>;
  struct Case {
    const char* name;
    std::vector<Lib> libraries;
    uint8_t byte3, byte4;
  };
  const Case cases[] = {
      {"no libraries", {}, 0, 0},
      {"the font library, no functions", {{"HadruneBrannokFont", {}}}, 1, 0},
      {"the font library with one", {{"HadruneBrannokFont", {"SP_TextDraw"}}}, 1, 0},
      {"a name that differs in case", {{"hadrunebrannokfont", {}}}, 0, 0},
      {"the parts function", {{"PartsEngine", {"Parts_SetTextCharSpace", "Parts_SetTextCharSpaceFloat"}}}, 0, 1},
      {"the parts library without it", {{"PartsEngine", {"Parts_SetTextCharSpace"}}}, 0, 0},
      {"the name in another library", {{"GUIEngine", {"Parts_SetTextCharSpaceFloat"}}}, 0, 0},
      {"both", {{"PartsEngine", {"Parts_SetTextCharSpaceFloat"}}, {"HadruneBrannokFont", {}}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback declares the libraries while the image is still being built, so they are in
    // place when the machine derives its quirks.
    auto m = make_empty_vm(11, {}, [&](AinBuilder& b) {
      for (const Lib& l : c.libraries) {
        const int32_t lib = b.library(l.first);
        for (const char* f : l.second) b.library_function(lib, f, type(AinDataType::Void));
      }
    });
    ASSERT_TRUE(m.has_value()) << m.error();
    // Starts from all zeros and is compared whole, so a quirk that sets some byte other than 3 or
    // 4 fails the row too.
    vm::GameQuirks expected{};
    expected[3] = c.byte3;
    expected[4] = c.byte4;
    EXPECT_EQ((*m)->quirks, expected);
    // Deriving the quirks again from the machine's own image must give what the machine stored
    // when it was made.
    EXPECT_EQ(vm::hacks::compute_quirks((*m)->image), expected);
  }
}

// _CalculateWidth(text, full, extra), whose own body answers -1: with `pad`
// 40 long enough to take the width routine, with 0 the whole code section is
// too short for it. `first` makes it function 0. Answers the width for 24 and
// 2, or -99 when the call did not run.
struct WidthRun {
  // No row expects -99, so a run that leaves nothing on the stack can't pass for a real width.
  int32_t width = -99;
  float scale = 0;
  bool rewritten = false;
};
WidthRun width_of(const char* game, bool scale_given, float scale, const char* text, int pad = 40, bool first = false) {
  AinBuilder b(11);
  // With the placeholder at index 0 the width function is function 1; without it, it is function
  // 0. The index given to run_function below depends on this.
  if (!first) b.function("NULL").end();
  auto w = b.function("_CalculateWidth")
               .returns(AinDataType::Int)
               .arg("s", AinDataType::String)
               .arg("full", AinDataType::Int)
               .arg("extra", AinDataType::Int);
  // Each pair leaves the stack as it found it, so the padding adds length and the body still
  // answers -1 if it is not rewritten.
  for (int i = 0; i < pad; ++i) w.emit("PUSH", 0).emit("POP");
  w.emit("PUSH", -1).emit("RETURN");
  b.function("main").emit("RETURN");
  // A second image from the same builder, which no machine has touched, gives the code to compare
  // with.
  const auto before = b.finish();
  vm::VmOptions o = named(game);
  o.font_x_scale_given = scale_given;
  o.font_x_scale = scale;
  auto m = make_vm(b, {}, o);
  WidthRun out;
  // The fatal gtest assertions return without a value and can't be used in a function that returns
  // one, hence the expectation followed by an explicit return.
  EXPECT_TRUE(m.has_value() && before.has_value());
  if (!m || !before) return out;
  vm::Vm& v = **m;
  // Read back from the machine, not from the local options, because making the machine may replace
  // the scale with the game's default.
  out.scale = v.options.font_x_scale;
  out.rewritten = v.image.code != before->code;
  RecordingHost host;
  EXPECT_TRUE(vm::init_globals(v, host).has_value());
  // Arguments go on the stack in declared order: the slot of the text, then full = 24, then extra
  // = 2.
  v.stack.push_back(vm::heap::alloc_string(v.heap, core::VexlonString::from_raw(text)));
  v.stack.push_back(24);
  v.stack.push_back(2);
  // The -1 stands where a method call passes its object; this function has none.
  auto r = vm::run_function(v, first ? 0 : 1, -1, host);
  EXPECT_TRUE(r.has_value()) << error_text(r);
  if (!v.stack.empty()) out.width = v.stack.back();
  return out;
}

TEST(HacksTest, WidthRoutine) {
  struct Case {
    const char* label;
    const char* game;
    bool given;
    float scale;
    const char* text;
    int pad;
    bool first;
    int32_t width;
    float used;
    bool rewritten;
  };
  // A full character gives 24 + 2 = 26. A half one gives 24 / 2 + 2 = 14, not 13, so the extra is
  // added after the halving. At scale 0.5 the 14 becomes 7. A width of -1 means the original body
  // ran.
  const Case cases[] = {
      {"a closing brace counts full", "Brannok 02", true, 1.0f, "}", 40, false, 26, 1.0f, true},
      {"a two-byte character counts full", "Brannok 02", true, 1.0f, "\x82\xa0", 40, false, 26, 1.0f, true},
      {"any other counts half", "Brannok 02", true, 1.0f, "A", 40, false, 14, 1.0f, true},
      {"so does an empty text", "Brannok 02", true, 1.0f, "", 40, false, 14, 1.0f, true},
      {"the default scale", "Brannok 02", false, 1.0f, "}", 40, false, 24, 0.9375f, true},  // 26 x 0.9375, truncated
      {"a scale within 0.01 of 1 is left out", "Brannok 02", true, 1.005f, "}", 40, false, 26, 1.005f, true},
      {"a given scale", "Brannok 02", true, 0.5f, "A", 40, false, 7, 0.5f, true},
      // The scale is set first; the routine that would run past the code is not written.
      {"no room", "Brannok 02", false, 1.0f, "}", 0, false, -1, 0.9375f, false},
      {"function 0 is not rewritten", "Brannok 02", false, 1.0f, "}", 40, true, -1, 1.0f, false},
      {"another game", "Other", false, 1.0f, "}", 40, false, -1, 1.0f, false},
  };
  for (const auto& c : cases) {
    const WidthRun r = width_of(c.game, c.given, c.scale, c.text, c.pad, c.first);
    EXPECT_EQ(r.width, c.width) << c.label;
    EXPECT_EQ(r.scale, c.used) << c.label;
    EXPECT_EQ(r.rewritten, c.rewritten) << c.label;
  }
}

TEST(HacksTest, SortOperandScan) {
  struct Case {
    int32_t version;
    int far, near;
    bool expect;
  };
  // In version 8 the answer is true when the far form outnumbers the near one: 3 against 2 passes,
  // a tie of 2 and 2 does not. In version 11 it is false even with 3 against 0.
  for (const Case c : {Case{8, 3, 2, true}, Case{8, 2, 2, false}, Case{8, 0, 1, false}, Case{11, 3, 0, false}}) {
    AinBuilder b(c.version);
    auto m = b.function("main");
    // The two forms differ in the page they push and in the extra PUSH -1 of the far one. The scan
    // reads the finished image, so none of this code is run.
    for (int i = 0; i < c.far; ++i)
      m.emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("PUSH", -1).emit("PUSH", 0).emit("A_SORT");
    for (int i = 0; i < c.near; ++i) m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("PUSH", 0).emit("A_SORT");
    m.emit("RETURN");
    auto image = b.finish();
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(vm::hacks::sort_operand_scan(*image), c.expect) << c.version << " " << c.far << " " << c.near;
  }
}

TEST(HacksTest, MessageSkipDelayWrapsOnlyAFunctionWithoutArguments) {
  for (bool with_arg : {false, true}) {
    AinBuilder b(11);
    // Takes index 0, which makes A function 1, the entry whose address is checked below.
    b.function("NULL").end();
    auto a = b.function("A").returns(AinDataType::Int);
    if (with_arg) a.arg("x", AinDataType::Int);
    a.emit("PUSH", 5).emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    // A's argument is pushed only when A declares one, so that the call finds the stack it
    // expects.
    if (with_arg) m.emit("PUSH", 1);
    m.emit("CALLFUNC", fn("A")).emit("RETURN");
    b.set_main("main");
    auto image = b.finish();
    ASSERT_TRUE(image.has_value());
    // The size comes from a separately finished image, since the machine's own copy may already
    // have grown.
    const std::size_t before = image->code.size();
    vm::VmOptions o;
    o.msgskip_delay = 50;
    auto made = make_vm(b, {}, o);
    ASSERT_TRUE(made.has_value());
    vm::Vm& v = **made;
    EXPECT_EQ(v.image.code.size(), with_arg ? before : before + 50) << with_arg;
    if (!with_arg) {
      // A's entry now points into the added bytes, 6 past the old end of the code, and main's call
      // goes there.
      EXPECT_EQ(v.image.functions[1].address, before + 6);
    }
    RecordingHost host;
    host.keys_down = {17};  // the skip key held
    auto r = vm::run_until_exit(v, host);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // Both variants answer 5, so a wrapped A still runs its original body and hands back its
    // result.
    EXPECT_EQ(*r, 5);
    EXPECT_EQ(host.events, with_arg ? std::vector<std::string>{} : std::vector<std::string>{"sleep 50"}) << with_arg;
  }
}

}  // namespace

namespace {

// Titles are compared as text in the game's encoding: the same characters in
// another encoding's bytes are a different game.
TEST(HacksTest, NonAsciiTitlesMatchThroughTheGameEncoding) {
  const char* kLanternsSjis =
      "\x82\x6b\x82\x60\x82\x6d\x82\x73\x82\x64\x82\x71\x82\x6d\x82\x72\x81\x95\x82\x6b\x82\x60\x82\x71\x82\x6a\x82\x72";
  // The literal gives UTF-8 bytes only if the compiler reads the source and writes narrow strings
  // as UTF-8. The Shift-JIS form above is spelled in escapes and does not depend on that.
  const char* kLanternsUtf8 = "ＬＡＮＴＥＲＮＳ＆ＬＡＲＫＳ";
  struct Case {
    const char* what;
    const char* name;
    uint8_t encoding;
    uint8_t byte7;
  };
  // The encoding numbers in use here are 0 for Shift-JIS, 1 for GBK and 4 for UTF-8. The same
  // bytes match in the first row and fail in the last, so the bytes alone don't decide.
  const Case cases[] = {
      {"Shift-JIS title in a Shift-JIS game", kLanternsSjis, 0, 1},
      {"UTF-8 bytes in a Shift-JIS game", kLanternsUtf8, 0, 0},
      {"UTF-8 title in a UTF-8 game", kLanternsUtf8, 4, 1},
      {"Shift-JIS bytes read as GBK", kLanternsSjis, 1, 0},
  };
  for (const auto& c : cases) {
    vm::VmOptions options = named(c.name);
    // The context has to be in the options before the machine is made, because the profile is
    // checked as it stands straight after construction.
    options.context = core::GameContext::make(core::encoding::clamp(c.encoding));
    auto m = make_empty_vm(11, std::move(options));
    ASSERT_TRUE(m.has_value()) << c.what;
    EXPECT_EQ((*m)->game_profile[7], c.byte7) << c.what;
  }
}

// The parts-number routines are rewritten only for the game whose title,
// in katakana and full-width digits, matches; the rewrite starts with the
// range check on the first argument.
TEST(HacksTest, KatakanaTitleRewritesThePartsRoutines) {
  struct Case {
    const char* name;
    bool rewritten;
  };
  // No context is set, so the titles are read in the default encoding, which the first row shows
  // to take Shift-JIS bytes. The last row drops the digit: the start of the title is not enough.
  for (const Case c : {Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e\x82\x58", true},  // the title in Shift-JIS
                       Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e\x82\x57", false},  // full-width 8, not 9
                       Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e", false}}) {
    AinBuilder b(11);
    b.function("NULL").end();
    // Both members can be plain ints because the routines are only inspected here, never run. The
    // next test runs them and needs an array as member 1.
    b.structure("T_PartsNo").member("n", AinDataType::Int).member("m", AinDataType::Int);
    for (const char* f : {"T_PartsNo@add", "T_PartsNo@erase"}) {
      auto fb = b.function(f).returns(AinDataType::Int).arg("x", AinDataType::Int).local("y", AinDataType::Int);
      for (int i = 0; i < 40; ++i) fb.emit("PUSH", 0).emit("POP");
      fb.emit("PUSH", 0).emit("RETURN");
    }
    b.function("main").emit("RETURN");
    auto m = make_vm(b, {}, named(c.name));
    ASSERT_TRUE(m.has_value());
    const script::Ain& image = (*m)->image;
    for (const char* f : {"T_PartsNo@add", "T_PartsNo@erase"}) {
      const auto index = image.function_index_str(f);
      ASSERT_TRUE(index.has_value());
      const uint32_t at = image.functions[static_cast<std::size_t>(*index)].address;
      // The opcode takes two bytes, so the second one must lie inside the code as well.
      ASSERT_LT(at + 1, image.code.size());
      // Opcodes are stored low byte first: bytes 0x34 0x12 would read as 52 + 256 * 18 = 4660, or
      // 0x1234.
      const int op = image.code[at] + 256 * image.code[at + 1];
      EXPECT_EQ(op == static_cast<int>(script::Opcode::SH_IF_LOC_LT_IMM), c.rewritten) << f;
    }
  }
}

// What the rewritten routines do, for the title's English form: add marks a
// number of 10000 to 999999 in member 1 and answers 1 only when it was not
// marked; erase clears the mark.
TEST(HacksTest, PartsNumberRoutinesMarkAndClear) {
  AinBuilder b(11);
  b.function("NULL").end();
  b.structure("T_PartsNo").member("n", AinDataType::Int).member("m", AinDataType::ArrayInt);
  for (const char* f : {"T_PartsNo@add", "T_PartsNo@erase"}) {
    auto fb = b.function(f).returns(AinDataType::Int).arg("x", AinDataType::Int).local("y", AinDataType::Int);
    for (int i = 0; i < 60; ++i) fb.emit("PUSH", 0).emit("POP");
    // No step below expects 7, so a routine left as it was fails at the first step.
    fb.emit("PUSH", 7).emit("RETURN");
  }
  b.function("main").emit("RETURN");
  auto made = make_vm(b, {}, named("Brannok 9 - The Dostrian Revolution"));
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  const auto object = vm::heap::new_struct(v.heap, 0);
  ASSERT_TRUE(object.has_value());
  // A one-dimensional array of five ints holds the marks. The only in-range number the steps use
  // is 10002, whose mark is element 2.
  const int32_t marks =
      vm::heap::alloc_page(v.heap, std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 5, 10)));
  // The reference that came with the new array passes to the object's member 1, where the routines
  // look for the marks.
  v.heap.live_page(*object)->values[1] = marks;
  const int32_t add = *v.image.function_index_str("T_PartsNo@add");
  const int32_t erase = *v.image.function_index_str("T_PartsNo@erase");
  struct Step {
    int32_t function, number, answer, mark;  // mark: element 2 afterwards
  };
  // The steps share one object, so their order matters. 9999 and 1000000 fall just outside the
  // range and change nothing. 10002 is added (1), refused as a duplicate (0), erased (1), and can
  // then be added again (1).
  const Step steps[] = {
      {add, 9999, 0, 0},    {add, 1000000, 0, 0}, {add, 10002, 1, 1}, {add, 10002, 0, 1},
      {erase, 10002, 1, 0}, {erase, 9999, 0, 0},  {add, 10002, 1, 1},
  };
  for (const Step& s : steps) {
    v.stack.push_back(s.number);
    // The object's slot is passed here, so the routine runs as a method on it.
    auto r = vm::run_function(v, s.function, *object, host);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // The routine must consume its argument and leave just its answer.
    ASSERT_EQ(v.stack.size(), 1u);
    EXPECT_EQ(v.stack.back(), s.answer) << (s.function == add ? "add " : "erase ") << s.number;
    // Empties the stack again; otherwise the size check would fail at the next step.
    v.stack.pop_back();
    EXPECT_EQ(v.heap.live_page(marks)->values[2], s.mark) << s.number;
  }
}

}  // namespace

}  // namespace hacks_test
