// Construction processes through the script names: the command each Add
// appends (both cut-CG forms, the text style with its clamps, OnlyAlpha as
// AlphaBlend), the list's build, clear and count, a built picture against a
// committed PNG, records kept from script arrays and handed back, and an
// oversized surface asked for by a script.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <tuple>

#include <fmt/format.h>

#include "cg_archive_fixture.h"
#include "libs/parts/construction_lib.h"
#include "parts/construction.h"
#include "parts_fixture.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"
#include "tests/render/frame_golden.h"
#include "vm/page.h"

namespace parts_lib_test {
namespace construction_test {

namespace cmd = parts::construction;

// One table row: the script function `name` is called with `args` and the text that `show` returns
// must equal `want`. `what` plays no part in the call and is printed when the comparison fails, to
// tell rows apart.
struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// Sets up a font manager before any call, for the tests that append or draw text, and adds helpers
// that read the parts state back and build arrays in the script heap.
struct ConstructionFixture : PartsFixture {
  ConstructionFixture() {
    with([](hll::HllState& hs) {
      hs.parts.fonts = font_test::manager();
      return 0;
    });
  }
  // Returns a copy of the command list, so references taken into it last as long as the caller's
  // vector. `state` is 1-based as in the scripts and must be at least 1, since 0 would wrap to a
  // huge index.
  std::vector<parts::ConstructionCommand> commands(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(n);
      // A missing part and a state holding other content both give an empty list, so an empty
      // result alone does not prove that a list exists. `part_count` tells the two apart.
      if (!p) return std::vector<parts::ConstructionCommand>{};
      const auto* c = p->states[static_cast<std::size_t>(state - 1)].as<parts::ConstructionContent>();
      return c ? c->commands : std::vector<parts::ConstructionCommand>{};
    });
  }
  // Shows whether a call created a part as a side effect, which the returned value alone does not
  // reveal.
  std::size_t part_count() {
    return with([](hll::HllState& hs) { return hs.parts.parts.size(); });
  }
  // Script arrays in the machine's heap.
  int32_t int_array(const std::vector<int32_t>& values, int32_t type = libs::parts_lib::kIntArrayType,
                    int32_t element = libs::parts_lib::kIntElementType) {
    // The page is filled while it is still a loose record and then moved into the heap. What comes
    // back is its slot number, the handle that scripts pass around.
    auto page = machine->heap.new_page_record();
    *page = vm::page::make_array(type, -1, 1, values.size(), element);
    // Stays in bounds because the page was made with `values.size()` elements.
    std::copy(values.begin(), values.end(), page->values.begin());
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  // Pages hold 32-bit integer words, so a float travels as its bit pattern: 1.5f is stored as
  // 0x3FC00000, not as 1. Checks against float arrays must therefore compare bit patterns too.
  int32_t float_array(const std::vector<float>& values) {
    std::vector<int32_t> words;
    for (float v : values) words.push_back(std::bit_cast<int32_t>(v));
    return int_array(words, static_cast<int32_t>(script::AinDataType::ArrayFloat),
                     static_cast<int32_t>(script::AinDataType::Float));
  }
  // Elements are slot numbers of separately allocated strings, so the array page itself contains
  // no text. `strings` follows the slots back to the characters.
  int32_t string_array(const std::vector<std::string>& values) {
    std::vector<int32_t> slots;
    for (const auto& v : values) slots.push_back(vm::heap::alloc_string(machine->heap, core::VexlonString::from_raw(v)));
    return int_array(slots, static_cast<int32_t>(script::AinDataType::ArrayString),
                     static_cast<int32_t>(script::AinDataType::String));
  }
  // Copies the raw words, whatever the element type: integers, float bits or string slots. The
  // slot must name a live page because the result is dereferenced unchecked.
  std::vector<int32_t> words(int32_t slot) { return machine->heap.live_page(slot)->values; }
  std::vector<std::string> strings(int32_t slot) {
    std::vector<std::string> out;
    for (int32_t s : words(slot)) out.emplace_back(machine->heap.live_string(s)->view());
    return out;
  }
};

// Flattens a style into one line so that two styles compare in a single expectation, and a
// mismatch prints the differing values side by side.
std::string style_text(const gfx::font::TextStyle& s) {
  return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {}", s.face, s.size, s.bold_width, s.weight, s.edge_left,
                     s.edge_up, s.edge_right, s.edge_down, s.color.packed(), s.edge_color.packed(), s.scale_x,
                     s.space_scale_x, s.font_spacing);
}

// The 17 arguments of a text command, with the style values given.
std::vector<vm::HllValue> text_args(int32_t part, int32_t face, int32_t size, int32_t r, float bold, int32_t state) {
  // By index: 0 part, 1 and 2 position, 3 text, 4 face, 5 size, 6 to 8 colour, 9 bold, 10 to 12
  // edge colour, 13 edge width, 14 spacing, 15 line space, 16 state. Green is fixed at -5 and edge
  // red at 300, both outside 0..255, so that clamping shows in the stored style. Tests overwrite
  // entries by these indexes.
  return {I(part), I(3),   I(4),  S("Hi"), I(face),   I(size), I(r),     I(-5), I(128),
          F(bold), I(300), I(20), I(30),    F(1.25f), I(3),    I(2),     I(state)};
}

