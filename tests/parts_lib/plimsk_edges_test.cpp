// PlimskSpriteEngine at the edges a script reaches: sprite planes and hit
// tests, pen text and its line heights, text and dash sprites, number text,
// the pad sticks and keys, brightness, the run's settings, the sound
// channels' answers and the character-sprite handles.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "adv_fixture.h"
#include "argument_kinds.h"
#include "audio/system.h"
#include "core/encoding.h"
#include "core/game_context.h"
#include "core/hostpath.h"
#include "gfx/sprite.h"
#include "libs/sprite/sprite_lib.h"
#include "testing/assembler.h"
#include "testing/budget_refusal.h"
#include "testing/cg_writers.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace parts_lib_test {
namespace plimsk_edges_test {

using testing_support::error_text;
// The fixture's `show` and `call` need just a function name, while `call_with` and the AdvFixture
// forms are told the library as well.
constexpr const char* kP = "PlimskSpriteEngine";

// The text-metrics struct as a game declares it, with its size (member 3) of
// `size_type`.
void declare_metrics(testing_support::AinBuilder& b, std::string_view name, script::AinDataType size_type) {
  // Thirteen members named m0 to m12. The names say nothing about their use, so the engine has to
  // find the size by its place, index 3, and its meaning by that member's declared type.
  auto st = b.structure(name);
  for (int i = 0; i < 13; ++i) st.member(fmt::format("m{}", i), i == 3 ? size_type : script::AinDataType::Int);
}

// Replaces the fixture's VM with one that knows the metrics structs, and adds helpers that fold
// several answers into one string, so that a pen position or a pixel is checked in a single
// comparison.
struct Edges : PlimskFixture {
  // The image declares the metrics struct twice: struct 0 with an int size,
  // as most games have it, and struct 1 with a float one.
  Edges() {
    // The order of the two declarations gives the struct numbers: the int form is 0, the default
    // of `metrics`, and the float form is 1, which `draw_float` passes. Swapping them would make
    // both draw helpers describe their size wrongly.
    machine = std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
      declare_metrics(b, "qlim_text_metrics_t", script::AinDataType::Int);
      declare_metrics(b, "float_metrics_t", script::AinDataType::Float);
    }));
  }
  // The pointer belongs to the engine's sprite table. Use it right away and only for a sprite the
  // test has made: the callers do not check it, and a deleted sprite takes it along. The cast
  // turns -1 into the highest unsigned number.
  const gfx::Sprite* sprite(int32_t n) {
    return with([&](hll::HllState& hs) { return gfx::scene::get_sprite(hs.gfx->sprites, static_cast<uint32_t>(n)); });
  }
  // A live page of struct `type` holding `members`.
  int32_t metrics(std::vector<int32_t> members, int32_t type = 0) {
    // The member count is read before the vector is moved into the page; the other way round the
    // page would be made with the size of an emptied vector. The tests also build colours and
    // character properties with this helper, since any list of ints fits.
    auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, type, members.size()));
    page->values = std::move(members);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  // Pen text in size `size` and white on sprite n, through the int-sized struct.
  std::string draw(int32_t n, std::string_view text, int32_t size) {
    // Thirteen values for the thirteen members, the size at index 3. The page is made anew for
    // each draw, so a text never sees the values of an earlier one.
    const int32_t m = metrics({255, 255, 255, size, 400, 0, 0, 0, 0, 0, 0, 0, 0});
    return show("SP_TextDraw", {I(n), Str(text), vm::cell::Struct{m}});
  }
  // The same through the struct whose size is declared a float.
  std::string draw_float(int32_t n, std::string_view text, float size) {
    // A page holds 32-bit words, so the float goes in as its bits: 20.0f is stored as 0x41A00000,
    // not as 20. The struct number 1 is what tells the engine to read the word back as a float.
    const int32_t m = metrics({255, 255, 255, std::bit_cast<int32_t>(size), 400, 0, 0, 0, 0, 0, 0, 0, 0}, 1);
    return show("SP_TextDraw", {I(n), Str(text), vm::cell::Struct{m}});
  }
  // Both coordinates as one text, such as "Int(4) Int(33)".
  std::string pen(int32_t n) {
    return show("SP_GetTextPosX", {I(n)}) + " " + show("SP_GetTextPosY", {I(n)});
  }
  // "Int(-1)" means that there is no alpha to read, either because the plane has no alpha map or
  // because the point lies outside it. "Int(0)" is a real, transparent pixel.
  std::string alpha_at(int32_t n, int32_t x, int32_t y) { return show("SP_GetAMapValue", {I(n), I(x), I(y)}); }
  std::string pixel(int32_t n, int32_t x, int32_t y) {
    std::vector<vm::HllValue> args{I(n), I(x), I(y), vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}};
    const std::string answer = testing_support::show(call_with(kP, "SP_GetPixelValue", args));
    // The answer comes first and then the three channels the call wrote, as in "Int(1) 255,0,128".
    // They are taken out of `args` after the call, since that is where the references are filled.
    return fmt::format("{} {},{},{}", answer, std::get<vm::cell::RefInt>(args[3]).value,
                       std::get<vm::cell::RefInt>(args[4]).value, std::get<vm::cell::RefInt>(args[5]).value);
  }
};

