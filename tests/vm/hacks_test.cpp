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
    auto m = make_empty_vm(11, {}, [&](AinBuilder& b) {
      for (const Lib& l : c.libraries) {
        const int32_t lib = b.library(l.first);
        for (const char* f : l.second) b.library_function(lib, f, type(AinDataType::Void));
      }
    });
    ASSERT_TRUE(m.has_value()) << m.error();
    vm::GameQuirks expected{};
    expected[3] = c.byte3;
    expected[4] = c.byte4;
    EXPECT_EQ((*m)->quirks, expected);
    EXPECT_EQ(vm::hacks::compute_quirks((*m)->image), expected);
  }
}

// _CalculateWidth(text, full, extra) with a body long enough to take the
// width routine; its own body answers -1.
int32_t width_of(const char* game, bool scale_given, float scale, const char* text, float* used_scale) {
  AinBuilder b(11);
  b.function("NULL").end();
  auto w = b.function("_CalculateWidth")
               .returns(AinDataType::Int)
               .arg("s", AinDataType::String)
               .arg("full", AinDataType::Int)
               .arg("extra", AinDataType::Int);
  for (int i = 0; i < 40; ++i) w.emit("PUSH", 0).emit("POP");
  w.emit("PUSH", -1).emit("RETURN");
  b.function("main").emit("RETURN");
  vm::VmOptions o = named(game);
  o.font_x_scale_given = scale_given;
  o.font_x_scale = scale;
  auto m = make_vm(b, {}, o);
  EXPECT_TRUE(m.has_value());
  vm::Vm& v = **m;
  *used_scale = v.options.font_x_scale;
  RecordingHost host;
  EXPECT_TRUE(vm::init_globals(v, host).has_value());
  v.stack.push_back(vm::heap::alloc_string(v.heap, core::VexlonString::from_raw(text)));
  v.stack.push_back(24);
  v.stack.push_back(2);
  auto r = vm::run_function(v, 1, -1, host);
  EXPECT_TRUE(r.has_value()) << error_text(r);
  return v.stack.empty() ? -99 : v.stack.back();
}

TEST(HacksTest, WidthRoutine) {
  struct Case {
    const char* game;
    bool given;
    float scale;
    const char* text;
    int32_t width;
    float used;
  };
  const Case cases[] = {
      {"Brannok 02", true, 1.0f, "}", 26, 1.0f},
      {"Brannok 02", true, 1.0f, "A", 14, 1.0f},
      {"Brannok 02", false, 1.0f, "}", 24, 0.9375f},  // 26 x 0.9375, truncated
      {"Other", false, 1.0f, "}", -1, 1.0f},
  };
  for (const auto& c : cases) {
    float used = 0;
    EXPECT_EQ(width_of(c.game, c.given, c.scale, c.text, &used), c.width) << c.game << " " << c.text;
    EXPECT_EQ(used, c.used) << c.game;
  }
}

TEST(HacksTest, SortOperandScan) {
  struct Case {
    int32_t version;
    int far, near;
    bool expect;
  };
  for (const Case c : {Case{8, 3, 2, true}, Case{8, 2, 2, false}, Case{8, 0, 1, false}, Case{11, 3, 0, false}}) {
    AinBuilder b(c.version);
    auto m = b.function("main");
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
    b.function("NULL").end();
    auto a = b.function("A").returns(AinDataType::Int);
    if (with_arg) a.arg("x", AinDataType::Int);
    a.emit("PUSH", 5).emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    if (with_arg) m.emit("PUSH", 1);
    m.emit("CALLFUNC", fn("A")).emit("RETURN");
    b.set_main("main");
    auto image = b.finish();
    ASSERT_TRUE(image.has_value());
    const std::size_t before = image->code.size();
    vm::VmOptions o;
    o.msgskip_delay = 50;
    auto made = make_vm(b, {}, o);
    ASSERT_TRUE(made.has_value());
    vm::Vm& v = **made;
    EXPECT_EQ(v.image.code.size(), with_arg ? before : before + 50) << with_arg;
    if (!with_arg) {
      EXPECT_EQ(v.image.functions[1].address, before + 6);
    }
    RecordingHost host;
    host.keys_down = {17};  // the skip key held
    auto r = vm::run_until_exit(v, host);
    ASSERT_TRUE(r.has_value()) << error_text(r);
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
  const char* kLanternsUtf8 = "ＬＡＮＴＥＲＮＳ＆ＬＡＲＫＳ";
  struct Case {
    const char* what;
    const char* name;
    uint8_t encoding;
    uint8_t byte7;
  };
  const Case cases[] = {
      {"Shift-JIS title in a Shift-JIS game", kLanternsSjis, 0, 1},
      {"UTF-8 bytes in a Shift-JIS game", kLanternsUtf8, 0, 0},
      {"UTF-8 title in a UTF-8 game", kLanternsUtf8, 4, 1},
      {"Shift-JIS bytes read as GBK", kLanternsSjis, 1, 0},
  };
  for (const auto& c : cases) {
    vm::VmOptions options = named(c.name);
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
  for (const Case c : {Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e\x82\x58", true},  // the title in Shift-JIS
                       Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e\x82\x57", false},  // full-width 8, not 9
                       Case{"\x83\x75\x83\x89\x83\x6d\x83\x4e", false}}) {
    AinBuilder b(11);
    b.function("NULL").end();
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
      ASSERT_LT(at + 1, image.code.size());
      const int op = image.code[at] + 256 * image.code[at + 1];
      EXPECT_EQ(op == static_cast<int>(script::Opcode::SH_IF_LOC_LT_IMM), c.rewritten) << f;
    }
  }
}

}  // namespace

}  // namespace hacks_test