// Runs the whole table against state 1 of one part, then checks the stored commands by position.
// Adding or moving a row shifts the indexes used below.
TEST(PartsConstruction, EachAddAppendsItsCommand) {
  ConstructionFixture f;
  // The state is the last argument. The first two rows use 0 and 4, just outside the valid 1..3,
  // and expect a plain false rather than a VM error.
  const Step steps[] = {
      {"state 0", "AddCreateToPartsConstructionProcess", {I(1), I(40), I(30), I(0)}, "Bool(false)"},
      {"state 4", "Parts_AddFillToPartsConstructionProcess", {I(1), I(0), I(0), I(1), I(1), I(1), I(2), I(3), I(4)},
       "Bool(false)"},
      {"", "AddCreateToPartsConstructionProcess", {I(1), I(40), I(30), I(1)}, "Bool(true)"},
      {"", "Parts_AddCreatePixelOnlyToPartsConstructionProcess", {I(1), I(-4), I(5), I(1)}, "Bool(true)"},
      {"", "AddCreateCGToProcess", {I(1), S("bg"), I(1)}, "Bool(true)"},
      {"", "AddFillToPartsConstructionProcess", {I(1), I(1), I(2), I(3), I(4), I(300), I(-1), I(7), I(1)},
       "Bool(true)"},
      {"", "AddFillAlphaColorToPartsConstructionProcess",
       {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(1)}, "Bool(true)"},
      {"", "AddFillAMapToPartsConstructionProcess", {I(1), I(1), I(2), I(3), I(4), I(99), I(1)}, "Bool(true)"},
      {"", "Parts_AddFillWithAlphaToPartsConstructionProcess",
       {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(1)}, "Bool(true)"},
      {"", "AddFillGradationHorizonToPartsConstructionProcess",
       {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(1)}, "Bool(true)"},
      {"", "AddDrawRectToPartsConstructionProcess", {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(1)},
       "Bool(true)"},
      {"", "Parts_AddDrawLineToPartsConstructionProcess",
       {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(1)}, "Bool(true)"},
      {"nine arguments", "AddDrawCutCGToPartsConstructionProcess",
       {I(1), S("cg"), I(1), I(2), I(3), I(4), I(40), I(30), I(1)}, "Bool(true)"},
      {"twelve arguments", "Parts_AddCopyCutCGToPartsConstructionProcess",
       {I(1), S("cg"), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(1)}, "Bool(true)"},
      {"", "Parts_AddGrayFilterToPartsConstructionProcess", {I(1), I(1), I(2), I(3), I(4), B(true), I(1)},
       "Bool(true)"},
      {"", "AddMulFilterToPartsConstructionProcess",
       {I(1), I(1), I(2), I(3), I(4), I(5), I(6), I(7), B(false), I(1)}, "Bool(true)"},
      {"", "AddDrawTextToPartsConstructionProcess", text_args(1, -3, 0, 300, 0.7f, 1), "Bool(true)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  const auto c = f.commands(1);
  // Seventeen rows less the two refused ones. This must be an ASSERT, because the checks below
  // index up to 14 and would read past a shorter list.
  ASSERT_EQ(c.size(), 15u);
  EXPECT_EQ(std::get<cmd::Create>(c[0]).width, 40);
  // A negative width is stored as given; adding does not validate sizes.
  EXPECT_EQ(std::get<cmd::CreatePixelOnly>(c[1]).width, -4);
  EXPECT_EQ(std::get<cmd::CreateCg>(c[2]).cg_name, core::VexlonString::from_raw("bg"));
  EXPECT_EQ(std::get<cmd::CreateCg>(c[2]).number_flag, 0);
  // Fill colours keep the script's values, 300 and -1 included. Text colours differ: they are
  // already clamped when the command is appended.
  const auto& fill = std::get<cmd::Fill>(c[3]);
  EXPECT_EQ(fmt::format("{} {} {} {} {} {} {}", fill.x, fill.y, fill.width, fill.height, fill.r, fill.g, fill.b),
            "1 2 3 4 300 -1 7");
  // The arguments in these rows count upwards, so one number identifies which argument landed in
  // the field: 8 is the last one before the state.
  EXPECT_EQ(std::get<cmd::FillAlphaColor>(c[4]).a, 8);
  EXPECT_EQ(std::get<cmd::FillAMap>(c[5]).a, 99);
  EXPECT_EQ(std::get<cmd::FillWithAlpha>(c[6]).r, 5);
  EXPECT_EQ(std::get<cmd::FillGradationHorizon>(c[7]).b1, 10);
  EXPECT_EQ(std::get<cmd::DrawRect>(c[8]).b, 7);
  EXPECT_EQ(std::get<cmd::DrawLine>(c[9]).a, 8);
  // The nine-argument form has one size for both rectangles. Its arguments 1, 2, 3, 4, 40, 30
  // become destination position 1,2 and source position 3,4, with 40 by 30 used twice.
  const auto& draw = std::get<cmd::DrawCutCg>(c[10]);
  EXPECT_EQ(fmt::format("{} {} {} {} {} {} {} {}", draw.dx, draw.dy, draw.dw, draw.dh, draw.sx, draw.sy, draw.sw, draw.sh),
            "1 2 40 30 3 4 40 30");
  // The twelve-argument form gives both rectangles in full, destination first, so the source size
  // can differ from the destination size. The 9 that follows them in the call is not compared
  // here.
  const auto& copy = std::get<cmd::CopyCutCg>(c[11]);
  EXPECT_EQ(fmt::format("{} {} {} {} {} {} {} {}", copy.dx, copy.dy, copy.dw, copy.dh, copy.sx, copy.sy, copy.sw, copy.sh),
            "1 2 3 4 5 6 7 8");
  // The script's bool is stored as an integer, 1 here for true and 0 for the multiply filter
  // below.
  EXPECT_EQ(std::get<cmd::GrayFilter>(c[12]).whole, 1);
  EXPECT_EQ(std::get<cmd::MulFilter>(c[13]).whole, 0);
  const auto& text = std::get<cmd::DrawText>(c[14]);
  EXPECT_EQ(fmt::format("{} {} {}", text.x, text.y, text.line_space), "3 4 2");
  // The call passed face -3, which is raised to 0.
  EXPECT_EQ(text.style.face, 0u);
  // The call passed size 0, which is raised to 1.
  EXPECT_EQ(text.style.size, 1.0f);
  // The bold argument becomes a weight by a factor of 1000: 0.7 gives 700.
  EXPECT_EQ(text.style.weight, 700);
  // Red 300 drops to 255, green -5 rises to 0 and blue 128 passes unchanged. The call has no alpha
  // argument, and the result is opaque.
  EXPECT_EQ(text.style.color.packed(), (gfx::font::Color{255, 0, 128, 255}.packed()));
  EXPECT_EQ(text.style.edge_color.packed(), (gfx::font::Color{255, 20, 30, 255}.packed()));
  EXPECT_EQ(text.style.edge_down, 1.25f);
  EXPECT_EQ(text.style.font_spacing, 3.0f);
  // All the calls named part 1, so the refused states and the repeated adds must not have left
  // further parts behind.
  EXPECT_EQ(f.part_count(), 1u);
}

// Covers how text arguments are read: which command a name yields, where the longer form puts its
// extra values, and which argument is reported when several are wrong. The last point fixes the
// reading order that scripts can observe.
TEST(PartsConstruction, TextFormsReadTheStyleFirst) {
  ConstructionFixture f;
  // OnlyAlpha appends what AlphaBlend appends.
  ASSERT_EQ(f.show("AddAlphaBlendTextToPartsConstructionProcess", text_args(2, 1, 2, 9, -1, 1)), "Bool(true)");
  ASSERT_EQ(f.show("Parts_AddOnlyAlphaTextToPartsConstructionProcess", text_args(2, 1, 2, 9, -1, 1)), "Bool(true)");
  auto c = f.commands(2);
  ASSERT_EQ(c.size(), 2u);
  const auto& a = std::get<cmd::AlphaBlendText>(c[0]);
  const auto& b = std::get<cmd::AlphaBlendText>(c[1]);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.style.size, 2.0f);
  // A bold of -1 does not go through the factor of 1000; it selects the weight 400.
  EXPECT_EQ(a.style.weight, 400);
  // The same arguments went in through both names, so all the fields that `style_text` prints must
  // agree.
  EXPECT_EQ(style_text(a.style), style_text(b.style));

  // The forms of 20 arguments: a float spacing, argument 15 never read, the scales.
  std::vector<vm::HllValue> two = text_args(2, 0, 20, 1, 1.5f, 1);
  // The longer form takes its spacing as a float; the plain form rejects one, as an error row
  // below shows.
  two[14] = F(2.5f);
  // Cuts off the old state at index 16, so that the four values appended below land at 16 to 19.
  two.resize(16);
  // A string here would raise a type error if the argument were read as a number, so success
  // proves it is skipped.
  two[15] = S("anything");
  // Index 16 is the text scale, 17 the scale of spaces, 18 the line space and 19 the state, which
  // brings the call to 20 arguments.
  two.insert(two.end(), {F(0.5f), F(2.0f), I(6), I(1)});
  ASSERT_EQ(f.show("Parts_AddOnlyAlphaTextToPartsConstructionProcess2", two), "Bool(true)");
  ASSERT_EQ(f.show("Parts_AddCopyTextToPartsConstructionProcess2", two), "Bool(true)");
  // Assigning to `c` ends the life of the commands that `a` and `b` refer to, so neither may be
  // used from here on.
  c = f.commands(2);
  ASSERT_EQ(c.size(), 4u);
  const auto& s2 = std::get<cmd::AlphaBlendText>(c[2]);
  EXPECT_EQ(s2.style.font_spacing, 2.5f);
  EXPECT_EQ(s2.style.scale_x, 0.5f);
  EXPECT_EQ(s2.style.space_scale_x, 2.0f);
  // Bold 1.5 gives 1500, so the weight is not capped at 1000.
  EXPECT_EQ(s2.style.weight, 1500);
  EXPECT_EQ(s2.line_space, 6);
  EXPECT_TRUE(std::holds_alternative<cmd::CopyText>(c[3]));

  // Two things are wrong at once: the part is a string and the list stops after index 13. The
  // expected error names the missing argument 14, which shows that the style is read before the
  // part.
  std::vector<vm::HllValue> short_args = text_args(2, 0, 1, 1, 0, 1);
  short_args[0] = S("not a part");
  short_args.resize(14);
  const Step errors[] = {
      {"fourteen arguments", "AddDrawTextToPartsConstructionProcess", short_args, "VM error: missing HLL argument 14"},
      {"float spacing in the plain form", "AddCopyTextToPartsConstructionProcess",
       [&] {
         // Index 14 is the spacing, which the plain form requires as an integer.
         auto v = text_args(2, 0, 1, 1, 0, 1);
         v[14] = F(1.0f);
         return v;
       }(),
       "VM error: expected int HLL arg, got Float(1.0)"},
      {"no scales", "Parts_AddDrawTextToPartsConstructionProcess2",
       [&] {
         // Keeps indexes 0 to 16, so the first scale is present and the second, at 17, is the one
         // reported missing.
         auto v = two;
         v.resize(17);
         return v;
       }(),
       "VM error: missing HLL argument 17"},
      {"style before the part", "Parts_AddDrawTextToPartsConstructionProcess",
       [&] {
         // Both the part and the size have the wrong type. The message quotes the 3.0 of the size,
         // so index 5 was read before index 0.
         auto v = text_args(2, 0, 1, 1, 0, 1);
         v[0] = S("x");
         v[5] = F(3.0f);
         return v;
       }(),
       "VM error: expected int HLL arg, got Float(3.0)"},
  };
  for (const Step& s : errors) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what;
  // Still the four commands from the successful calls: a call that fails while reading its
  // arguments appends nothing.
  EXPECT_EQ(f.commands(2).size(), 4u);
}

// Follows which calls create a part or change the kind of content a state holds, and checks that
// building does not consume the list.
TEST(PartsConstruction, ListsAreCountedClearedAndReplaceOtherContent) {
  ConstructionFixture f;
  // Asking for the count of an unused part answers 0 and must not create that part.
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(7), I(1)}), "Int(0)");
  EXPECT_EQ(f.part_count(), 0u);
  // A refused state is detected before the part is created, so the part count stays at 0.
  EXPECT_EQ(f.show("ClearPartsConstructionProcess", {I(7), I(4)}), "Bool(false)");
  EXPECT_EQ(f.part_count(), 0u);
  // With a valid state, clearing creates the part if need be and succeeds although there was
  // nothing to clear.
  EXPECT_EQ(f.show("Parts_ClearPartsConstructionProcess", {I(7), I(1)}), "Bool(true)");
  EXPECT_EQ(f.part_count(), 1u);
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(7), I(1)}), "Int(0)");
  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(8), S("bg"), I(0), I(1)}), "Bool(true)");
  // State 1 of part 8 holds a CG at this point. Adding a command replaces that content with a
  // construction list that starts with this fill, hence the count of 1 below.
  ASSERT_EQ(f.show("AddFillToPartsConstructionProcess", {I(8), I(0), I(0), I(2), I(2), I(1), I(2), I(3), I(1)}),
            "Bool(true)");
  EXPECT_EQ(f.show("GetPartsCGName", {I(8), I(1)}), "String(\"\")");
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(8), I(1)}), "Int(1)");
  // Built twice, a list without a create draws over what the first build left.
  EXPECT_EQ(f.show("BuildPartsConstructionProcess", {I(8), I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_BuildPartsConstructionProcessThread", {I(8), I(1)}), "Bool(true)");
  // Two builds later the command is still there, so a list can be built again without being
  // refilled.
  EXPECT_EQ(f.show("Parts_GetPartsConstructionProcessCount", {I(8), I(1)}), "Int(1)");
  EXPECT_EQ(f.show("BuildPartsConstructionProcess", {I(8), I(0)}), "Bool(false)");
}

// Draws with many command kinds on one surface and compares the result with the stored picture.
// Changing a coordinate, a colour or the order of the calls below means that the picture has to
// change too.
TEST(PartsConstruction, ABuiltPictureMatchesTheCommittedOne) {
  ConstructionFixture f;
  // A CG of four coloured quarters to cut from.
  std::vector<uint8_t> px(16 * 16 * 4);
  // Red tells left from right and green tells top from bottom. Blue rises by 16 per column, from 0
  // to 240, so a cut that is shifted sideways also shows inside a quarter.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &px[(y * 16 + x) * 4];
      p[0] = x < 8 ? 250 : 20;
      p[1] = y < 8 ? 200 : 40;
      p[2] = static_cast<uint8_t>(x * 16);
      p[3] = 255;
    }
  cg::CgImage image;
  image.width = image.height = 16;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  f.add_cg("quarters", std::make_shared<const cg::CgImage>(image));
  const std::pair<const char*, std::vector<vm::HllValue>> calls[] = {
      {"AddCreateToPartsConstructionProcess", {I(1), I(96), I(64), I(1)}},
      {"AddFillToPartsConstructionProcess", {I(1), I(0), I(0), I(96), I(64), I(30), I(40), I(60), I(1)}},
      {"AddFillGradationHorizonToPartsConstructionProcess",
       {I(1), I(0), I(0), I(96), I(16), I(255), I(0), I(0), I(0), I(0), I(255), I(1)}},
      {"AddFillAlphaColorToPartsConstructionProcess",
       {I(1), I(8), I(20), I(30), I(20), I(255), I(255), I(0), I(128), I(1)}},
      {"AddDrawRectToPartsConstructionProcess", {I(1), I(44), I(20), I(20), I(14), I(0), I(255), I(0), I(1)}},
      {"Parts_AddDrawLineToPartsConstructionProcess",
       {I(1), I(0), I(63), I(95), I(40), I(255), I(255), I(255), I(255), I(1)}},
      {"Parts_AddDrawCutCGToPartsConstructionProcess",
       {I(1), S("quarters"), I(70), I(18), I(16), I(16), I(0), I(0), I(16), I(16), I(0), I(1)}},
      {"AddCopyCutCGToPartsConstructionProcess", {I(1), S("quarters"), I(70), I(40), I(4), I(4), I(8), I(8), I(1)}},
      {"AddGrayFilterToPartsConstructionProcess", {I(1), I(70), I(18), I(8), I(16), B(false), I(1)}},
      {"AddAddFilterToPartsConstructionProcess",
       {I(1), I(8), I(44), I(20), I(12), I(60), I(0), I(0), B(false), I(1)}},
      {"AddMulFilterToPartsConstructionProcess",
       {I(1), I(30), I(44), I(12), I(12), I(128), I(255), I(128), B(false), I(1)}},
      {"AddDrawTextToPartsConstructionProcess",
       {I(1), I(46), I(44), S("Ab"), I(0), I(16), I(255), I(255), I(0), F(0), I(0), I(0), I(0), F(1), I(0), I(0),
        I(1)}},
  };
  // Stops at the first refused call, because a partial list would only show up later as a
  // confusing picture difference.
  for (const auto& [name, args] : calls) ASSERT_EQ(f.show(name, args), "Bool(true)") << name;
  ASSERT_EQ(f.show("BuildPartsConstructionProcess", {I(1), I(1)}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const parts::PartState& s = hs.parts.find(1)->states[0];
    // The state takes its size from the create command, 96 by 64.
    EXPECT_EQ(s.content_width, 96);
    EXPECT_EQ(s.content_height, 64);
    render_test::expect_matches_picture_in(s.texture, "parts_lib", "construction.png");
    return 0;
  });
}

// Follows records from script arrays into the kept list, into commands and back into script
// arrays. Keeping and converting are separate steps, so a record can be readable again although
// the add reported an error.
TEST(PartsConstruction, RecordsAreKeptConvertedAndHandedBack) {
  ConstructionFixture f;
  // Wraps a slot number so that it is passed as an array argument rather than as a plain integer.
  auto a = [](int32_t slot) { return cell::Array{slot}; };
  // The call picks its form by the number of arguments. Three, five and six are accepted in these
  // tests, while four and seven are refused before the argument types matter.
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(1), I(2), I(3), I(4)}),
            "VM error: Invalid construction process signature");
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(1), I(2), I(3), I(4), I(5), I(6), I(7)}),
            "VM error: Invalid construction process signature");

  // Kept before the checks: 31 ints are too few.
  std::vector<int32_t> short_ints(31, 0);
  short_ints[0] = 2;
  const int32_t floats = f.float_array({1.5f, -2.0f});
  const int32_t strings = f.string_array({"t", "cg"});
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(3), a(f.int_array(short_ints)), a(floats), a(strings), I(1)}),
            "VM error: Invalid construction process arrays");
  // The receiving arrays start with other lengths and old contents, so the call has to resize and
  // overwrite them: one integer grows to 31, and "old" must disappear.
  const int32_t out_i = f.int_array({9}), out_f = f.float_array({}), out_s = f.string_array({"old"});
  // Index 0 finds the record although the add just failed, which shows that it was stored before
  // its length was checked.
  ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(3), I(0), a(out_i), a(out_f), a(out_s), I(1)}), "Void");
  EXPECT_EQ(f.words(out_i), short_ints);
  EXPECT_EQ(f.words(out_f), (std::vector<int32_t>{std::bit_cast<int32_t>(1.5f), std::bit_cast<int32_t>(-2.0f)}));
  EXPECT_EQ(f.strings(out_s), (std::vector<std::string>{"t", "cg"}));

  // A shape record with a position array: line width, switch and clamped colour.
  for (const auto& [count, want_width, want_switch] :
       std::vector<std::tuple<std::size_t, int32_t, int>>{{34, 1, 0}, {36, 5, 1}}) {
    // Entry 0 is the type, 6 to 9 hold the end points, 12 to 15 the colour, 34 the line width and
    // 35 the switch. With 34 entries the last two do not exist and the defaults 1 and 0 apply.
    // With 36 entries the width is 5, and the switch value 2 is stored as 1.
    std::vector<int32_t> ints(count, 0);
    ints[0] = 31;
    ints[6] = 1, ints[7] = 2, ints[8] = 30, ints[9] = 40;
    ints[12] = 300, ints[13] = -4, ints[14] = 7, ints[15] = 255;
    if (count > 35) ints[34] = 5, ints[35] = 2;
    ASSERT_EQ(f.show("AddPartsConstructionProcess",
                     {I(4), a(f.int_array(ints)), a(floats), a(strings), a(f.int_array({5, 6})), I(2)}),
              "Void");
    const auto c = f.commands(4, 2);
    const auto& line = std::get<cmd::SmoothLine>(c.back());
    EXPECT_EQ(line.width, want_width);
    EXPECT_EQ(line.round_cap, want_switch);
    // Red 300 is clamped to 0xFF in the lowest byte, green -4 to 0x00, blue 7 stays 0x07, and
    // alpha 255 fills the top byte.
    EXPECT_EQ(line.color, 0xFF0700FFu);
    EXPECT_EQ(line.mode, 31);
    EXPECT_EQ(fmt::format("{} {} {} {}", line.x0, line.y0, line.x1, line.y1), "1 2 30 40");
  }
  // The kept record still holds the script's values, with its positions.
  const int32_t out_pos = f.int_array({});
  // Index 1 is the second record under part 4, state 2, the one with 36 entries. This form has an
  // extra array before the state to receive the positions.
  ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(4), I(1), a(out_i), a(out_f), a(out_s), a(out_pos), I(2)}),
            "Void");
  // Clamping applied to the command alone; the kept record hands back 300.
  EXPECT_EQ(f.words(out_i)[12], 300);
  EXPECT_EQ(f.words(out_pos), (std::vector<int32_t>{5, 6}));
  // A CG record keeps its whole list with the name.
  std::vector<int32_t> cg_ints(40, 0);
  // The marker 77 sits in the very last of 40 entries, so comparing the lists also catches a copy
  // that is cut short.
  cg_ints[0] = 40;
  cg_ints[39] = 77;
  ASSERT_EQ(f.show("AddPartsConstructionProcess", {I(4), a(f.int_array(cg_ints)), a(floats), a(strings), I(2)}),
            "Void");
  const auto cg_commands = f.commands(4, 2);
  const auto& shape = std::get<cmd::Shape>(cg_commands.back());
  EXPECT_EQ(shape.ints, cg_ints);
  // The name comes from the second string of the array; the first is "t".
  EXPECT_EQ(shape.cg_name, core::VexlonString::from_raw("cg"));
  // A CG record on state 4 is kept, then refused.
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(4), a(f.int_array(cg_ints)), a(floats), a(strings), I(4)}),
            "VM error: Invalid construction part state");
  // An unknown type: the message names the script's type.
  std::vector<int32_t> odd(32, 0);
  // `RecordTypesChooseTheirConversion` converts the same type under state 1. Here, under state 4,
  // the add fails and the message quotes 24, not the 23 it is converted as.
  odd[0] = 24;
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(4), a(f.int_array(odd)), a(floats), a(strings), I(4)}),
            "VM error: Unsupported construction process command 24");

  // Index outside the list, a pair never used: empty arrays; a negative float slot is left alone.
  for (int32_t index : {-1, 2}) {
    // Part 3 has a single record under state 1, so -1 and 2 both miss. The arrays start filled,
    // which proves that they are emptied and not merely left untouched.
    const int32_t i = f.int_array({1, 2}), s = f.string_array({"x"});
    ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(3), I(index), a(i), a(-1), a(s), I(1)}), "Void");
    EXPECT_TRUE(f.words(i).empty());
    EXPECT_TRUE(f.words(s).empty());
  }
  // A string element naming no string: nothing is kept.
  const int32_t bad_strings = f.int_array({f.int_array({})}, static_cast<int32_t>(script::AinDataType::ArrayString),
                                          static_cast<int32_t>(script::AinDataType::String));
  // Records are grouped by part and state and this counts the groups. Part 9 has none yet, so
  // keeping the bad record would raise the number by one.
  const std::size_t kept = f.with([](hll::HllState& hs) { return hs.parts.cp_records.size(); });
  // Searching backwards from position 0 matches at the start of the text alone, so this is a
  // prefix test. The slot number after the prefix depends on earlier allocations and is left out.
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {I(9), a(f.int_array(cg_ints)), a(floats), a(bad_strings), I(1)})
                .rfind("VM error: invalid string index: ", 0),
            0u);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.cp_records.size(); }), kept);
}