// Planes: colours clamp, a negative alpha makes an opaque plane without an
// alpha map, alpha 0 a transparent one the point test passes through.
TEST(PlimskEdges, PlanesAndTheirHitTests) {
  Edges f;
  // The three colours are clamped to 255, 0 and 128. The alpha is not clamped but chosen by sign:
  // -1 asks for a plane without an alpha map, which the next checks see as no alpha and -1 at a
  // point well inside.
  ASSERT_EQ(f.show("SP_Create", {I(1), I(10), I(10), I(300), I(-4), I(128), I(-1)}), "Int(1)");
  EXPECT_EQ(f.pixel(1, 3, 3), "Int(1) 255,0,128");
  EXPECT_EQ(f.show("SP_ExistAlpha", {I(1)}), "Int(0)");
  EXPECT_EQ(f.alpha_at(1, 3, 3), "Int(-1)");
  // At (5, 6) the 10 x 10 plane covers x from 5 to 14 and y from 6 to 15. The points below take
  // the first and last pixel inside and the first ones outside, so an off-by-one at either end
  // shows.
  ASSERT_TRUE(f.call("SP_SetPos", {I(1), I(5), I(6)}));
  const struct {
    int32_t x, y;
    const char* in;
  } points[] = {{5, 6, "Int(1)"}, {14, 15, "Int(1)"}, {15, 6, "Int(0)"}, {5, 16, "Int(0)"}, {4, 6, "Int(0)"}};
  // Without an alpha map the whole rectangle counts as solid, so the point test and the rectangle
  // test have to agree on all five points.
  for (const auto& p : points) {
    EXPECT_EQ(f.show("SP_IsPtInRect", {I(1), I(p.x), I(p.y)}), p.in) << p.x << "," << p.y;
    EXPECT_EQ(f.show("SP_IsPtIn", {I(1), I(p.x), I(p.y)}), p.in) << p.x << "," << p.y;
  }

  // The same number is made again, now with an alpha map full of zeros. The two tests part here:
  // the rectangle still contains (6, 7), but the point test looks at the pixel's alpha and passes
  // through.
  ASSERT_EQ(f.show("SP_Create", {I(1), I(10), I(10), I(1), I(2), I(3), I(0)}), "Int(1)");
  EXPECT_EQ(f.show("SP_ExistAlpha", {I(1)}), "Int(1)");
  EXPECT_EQ(f.show("SP_IsPtInRect", {I(1), I(6), I(7)}), "Int(1)");
  EXPECT_EQ(f.show("SP_IsPtIn", {I(1), I(6), I(7)}), "Int(0)");
  ASSERT_EQ(f.show("SP_CreatePixelOnly", {I(2), I(3), I(3)}), "Int(1)");
  // No colour was given, and the plane reads as black. Like the plane made with a negative alpha,
  // it has no alpha map, so alpha queries answer -1.
  EXPECT_EQ(f.pixel(2, 1, 1), "Int(1) 0,0,0");
  EXPECT_EQ(f.show("SP_ExistAlpha", {I(2)}), "Int(0)");
  EXPECT_EQ(f.alpha_at(2, 1, 1), "Int(-1)");

  // A negative width is no failure: the call answers 1 and the sprite gets width 0. Such a plane
  // contains no point, not even its own corner, whatever its alpha.
  ASSERT_EQ(f.show("SP_Create", {I(3), I(-3), I(10), I(1), I(2), I(3), I(255)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(3)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsPtInRect", {I(3), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsPtIn", {I(3), I(0), I(0)}), "Int(0)");
  for (const char* name : {"SP_IsPtIn", "SP_IsPtInRect"})
    EXPECT_EQ(f.show(name, {I(40), I(0), I(0)}), "Int(0)") << name;
  // Numbers below -1 are refused by all three makers and never count as in use. -1 itself is a
  // usable number, as the test of the defaults shows.
  EXPECT_EQ(f.show("SP_Create", {I(-2), I(1), I(1), I(0), I(0), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.show("SP_CreatePixelOnly", {I(-2), I(1), I(1)}), "Int(0)");
  EXPECT_EQ(f.show("SP_CreateCustom", {I(-2)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(-2)}), "Int(0)");
}

// A plane counts in the run's budget from SP_Create or SP_CreatePixelOnly,
// before anything makes its picture; one past the budget is refused with
// the budget's warning, the sprite left empty, the call answering 0, and the
// game goes on; made again, a plane lets its old bytes go first.
TEST(PlimskEdges, PlanesCountInTheRunsBudgetFromTheirMaking) {
  Edges f;
  // The engine's own budget object is shared with the test, so the limit set here governs the
  // calls below and `in_use` follows them as they happen.
  const std::shared_ptr<core::ImageBudget> budget =
      f.with([](hll::HllState& hs) { return hll::state::image_budget(hs); });
  ASSERT_TRUE(budget);
  // A plane costs four bytes a pixel, 10 x 10 x 4 = 400. Two of them fit into 1000 bytes and a
  // third does not.
  budget->set_limit(1000);
  // The capture has to be in place before the first refusal, or the warnings could not be compared
  // below.
  testing_support::LogCapture log;
  ASSERT_EQ(f.show("SP_Create", {I(1), I(10), I(10), I(1), I(2), I(3), I(255)}), "Int(1)");
  EXPECT_EQ(budget->in_use(), 400u);
  ASSERT_EQ(f.show("SP_CreatePixelOnly", {I(2), I(10), I(10)}), "Int(1)");
  EXPECT_EQ(budget->in_use(), 800u);
  // With 800 bytes in use, 400 more would make 1200, and the 5 x 11 plane's 220 would make 1020.
  // The second case overshoots by just 20 bytes and is refused as well.
  EXPECT_EQ(f.show("SP_Create", {I(3), I(10), I(10), I(1), I(2), I(3), I(255)}), "Int(0)");
  EXPECT_EQ(f.show("SP_CreatePixelOnly", {I(3), I(5), I(11)}), "Int(0)");
  // Taking the lines also empties the capture, so the last check of this test sees only warnings
  // that came after these two.
  EXPECT_EQ(log.take(), (std::vector<std::string>{testing_support::budget_refusal("sprite 3", "10 x 10", 1000),
                                                  testing_support::budget_refusal("sprite 3", "5 x 11", 1000)}));
  // Sprite 3 exists in spite of the refusals: it has no size, counts as in use and still takes a
  // position. A script that ignores the 0 can go on calling it.
  EXPECT_EQ(f.show("SP_GetWidth", {I(3)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(3)}), "Int(1)");
  EXPECT_EQ(f.show("SP_SetPos", {I(3), I(4), I(5)}), "Int(1)");
  EXPECT_EQ(f.pixel(1, 3, 3), "Int(1) 1,2,3");
  EXPECT_EQ(budget->in_use(), 800u);
  // The new plane needs 10 x 15 x 4 = 600 bytes. Giving back the old 400 first leaves 400 + 600 =
  // 1000, exactly the limit, which is allowed. Were the old plane still counted, the sum would be
  // 1400 and the call refused.
  ASSERT_EQ(f.show("SP_Create", {I(1), I(10), I(15), I(1), I(2), I(3), I(255)}), "Int(1)");
  EXPECT_EQ(budget->in_use(), 1000u);
  ASSERT_EQ(f.show("SP_Delete", {I(1)}), "Int(1)");
  ASSERT_EQ(f.show("SP_Delete", {I(2)}), "Int(1)");
  // Deleting a sprite returns its bytes at once; nothing is left counted for the refused sprite 3
  // either.
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

// A setter makes a default sprite: shown to SP_GetShow, blend rate 255; the
// getters of an absent sprite answer 0 and make nothing.
TEST(PlimskEdges, DefaultsAndAbsentSprites) {
  Edges f;
  ASSERT_EQ(f.show("SP_SetX", {I(7), I(5)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetShow", {I(7)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetBlendRate", {I(7)}), "Int(255)");
  EXPECT_EQ(f.show("SP_GetPosX", {I(7)}), "Int(5)");
  EXPECT_FALSE(f.sprite(7)->node.listed) << "no content, no scene entry";
  // -1 is the lowest number that makes a sprite; -2 is refused by the makers.
  ASSERT_EQ(f.show("SP_SetX", {I(-1), I(5)}), "Int(1)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(-1)}), "Int(1)");
  const struct {
    int32_t value;
    const char* stored;
  } rates[] = {{300, "Int(255)"}, {-5, "Int(0)"}, {17, "Int(17)"}};
  for (const auto& r : rates) {
    ASSERT_EQ(f.show("SP_SetBlendRate", {I(7), I(r.value)}), "Int(1)");
    EXPECT_EQ(f.show("SP_GetBlendRate", {I(7)}), r.stored) << r.value;
  }
  ASSERT_EQ(f.show("SP_SetShow", {I(7), I(0)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetShow", {I(7)}), "Int(0)");
  // The show value is a flag, not a number: 2 is stored as shown and reads back as 1.
  ASSERT_EQ(f.show("SP_SetShow", {I(7), I(2)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetShow", {I(7)}), "Int(1)");

  // Sprite 40 is never made. The getters run first and the check that it is still unused comes
  // after the whole list, so one getter that made it would be noticed there.
  for (const char* getter : {"SP_GetPosX", "SP_GetPosY", "SP_GetWidth", "SP_GetHeight", "SP_GetZ", "SP_GetBlendRate",
                             "SP_GetShow", "SP_IsUsing", "SP_ExistAlpha", "SP_GetDrawMethod", "SP_GetTextHomeX",
                             "SP_GetTextHomeY", "SP_GetTextPosX", "SP_GetTextPosY", "SP_GetTextCharSpace",
                             "SP_GetTextLineSpace", "SP_GetBrightness"})
    EXPECT_EQ(f.show(getter, {I(40)}), "Int(0)") << getter;
  EXPECT_EQ(f.show("SP_Delete", {I(40)}), "Int(0)");
  // The two calls answer a missing sprite differently, 1 from the clear and 0 from the brightness
  // setter, but neither makes it. SP_SetX, by contrast, makes what it is given.
  EXPECT_EQ(f.show("SP_TextClear", {I(40)}), "Int(1)");
  EXPECT_EQ(f.show("SP_SetBrightness", {I(40), I(9)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(40)}), "Int(0)") << "no getter made sprite 40";
  EXPECT_EQ(f.show("SP_Delete", {I(7)}), "Int(1)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(7)}), "Int(0)");
  EXPECT_EQ(f.show("FPS_GetShow"), "Bool(false)");
}

// SP_SetCG, SP_SetCGFromFile and SP_SetDrawMethod check every argument
// before they make their sprite; a file that cannot be read still leaves it.
TEST(PlimskEdges, CheckedSettersMakeNothingOnABadArgument) {
  Edges f;
  EXPECT_EQ(error_text(f.call("SP_SetCG", {I(7)})), "VM error: missing HLL argument 1");
  EXPECT_EQ(error_text(f.call("SP_SetDrawMethod", {I(7)})), "VM error: missing HLL argument 1");
  // Only the start of the message is compared, since the rest prints the offending cell. `rfind`
  // with position 0 returns 0 exactly when the text begins with the prefix.
  EXPECT_EQ(error_text(f.call("SP_SetCGFromFile", {I(7), I(3)})).rfind("VM error: expected string HLL arg, got ", 0),
            0u);
  // Draw method 4 is refused and so is sprite -2 with a valid method. Both answer 0 rather than an
  // error, and sprite 7 is still not made.
  EXPECT_EQ(f.show("SP_SetDrawMethod", {I(7), I(4)}), "Int(0)");
  EXPECT_EQ(f.show("SP_SetDrawMethod", {I(-2), I(1)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(7)}), "Int(0)");
  EXPECT_EQ(f.show("SP_SetCGFromFile", {I(-2), Str("none.qnt")}), "Int(0)");
  // The count covers all the calls above together: a sprite made by mistake under any number would
  // show up here.
  EXPECT_EQ(f.show("SP_Count"), "Int(0)");
  // Here the arguments are good and only the file is missing. The answer is 0 as for the refusals,
  // but sprite 7 now exists, so the 0 does not tell a script whether the sprite was made.
  EXPECT_EQ(f.show("SP_SetCGFromFile", {I(7), Str("none.qnt")}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(7)}), "Int(1)");
  EXPECT_EQ(f.show("SP_SaveCG", {I(8), Str("none.qnt")}), "Int(0)");
}

// A game's SP_SaveCG that fails, for a sprite that does not exist or one
// whose picture cannot be encoded, answers 0 and leaves no folder behind; a
// save of a picture after them makes its folders and its file.
TEST(PlimskEdges, AFailedSaveLeavesNoFolder) {
  // Three saves in one script: sprite 8 was never made, sprite 3 is made 0 pixels wide, and sprite
  // 4 is a real 2 x 2 plane. The first two answers are printed, while the third stays on the stack
  // as the result of main. Functions are called by their place in the .hll list, 0 for the save
  // and 1 for the making.
  constexpr std::string_view script = R"(.version 11
.library PlimskSpriteEngine
.hll SP_SaveCG Int n:Int path:String
.hll SP_Create Int n:Int w:Int h:Int r:Int g:Int b:Int a:Int

.function main Int
PUSH 8
S_PUSH "shots/none/a.qnt"
CALLHLL 0 0 -1
I_STRING
CALLSYS 6
S_POP
PUSH 3
PUSH 0
PUSH 4
PUSH 0
PUSH 0
PUSH 0
PUSH 255
CALLHLL 0 1 -1
POP
PUSH 3
S_PUSH "shots/empty/a.qnt"
CALLHLL 0 0 -1
I_STRING
CALLSYS 6
S_POP
PUSH 4
PUSH 2
PUSH 2
PUSH 10
PUSH 20
PUSH 30
PUSH 255
CALLHLL 0 1 -1
POP
PUSH 4
S_PUSH "shots/made/a.qnt"
CALLHLL 0 0 -1
RETURN
.end
)";
  testing_support::TempDir dir;
  // The game folder and the save folder are kept apart, so the checks below also show under which
  // of them the script's relative path was created.
  std::filesystem::create_directories(dir.path() / "game");
  std::filesystem::create_directories(dir.path() / "save");
  vm::VmOptions options;
  options.game_dir = (dir.path() / "game").string();
  // The save root is what the script's "shots/..." paths are joined to. It lies in the temporary
  // directory, which keeps the files of this test out of the working directory.
  options.context = core::GameContext::make(
      core::TextEncoding::ShiftJis,
      core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  // The script runs on a VM of its own but with the fixture's library, whose functions work on the
  // fixture's state. `f` therefore has to live until the last check.
  PlimskFixture f;
  vm::HllRegistry registry;
  registry.insert(f.libs.at("PlimskSpriteEngine"));
  auto run = testing_support::run_text(script, "main", f.host, std::move(registry), options);
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  // The two printed answers belong to the missing sprite and to the empty one. Both are plain
  // zeros, so the script itself went on to the third save.
  EXPECT_EQ(f.host.outputs, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(run.vm->stack.back(), 1);
  // The folders are checked, not the files: a save that made its folders before it tried to encode
  // would leave them behind after the failure.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save" / "shots" / "none"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save" / "shots" / "empty"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "save" / "shots" / "made" / "a.qnt"));
}

// Pen text: the line is as tall as its tallest text unless the script asks
// for more; a move along the line keeps the height, a move off it drops it.
TEST(PlimskEdges, PenLinesFollowTheirTallestText) {
  Edges f;
  ASSERT_EQ(f.show("SP_Create", {I(1), I(200), I(200), I(0), I(0), I(0), I(0)}), "Int(1)");
  // The home at (4, 10) and the line space of 3 enter all the pen positions below: a new line
  // starts at x 4, and its y is the old y plus the line's height plus 3.
  ASSERT_EQ(f.show("SP_SetTextHome", {I(1), I(4), I(10)}), "Int(1)");
  ASSERT_EQ(f.show("SP_SetTextLineSpace", {I(1), I(3)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(0) Int(0)") << "the home does not move the pen";
  const struct {
    int32_t new_line, y;
  } steps[] = {{0, 33}, {30, 43}, {10, 33}};
  // With the pen at y 10 and text of size 20, asking for 0 gives 10 + 20 + 3 = 33. Asking for 30
  // raises the line to 43, and asking for 10, less than the text, changes nothing.
  for (const auto& s : steps) {
    ASSERT_EQ(f.show("SP_TextHome", {I(1), I(0)}), "Int(1)");
    ASSERT_EQ(f.draw(1, "A", 20), "Int(1)");
    ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(s.new_line)}), "Int(1)");
    EXPECT_EQ(f.pen(1), fmt::format("Int(4) Int({})", s.y)) << s.new_line;
    // The height went with the line.
    ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(0)}), "Int(1)");
    // The second new line finds no text on its line and asks for no height, so the pen goes down
    // by the line space alone. Had the old height been kept, the step would be 23.
    EXPECT_EQ(f.pen(1), fmt::format("Int(4) Int({})", s.y + 3)) << s.new_line;
  }
  // The second argument of SP_TextHome gives the line a height before any text is drawn: 10 + 24 +
  // 3 = 37.
  ASSERT_EQ(f.show("SP_TextHome", {I(1), I(24)}), "Int(1)");
  ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(0)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(4) Int(37)");

  ASSERT_EQ(f.show("SP_TextHome", {I(1), I(0)}), "Int(1)");
  ASSERT_EQ(f.draw(1, "A", 20), "Int(1)");
  // The move goes to x 50 but stays at y 10, so the pen is still on its line and the text's height
  // of 20 counts. The new line then returns to the home's x.
  ASSERT_EQ(f.show("SP_SetTextPos", {I(1), I(50), I(10)}), "Int(1)");
  ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(0)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(4) Int(33)") << "same line keeps the height";
  ASSERT_EQ(f.draw(1, "A", 20), "Int(1)");
  // At y 60 the pen has left the line it drew on. The height starts again from 0 and the next line
  // is at 60 + 3 = 63.
  ASSERT_EQ(f.show("SP_SetTextPos", {I(1), I(50), I(60)}), "Int(1)");
  ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(0)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(4) Int(63)") << "a new line drops the height";
  // A size declared as a float makes the same line.
  ASSERT_EQ(f.show("SP_TextHome", {I(1), I(0)}), "Int(1)");
  // If the float's bits were read as a whole number, the line would be more than a billion pixels
  // tall. Landing on 33 again shows that the size came out as 20.
  ASSERT_EQ(f.draw_float(1, "A", 20.0f), "Int(1)");
  ASSERT_EQ(f.show("SP_TextNewLine", {I(1), I(0)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(4) Int(33)") << "float size";

  // After a clear the pen stays and the next text draws on a fresh texture.
  ASSERT_EQ(f.show("SP_SetTextPos", {I(1), I(7), I(8)}), "Int(1)");
  // Clearing drops the texture and the list of drawn texts but leaves the pen at (7, 8), which is
  // not the home. The next text must start there.
  ASSERT_EQ(f.show("SP_TextClear", {I(1)}), "Int(1)");
  EXPECT_EQ(f.pen(1), "Int(7) Int(8)");
  EXPECT_FALSE(f.sprite(1)->text_texture.has_value());
  EXPECT_TRUE(f.sprite(1)->text_layers.empty());
  ASSERT_EQ(f.draw(1, "A", 20), "Int(1)");
  // One layer after the clear, not two: the earlier texts are gone from the list. The layer
  // records where the pen stood when the text was drawn.
  ASSERT_EQ(f.sprite(1)->text_layers.size(), 1u);
  EXPECT_EQ(f.sprite(1)->text_layers[0].pen_x, 7);
  EXPECT_EQ(f.sprite(1)->text_layers[0].pen_y, 8);
}

// A game's text-metrics struct says what its size member holds: a member
// declared as a float holds the size's bits, one declared as an int the size
// as a whole number. Each form is drawn twice, and the pen's next line shows
// the height the size gave the line.
TEST(PlimskEdges, PenTextTakesItsSizeAsTheStructDeclaresIt) {
  // Builds the same script for both declarations. The member's type and the push instruction have
  // to go together: a float member needs F_PUSH with F_ASSIGN, an int member PUSH with ASSIGN.
  const auto script = [](std::string_view size_type, std::string_view push) {
    std::string members;
    for (int i = 0; i < 13; ++i) members += fmt::format(".member m{} {}\n", i, i == 3 ? size_type : "Int");
    // Member 3 := the size, then draw "A" on sprite 1 (the struct passed by
    // value, with the reference the call lets go), start a new line and print
    // the pen's y.
    const auto draw = [&](std::string_view size) {
      // The numbers after CALLHLL follow the order of the .hll lines in the script below: 1 draws,
      // 2 starts a new line, 3 reads the pen's y. Adding a function above them would shift all
      // three.
      return fmt::format(
          "SH_LOCALREF 0\nPUSH 3\n{} {}\n{}\nPOP\n"
          "PUSH 1\nS_PUSH \"A\"\nSH_LOCALREF 0\nDUP\nSP_INC\nCALLHLL 0 1 -1\nPOP\n"
          "PUSH 1\nPUSH 0\nCALLHLL 0 2 -1\nPOP\n"
          "PUSH 1\nCALLHLL 0 3 -1\nI_STRING\nCALLSYS 6\nS_POP\n",
          push, size, push == "F_PUSH" ? "F_ASSIGN" : "ASSIGN");
    };
    // The float form needs its sizes spelled "24.0" and the int form "24", so the same flag picks
    // the text of the size in both draws.
    const bool is_float = push == "F_PUSH";
    // The first placeholder takes the member lines and the other two the draws. The script must
    // hold no braces of its own, because the formatter would take them for placeholders.
    return fmt::format(R"(.version 11
.struct qlim_text_metrics_t
{}.library PlimskSpriteEngine
.hll SP_Create Int n:Int w:Int h:Int r:Int g:Int b:Int a:Int
.hll SP_TextDraw Int n:Int text:String m:Struct:0
.hll SP_TextNewLine Int n:Int height:Int
.hll SP_GetTextPosY Int n:Int

.function main Int
.local m Struct:0
PUSHLOCALPAGE
PUSH 0
NEW 0 -1
ASSIGN
POP
PUSH 1
PUSH 200
PUSH 200
PUSH 0
PUSH 0
PUSH 0
PUSH 0
CALLHLL 0 0 -1
POP
{}{}PUSH 0
RETURN
.end
)",
                       members, draw(is_float ? "24.0" : "24"), draw(is_float ? "40.0" : "40"));
  };
  const struct {
    const char* what;
    std::string text;
  } games[] = {{"float size", script("Float", "F_PUSH")}, {"int size", script("Int", "PUSH")}};
  // A fixture for each form, so the second game's layers and pen start from nothing and the same
  // expected numbers hold for both.
  for (const auto& g : games) {
    SCOPED_TRACE(g.what);
    PlimskFixture f;
    vm::HllRegistry registry;
    registry.insert(f.libs.at("PlimskSpriteEngine"));
    auto run = testing_support::run_text(g.text, "main", f.host, std::move(registry));
    ASSERT_TRUE(run.result) << run.result.error().message_text();
    // The home and the line space are at their start of 0, so the heights simply add up: 24 after
    // the first line and 24 + 40 = 64 after the second.
    EXPECT_EQ(f.host.outputs, (std::vector<std::string>{"24", "64"}));
    // The pen shows the line heights, and this shows the sizes kept for the drawing itself. They
    // are copied out inside the call, so the comparison does not touch the engine's layers.
    const std::vector<float> sizes = f.with([](hll::HllState& hs) {
      std::vector<float> out;
      for (const auto& layer : gfx::scene::get_sprite(hs.gfx->sprites, 1)->text_layers) out.push_back(layer.style.size);
      return out;
    });
    EXPECT_EQ(sizes, (std::vector<float>{24.0f, 40.0f}));
  }
}

// Pen text on a sprite without size draws nothing; below -1 makes nothing.
// A copy to a new number makes a 1 x 1 plane and takes the pen whole.
TEST(PlimskEdges, TextOnSpritesWithoutSizeAndCopies) {
  Edges f;
  // The draw makes sprite 5, answers 1 and leaves the pen where it was, since there is no plane to
  // draw on.
  EXPECT_EQ(f.draw(5, "A", 20), "Int(1)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(5)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(5)}), "Int(0)");
  EXPECT_EQ(f.pen(5), "Int(0) Int(0)");
  // Sprite -2 gets the same answer of 1 as a real draw, so the count is what tells them apart: it
  // is 1, for sprite 5 alone.
  EXPECT_EQ(f.draw(-2, "A", 20), "Int(1)");
  EXPECT_EQ(f.show("SP_Count"), "Int(1)");

  ASSERT_EQ(f.show("SP_Create", {I(1), I(50), I(30), I(0), I(0), I(0), I(0)}), "Int(1)");
  ASSERT_EQ(f.show("SP_SetTextPos", {I(1), I(2), I(3)}), "Int(1)");
  ASSERT_EQ(f.show("SP_SetTextCharSpace", {I(1), I(4)}), "Int(1)");
  ASSERT_EQ(f.draw(1, "AB", 16), "Int(1)");
  // How far the pen moves depends on the font's glyph widths, so the position is kept from the
  // source sprite and compared, not written down as numbers.
  const std::string drawn_pen = f.pen(1);
  EXPECT_EQ(f.show("SP_TextCopy", {I(9), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(9)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetHeight", {I(9)}), "Int(1)");
  EXPECT_EQ(f.pen(9), drawn_pen);
  EXPECT_EQ(f.show("SP_GetTextCharSpace", {I(9)}), "Int(4)");
  // A single draw of two letters is one layer, and the copy brings it along although its texture
  // is only 1 x 1.
  EXPECT_EQ(f.sprite(9)->text_layers.size(), 1u);
  ASSERT_TRUE(f.sprite(9)->text_texture.has_value());
  EXPECT_EQ(f.sprite(9)->text_texture->width, 1);
  // A copy from a missing sprite answers 0, yet its target is made and given the 1 x 1 plane
  // first. The last case, target -2, makes nothing.
  EXPECT_EQ(f.show("SP_TextCopy", {I(10), I(77)}), "Int(0)");
  EXPECT_EQ(f.show("SP_IsUsing", {I(10)}), "Int(1)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(10)}), "Int(1)");
  EXPECT_EQ(f.show("SP_TextCopy", {I(-2), I(1)}), "Int(0)");
}

// Text sprites: the style's start size, its ranges, and only the first
// character; a dash sits in the middle of the font size.
TEST(PlimskEdges, TextAndDashSprites) {
  Edges f;
  // Three texts or numbers that make no sprite: empty text, a number below -1, and text beginning
  // with a zero byte. The last one needs its length given, because a plain literal would end at
  // that byte and test the empty text again.
  EXPECT_EQ(f.show("SP_SetTextSprite", {I(1), Str("")}), "Bool(false)");
  EXPECT_EQ(f.show("SP_SetTextSprite", {I(-2), Str("A")}), "Bool(false)");
  EXPECT_EQ(f.show("SP_SetTextSprite", {I(1), Str(std::string_view("\0A", 2))}), "Bool(false)");
  EXPECT_EQ(f.show("SP_Count"), "Int(0)");
  ASSERT_EQ(f.show("SP_SetTextSprite", {I(1), Str("A")}), "Bool(true)");
  EXPECT_EQ(f.show("SP_GetHeight", {I(1)}), "Int(16)");
  // The width depends on the font, so it is kept as text from "A" and compared with the width of
  // "AWWWW".
  const std::string one_wide = f.show("SP_GetWidth", {I(1)});
  ASSERT_EQ(f.show("SP_SetTextSprite", {I(2), Str("AWWWW")}), "Bool(true)");
  EXPECT_EQ(f.show("SP_GetWidth", {I(2)}), one_wide) << "only the first character";
  EXPECT_EQ(f.sprite(2)->sprite_text, std::optional<std::string>("A"));

  // These setters change the style for sprites made afterwards, so they have to come before sprite
  // 3. The colours are clamped by channel, and the fourth byte, which no argument sets, is 255.
  ASSERT_EQ(f.show("SP_SetTextSpriteColor", {I(10), I(300), I(-1)}), "Void");
  ASSERT_EQ(f.show("SP_SetTextSpriteEdgeColor", {I(-1), I(5), I(999)}), "Void");
  ASSERT_EQ(f.show("SP_SetTextSpriteBoldWeight", {F(-2.5f)}), "Void");
  ASSERT_EQ(f.show("SP_SetTextSpriteEdgeWeight", {F(1.5f)}), "Void");
  ASSERT_EQ(f.show("SP_SetTextSprite", {I(3), Str("A")}), "Bool(true)");
  const gfx::font::TextStyle s = f.sprite(3)->sprite_text_style;
  EXPECT_EQ(fmt::format("{} {} {} {}", s.color.r, s.color.g, s.color.b, s.color.a), "10 255 0 255");
  EXPECT_EQ(fmt::format("{} {} {} {}", s.edge_color.r, s.edge_color.g, s.edge_color.b, s.edge_color.a),
            "0 5 255 255");
  // A negative bold weight is stored as given, without a clamp, and `weight` stays at 400: the two
  // are separate fields.
  EXPECT_EQ(s.bold_width, -2.5f);
  EXPECT_EQ(s.weight, 400);
  // The one edge weight goes to all four sides alike.
  EXPECT_EQ(fmt::format("{} {} {} {}", s.edge_left, s.edge_up, s.edge_right, s.edge_down), "1.5 1.5 1.5 1.5");
  EXPECT_EQ(f.sprite(1)->sprite_text_style.color.g, 255) << "earlier sprites keep their style";
  EXPECT_EQ(f.sprite(1)->sprite_text_style.color.b, 255);

  // A second fixture, so the dash is drawn with the start style and size numbers that the calls
  // above did not touch.
  Edges d;
  EXPECT_EQ(d.show("SP_SetDashTextSprite", {I(-2), I(100), I(16)}), "Bool(false)");
  // The given width and font size become the sprite's own size. The dash fills one row, y 7, from
  // x 2 to x 97: two empty columns on either side leave 100 - 4 = 96 pixels of ink.
  ASSERT_EQ(d.show("SP_SetDashTextSprite", {I(1), I(100), I(16)}), "Bool(true)");
  EXPECT_EQ(d.show("SP_GetWidth", {I(1)}), "Int(100)");
  EXPECT_EQ(d.show("SP_GetHeight", {I(1)}), "Int(16)");
  const struct {
    int32_t x, y;
    bool ink;
  } dash[] = {{2, 7, true}, {97, 7, true}, {50, 7, true}, {1, 7, false},
              {98, 7, false}, {50, 6, false}, {50, 8, false}};
  // Any alpha but 0 counts as ink, so the test fixes the place of the dash and not how strongly it
  // is drawn.
  for (const auto& p : dash)
    EXPECT_EQ(d.alpha_at(1, p.x, p.y) != "Int(0)", p.ink) << p.x << "," << p.y << " " << d.alpha_at(1, p.x, p.y);
  // At width 4 the two margins use up the whole row, 4 - 4 = 0. The call still answers true and
  // the plane is made, but all its pixels are empty.
  ASSERT_EQ(d.show("SP_SetDashTextSprite", {I(2), I(4), I(16)}), "Bool(true)");
  EXPECT_EQ(d.show("SP_GetWidth", {I(2)}), "Int(4)");
  for (int32_t x = 0; x < 4; ++x)
    for (int32_t y = 0; y < 16; ++y) ASSERT_EQ(d.alpha_at(2, x, y), "Int(0)") << x << "," << y;
}

// Number text: widths pad, zeros go after the sign, nothing is cut; the
// full-width form follows the game's code page.
TEST(PlimskEdges, NumberText) {
  Edges f;
  // Runs a converter and hands back the bytes it wrote. The result goes into the first argument, a
  // reference, so the numbers start at index 1.
  const auto text = [&](const char* name, int32_t value, int32_t width, int32_t zero) {
    std::vector<vm::HllValue> args{vm::cell::RefString{-1, {}}, I(value), I(width), I(zero)};
    EXPECT_TRUE(f.call_with(kP, name, args));
    return std::string(std::get<vm::cell::RefString>(args[0]).value.bytes().begin(),
                       std::get<vm::cell::RefString>(args[0]).value.bytes().end());
  };
  // The sign counts in the width: -5 in three places is "-05" or " -5". A width below the number's
  // length, even a negative one, changes nothing, and any non-zero flag means zeros. The lowest
  // int is spelled as a difference because 2147483648 does not fit an int.
  const struct {
    int32_t value, width, zero;
    const char* out;
  } cases[] = {{42, 0, 0, "42"},    {-5, 3, 1, "-05"},       {-5, 3, 0, " -5"},
               {12345, 3, 0, "12345"}, {7, -4, 1, "7"},        {0, 2, 5, "00"},
               {-2147483647 - 1, 0, 0, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(text("IntToHankaku", c.value, c.width, c.zero), c.out) << c.value;
  // Two bytes a character: the padding and the digit together make four bytes for a width of 2.
  EXPECT_EQ(text("IntToZenkaku", 5, 2, 0), "\x81\x40\x82\x54");
  // The full-width form stops once 510 bytes are written.
  EXPECT_EQ(text("IntToZenkaku", 1, 300, 1).size(), 510u);
  EXPECT_EQ(text("IntToHankaku", 1, 300, 1).size(), 300u);
  // With no argument at all the message names number 1, not 0, because the numbers are read before
  // the reference that takes the result. From one argument on, the first missing index equals the
  // count, hence the maximum of `n` and 1.
  for (std::size_t n = 0; n < 4; ++n) {
    std::vector<vm::HllValue> args{vm::cell::RefString{-1, {}}, I(1), I(1), I(1)};
    args.resize(n);
    EXPECT_EQ(error_text(f.AdvFixture::call(kP, "IntToHankaku", args)),
              fmt::format("VM error: missing HLL argument {}", std::max<std::size_t>(n, 1)))
        << n;
  }
  // The encoding is changed on the running machine, and the next call already follows it, so it is
  // looked up at the call and not fixed when the library was set up.
  f.machine->options.context = core::GameContext::make(core::TextEncoding::Gbk);
  EXPECT_EQ(text("IntToZenkaku", -12, 0, 0), "\xA3\xAD\xA3\xB1\xA3\xB2");
}

// The analog stick of pad 0: dead zone, angle from the top clockwise,
// power clamped; the digital stick answers nothing pressed.
TEST(PlimskEdges, PadSticksAndButtons) {
  Edges f;
  // Joins the answer, the angle in degrees and the power into one text, for example "Bool(true) 90
  // 1". Both references start at 0, which is also what a refused call leaves.
  const auto stick = [&](int32_t pad, int32_t which) {
    std::vector<vm::HllValue> args{I(pad), I(which), vm::cell::RefFloat{}, vm::cell::RefFloat{}};
    const std::string answer = testing_support::show(f.call_with(kP, "Joypad_GetAnalogStickStatus", args));
    return fmt::format("{} {} {}", answer, std::get<vm::cell::RefFloat>(args[2]).value,
                       std::get<vm::cell::RefFloat>(args[3]).value);
  };
  // Marks the pad as present and sets its six axes. Slots 0 and 1 move stick 0; `a` and `b` land
  // in the last two slots and are left at 0 by the calls that test stick 0.
  const auto axes = [&](int32_t x, int32_t y, int32_t a = 0, int32_t b = 0) {
    f.with([&](hll::HllState& hs) {
      hs.input.pad_active = true;
      hs.input.axes = {x, y, 0, 0, a, b};
    });
  };
  EXPECT_EQ(stick(0, 0), "Bool(false) 0 0") << "no pad yet";
  // Right is 90, down 180 and left 270, while straight up gives 360 and not 0. Both axes at full
  // reach longer than 1, so the power is cut to 1 at 135 degrees. The dead zone goes by the single
  // axis: 13499 on both is still inside, although together they reach about 19090.
  const struct {
    int32_t x, y;
    const char* out;
  } cases[] = {{32767, 0, "Bool(true) 90 1"},     {0, 32767, "Bool(true) 180 1"},
               {-32767, 0, "Bool(true) 270 1"},   {32767, 32767, "Bool(true) 135 1"},
               {0, -32767, "Bool(true) 360 1"},   {1000, 1000, "Bool(true) 0 0"},
               {13499, -13499, "Bool(true) 0 0"}};
  for (const auto& c : cases) {
    axes(c.x, c.y);
    EXPECT_EQ(stick(0, 0), c.out) << c.x << "," << c.y;
  }
  // Just one step past the last case inside the dead zone. The exact angle and power are not fixed
  // here, only that the stick no longer reads as resting.
  axes(13500, 0);
  EXPECT_NE(stick(0, 0), "Bool(true) 0 0") << "13500 is out of the dead zone";
  axes(0, 0, 0, 0);
  // All axes are at 0, yet stick 1 answers 315 at full power where stick 0 would answer a resting
  // stick. Zero in its axes is therefore not its middle position.
  EXPECT_EQ(stick(0, 1), "Bool(true) 315 1");
  // Pad 0 with stick 0 or 1 is the whole range; other numbers answer false with both values 0.
  EXPECT_EQ(stick(1, 0), "Bool(false) 0 0");
  EXPECT_EQ(stick(0, 2), "Bool(false) 0 0");
  EXPECT_EQ(stick(-1, 0), "Bool(false) 0 0");

  // The four references start as true, so finding them false proves they were written. The pad and
  // stick numbers 3 and 9 are not checked, and the answer is true all the same.
  std::vector<vm::HllValue> digital{I(3), I(9), vm::cell::RefBool{-1, 0, true}, vm::cell::RefBool{-1, 0, true},
                                    vm::cell::RefBool{-1, 0, true}, vm::cell::RefBool{-1, 0, true}};
  EXPECT_EQ(testing_support::show(f.call_with(kP, "Joypad_GetDigitalStickStatus", digital)), "Bool(true)");
  for (std::size_t i = 2; i < 6; ++i) EXPECT_FALSE(std::get<vm::cell::RefBool>(digital[i]).value) << i;

  // The first button of the pad answers to key 5 in a script. The others asked for stay up, and
  // numbers far past the buttons, such as 300, answer 0 and no error.
  f.with([](hll::HllState& hs) { hs.input.pad_buttons[0] = 1; });
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(5)}), "Int(1)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(6)}), "Int(0)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(20)}), "Int(0)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(300)}), "Int(0)");
  EXPECT_EQ(f.show("Joypad_ClearKeyDownFlag"), "Void");
  // The button's own state was not released by the test; the clear alone makes the key read as up.
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(5)}), "Int(0)");
  EXPECT_EQ(f.show("JoypadQuake_Set", {I(0), I(1), I(2)}), "Void");
}

// Keys: only 0..145 answer, and each clear spares what it should.
TEST(PlimskEdges, KeyRangesAndClears) {
  Edges f;
  f.with([](hll::HllState& hs) {
    // Key 146 is held down as well. Without that, its answer of 0 below would only say that the
    // key is up and not that it lies out of range.
    for (uint32_t k : {17u, 32u, 145u, 146u}) hs.input.set_key(k, true);
  });
  const struct {
    int32_t key;
    const char* down;
  } keys[] = {{17, "Int(1)"}, {145, "Int(1)"}, {146, "Int(0)"}, {-1, "Int(0)"}, {33, "Int(0)"}};
  // The last key in range, the first one past it, a negative number and a key that is up: the four
  // ways to the range's edges, all without an error.
  for (const auto& k : keys) EXPECT_EQ(f.show("Key_IsDown", {I(k.key)}), k.down) << k.key;
  EXPECT_EQ(f.show("KEY_GetState", {I(146)}), "Bool(false)");
  // This clear leaves key 17 down and releases 32; the full clear that follows takes 17 too.
  EXPECT_EQ(f.show("Key_ClearFlagNoCtrl"), "Void");
  EXPECT_EQ(f.show("Key_IsDown", {I(17)}), "Int(1)");
  EXPECT_EQ(f.show("Key_IsDown", {I(32)}), "Int(0)");
  EXPECT_EQ(f.show("Key_ClearFlag"), "Int(1)");
  EXPECT_EQ(f.show("Key_IsDown", {I(17)}), "Int(0)");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.input.keys[146] != 0; })) << "key 146 stays down";
}

// The run's settings start where a new run puts them, and the fixed answers
// are fixed.
TEST(PlimskEdges, SettingsStartValuesAndFixedAnswers) {
  Edges f;
  // A row names a setting's two functions, its value in a new run and the setter's answer. The
  // answers differ: KeepPreviousView_SetMode returns a bool, the SYSTEM setters nothing.
  const struct {
    const char* set;
    const char* get;
    const char* start;
    const char* set_answer;
  } flags[] = {
      {"KeepPreviousView_SetMode", "KeepPreviousView_GetMode", "Bool(true)", "Bool(true)"},
      {"SYSTEM_SetConfigOverFrameRateSleep", "SYSTEM_GetConfigOverFrameRateSleep", "Bool(true)", "Void"},
      {"SYSTEM_SetConfigSleepByInactiveWindow", "SYSTEM_GetConfigSleepByInactiveWindow", "Bool(false)", "Void"},
      {"SYSTEM_SetReadMessageSkipping", "SYSTEM_GetReadMessageSkipping", "Bool(false)", "Void"},
      {"SYSTEM_SetConfigFrameSkipWhileMessageSkip", "SYSTEM_GetConfigFrameSkipWhileMessageSkip", "Bool(true)",
       "Void"},
      {"SYSTEM_SetInvalidateFrameSkipWhileMessageSkip", "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip",
       "Bool(false)", "Void"},
  };
  for (const auto& fl : flags) {
    EXPECT_EQ(f.show(fl.get), fl.start) << fl.get;
    // The value opposite to the start. Setting what is already there would pass even if the setter
    // did nothing.
    const bool flipped = std::string_view(fl.start) == "Bool(false)";
    EXPECT_EQ(f.show(fl.set, {B(flipped)}), fl.set_answer) << fl.set;
    EXPECT_EQ(f.show(fl.get), flipped ? "Bool(true)" : "Bool(false)") << fl.get;
  }
  // Neither Init nor the end of the module puts the settings back. The loop after them expects the
  // flipped values, so the settings belong to the run and outlive the library's own set-up and
  // shutdown.
  ASSERT_TRUE(f.call("Init"));
  ASSERT_TRUE(f.hook(kP, vm::HllHookKind::ModuleFini));
  for (const auto& fl : flags)
    EXPECT_EQ(f.show(fl.get), std::string_view(fl.start) == "Bool(false)" ? "Bool(true)" : "Bool(false)") << fl.get;
  EXPECT_EQ(f.show("GetMainSurfaceNumber"), "Int(-1)");
  EXPECT_EQ(f.show("SYSTEM_IsResetOnce"), "Int(0)");
  EXPECT_EQ(f.show("FPS_Get"), "Float(60.0)");
  // The clock is unsigned and the script's int is not: 0x80000005 reads as -2147483643. Scripts
  // see the timer wrap into negative numbers past half its range.
  f.host.clock_ms = 0x80000005u;
  EXPECT_EQ(f.show("Timer_Get"), fmt::format("Int({})", static_cast<int32_t>(0x80000005u)));

  // The position is kept as given, so -3, above the screen, comes back unchanged.
  ASSERT_EQ(f.show("Mouse_SetPos", {I(12), I(-3)}), "Int(1)");
  std::vector<vm::HllValue> pos{vm::cell::RefInt{}, vm::cell::RefInt{}};
  EXPECT_EQ(testing_support::show(f.call_with(kP, "Mouse_GetPos", pos)), "Int(1)");
  EXPECT_EQ(std::get<vm::cell::RefInt>(pos[0]).value, 12);
  EXPECT_EQ(std::get<vm::cell::RefInt>(pos[1]).value, -3);
  std::vector<vm::HllValue> half{vm::cell::RefInt{}};
  // The second reference is looked for only after the first was filled, so a script's error can
  // leave x already updated.
  EXPECT_EQ(error_text(f.call_with(kP, "Mouse_GetPos", half)), "VM error: missing mutable HLL argument 1");
  EXPECT_EQ(std::get<vm::cell::RefInt>(half[0]).value, 12) << "x is written before y is checked";

  std::vector<vm::HllValue> date{vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}};
  ASSERT_EQ(testing_support::show(f.call_with(kP, "System_GetDate", date)), "Void");
  // The values come from the real clock, so they can only be held to their ranges: a year from
  // 1970, a month from 1 to 12, and a fourth value up to 6.
  EXPECT_GE(std::get<vm::cell::RefInt>(date[0]).value, 1970);
  EXPECT_GE(std::get<vm::cell::RefInt>(date[1]).value, 1);
  EXPECT_LE(std::get<vm::cell::RefInt>(date[1]).value, 12);
  EXPECT_LE(std::get<vm::cell::RefInt>(date[3]).value, 6);
  std::vector<vm::HllValue> time{vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}, vm::cell::RefInt{}};
  ASSERT_EQ(testing_support::show(f.call_with(kP, "System_GetTime", time)), "Void");
  // The same for the time, with the first value up to 23 and the last, a thousandth of a second,
  // up to 999.
  EXPECT_LE(std::get<vm::cell::RefInt>(time[0]).value, 23);
  EXPECT_LE(std::get<vm::cell::RefInt>(time[3]).value, 999);
}

// Brightness is clamped and only for sprites that exist; SP_GetAMapValue
// stops at the plane's edge.
TEST(PlimskEdges, BrightnessAndAlphaEdges) {
  Edges f;
  ASSERT_EQ(f.show("SP_Create", {I(1), I(4), I(4), I(9), I(9), I(9), I(128)}), "Int(1)");
  // A new sprite starts at full brightness, and the setter clamps: 300 is stored as 255 and -5 as
  // 0.
  EXPECT_EQ(f.show("SP_GetBrightness", {I(1)}), "Int(255)");
  const struct {
    int32_t value;
    const char* stored;
  } cases[] = {{300, "Int(255)"}, {-5, "Int(0)"}, {77, "Int(77)"}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.show("SP_SetBrightness", {I(1), I(c.value)}), "Int(1)");
    EXPECT_EQ(f.show("SP_GetBrightness", {I(1)}), c.stored) << c.value;
  }
  // (3, 3) is the last pixel of the 4 x 4 plane and answers its alpha. One step further in either
  // direction, or a step to the left of 0, is outside and answers -1.
  EXPECT_EQ(f.alpha_at(1, 3, 3), "Int(128)");
  EXPECT_EQ(f.alpha_at(1, 4, 0), "Int(-1)");
  EXPECT_EQ(f.alpha_at(1, 0, 4), "Int(-1)");
  EXPECT_EQ(f.alpha_at(1, -1, 0), "Int(-1)");

  // The threshold copy: 300 is 255, so only fully opaque source pixels pass.
  ASSERT_EQ(f.show("SP_Create", {I(2), I(2), I(2), I(255), I(0), I(0), I(254)}), "Int(1)");
  // The source has alpha 254, one short of opaque, and the target is green with alpha 40. With a
  // border of 255 or 300 nothing may be copied, as 254 is below 255.
  ASSERT_EQ(f.show("SP_Create", {I(3), I(2), I(2), I(0), I(255), I(0), I(40)}), "Int(1)");
  for (int32_t border : {255, 300})
    EXPECT_EQ(f.show("CG_BlendAMapBin", {I(3), I(0), I(0), I(2), I(0), I(0), I(2), I(2), I(border)}), "Void");
  EXPECT_EQ(f.pixel(3, 0, 0), "Int(1) 0,255,0");
  // Lowering the border to 254 lets the source through: the colour turns red, but the target's
  // alpha stays 40. The copy moves colour only and uses the source's alpha just for the decision.
  EXPECT_EQ(f.show("CG_BlendAMapBin", {I(3), I(0), I(0), I(2), I(0), I(0), I(2), I(2), I(254)}), "Void");
  EXPECT_EQ(f.pixel(3, 1, 1), "Int(1) 255,0,0");
  EXPECT_EQ(f.alpha_at(3, 1, 1), "Int(40)");
}

// The sound channels' answers for channels that hold nothing, and for data
// the loader holds.
TEST(PlimskEdges, SoundChannelAnswers) {
  Edges f;
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  // 88200 frames at 44100 a second last 2000 ms, and the effect's 4410 frames last 100 ms. The
  // length and position answers below rest on these numbers.
  loader->add(0, 1, "bgm01", testing_support::make_ramp_wav(44100, 2, 88200));
  loader->add(1, 1, "se01", testing_support::make_ramp_wav(44100, 1, 4410));
  // The loader has to be in place before anything is prepared, since preparing a channel asks it
  // for the data.
  f.with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, loader); });

  for (const char* name : {"Music_Unprepare", "Music_Play", "Music_Stop", "Music_IsPlay", "Music_GetLoopCount",
                           "Music_StopFade", "Music_IsFade", "Music_Pause", "Music_Restart", "Music_IsPause",
                           "Music_GetPos", "Music_GetLength", "Music_GetSamplePos", "Music_GetSampleLength",
                           "Sound_Unprepare", "Sound_Play", "Sound_Stop", "Sound_IsPlay", "Sound_GetLoopCount",
                           "Sound_StopFade", "Sound_IsFade", "Sound_GetPos", "Sound_GetLength", "Sound_ReverseLR",
                           "Sound_GetVolume", "Sound_GetTimeLength"})
    for (int32_t ch : {-1, 5}) EXPECT_EQ(f.show(name, {I(ch)}), "Int(0)") << name << " " << ch;
  EXPECT_EQ(f.show("Music_Seek", {I(5), I(10)}), "Int(0)");
  EXPECT_EQ(f.show("Music_Fade", {I(5), I(10), I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.show("Sound_SetLoopCount", {I(5), I(2)}), "Int(0)");
  EXPECT_EQ(f.show("Sound_GetGroupNumFromDataNum", {I(0)}), "Int(0)");
  EXPECT_EQ(f.show("Sound_Prepare", {I(-1), I(1)}), "Int(0)");

  ASSERT_EQ(f.show("Music_Prepare", {I(0), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("Music_GetLength", {I(0)}), "Int(2000)");
  EXPECT_EQ(f.show("Music_GetSampleLength", {I(0)}), "Int(88200)");
  // Seeking counts in milliseconds and the sample position in frames: 500 ms x 44.1 = 22050.
  EXPECT_EQ(f.show("Music_Seek", {I(0), I(500)}), "Int(1)");
  EXPECT_EQ(f.show("Music_GetPos", {I(0)}), "Int(500)");
  EXPECT_EQ(f.show("Music_GetSamplePos", {I(0)}), "Int(22050)");
  // A target past the end stops at the last frame, 88200, and a negative one at 0. The call
  // answers 1 in both cases, so a script does not learn that its target was moved.
  EXPECT_EQ(f.show("Music_Seek", {I(0), I(99999)}), "Int(1)");
  EXPECT_EQ(f.show("Music_GetSamplePos", {I(0)}), "Int(88200)");
  EXPECT_EQ(f.show("Music_Seek", {I(0), I(-4)}), "Int(1)");
  EXPECT_EQ(f.show("Music_GetSamplePos", {I(0)}), "Int(0)");
  // A negative loop count is stored as 0 and still answers 1.
  EXPECT_EQ(f.show("Music_SetLoopCount", {I(0), I(-3)}), "Int(1)");
  EXPECT_EQ(f.show("Music_GetLoopCount", {I(0)}), "Int(0)");
  EXPECT_EQ(f.show("Music_Pause", {I(0)}), "Int(0)") << "a stopped channel does not pause";
  ASSERT_EQ(f.show("Music_Play", {I(0)}), "Int(1)");
  // A paused channel is not playing, so the two queries are never both 1 here. Restart works only
  // from a pause: the first call resumes and answers 1, and the second, on a channel already
  // playing, answers 0.
  EXPECT_EQ(f.show("Music_Pause", {I(0)}), "Int(1)");
  EXPECT_EQ(f.show("Music_IsPlay", {I(0)}), "Int(0)");
  EXPECT_EQ(f.show("Music_IsPause", {I(0)}), "Int(1)");
  EXPECT_EQ(f.show("Music_Restart", {I(0)}), "Int(1)");
  EXPECT_EQ(f.show("Music_IsPlay", {I(0)}), "Int(1)");
  EXPECT_EQ(f.show("Music_Restart", {I(0)}), "Int(0)");

  EXPECT_EQ(f.show("Sound_GetUnuseChannel"), "Int(0)");
  // The search gives the lowest free channel. Preparing channel 300 leaves 0 free, so the answer
  // stays 0; once 0 is prepared it moves to 1.
  ASSERT_EQ(f.show("Sound_Prepare", {I(300), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("Sound_GetUnuseChannel"), "Int(0)");
  ASSERT_EQ(f.show("Sound_Prepare", {I(0), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("Sound_GetUnuseChannel"), "Int(1)");
  EXPECT_EQ(f.show("Sound_GetLength", {I(0)}), "Int(100)");
  EXPECT_EQ(f.show("Sound_GetTimeLength", {I(0)}), "Int(100)");
  const struct {
    int32_t volume;
    const char* now;
  } fades[] = {{40, "Int(40)"}, {150, "Int(100)"}, {-3, "Int(0)"}};
  // A fade with time 0 sets the volume at once, which makes it readable in the next line. The
  // volume is held to 0..100.
  for (const auto& v : fades) {
    EXPECT_EQ(f.show("Sound_Fade", {I(0), I(0), I(v.volume), I(0)}), "Int(1)");
    EXPECT_EQ(f.show("Sound_GetVolume", {I(0)}), v.now) << v.volume;
  }
  EXPECT_EQ(f.show("Sound_ReverseLR", {I(0)}), "Int(1)");
  EXPECT_EQ(f.show("Sound_ReverseLR", {I(0)}), "Int(1)");
  // The loader has no data 9, so preparing it answers 0. Whether data exists is asked by its own
  // number, without a channel.
  EXPECT_EQ(f.show("Sound_Prepare", {I(1), I(9)}), "Int(0)");
  EXPECT_EQ(f.show("Sound_IsExist", {I(9)}), "Int(0)");
  EXPECT_EQ(f.show("Sound_IsExist", {I(1)}), "Int(1)");
}

// Character sprites: the order handles come out in, a release that frees,
// the drawn height and the whole text kept.
// A game's character-sprite property as it declares it: the size an int, the
// edge width a float, the colours structs of their own. The width takes the
// member's bits and the size the int as a float.
TEST(PlimskEdges, CharSpritePropertiesReadAsTheirStructDeclaresThem) {
  // The script fills a property field by field: size 20, bold 9.0, edge 2.5 and the green of the
  // first colour 128; what it leaves out stays 0. Struct 0 is the colour and 1 the property, in
  // the order they are declared. The extra reference taken with SP_INC is for the struct passed by
  // value.
  constexpr std::string_view script = R"(.version 11
.struct CASColor
.member r Int
.member g Int
.member b Int
.member a Int
.struct CASCharSpriteProperty
.member face Int
.member size Int
.member color Struct:0
.member bold Float
.member edge Float
.member edge_color Struct:0
.library PlimskSpriteEngine
.hll CharSpriteManager_CreateHandle Int
.hll CharSprite_SetChar Void h:Int text:String p:Struct:1

.function main Int
.local p Struct:1
.local h Int
PUSHLOCALPAGE
PUSH 0
NEW 1 -1
ASSIGN
POP
SH_LOCALREF 0
PUSH 1
PUSH 20
ASSIGN
POP
SH_LOCALREF 0
PUSH 3
F_PUSH 9.0
F_ASSIGN
POP
SH_LOCALREF 0
PUSH 4
F_PUSH 2.5
F_ASSIGN
POP
SH_LOCALREF 0
PUSH 2
REF
PUSH 1
PUSH 128
ASSIGN
POP
PUSHLOCALPAGE
PUSH 1
CALLHLL 0 0 -1
ASSIGN
POP
SH_LOCALREF 1
S_PUSH "A"
SH_LOCALREF 0
DUP
SP_INC
CALLHLL 0 1 -1
SH_LOCALREF 1
RETURN
.end
)";
  PlimskFixture f;
  vm::HllRegistry registry;
  registry.insert(f.libs.at("PlimskSpriteEngine"));
  auto run = testing_support::run_text(script, "main", f.host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  // main returns the handle, so it is on top of the stack when the run ends; the test needs it to
  // find the sprite in the engine.
  const int32_t handle = run.vm->stack.back();
  // The style is copied out, so the checks below do not depend on the sprite staying where it is.
  const gfx::font::TextStyle style =
      f.with([&](hll::HllState& hs) { return (*hs.char_sprites.lookup(handle))->style; });
  EXPECT_EQ(style.size, 20.0f);
  // The single edge value goes to all four sides, as with the text sprites.
  for (float edge : {style.edge_left, style.edge_up, style.edge_right, style.edge_down}) EXPECT_EQ(edge, 2.5f);
  EXPECT_EQ(style.bold_width, 0.0f) << "the bold member is not read";
  // The colour's fourth member was never set by the script and is taken as it stands, 0. Text
  // sprites, in contrast, always get 255 there.
  EXPECT_EQ(fmt::format("{} {} {} {}", style.color.r, style.color.g, style.color.b, style.color.a), "0 128 0 0");
}

TEST(PlimskEdges, CharSpriteHandlesAndCharacters) {
  Edges f;
  std::vector<std::string> first;
  // Handles come in blocks of 256, handed out from the top of a block downwards: 255 first and 0
  // last. When the block is used up, the next call opens another and starts at 256 + 255 = 511.
  for (int i = 0; i < 256; ++i) first.push_back(f.show("CharSpriteManager_CreateHandle"));
  EXPECT_EQ(first[0], "Int(255)");
  EXPECT_EQ(first[1], "Int(254)");
  EXPECT_EQ(first[255], "Int(0)");
  EXPECT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(511)");
  // The first release frees the handle and the second finds nothing. The freed 254 is given out
  // again before 510, so a script may get back a number it used earlier.
  EXPECT_EQ(f.show("CharSpriteManager_ReleaseHandle", {I(254)}), "Bool(true)");
  EXPECT_EQ(f.show("CharSpriteManager_ReleaseHandle", {I(254)}), "Bool(false)");
  EXPECT_EQ(f.show("CharSpriteManager_ReleaseHandle", {I(-1)}), "Bool(false)");
  EXPECT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(254)");
  // The alpha rate is clamped to 0 from below, and a handle never set starts at 255.
  EXPECT_EQ(f.show("CharSprite_SetAlphaRate", {I(254), I(-5)}), "Void");
  EXPECT_EQ(f.show("CharSprite_GetAlphaRate", {I(254)}), "Int(0)");
  EXPECT_EQ(f.show("CharSprite_GetAlphaRate", {I(253)}), "Int(255)");
  EXPECT_EQ(error_text(f.call("CharSprite_SetPos", {I(600), I(0), I(0)})),
            "VM error: Invalid CharSprite handle: 600");

  // Colours are pages of their own, and a property holds their page numbers. They are therefore
  // made first, as arguments to the property's page.
  const auto color = [&](int32_t r, int32_t g, int32_t b, int32_t a) { return f.metrics({r, g, b, a}); };
  // Six members in the order of the declared property: size 16 at index 1, the text colour's page
  // at 2 and the edge colour's page at 5. The page carries the metrics struct's number and is
  // still taken, so it is the count of members that is checked.
  const int32_t property = f.metrics({0, 16, color(255, 255, 255, 255), 400, 0, color(0, 0, 0, 255)});
  std::vector<vm::HllValue> set{I(253), Str("AB"), vm::cell::Struct{property}};
  ASSERT_EQ(testing_support::show(f.call_with(kP, "CharSprite_SetChar", set)), "Void");
  const auto height = [&](int32_t h) {
    return f.with([&](hll::HllState& hs) { return (*hs.char_sprites.lookup(h))->sprite.height; });
  };
  // The sprite is 24 high for a size of 16: its height is not simply the font size.
  EXPECT_EQ(height(253), 24);
  std::vector<vm::HllValue> get{I(253), vm::cell::RefString{-1, {}}};
  ASSERT_TRUE(f.call_with(kP, "CharSprite_GetChar", get));
  EXPECT_EQ(std::get<vm::cell::RefString>(get[1]).value, core::VexlonString::from_raw("AB"));
  // Five members, so the edge colour at index 5 would be missing. The next case has all six, but
  // its text colour is one member short.
  const int32_t five = f.metrics({0, 16, color(1, 1, 1, 1), 400, 0});
  EXPECT_EQ(error_text(f.call("CharSprite_SetChar", {I(252), Str("C"), vm::cell::Struct{five}})),
            "VM error: CASCharSpriteProperty member count < 6");
  const int32_t short_color = f.metrics({0, 16, f.metrics({1, 1, 1}), 400, 0, color(0, 0, 0, 255)});
  EXPECT_EQ(error_text(f.call("CharSprite_SetChar", {I(252), Str("C"), vm::cell::Struct{short_color}})),
            "VM error: CASColor member count < 4");
  // Neither failed call drew anything: sprite 252 still has height 0, so the struct is read whole
  // before the sprite is changed.
  EXPECT_EQ(height(252), 0);
  EXPECT_EQ(error_text(f.call("CharSprite_SetChar", {I(900), Str("C"), vm::cell::Struct{five}})),
            "VM error: CASCharSpriteProperty member count < 6")
      << "the struct is checked before the handle";
  EXPECT_EQ(error_text(f.call("CharSprite_SetChar", {I(900), Str("C"), vm::cell::Struct{property}})),
            "VM error: Invalid CharSprite handle: 900");

  // Hiding belongs to the handle and not to the character shown, so a new text on a hidden sprite
  // must not bring it back.
  ASSERT_TRUE(f.call("CharSprite_SetShow", {I(253), B(false)}));
  std::vector<vm::HllValue> again{I(253), Str("D"), vm::cell::Struct{property}};
  ASSERT_TRUE(f.call_with(kP, "CharSprite_SetChar", again));
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return (*hs.char_sprites.lookup(253))->sprite.node.hidden; }));
  std::vector<vm::HllValue> empty{I(253), Str(""), vm::cell::Struct{property}};
  // Empty text takes the sprite out of the scene but keeps its handle, so it can still be asked
  // for its text.
  ASSERT_TRUE(f.call_with(kP, "CharSprite_SetChar", empty));
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return (*hs.char_sprites.lookup(253))->sprite.node.listed; }));
  // The reference starts with "x"; finding it empty shows that the empty text was written over it.
  std::vector<vm::HllValue> none{I(253), vm::cell::RefString{-1, core::VexlonString::from_raw("x")}};
  ASSERT_TRUE(f.call_with(kP, "CharSprite_GetChar", none));
  EXPECT_TRUE(std::get<vm::cell::RefString>(none[1]).value.bytes().empty());
}

// The scene keeper takes only its own struct: an array or another struct is
// refused, a null page is an error; a scene handed to no slot is still had.
TEST(PlimskEdges, TheSceneKeeperTakesOnlyItsStruct) {
  Edges f;
  f.machine = std::move(*testing_support::make_empty_vm(14, {}, [](testing_support::AinBuilder& b) {
    // The struct is recognised by its name in the game's encoding, while this source is in
    // another, so the name is encoded before it is declared. It is struct 0 and "Other" is struct
    // 1.
    const auto name = core::encoding::encode("画面保管_t", core::TextEncoding::ShiftJis);
    b.structure(std::string(name.begin(), name.end())).member("n", script::AinDataType::Int);
    b.structure("Other").member("x", script::AinDataType::Int);
  }));
  // Like `metrics`, but with a free page type, so that a page of the wrong struct can be made
  // beside the right one.
  const auto page = [&](vm::PageType type, int32_t index, std::vector<int32_t> values) {
    auto p = std::make_unique<vm::Page>(vm::page::make(type, index, values.size()));
    p->values = std::move(values);
    return vm::heap::alloc_page(f.machine->heap, std::move(p));
  };
  // An array's page and a page of struct 1 both hold one int, the same as the right struct. They
  // are refused for what they are and not for their size.
  EXPECT_EQ(f.show("ADVSceneKeeper_AddADVScene", {vm::cell::Struct{f.int_array({1})}}), "Bool(false)");
  EXPECT_EQ(f.show("ADVSceneKeeper_AddADVScene", {vm::cell::Struct{page(vm::PageType::StructPage, 1, {1})}}),
            "Bool(false)");
  const int32_t null = f.null_array();
  // This message has no "VM error:" in front: it comes from looking up the page and not from the
  // check of the arguments.
  EXPECT_EQ(error_text(f.call("ADVSceneKeeper_AddADVScene", {vm::cell::Struct{null}})),
            fmt::format("invalid page index: {}", null));
  EXPECT_EQ(f.show("ADVSceneKeeper_GetNumofADVScene"), "Int(0)");
  ASSERT_EQ(f.show("ADVSceneKeeper_AddADVScene", {vm::cell::Struct{page(vm::PageType::StructPage, 0, {42})}}),
            "Bool(true)");
  // Slot -1 names no place to put the scene, yet the answer is true because scene 0 exists. With
  // one scene kept, -1 and 1 are the nearest indexes outside and answer false.
  EXPECT_EQ(f.show("ADVSceneKeeper_GetADVScene", {I(0), vm::cell::Struct{-1}}), "Bool(true)");
  EXPECT_EQ(f.show("ADVSceneKeeper_GetADVScene", {I(-1), vm::cell::Struct{-1}}), "Bool(false)");
  EXPECT_EQ(f.show("ADVSceneKeeper_GetADVScene", {I(1), vm::cell::Struct{-1}}), "Bool(false)");
  // The scene's value is copied into the page the script passes: it starts with 0 and holds 42
  // afterwards.
  const int32_t out = page(vm::PageType::StructPage, 0, {0});
  EXPECT_EQ(f.show("ADVSceneKeeper_GetADVScene", {I(0), vm::cell::Struct{out}}), "Bool(true)");
  EXPECT_EQ(f.words(out), (std::vector<int32_t>{42}));
  EXPECT_EQ(f.show("ADVSceneKeeper_Clear"), "Void");
  EXPECT_EQ(f.show("ADVSceneKeeper_GetNumofADVScene"), "Int(0)");
}

// Multi-sprite fields: default positions, transition values, the type-5
// style and the CG reset, read back as a script reads them.
TEST(PlimskEdges, MultiSpriteFieldsReadBack) {
  Edges f;
  // Both references start at -9, a value no row sets, so "-9 -9" in a result means that the call
  // did not write them.
  const auto pair = [&](const char* name, int32_t t, int32_t n) {
    std::vector<vm::HllValue> args{I(t), I(n), vm::cell::RefInt{-1, 0, -9}, vm::cell::RefInt{-1, 0, -9}};
    const std::string answer = testing_support::show(f.call_with(kP, name, args));
    return fmt::format("{} {} {}", answer, std::get<vm::cell::RefInt>(args[2]).value,
                       std::get<vm::cell::RefInt>(args[3]).value);
  };
  // Type 64 is out of range and leaves the references alone, unlike type 0, which answers a
  // position.
  EXPECT_EQ(pair("MultiSprite_GetPos", 64, 0), "Bool(false) -9 -9");
  EXPECT_EQ(pair("MultiSprite_GetPos", 0, 4), "Bool(true) 0 0") << "position, not the sprite's drawn y 300";
  // Setting a default does not move the sprite. Number 2 still answers 0 0 after the single reset
  // of number 1 and reaches 9 10 only with the reset of the whole type.
  ASSERT_EQ(f.show("MultiSprite_SetDefaultPos", {I(2), I(1), I(7), I(8)}), "Bool(true)");
  ASSERT_EQ(f.show("MultiSprite_SetDefaultPos", {I(2), I(2), I(9), I(10)}), "Bool(true)");
  ASSERT_EQ(f.show("MultiSprite_SetPos", {I(2), I(1), I(1), I(1)}), "Bool(true)");
  EXPECT_EQ(pair("MultiSprite_GetPos", 2, 1), "Bool(true) 1 1");
  ASSERT_EQ(f.show("MultiSprite_ResetDefaultPos", {I(2), I(1)}), "Bool(true)");
  EXPECT_EQ(pair("MultiSprite_GetPos", 2, 1), "Bool(true) 7 8");
  EXPECT_EQ(pair("MultiSprite_GetPos", 2, 2), "Bool(true) 0 0");
  ASSERT_EQ(f.show("MultiSprite_ResetAllDefaultPos", {I(2)}), "Bool(true)");
  EXPECT_EQ(pair("MultiSprite_GetPos", 2, 2), "Bool(true) 9 10");
  EXPECT_EQ(f.show("MultiSprite_ResetDefaultPos", {I(2), I(-1)}), "Bool(false)");
  // Transition values are stored as given, negative ones included.
  ASSERT_EQ(f.show("MultiSprite_SetTransitionInfo", {I(3), I(3), I(-4), I(44)}), "Bool(true)");
  EXPECT_EQ(pair("MultiSprite_GetTransitionInfo", 3, 3), "Bool(true) -4 44");
  EXPECT_EQ(f.show("MultiSprite_SetOriginPosMode", {I(3), I(3), I(77)}), "Bool(true)");
  EXPECT_EQ(f.show("MultiSprite_SetLinkedMessageFrame", {I(3), I(3), B(true)}), "Bool(true)");
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.multi_sprites.find(3, 3)->linked_to_frame; }));

  ASSERT_EQ(f.show("MultiSprite_SetCharSpace", {I(5), I(2), I(6)}), "Bool(true)");
  // The style setters correct their values silently and answer true: type -3 becomes face 0, size
  // 0 becomes 1, and the edge colours -1 and 256 become 0 and 255.
  ASSERT_EQ(f.show("MultiSprite_CharSpriteProperty_SetType", {I(5), I(2), I(-3)}), "Bool(true)");
  ASSERT_EQ(f.show("MultiSprite_CharSpriteProperty_SetSize", {I(5), I(2), I(0)}), "Bool(true)");
  ASSERT_EQ(f.show("MultiSprite_CharSpriteProperty_SetEdgeWeight", {I(5), I(2), F(2.5f)}), "Bool(true)");
  ASSERT_EQ(f.show("MultiSprite_CharSpriteProperty_SetEdgeColor", {I(5), I(2), I(-1), I(256), I(3)}), "Bool(true)");
  const gfx::font::TextStyle st =
      f.with([](hll::HllState& hs) { return hs.multi_sprites.find(5, 2)->style; });
  EXPECT_EQ(st.font_spacing, 6.0f);
  EXPECT_EQ(st.face, 0u);
  EXPECT_EQ(st.size, 1.0f);
  EXPECT_EQ(fmt::format("{} {} {} {}", st.edge_left, st.edge_up, st.edge_right, st.edge_down), "2.5 2.5 2.5 2.5");
  EXPECT_EQ(fmt::format("{} {} {} {}", st.edge_color.r, st.edge_color.g, st.edge_color.b, st.edge_color.a),
            "0 255 3 255");
  // Character spacing on type 4 answers true like the call on type 5, but makes no sprite. The
  // answer alone does not show that something was stored.
  EXPECT_EQ(f.show("MultiSprite_SetCharSpace", {I(4), I(9), I(6)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.multi_sprites.find(4, 9); }), nullptr);

  // The CG reset empties every image at the next view update.
  f.with([](hll::HllState& hs) {
    // The picture is put into the table of images under number 12, so SetCG finds it there and no
    // archive is needed. Its 6 x 4 size is what the width check looks for.
    hs.parts.cg_image_table[12] = std::make_shared<const cg::CgImage>(
        testing_support::cg_image(6, 4, testing_support::rgba_pattern(6, 4, 7, true)));
  });
  ASSERT_EQ(f.show("MultiSprite_SetCG", {I(1), I(1), I(12)}), "Bool(true)");
  // SetCG only notes the number; the sprite takes the picture's width with the view update.
  ASSERT_EQ(f.show("MultiSprite_UpdateView"), "Bool(true)");
  EXPECT_EQ(f.show("MultiSprite_GetCG", {I(1), I(1)}), "Int(12)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.multi_sprites.find(1, 1)->sprite.width; }), 6);
  EXPECT_EQ(f.show("MultiSprite_ResetAllCG"), "Void");
  // The number is gone at once, but the sprite keeps its old picture until the next update, when
  // its width falls to 1.
  EXPECT_EQ(f.show("MultiSprite_GetCG", {I(1), I(1)}), "Int(0)");
  ASSERT_EQ(f.show("MultiSprite_UpdateView"), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.multi_sprites.find(1, 1)->sprite.width; }), 1);
  // An array that does not begin as a record of these sprites is refused, and the sprites already
  // there stay as they were.
  const int32_t other = f.int_array({'C', 'S', 'M', 0, 0});
  EXPECT_EQ(f.show("MultiSprite_Decode", {vm::cell::Array{other}}), "Bool(false)");
  EXPECT_NE(f.with([](hll::HllState& hs) { return hs.multi_sprites.find(1, 1); }), nullptr);
}

// A short argument list names the first argument missing, also where the
// body is the sprite family's.
TEST(PlimskEdges, AShortListNamesTheMissingArgument) {
  const struct {
    const char* name;
    std::size_t given;
    const char* error;
  } rows[] = {
      {"SP_SetDrawMethod", 1, "missing HLL argument 1"},
      {"SP_SetBrightness", 1, "missing HLL argument 1"},
      {"SP_IsPtIn", 2, "missing HLL argument 2"},
      {"SP_IsPtInRect", 0, "missing HLL argument 0"},
      {"SP_TextCopy", 1, "missing HLL argument 1"},
      {"SP_SetDashTextSprite", 2, "missing HLL argument 2"},
      {"SP_SetTextSpriteColor", 1, "missing HLL argument 1"},
      {"SP_SetTextSpriteEdgeColor", 2, "missing HLL argument 2"},
      {"SetWP_Color", 2, "missing HLL argument 2"},
      {"Mouse_SetPos", 1, "missing HLL argument 1"},
      {"Music_Seek", 1, "missing HLL argument 1"},
      {"Music_SetLoopCount", 1, "missing HLL argument 1"},
      {"Music_SetLoopStartPos", 1, "missing HLL argument 1"},
      {"Music_SetLoopEndPos", 1, "missing HLL argument 1"},
      {"Sound_SetLoopCount", 1, "missing HLL argument 1"},
      {"Music_Fade", 3, "missing HLL argument 3"},
      {"Sound_Fade", 2, "missing HLL argument 2"},
      {"CharSprite_SetChar", 1, "missing HLL argument 1"},
      {"IntToHankaku", 0, "missing HLL argument 1"},
      {"IntToZenkaku", 1, "missing HLL argument 1"},
      {"IntToHankaku", 2, "missing HLL argument 2"},
      {"IntToHankaku", 3, "missing HLL argument 3"},
      {"Joypad_GetAnalogStickStatus", 1, "missing HLL argument 1"},
      {"Joypad_GetAnalogStickStatus", 2, "missing mutable HLL argument 2"},
  };
  for (const auto& r : rows) {
    // A fixture for each row, since some calls could change the state before they fail.
    Edges f;
    std::vector<vm::HllValue> args(r.given, vm::cell::Int{1});
    // The converters want a string reference in front. A plain int there would risk an error about
    // its kind and hide the one about the count. With no arguments there is nothing to replace.
    if (std::string_view(r.name).starts_with("IntTo") && r.given > 0) args[0] = vm::cell::RefString{-1, {}};
    EXPECT_EQ(error_text(f.call(r.name, args)), fmt::format("VM error: {}", r.error)) << r.name << " " << r.given;
  }
  // The stick writes its angle before it looks for the power's argument.
  Edges f;
  // The angle's reference starts at 5.0 and ends at 0.0 although the call fails. A script that
  // catches such an error cannot count on its angle being unchanged.
  std::vector<vm::HllValue> three{vm::cell::Int{0}, vm::cell::Int{0}, vm::cell::RefFloat{-1, 0, 5.0f}};
  EXPECT_EQ(error_text(f.call_with(kP, "Joypad_GetAnalogStickStatus", three)),
            "VM error: missing mutable HLL argument 3");
  EXPECT_EQ(std::get<vm::cell::RefFloat>(three[2]).value, 0.0f);
}

// The functions the sprite libraries share answer a short list in each
// library's own wording: QLIM2 and ZorvathSpriteEngine refuse a list too
// short for their counted functions as a whole, PlimskSpriteEngine names the
// first argument it finds missing, also where its own body builds on the
// family's (the text sprite). A row's empty text: the library lacks it.
TEST(SpriteFamilyShortLists, EachLibraryAnswersInItsOwnWording) {
  Edges f;
  // The other two libraries are added beside the fixture's own and share its state. `emplace`
  // leaves a library alone that is already registered under the same name.
  for (auto& lib : libs::sprite::register_qlim_libraries(f.state)) f.libs.emplace(lib.name, lib);
  const vm::HllValue ref_text = vm::cell::RefString{-1, {}};
  const vm::HllValue text = Str("a");
  const std::string at_least = "expected at least ";
  const struct {
    const char* name;
    std::vector<vm::HllValue> args;
    std::string qlim, zorvath, plimsk;
  } rows[] = {
      {"SP_SetTextSprite", {}, "", at_least + "2 HLL arguments", "missing HLL argument 0"},
      {"SP_SetTextSprite", {I(1)}, "", at_least + "2 HLL arguments", "missing HLL argument 1"},
      {"IntToHankaku", {}, at_least + "4 HLL arguments", at_least + "4 HLL arguments", "missing HLL argument 1"},
      {"IntToZenkaku",
       {ref_text, I(1)},
       at_least + "4 HLL arguments",
       at_least + "4 HLL arguments",
       "missing HLL argument 2"},
      {"Mouse_SetPos", {I(1)}, "missing HLL argument 1", "", "missing HLL argument 1"},
      {"Joypad_GetAnalogStickStatus",
       {I(0), I(0)},
       "missing mutable HLL argument 2",
       "",
       "missing mutable HLL argument 2"},
      {"SP_SetCGFromFile",
       {I(1)},
       at_least + "2 HLL arguments",
       at_least + "2 HLL arguments",
       "missing HLL argument 1"},
      {"SP_SaveCG", {I(1)}, at_least + "2 HLL arguments", at_least + "2 HLL arguments", "missing HLL argument 1"},
      {"SetWP_Color", {I(1), I(2)}, at_least + "3 HLL arguments", "", "missing HLL argument 2"},
      {"Music_Play", {}, "missing HLL argument 0", "", "missing HLL argument 0"},
      {"Music_Prepare", {I(1)}, at_least + "2 HLL arguments", "", "missing HLL argument 1"},
      {"Sound_Prepare", {I(1)}, at_least + "2 HLL arguments", "", "missing HLL argument 1"},
      {"Music_Fade", {I(1), I(2), I(3)}, at_least + "4 HLL arguments", "", "missing HLL argument 3"},
      {"Sound_Fade", {I(1), I(2)}, at_least + "4 HLL arguments", "", "missing HLL argument 2"},
      {"CharSprite_SetChar", {I(1), text}, "", at_least + "3 HLL arguments", "missing HLL argument 2"},
  };
  for (const auto& r : rows) {
    // The same arguments go to all three libraries, so the differences in the answers come from
    // the libraries alone.
    for (const auto& [lib, want] :
         {std::pair{"QLIM2", r.qlim}, std::pair{"ZorvathSpriteEngine", r.zorvath}, std::pair{kP, r.plimsk}}) {
      const bool has = f.libs.at(lib).functions.contains(r.name);
      // Checked in both directions: a function the row leaves empty must be absent, and one with
      // an expected text must be bound. Adding a function to a library therefore also means
      // filling in its row.
      EXPECT_EQ(has, !want.empty()) << lib << "." << r.name;
      if (!has || want.empty()) continue;
      EXPECT_EQ(error_text(f.AdvFixture::call(lib, r.name, r.args)), "VM error: " + want) << lib << "." << r.name;
    }
  }
  // No PlimskSpriteEngine function refuses a list as a whole.
  for (const auto& [name, body] : f.libs.at(kP).functions) {
    // All functions are called with 0 to 7 ints on one state. Most of these lists are wrong in
    // kind or length, and any outcome is fine except the wording that refuses a list as a whole.
    for (std::size_t given = 0; given < 8; ++given) {
      const std::string answer = error_text(f.AdvFixture::call(kP, name, std::vector<vm::HllValue>(given, I(1))));
      EXPECT_FALSE(answer.starts_with("VM error: " + at_least)) << name << " " << given << ": " << answer;
    }
  }
}

// Transition numbers: 1..60 start, the numbers without a kind of their own
// take kind 51, every other number changes nothing.
TEST(PlimskEdges, TransitionNumbersAndKinds) {
  Edges f;
  // The stored kind and whether a transition is running, read together, so a refused number can be
  // seen to change neither.
  const auto kind = [&]() {
    return f.with([](hll::HllState& hs) { return std::pair{hs.gfx->transition.kind, hs.gfx->transition.active}; });
  };
  const struct {
    int32_t number;
    uint32_t kind;
  } starts[] = {{55, 55}, {53, 51}, {54, 51}, {56, 51}, {59, 51}, {60, 60}, {1, 1}};
  // No TRANS_End stands between the starts: a new one simply replaces the one running. 53, 54, 56
  // and 59 are stored as kind 51, while 1, 55 and 60 keep their own number.
  for (const auto& c : starts) {
    ASSERT_EQ(f.show("TRANS_Begin", {I(c.number)}), "Int(1)") << c.number;
    EXPECT_EQ(kind(), (std::pair{c.kind, true})) << c.number;
  }
  // The last start above was number 1, so the refused numbers must leave kind 1 running. 0 and 61
  // are the nearest ones outside the range.
  for (int32_t number : {0, 61, -1}) {
    EXPECT_EQ(f.show("TRANS_Begin", {I(number)}), "Int(0)") << number;
    EXPECT_EQ(kind(), (std::pair{1u, true})) << number;
  }
  // A progress above 1 is accepted. Ending also answers 1 when nothing is running, so a script may
  // end twice.
  EXPECT_EQ(f.show("TRANS_Update", {F(2.0f)}), "Int(1)");
  EXPECT_EQ(f.show("TRANS_End"), "Int(1)");
  EXPECT_EQ(kind(), (std::pair{0u, false}));
  EXPECT_EQ(f.show("TRANS_End"), "Int(1)");
  // The frame is composed before the progress argument is read.
  ASSERT_TRUE(f.call("SetWP_Color", {I(1), I(2), I(3)}));
  EXPECT_EQ(error_text(f.call("TRANS_Update", {I(1)})), "VM error: expected float HLL arg, got Int(1)");
  // The colour call gave the frame something to compose. The flag is down although the update
  // failed on its int argument, which shows that the composing came first.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.gfx->scene.dirty; }));
}

// A character sprite hidden by the script comes back hidden from a save, a
// load and a rebuild; a load alone changes nothing on screen. A load from a
// slot that names no page, a negative one among them, is the script's error.
TEST(PlimskEdges, CharSpritesKeepTheirVisibilityThroughARecord) {
  Edges f;
  const int32_t white = f.metrics({255, 255, 255, 255}), black = f.metrics({0, 0, 0, 255});
  const int32_t property = f.metrics({0, 16, white, 400, 0, black});
  ASSERT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)");
  ASSERT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(254)");
  // Both sprites get the same text, so the only difference the record has to carry between them is
  // the hidden flag of 254.
  for (int32_t h : {255, 254}) {
    std::vector<vm::HllValue> set{I(h), Str("Q"), vm::cell::Struct{property}};
    ASSERT_TRUE(f.call_with(kP, "CharSprite_SetChar", set));
  }
  ASSERT_TRUE(f.call("CharSprite_SetShow", {I(254), B(false)}));
  const auto hidden = [&](int32_t h) {
    return f.with([&](hll::HllState& hs) { return (*hs.char_sprites.lookup(h))->sprite.node.hidden; });
  };
  ASSERT_TRUE(hidden(254));
  EXPECT_FALSE(hidden(255));
  // The array has no page yet; saving gives the slot its content, which is then read back through
  // the same slot.
  const int32_t slot = f.null_array();
  ASSERT_EQ(f.show("CharSpriteManager_Save", {vm::cell::Array{slot}}), "Bool(true)");
  const std::vector<int32_t> saved = f.words(slot);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back(), 2255) << "254 is written first, so 255 ends the record";
  // The live state is changed away from the record, 254 shown and 255 released. Otherwise a
  // rebuild that did nothing would pass the checks below.
  ASSERT_TRUE(f.call("CharSprite_SetShow", {I(254), B(true)}));
  ASSERT_TRUE(f.call("CharSpriteManager_ReleaseHandle", {I(255)}));
  // The saved words are loaded from a new array. Loading only puts the record aside: 254 stays
  // shown and 255 stays invalid until the rebuild.
  ASSERT_EQ(f.show("CharSpriteManager_Load", {vm::cell::Array{f.int_array(saved)}}), "Bool(true)");
  EXPECT_FALSE(hidden(254)) << "a load alone leaves the live sprites";
  EXPECT_EQ(f.show("CharSprite_GetAlphaRate", {I(255)}).rfind("VM error: Invalid CharSprite handle", 0), 0u);
  // The rebuild applies the record: 254 is hidden again, and 255 is back under its old number with
  // its picture drawn, 24 high as before.
  ASSERT_EQ(f.show("CharSpriteManager_Rebuild"), "Void");
  EXPECT_TRUE(hidden(254));
  EXPECT_FALSE(hidden(255));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return (*hs.char_sprites.lookup(255))->sprite.height; }), 24);
  ASSERT_EQ(f.show("CharSpriteManager_Rebuild"), "Void") << "nothing pending: nothing changes";
  EXPECT_TRUE(hidden(254));
  EXPECT_EQ(f.show("CharSpriteManager_Clear"), "Void");
  EXPECT_EQ(f.show("CharSpriteManager_CreateHandle"), "Int(255)") << "the highest handle in use comes out first";
  const int32_t other = f.int_array({'M', 'S', 'P', 0, 0});
  // An array that is not such a record, and an array without a page, answer false. A number that
  // names no page at all is an error of the script instead, and its message comes from the page
  // lookup.
  EXPECT_EQ(f.show("CharSpriteManager_Load", {vm::cell::Array{other}}), "Bool(false)");
  EXPECT_EQ(f.show("CharSpriteManager_Load", {vm::cell::Array{f.null_array()}}), "Bool(false)");
  EXPECT_EQ(error_text(f.call("CharSpriteManager_Load", {vm::cell::Array{100000}})), "invalid page index: 100000");
  EXPECT_EQ(error_text(f.call("CharSpriteManager_Load", {vm::cell::Array{-1}})), "invalid page index: -1");
}

// The wheel query clears the pending mark before it checks its arguments.
TEST(PlimskEdges, TheWheelQueryClearsItsMarkFirst) {
  Edges f;
  f.with([](hll::HllState& hs) {
    hs.input.wheel = -1;
    hs.input.wheel_pending = true;
  });
  // One reference is given and two are needed, so the call fails. The pending mark is gone
  // nevertheless: a script that fails here has used up the wheel's event.
  EXPECT_EQ(error_text(f.call("Mouse_GetWheel", {vm::cell::RefInt{}})), "VM error: missing mutable HLL argument 1");
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.input.wheel_pending; }));
  // The references start at 7, so 0 and 1 are both written by the call. A wheel value of -1 goes
  // into the second one, and it is still answered after the mark was cleared.
  std::vector<vm::HllValue> args{vm::cell::RefInt{-1, 0, 7}, vm::cell::RefInt{-1, 0, 7}};
  ASSERT_EQ(testing_support::show(f.call_with(kP, "Mouse_GetWheel", args)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefInt>(args[0]).value, 0);
  EXPECT_EQ(std::get<vm::cell::RefInt>(args[1]).value, 1);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.input.wheel; }), -1) << "the direction stays";
}

// Queries leave their marks for the pump: a key past 145 leaves none, a
// position query and a mouse-button query step the pointer state.
TEST(PlimskEdges, QueriesMarkWhatThePumpTimes) {
  Edges f;
  f.with([](hll::HllState& hs) {
    // Both keys are held, one inside the range of scripts and one past it, so the missing marks of
    // 150 cannot be explained by the key being up.
    hs.input.set_key(32, true);
    hs.input.set_key(150, true);
    hs.input.pointer_phase = 0;
  });
  // Two digits for the two sets of marks. A key asked for while down gives "11", one asked for
  // while up "10", and a key out of range "00".
  const auto marks = [&](uint32_t key) {
    return f.with([&](hll::HllState& hs) {
      return fmt::format("{}{}", hs.input.key_sets[0].test(key) ? 1 : 0, hs.input.key_sets[1].test(key) ? 1 : 0);
    });
  };
  const auto phase = [&] { return f.with([](hll::HllState& hs) { return int{hs.input.pointer_phase}; }); };
  EXPECT_EQ(f.show("Key_IsDown", {I(150)}), "Int(0)");
  EXPECT_EQ(marks(150), "00");
  EXPECT_EQ(f.show("KEY_GetState", {I(32)}), "Bool(true)");
  EXPECT_EQ(marks(32), "11");
  EXPECT_EQ(f.show("Key_IsDown", {I(33)}), "Int(0)");
  EXPECT_EQ(marks(33), "10");
  // Key 1 is a mouse button. With the phase at 0 no position was asked for yet, so the query has
  // nothing to follow and the phase stays.
  EXPECT_EQ(f.show("Key_IsDown", {I(1)}), "Int(0)");
  EXPECT_EQ(phase(), 0) << "a button query before a position query changes nothing";
  const uint64_t before = f.with([](hll::HllState& hs) { return hs.input.update_counter; });
  std::vector<vm::HllValue> pos{vm::cell::RefInt{}, vm::cell::RefInt{}};
  ASSERT_TRUE(f.call_with(kP, "Mouse_GetPos", pos));
  // The phase steps only when the kind of query changes: a position takes it from 0 to 1, a second
  // position leaves it, a button takes it to 2 and the next position to 3.
  EXPECT_EQ(phase(), 1);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.input.update_counter; }), before + 1);
  ASSERT_TRUE(f.call_with(kP, "Mouse_GetPos", pos));
  EXPECT_EQ(phase(), 1);
  EXPECT_EQ(f.show("Key_IsDown", {I(4)}), "Int(0)");
  EXPECT_EQ(phase(), 2);
  ASSERT_TRUE(f.call_with(kP, "Mouse_GetPos", pos));
  EXPECT_EQ(phase(), 3);
  // The count goes up also when the call then fails on its arguments.
  EXPECT_FALSE(f.call("Mouse_GetPos", {}));
  // Three position queries that worked and the one without arguments make four. The button queries
  // in between did not count.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.input.update_counter; }), before + 4);
}