// Feeds nearly identical records through the five-argument form and varies the type, to see which
// command each one becomes. The number of adds matters, since the kept records are counted at the
// end.
TEST(PartsConstruction, RecordTypesChooseTheirConversion) {
  ConstructionFixture f;
  auto a = [](int32_t slot) { return cell::Array{slot}; };
  const int32_t floats = f.float_array({0.0f, 0.0f});
  const int32_t strings = f.string_array({"t", "cg"});
  // A fill record: x 1, y 2, width 3, height 4, colour 5, 6, 7.
  const auto fill = [](int32_t type) {
    // 32 entries are enough for a record to be accepted; 31 are refused. A fill takes its size
    // from entries 10 and 11, while a line takes its second point from 8 and 9.
    std::vector<int32_t> ints(32, 0);
    ints[0] = type;
    ints[6] = 1, ints[7] = 2, ints[10] = 3, ints[11] = 4;
    ints[12] = 5, ints[13] = 6, ints[14] = 7;
    return ints;
  };
  // Adds to part 2 and returns the shown result, so that callers can expect either success or an
  // error text.
  const auto add = [&](const std::vector<int32_t>& ints, int32_t state = 1) {
    return f.show("AddPartsConstructionProcess", {I(2), a(f.int_array(ints)), a(floats), a(strings), I(state)});
  };
  // Describes the newest command if it is a fill, and gives "none" for an empty list or any other
  // kind. That way an unexpected command fails the comparison instead of throwing.
  const auto last_fill = [&] {
    const auto c = f.commands(2);
    const auto* fl = c.empty() ? nullptr : std::get_if<cmd::Fill>(&c.back());
    return fl ? fmt::format("{} {} {} {} {} {} {}", fl->x, fl->y, fl->width, fl->height, fl->r, fl->g, fl->b)
              : std::string("none");
  };
  ASSERT_EQ(add(fill(3)), "Void");
  EXPECT_EQ(last_fill(), "1 2 3 4 5 6 7");
  // Entry 19 is not passed on; entry 30 is (the whole-surface switch), entry 31 is not.
  std::vector<int32_t> odd = fill(3);
  odd[19] = 12345;
  odd[31] = 99;
  ASSERT_EQ(add(odd), "Void");
  EXPECT_EQ(last_fill(), "1 2 3 4 5 6 7");
  odd[30] = 1;
  ASSERT_EQ(add(odd), "Void");
  // With the switch set, the rectangle from the record is replaced by position 0,0 and size -1 by
  // -1; the colour still comes from the record.
  EXPECT_EQ(last_fill(), "0 0 -1 -1 5 6 7");
  // Type 24 is converted as 23, a text command.
  ASSERT_EQ(add(fill(24)), "Void");
  EXPECT_TRUE(std::holds_alternative<cmd::AlphaBlendText>(f.commands(2).back()));
  // The five-argument form has no shape command: type 30 is an unknown record.
  EXPECT_EQ(add(fill(30)), "VM error: Unsupported construction process command 30");
  // A general record with a bad state is reported as an unsupported command. A CG record with a
  // bad state gets a message of its own, as the previous test shows.
  EXPECT_EQ(add(fill(3), 0), "VM error: Unsupported construction process command 3");
  // The CG record types keep their whole list; the rest are unknown or general.
  for (int32_t type : {19, 20, 21, 22, 25, 26, 27, 28, 29, 34, 131}) {
    ASSERT_EQ(add(fill(type)), "Void") << type;
    const auto c = f.commands(2);
    const auto* shape = std::get_if<cmd::Shape>(&c.back());
    ASSERT_NE(shape, nullptr) << type;
    EXPECT_EQ(shape->ints, fill(type)) << type;
    // The script passed two floats, but a shape from the five-argument form does not carry them.
    EXPECT_TRUE(shape->floats.empty()) << type;
  }
  // 33 and 132 lie directly outside 34 and 131, which were accepted above, so a range limit that
  // is off by one would show.
  for (int32_t type : {-1, 32, 33, 132})
    EXPECT_EQ(add(fill(type)), fmt::format("VM error: Unsupported construction process command {}", type));
  ASSERT_EQ(add(fill(18)), "Void");
  EXPECT_TRUE(std::holds_alternative<cmd::DrawLine>(f.commands(2).back()));
  // Every call kept its record, the failing ones too, each under its own state.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.cp_records.at({2, 1}).size(); }), 21u);
  // The fill sent with state 0 was refused, yet its record is filed under that state.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.cp_records.at({2, 0}).size(); }), 1u);
}

// The three-argument form carries part and state inside the integer array. Unlike the longer
// forms, it reports nothing when the record is bad and keeps no record.
TEST(PartsConstruction, TheThreeArgumentFormNeverFailsOnItsRecord) {
  ConstructionFixture f;
  auto a = [](int32_t slot) { return cell::Array{slot}; };
  const int32_t floats = f.float_array({0.0f, 0.0f});
  const int32_t strings = f.string_array({"t", "cg"});
  // Part, state and type lead the script's own list.
  std::vector<int32_t> ints(32, 0);
  // Entries 0 to 2 are part 6, state 1 and type 3. The rest sits two places later than in the
  // longer forms: x moves from 6 to 8 and the width from 10 to 12.
  ints[0] = 6, ints[1] = 1, ints[2] = 3;
  ints[8] = 1, ints[9] = 2, ints[12] = 3, ints[13] = 4;
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {a(f.int_array(ints)), a(floats), a(strings)}), "Void");
  ASSERT_EQ(f.commands(6).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<cmd::Fill>(f.commands(6)[0]));
  // Too short, a state outside 1..3, an unknown type, arrays that are no arrays: dropped quietly.
  std::vector<int32_t> bad_state = ints, bad_type = ints;
  bad_state[1] = 4;
  bad_type[2] = 99;
  for (const auto& args : std::vector<std::vector<vm::HllValue>>{
           {a(f.int_array({6, 1, 3})), a(floats), a(strings)},
           {a(f.int_array(bad_state)), a(floats), a(strings)},
           {a(f.int_array(bad_type)), a(floats), a(f.string_array({}))},
           {a(-1), a(-1), a(-1)},
       })
    EXPECT_EQ(f.show("AddPartsConstructionProcess", args), "Void");
  // The count is still that of the good call, so none of the four bad ones appended anything.
  EXPECT_EQ(f.commands(6).size(), 1u);
  // Even the successful call left no record, so `GetPartsConstructionProcess` has nothing to hand
  // back for lists filled this way.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.cp_records.empty(); }));
}