// A pad direction answers at once when the axis leaves the dead zone, and
// not again right after a clear.
TEST(PlimskEdges, PadDirectionsAnswerAtThePress) {
  Edges f;
  // The axis goes straight to 20000, past the dead zone, by the event alone. No pump or frame runs
  // before the query, so the answer must come from the event itself.
  f.with([](hll::HllState& hs) { hs.input.axis_event(0, 20000); });
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(2)}), "Int(1)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(3), I(2)}), "Int(1)") << "the pad number is not read";
  // The two keys asked for here belong to other directions or buttons and stay up.
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(1)}), "Int(0)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(4)}), "Int(0)");
  ASSERT_EQ(f.show("Joypad_ClearKeyDownFlag"), "Void");
  // The axis is still at 20000, as no event moved it back. The clear alone makes the direction
  // read as up.
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(2)}), "Int(0)");
  // Another axis, pushed the negative way, answers as key 3 although the clear came just before:
  // the clear silences what was held and not what is pressed later.
  f.with([](hll::HllState& hs) { hs.input.axis_event(1, -20000); });
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(3)}), "Int(1)");
  EXPECT_EQ(f.show("Joypad_IsKeyDown", {I(0), I(0)}), "Int(0)");
}

// The longest move is a 32-bit sum that starts from 0.
TEST(PlimskEdges, TheLongestMoveIsA32BitSum) {
  Edges f;
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(0)");
  // The last two ints are added: 10 + 2147483647 wraps to -2147483639. The search starts from 0
  // and never takes a smaller sum, so this move does not count.
  ASSERT_TRUE(f.call("MultiSprite_BeginMove", {I(1), I(1), I(0), I(0), I(9), I(9), I(10), I(2147483647), F(0)}));
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(0)") << "the sum wraps below 0";
  // 30 + 5 = 35 is above the start value and becomes the answer; the wrapped move beside it
  // changes nothing.
  ASSERT_TRUE(f.call("MultiSprite_BeginMove", {I(1), I(2), I(0), I(0), I(9), I(9), I(30), I(5), F(0)}));
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(35)");
  // Moves do not touch the position until the clock is set.
  std::vector<vm::HllValue> pos{I(1), I(2), vm::cell::RefInt{}, vm::cell::RefInt{}};
  // The position is set to 4, apart from the move's start of 0 and its end of 9, so the reads
  // below tell which of the three is in force.
  ASSERT_TRUE(f.call("MultiSprite_SetPos", {I(1), I(2), I(4), I(4)}));
  ASSERT_TRUE(f.call("MultiSprite_BeginMove", {I(1), I(2), I(0), I(0), I(9), I(9), I(30), I(5), F(0)}));
  ASSERT_TRUE(f.call_with(kP, "MultiSprite_GetPos", pos));
  EXPECT_EQ(std::get<vm::cell::RefInt>(pos[2]).value, 4);
  // Setting the clock to 0 places the sprite at the start of its move, even though the delay has
  // not passed. Ending the moves puts it at the target, 9.
  ASSERT_TRUE(f.call("MultiSprite_SetAllMoveCurrentTime", {I(0)}));
  ASSERT_TRUE(f.call_with(kP, "MultiSprite_GetPos", pos));
  EXPECT_EQ(std::get<vm::cell::RefInt>(pos[2]).value, 0);
  ASSERT_TRUE(f.call("MultiSprite_EndAllMove"));
  ASSERT_TRUE(f.call_with(kP, "MultiSprite_GetPos", pos));
  EXPECT_EQ(std::get<vm::cell::RefInt>(pos[2]).value, 9);
  // Ending also forgets the moves, so the longest time falls back to 0.
  EXPECT_EQ(f.show("MultiSprite_GetMaxMoveTotalTime"), "Int(0)");
}