// Checks the reading side in detail: which arrays are written, emptied or skipped, and the order
// in which arguments are examined.
TEST(PartsConstruction, HandingBackWritesEveryArrayItIsGiven) {
  ConstructionFixture f;
  auto a = [](int32_t slot) { return cell::Array{slot}; };
  std::vector<int32_t> cg_ints(32, 0);
  cg_ints[0] = 40;
  ASSERT_EQ(f.show("AddPartsConstructionProcess", {I(1), a(f.int_array(cg_ints)), a(f.float_array({1.0f, 2.0f})),
                                                   a(f.string_array({"a", "b"})), a(f.int_array({3, 4, 5})), I(3)}),
            "Void");
  // The position array starts with a 9, so a call that appended instead of replacing would give
  // four entries rather than three.
  const int32_t i = f.int_array({}), fl = f.float_array({}), st = f.string_array({}), pos = f.int_array({9});
  ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(1), I(0), a(i), a(fl), a(st), a(pos), I(3)}), "Void");
  EXPECT_EQ(f.words(i), cg_ints);
  EXPECT_EQ(f.words(fl), (std::vector<int32_t>{std::bit_cast<int32_t>(1.0f), std::bit_cast<int32_t>(2.0f)}));
  EXPECT_EQ(f.strings(st), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(f.words(pos), (std::vector<int32_t>{3, 4, 5}));
  // The index equal to the length, and another state of the part: all empty.
  for (const auto& [index, state] : {std::pair{1, 3}, std::pair{0, 1}}) {
    ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(1), I(index), a(i), a(fl), a(st), a(pos), I(state)}), "Void");
    // The successful call above filled these arrays, so a miss must actively clear them; otherwise
    // a script would go on reading the previous record.
    EXPECT_TRUE(f.words(i).empty());
    EXPECT_TRUE(f.words(fl).empty());
    EXPECT_TRUE(f.words(st).empty());
    EXPECT_TRUE(f.words(pos).empty());
  }
  // A negative slot is skipped, the others are written.
  ASSERT_EQ(f.show("GetPartsConstructionProcess", {I(1), I(0), a(-1), a(fl), a(-1), a(pos), I(3)}), "Void");
  // The misses above left this array empty, so a length of 2 proves it was written again even
  // though its neighbours were skipped.
  EXPECT_EQ(f.words(fl).size(), 2u);
  EXPECT_EQ(f.words(pos), (std::vector<int32_t>{3, 4, 5}));
  // The state, the last argument, is read before the index; the arrays of an
  // add before its part and state.
  EXPECT_EQ(f.show("GetPartsConstructionProcess", {I(1), F(1.0f), a(i), a(fl), a(st), S("s")}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"s\" }");
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {S("p"), I(1), a(fl), a(st), S("s")}),
            "VM error: expected heap-slot HLL arg, got Int(1)");
  // With the arrays valid, the next thing to fail is the part.
  EXPECT_EQ(f.show("AddPartsConstructionProcess", {S("p"), a(i), a(fl), a(st), I(1)}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"p\" }");
  // A slot past the heap is no page to write into.
  EXPECT_EQ(f.show("GetPartsConstructionProcess", {I(1), I(0), a(1 << 20), a(fl), a(st), I(3)}),
            "invalid page index: 1048576");
}

// A game that declares the plain cut-CG name with twelve arguments calls the
// twelve-argument command under it; the prefixed name keeps its own.
TEST(PartsConstruction, ATwelveArgumentDeclarationLinksTheTwelveArgumentCut) {
  // The arguments are pushed in declaration order, and the call selects the function by its place
  // in the library's declarations. The declared argument count is what matters here: the same name
  // takes nine arguments in `EachAddAppendsItsCommand`.
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll AddDrawCutCGToPartsConstructionProcess Bool p:Int n:String a:Int b:Int c:Int d:Int e:Int f:Int g:Int h:Int x:Int s:Int

.function main Int
PUSH 6
S_PUSH "cg"
PUSH 1
PUSH 2
PUSH 3
PUSH 4
PUSH 5
PUSH 6
PUSH 7
PUSH 8
PUSH 9
PUSH 1
CALLHLL 0 0 -1
RETURN
.end
)";
  PartsFixture f;
  vm::HllRegistry registry;
  // The engine is bound to the fixture's frame, so `f.with` can inspect after the run what the
  // script did.
  registry.insert(libs::parts_lib::register_parts_engine(f.frame));
  RecordingHost host;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  // The lambda returns nothing because the ASSERT macros leave a function with a bare `return`,
  // which would not compile in one that returns a value.
  f.with([](hll::HllState& hs) {
    const auto* c = hs.parts.find(6)->states[0].as<parts::ConstructionContent>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->commands.size(), 1u);
    const auto& cut = std::get<cmd::DrawCutCg>(c->commands[0]);
    // Source size 7 by 8 differs from destination size 3 by 4. The nine-argument command could not
    // express that, since it uses one size for both.
    EXPECT_EQ(fmt::format("{} {} {} {} {} {} {} {}", cut.dx, cut.dy, cut.dw, cut.dh, cut.sx, cut.sy, cut.sw, cut.sh),
              "1 2 3 4 5 6 7 8");
  });
}