// Every bound name of the sprite engine and the three log libraries reads
// its arguments by the kinds of its table (see argument_kinds.h), on one
// run's state, in table order. p PlimskSpriteEngine, v VarduADVEngine, n
// NimshoLogViewer, l VarduADVLogList.
const KindRow kKindRows[] = {
    {'p', "SP_GetUnuseNum", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_Count", "", "Int", ""},
    {'p', "SP_GetMaxZ", "", "Int", ""},
    {'p', "SP_IsPtIn", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_IsPtInRect", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "FPS_SetShow", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "FPS_GetShow", "", "Bool", ""},
    {'p', "SP_SetCG", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetCGFromFile", "is", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SaveCG", "is", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_Create", "iiiiiii", "Int", "VM error: missing HLL argument 6"},
    {'p', "SP_CreatePixelOnly", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_CreateCustom", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_Delete", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_DeleteAll", "", "Int", ""},
    {'p', "SP_SetPos", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_SetX", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetY", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetZ", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetBlendRate", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetShow", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetDrawMethod", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_GetDrawMethod", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_IsUsing", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_ExistAlpha", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetPosX", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetPosY", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetWidth", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetHeight", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetZ", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetBlendRate", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetShow", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_SetTextHome", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_SetTextPos", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_SetTextCharSpace", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_SetTextLineSpace", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_TextHome", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_TextNewLine", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_TextDraw", "ish", "invalid page index", "VM error: missing HLL argument 2"},
    {'p', "SP_TextClear", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_TextCopy", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_GetTextHomeX", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetTextHomeY", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetTextPosX", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetTextPosY", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetTextCharSpace", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_GetTextLineSpace", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SP_SetTextSprite", "is", "Bool", "VM error: missing HLL argument 1"},
    {'p', "SP_SetDashTextSprite", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "SP_SetTextSpriteType", "i", "Void", "VM error: missing HLL argument 0"},
    {'p', "SP_SetTextSpriteSize", "i", "Void", "VM error: missing HLL argument 0"},
    {'p', "SP_SetTextSpriteColor", "iii", "Void", "VM error: missing HLL argument 2"},
    {'p', "SP_SetTextSpriteEdgeColor", "iii", "Void", "VM error: missing HLL argument 2"},
    {'p', "SP_SetTextSpriteBoldWeight", "f", "Void", "VM error: missing HLL argument 0"},
    {'p', "SP_SetTextSpriteEdgeWeight", "f", "Void", "VM error: missing HLL argument 0"},
    {'p', "Init", "", "Int", ""},
    {'p', "Update", "", "Int", ""},
    {'p', "FPS_Get", "", "Float", ""},
    {'p', "GetScreenWidth", "", "Int", ""},
    {'p', "GetScreenHeight", "", "Int", ""},
    {'p', "GetMainSurfaceNumber", "", "Int(-1)", ""},
    {'p', "GAME_MSG_GetNumof", "", "Int", ""},
    {'p', "IntToHankaku", "Siii", "Void", "VM error: missing HLL argument 3"},
    {'p', "IntToZenkaku", "Siii", "Void", "VM error: missing HLL argument 3"},
    {'p', "Timer_Get", "", "Int", ""},
    {'p', "System_GetDate", "RRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'p', "System_GetTime", "RRRR", "Void", "VM error: missing mutable HLL argument 3"},
    {'p', "Mouse_GetPos", "RR", "Int", "VM error: missing mutable HLL argument 1"},
    {'p', "Mouse_SetPos", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Mouse_GetWheel", "RR", "Void", "VM error: missing mutable HLL argument 1"},
    {'p', "Mouse_ClearWheel", "", "Void", ""},
    {'p', "Key_IsDown", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "KEY_GetState", "i", "Bool", "VM error: missing HLL argument 0"},
    {'p', "Key_ClearFlag", "", "Int", ""},
    {'p', "Key_ClearFlagNoCtrl", "", "Void", ""},
    {'p', "Joypad_IsKeyDown", "xi", "Int", "VM error: missing HLL argument 1"},
    {'p', "Joypad_ClearKeyDownFlag", "", "Void", ""},
    {'p', "Joypad_GetAnalogStickStatus", "iiFF", "Bool", "VM error: missing mutable HLL argument 3"},
    {'p', "Joypad_GetDigitalStickStatus", "xxBBBB", "Bool", "VM error: missing mutable HLL argument 5"},
    {'p', "KeepPreviousView_SetMode", "b", "Bool", "VM error: missing HLL argument 0"},
    {'p', "KeepPreviousView_GetMode", "", "Bool", ""},
    {'p', "SYSTEM_SetConfigOverFrameRateSleep", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "SYSTEM_SetConfigSleepByInactiveWindow", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "SYSTEM_SetReadMessageSkipping", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "SYSTEM_SetConfigFrameSkipWhileMessageSkip", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "SYSTEM_SetInvalidateFrameSkipWhileMessageSkip", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "SYSTEM_GetConfigOverFrameRateSleep", "", "Bool", ""},
    {'p', "SYSTEM_GetConfigSleepByInactiveWindow", "", "Bool", ""},
    {'p', "SYSTEM_GetReadMessageSkipping", "", "Bool", ""},
    {'p', "SYSTEM_GetConfigFrameSkipWhileMessageSkip", "", "Bool", ""},
    {'p', "SYSTEM_GetInvalidateFrameSkipWhileMessageSkip", "", "Bool", ""},
    {'p', "SYSTEM_IsResetOnce", "", "Int(0)", ""},
    {'p', "CG_IsExist", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "CG_GetMetrics", "ih", "Int", "VM error: missing HLL argument 1"},
    {'p', "CG_BlendAMapBin", "iiiiiiiii", "Void", "VM error: missing HLL argument 8"},
    {'p', "SP_GetAMapValue", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "SP_GetPixelValue", "iiiRRR", "Int", ""},
    {'p', "SP_SetBrightness", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "SP_GetBrightness", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "SetWP_Color", "iii", "Int", "VM error: missing HLL argument 2"},
    {'p', "TRANS_Begin", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "TRANS_Update", "f", "Int", "VM error: missing HLL argument 0"},
    {'p', "TRANS_End", "", "Int", ""},
    {'p', "Music_IsExist", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Prepare", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Music_Unprepare", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Play", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Stop", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_IsPlay", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_SetLoopCount", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Music_GetLoopCount", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_SetLoopStartPos", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Music_SetLoopEndPos", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Music_Fade", "iiii", "Int", "VM error: missing HLL argument 3"},
    {'p', "Music_StopFade", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_IsFade", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Pause", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Restart", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_IsPause", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_GetPos", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_GetLength", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_GetSamplePos", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_GetSampleLength", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Music_Seek", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Sound_IsExist", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetUnuseChannel", "", "Int", ""},
    {'p', "Sound_Prepare", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Sound_Unprepare", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_Play", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_Stop", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_IsPlay", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_SetLoopCount", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "Sound_GetLoopCount", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_Fade", "iiii", "Int", "VM error: missing HLL argument 3"},
    {'p', "Sound_StopFade", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_IsFade", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetPos", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetLength", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_ReverseLR", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetVolume", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetTimeLength", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "Sound_GetGroupNumFromDataNum", "i", "Int", "VM error: missing HLL argument 0"},
    {'p', "MultiSprite_SetCG", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetPos", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'p', "MultiSprite_SetDefaultPos", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'p', "MultiSprite_SetTransitionInfo", "iiii", "Bool", "VM error: missing HLL argument 3"},
    {'p', "MultiSprite_SetZ", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetAlpha", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetOriginPosMode", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetLinkedMessageFrame", "iib", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetText", "iis", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_SetCharSpace", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_CharSpriteProperty_SetType", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_CharSpriteProperty_SetSize", "iii", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_CharSpriteProperty_SetColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'p', "MultiSprite_CharSpriteProperty_SetBoldWeight", "iif", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_CharSpriteProperty_SetEdgeWeight", "iif", "Bool", "VM error: missing HLL argument 2"},
    {'p', "MultiSprite_CharSpriteProperty_SetEdgeColor", "iiiii", "Bool", "VM error: missing HLL argument 4"},
    {'p', "MultiSprite_GetTransitionInfo", "iiRR", "Bool", "VM error: missing mutable HLL argument 3"},
    {'p', "MultiSprite_GetPos", "iiRR", "Bool", "VM error: missing mutable HLL argument 3"},
    {'p', "MultiSprite_GetAlpha", "iiR", "Bool", "VM error: missing mutable HLL argument 2"},
    {'p', "MultiSprite_GetCG", "ii", "Int", "VM error: missing HLL argument 1"},
    {'p', "MultiSprite_ResetDefaultPos", "ii", "Bool", "VM error: missing HLL argument 1"},
    {'p', "MultiSprite_ResetAllDefaultPos", "i", "Bool", "VM error: missing HLL argument 0"},
    {'p', "MultiSprite_ResetAllCG", "", "Void", ""},
    {'p', "MultiSprite_SetAllShowMessageFrame", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "MultiSprite_BeginMove", "iiiiiiiif", "Bool", "VM error: missing HLL argument 8"},
    {'p', "MultiSprite_BeginMoveWithAlpha", "iiiiiiiiiif", "Bool", "VM error: missing HLL argument 10"},
    {'p', "MultiSprite_GetMaxMoveTotalTime", "", "Int", ""},
    {'p', "MultiSprite_SetAllMoveCurrentTime", "i", "Void", "VM error: missing HLL argument 0"},
    {'p', "MultiSprite_EndAllMove", "", "Void", ""},
    {'p', "MultiSprite_UpdateView", "", "Bool(true)", ""},
    {'p', "MultiSprite_Encode", "h", "Bool", "VM error: missing HLL argument 0"},
    {'p', "MultiSprite_Decode", "h", "", "VM error: missing HLL argument 0"},
    {'p', "CharSpriteManager_CreateHandle", "", "Int", ""},
    {'p', "CharSpriteManager_ReleaseHandle", "i", "Bool", "VM error: missing HLL argument 0"},
    {'p', "CharSprite_Release", "i", "Void", "VM error: missing HLL argument 0"},
    {'p', "CharSpriteManager_Clear", "", "Void", ""},
    {'p', "CharSprite_SetChar", "ish", "invalid page index", "VM error: missing HLL argument 2"},
    {'p', "CharSprite_SetPos", "iii", "VM error: Invalid CharSprite handle", "VM error: missing HLL argument 2"},
    {'p', "CharSprite_SetZ", "ii", "VM error: Invalid CharSprite handle", "VM error: missing HLL argument 1"},
    {'p', "CharSprite_SetAlphaRate", "ii", "VM error: Invalid CharSprite handle", "VM error: missing HLL argument 1"},
    {'p', "CharSprite_SetShow", "ib", "VM error: Invalid CharSprite handle", "VM error: missing HLL argument 1"},
    {'p', "CharSprite_GetChar", "iS", "VM error: Invalid CharSprite handle", ""},
    {'p', "CharSprite_GetAlphaRate", "i", "VM error: Invalid CharSprite handle", "VM error: missing HLL argument 0"},
    {'p', "CharSpriteManager_Save", "h", "Bool", "VM error: missing HLL argument 0"},
    {'p', "CharSpriteManager_Load", "h", "", "VM error: missing HLL argument 0"},
    {'p', "CharSpriteManager_Rebuild", "", "Void", ""},
    {'p', "ADVSceneKeeper_GetNumofADVScene", "", "Int", ""},
    {'p', "ADVSceneKeeper_Clear", "", "Void", ""},
    {'p', "ADVSceneKeeper_Save", "h", "Bool", "VM error: missing HLL argument 0"},
    {'p', "ADVSceneKeeper_Load", "h", "", "VM error: missing HLL argument 0"},
    {'p', "ADVLogList_Clear", "", "Void", ""},
    {'p', "ADVLogList_AddText", "s", "Void", "VM error: missing HLL argument 0"},
    {'p', "ADVLogList_AddNewLine", "", "Void", ""},
    {'p', "ADVLogList_AddNewPage", "", "Void", ""},
    {'p', "ADVLogList_AddVoice", "i", "Void", "VM error: missing HLL argument 0"},
    {'p', "ADVLogList_SetEnable", "b", "Void", "VM error: missing HLL argument 0"},
    {'p', "ADVLogList_IsEnable", "", "Bool", ""},
    {'p', "ADVLogList_GetNumofADVLog", "", "Int", ""},
    {'p', "ADVLogList_Save", "h", "Bool", "VM error: missing HLL argument 0"},
    {'p', "ADVLogList_Load", "h", "", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_AddText", "s", "Void", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_AddVoice", "i", "Void", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_SetEnable", "b", "Void", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_GetNumofADVLogVoice", "i", "VM error: Invalid log number", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_GetADVLogVoice", "ii", "VM error: Invalid log number", "VM error: missing HLL argument 1"},
    {'v', "ADVLogList_GetNumofADVLogText", "i", "VM error: Invalid log number", "VM error: missing HLL argument 0"},
    {'v', "ADVLogList_GetADVLogText", "ii", "VM error: Invalid log number", "VM error: missing HLL argument 1"},
    {'n', "OpenViewer", "", "Bool(true)", ""},
    {'n', "CloseViewer", "", "Bool(true)", ""},
    {'n', "IsOpenedViewer", "", "Bool", ""},
    {'n', "AddText", "s", "Bool(true)", "VM error: missing HLL argument 0"},
    {'n', "ClearText", "", "Bool(true)", ""},
    {'n', "SetSaveFolderName", "", "Void", ""},
    {'l', "Clear", "", "Void", ""},
    {'l', "AddText", "s", "Void", "VM error: missing HLL argument 0"},
    {'l', "AddNewLine", "", "Void", ""},
    {'l', "AddNewPage", "", "Void", ""},
    {'l', "AddVoice", "ss", "Void", "Void"},
    {'l', "SetEnable", "b", "Void", "VM error: missing HLL argument 0"},
    {'l', "IsEnable", "", "Bool", ""},
    {'l', "GetNumofADVLog", "", "Int", ""},
    {'l', "GetNumofADVLogText", "i", "VM error: Invalid log number", "VM error: missing HLL argument 0"},
    {'l', "GetADVLogText", "ii", "VM error: Invalid log number", "VM error: missing HLL argument 1"},
    {'l', "GetNumofADVLogVoice", "i", "VM error: Invalid log number", "VM error: missing HLL argument 0"},
    {'l', "GetADVLogVoice", "ii", "VM error: Invalid log number", "VM error: missing HLL argument 1"},
    {'l', "GetADVLogVoiceFilter", "ii", "VM error: Invalid log number", "VM error: missing HLL argument 1"},
    {'l', "Save", "h", "Bool(true)", "VM error: missing HLL argument 0"},
    {'l', "Load", "h", "", "VM error: missing HLL argument 0"},
};

// The rows run in table order on one fixture, so a call sees what the calls above it left. The
// character-sprite rows, for example, stand after CharSpriteManager_Clear and expect an invalid
// handle. Think of this when inserting a row that makes handles or log entries.
TEST(PlimskEdges, EveryBoundNameReadsTheKindsOfItsTable) {
  Edges f;
  check_argument_kinds(kKindRows, [&](const KindRow& r, std::vector<vm::HllValue> args) {
    // The row's letter picks the library. Any letter but p, v and n falls through to
    // VarduADVLogList, so a library added to the table needs a branch of its own here.
    const char* library = r.library == 'p'   ? "PlimskSpriteEngine"
                          : r.library == 'v' ? "VarduADVEngine"
                          : r.library == 'n' ? "NimshoLogViewer"
                                             : "VarduADVLogList";
    // The base class's form is named in full because it takes the library, whereas the fixture's
    // own `show` takes just a function name.
    return f.AdvFixture::show(library, r.name, std::move(args));
  });
}

}  // namespace plimsk_edges_test
}  // namespace parts_lib_test