// A script asks for a surface of 10^6 x 10^6: the build keeps to the image
// limit, one warning says so, and the run goes on.
TEST(PartsConstruction, AnOversizedSurfaceFromAScriptStaysEmpty) {
  // 10^6 times 10^6 is 10^12 pixels, far beyond a 32-bit count. The result of the create is
  // popped, and the second call then builds the list.
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll AddCreateToPartsConstructionProcess Bool part:Int w:Int h:Int state:Int
.hll BuildPartsConstructionProcess Bool part:Int state:Int

.function main Int
PUSH 5
PUSH 1000000
PUSH 1000000
PUSH 1
CALLHLL 0 0 -1
POP
PUSH 5
PUSH 1
CALLHLL 0 1 -1
RETURN
.end
)";
  PartsFixture f;
  vm::HllRegistry registry;
  registry.insert(libs::parts_lib::register_parts_engine(f.frame));
  RecordingHost host;
  // The capture must exist before the script runs, or the warning would be missed.
  testing_support::LogCapture log;
  auto run = testing_support::run_text(script, "main", host, std::move(registry));
  // The run itself has to succeed: exceeding the limit is a warning, not a VM error that ends the
  // script.
  ASSERT_TRUE(run.result) << run.result.error().message_text();
  const auto lines = log.take();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("over the image limit") != std::string::npos; }),
            1);
  f.with([](hll::HllState& hs) {
    const parts::PartState& s = hs.parts.find(5)->states[0];
    // A small upper bound rather than an exact value: the test rules out the huge allocation
    // without fixing what an empty texture contains.
    EXPECT_LE(s.texture.pixels.size(), 4u);
    return 0;
  });
}

// A CG name that no table holds but that reads as a whole number of 1 or
// more is tried as a CG number when the list is built.
TEST(PartsConstruction, ANumericNameIsTriedAsACgNumber) {
  ConstructionFixture f;
  testing_support::TempDir dir;
  // The three images differ in width, so a result of 5 by 3 can come from "c" and not from a
  // neighbour found by mistake.
  auto m = cg_archive_game(dir.path(), {{"a", 2, 3}, {"b", 3, 3}, {"c", 5, 3}});
  ASSERT_TRUE(m);
  // The number is looked up rather than assumed. The fallback -1 makes the next check fail if "c"
  // is missing, before any name is built from it.
  const int32_t c = m->find_number(3, testing_support::bytes_of("c")).value_or(-1);
  ASSERT_GE(c, 1);
  // This moves the manager out of `m`, so the lookup above has to come first.
  f.with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });
  // Leading white space, a plus sign and trailing text are tolerated: if the number were 3, "
  // \t\n+3tail" would still find the image. A minus sign, zero and a leading letter are not
  // accepted as a number.
  const struct {
    std::string name;
    bool found;
  } rows[] = {{"c", true},
              {fmt::format("{}", c), true},
              {fmt::format(" \t\n+{}tail", c), true},
              {fmt::format("-{}", c), false},
              {"0", false},
              {fmt::format("x{}", c), false}};
  int32_t n = 0;
  for (const auto& r : rows) {
    // A fresh part per row, so that a size left by one build cannot pass for the result of the
    // next.
    ++n;
    // The 7 by 7 surface is a sentinel. If the CG is not found, the build still returns true and
    // this size remains; if it is found, its 5 by 3 takes over.
    ASSERT_EQ(f.show("AddCreateToPartsConstructionProcess", {I(n), I(7), I(7), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("AddCreateCGToProcess", {I(n), S(r.name), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("BuildPartsConstructionProcess", {I(n), I(1)}), "Bool(true)") << r.name;
    const auto size = f.with([&](hll::HllState& hs) {
      const parts::PartState& st = hs.parts.find(n)->states[0];
      return std::pair{st.content_width, st.content_height};
    });
    const std::pair<int32_t, int32_t> want = r.found ? std::pair{5, 3} : std::pair{7, 7};
    EXPECT_EQ(size, want) << r.name;
  }
}

}  // namespace construction_test
}  // namespace parts_lib_test
