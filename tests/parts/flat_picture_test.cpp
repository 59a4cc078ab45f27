// Pictures of a FLAT animation (an image, a nested timeline, a sequence and
// a particle emitter, written as a file and read back) and of a flash movie
// (bitmaps, a sprite and a colour transform) drawn by the part renderer at
// 128 x 128, against committed pictures; the FLAT frame drawn as one batch
// against the same frame drawn item by item, and drawn with GL against the
// CPU's.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/cg/cg.h"
#include "gfx/gl_backend.h"
#include "gfx/quad.h"
#include "parts/flat_control.h"
#include "parts/flat_draw.h"
#include "parts/picture.h"
#include "testing/cg_writers.h"
#include "testing/command.h"
#include "testing/data_writers.h"
#include "testing/gl_compare.h"
#include "testing/gl_skip.h"
#include "testing/temp_dir.h"
#include "tests/render/frame_golden.h"

namespace flat_picture_test {

using namespace parts;
namespace swf = data::swf;
namespace flat = data::flat;
using core::VexlonString;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }
std::vector<uint8_t> key(std::string_view s) { return {s.begin(), s.end()}; }

// The low byte of rgba lands in the first channel: 0xFF0000FF gives the bytes FF 00 00 FF, an
// opaque red pixel.
std::vector<uint8_t> solid(int32_t w, int32_t h, uint32_t rgba) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = static_cast<uint8_t>(rgba >> (8 * c));
  return px;
}
std::vector<uint8_t> qnt(int32_t w, int32_t h, std::vector<uint8_t> rgba) {
  return testing_support::qnt_file(w, h, rgba);
}

// The twelve values are read by position: three adds (0), three multiplies (255), alpha, the four
// numbers of the sub rectangle and the draw mode. With these defaults the item keeps its own
// colours, and alpha alone can weaken it. value_v8 becomes the element's origin mode.
flat::FlatElement element(float x, float y, float rotation = 0, int32_t alpha = 255) {
  flat::FlatElement e;
  e.x = x;
  e.y = y;
  e.scale_x = e.scale_y = 1;
  e.rotate_z = rotation;
  e.values = {0, 0, 0, 255, 255, 255, alpha, 0, 0, 0, 0, 0};
  e.value_v8 = 1;
  return e;
}

// place is called with 0 to frames - 1 in order, so the timeline holds exactly frame_count
// elements. Kind 3 is the kind that carries elements.
flat::FlatTimeline layer(std::string_view item, int32_t frames, auto place) {
  flat::FlatTimeline t;
  t.name = str(item);
  t.kind = 3;
  t.frame_count = frames;
  for (int32_t f = 0; f < frames; ++f) t.frames.push_back(place(f));
  return t;
}

std::vector<uint8_t> fixture_flat() {
  flat::FlatFile m;
  // The particle scale is 128 / 128.0: one.
  m.header.values = {30, 128, 128, 0, std::bit_cast<int32_t>(128.0f), 128, 128};
  m.header.version = 9;
  m.items.push_back(testing_support::flat_item(
      "bg", flat::FlatCg{qnt(64, 48, testing_support::rgba_pattern(64, 48, 11, true)), false}));
  m.items.push_back(testing_support::flat_item(
      "star", flat::FlatCg{qnt(8, 8, testing_support::rgba_pattern(8, 8, 5, false)), false}));
  // The three images of the sequence are plain red, green and blue, so the picture shows at once
  // which of them a frame picked.
  m.items.push_back(testing_support::flat_item("s.png", flat::FlatCg{qnt(12, 12, solid(12, 12, 0xFF0000FFu)), false}));
  m.items.push_back(
      testing_support::flat_item("s_1.png", flat::FlatCg{qnt(12, 12, solid(12, 12, 0xFF00FF00u)), false}));
  m.items.push_back(
      testing_support::flat_item("s_2.png", flat::FlatCg{qnt(12, 12, solid(12, 12, 0xFFFF0000u)), false}));
  // The sequence names just its base image. The player finds s_1.png and s_2.png by number, so
  // renaming either of those items shortens the sequence.
  m.items.push_back(testing_support::flat_item("seq", flat::FlatSequence{str("s.png"), 2, 2}));
  // The nested timeline slides and turns the star: its frame 5 places it at x = 20 with a rotation
  // of 45.
  m.items.push_back(testing_support::flat_item(
      "inner", flat::FlatTimelines{{layer("star", 20, [](int32_t f) { return element(4.0f * f, 0, 9.0f * f); })}}));
  flat::FlatEmitter emitter;
  emitter.image_name = str("star");
  emitter.row2 = 5;
  emitter.row3 = {2, 24, 8};  // circle, 24 particles, 8 frames of life
  emitter.row5 = 1;
  // row5 and row6 are read as one run of twelve numbers, four each for size, x scale and y scale:
  // here the size is {1, 0, 0.5, 0} and both scales are {1, 0, 1, 0}.
  emitter.row6 = {0, 0.5f, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  emitter.row8 = 0;  // random directions
  emitter.row14 = {60, 0, 0, 0};
  // Fade in 0, fade out 3, draw mode 0, seed 77. The particles fly in random directions, so the
  // seed has to stay fixed for the committed picture to match; another seed needs a new picture.
  emitter.row22 = {0, 3, 0, 77, 0};
  emitter.row23 = {12, 4, 0};
  m.items.push_back(testing_support::flat_item("emit", emitter));
  // The four layers span the same 20 frames, so the frame drawn, 5, has something from each. There
  // the sequence stands at y = 8 + 2 * 5 = 18 and the background at x = 13 with alpha 200.
  m.timelines = {layer("emit", 20, [](int32_t) { return element(96, 96); }),
                 layer("inner", 20, [](int32_t) { return element(8, 70); }),
                 layer("seq", 20, [](int32_t f) { return element(100, 8 + 2.0f * f); }),
                 layer("bg", 20, [](int32_t f) { return element(8 + f, 8, 0, 200); })};
  return testing_support::flat_file(m);
}

std::vector<uint8_t> fixture_flash() {
  swf::SwfFile f;
  f.version = 10;
  // SWF lengths are in twips, 20 to a pixel: 2560 / 20 = 128, the size of the picture. The frame
  // rate on the next line is 8.8 fixed point, so 12 * 256 is 12 frames a second.
  f.frame_size = {0, 2560, 0, 2560};
  f.frame_rate = 12 * 256;
  f.frame_count = 4;
  const auto bitmap = [](uint16_t id, int32_t w, int32_t h, uint32_t seed) {
    swf::SwfBitmap b;
    b.tag_code = swf::kDefineBitsLossless2;
    b.character_id = id;
    b.width = static_cast<uint16_t>(w);
    b.height = static_cast<uint16_t>(h);
    b.format = 5;
    b.rgba = testing_support::rgba_pattern(w, h, seed, id == 1);
    return swf::SwfTag{b};
  };
  const auto shape = [](uint16_t id, uint16_t bitmap_id, swf::SwfRect r) {
    swf::SwfShape s;
    s.shape_id = id;
    s.bounds = r;
    s.fill.bitmap_id = bitmap_id;
    s.fill.smoothed = true;
    return swf::SwfTag{s};
  };
  // With an id the tag puts a new character at the depth; without one it carries the move flag and
  // changes what already stands there. Scales are 16.16 fixed point, so 65536 is one.
  const auto place = [](uint16_t depth, std::optional<uint16_t> id, int32_t tx, int32_t ty, int32_t scale = 65536,
                        std::optional<swf::SwfColorTransform> ct = std::nullopt) {
    swf::SwfPlaceObject p;
    p.depth = depth;
    p.flags = swf::kHasMatrix;
    if (id) {
      p.flags |= swf::kHasCharacter;
      p.character_id = *id;
    } else {
      p.flags |= swf::kMove;
    }
    p.matrix.scale_x = p.matrix.scale_y = scale;
    p.matrix.translate_x = tx;
    p.matrix.translate_y = ty;
    if (ct) {
      p.flags |= swf::kHasColorTransform;
      p.color_transform = *ct;
    }
    return swf::SwfTag{p};
  };
  swf::SwfColorTransform tint;
  // Multipliers are 8.8 fixed point, 256 being one, and the add follows them: a red of 100 becomes
  // 100 + 40 = 140, a green of 100 becomes 50 and a blue of 100 becomes 25.
  tint.mult = {256, 128, 64, 200};
  tint.add = {40, 0, 0, 0};
  const swf::SwfTag show{swf::SwfShowFrame{}};
  // The sprite's own two frames: shape 3 at the origin, then moved by 200 and 100 twips, which is
  // 10 and 5 pixels.
  std::vector<swf::SwfTag> inner{place(1, 3, 0, 0), show, place(1, std::nullopt, 200, 100), show};
  // Definitions come before their users: bitmaps, then the shapes filled with them, then the
  // sprite that places shape 3. The four show tags have to agree with frame_count. The move in the
  // second frame repeats the double scale because its matrix replaces the old one as a whole.
  f.tags = {bitmap(1, 32, 24, 3),
            bitmap(2, 10, 10, 9),
            shape(3, 2, {0, 400, 0, 400}),
            shape(4, 1, {0, 1280, 0, 960}),
            swf::SwfTag{swf::SwfSprite{5, 2, inner}},
            place(1, 4, 200, 200, 2 * 65536),
            place(2, 5, 1200, 1400, 65536, tint),
            show,
            place(1, std::nullopt, 300, 240, 2 * 65536),
            show,
            show,
            show,
            swf::SwfTag{swf::SwfEnd{}}};
  return testing_support::swf_file(f);
}

void expect_matches_picture(const gfx::Texture& drawn, const std::string& name) {
  render_test::expect_matches_rgba_picture_in(drawn, "parts", name);
}

// An engine whose part 1 shows frame 5 of the FLAT fixture.
PartsEngineState flat_fixture_engine() {
  PartsEngineState e = new_engine(128, 128);
  e.flat_data[key("fixture.flat")] = fixture_flat();
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot stand
  // in a function that returns one.
  EXPECT_TRUE(set_flat(e, 1, str("fixture.flat"), 1, nullptr));
  step_animations(e, 0, 0);
  EXPECT_TRUE(go_frame_flat(e, 1, 5, 1));
  // 16 ms is less than a frame at 30 frames a second (about 33 ms), so this step settles the jump
  // to frame 5 without running on to 6.
  step_animations(e, 16, 16);
  EXPECT_EQ(get_flat_current_frame(e, 1, 1), 5);
  return e;
}

// The batch, the item by item and the GL drawings start from this one colour; they blend with what
// lies below, so different backgrounds would make the comparisons fail.
constexpr uint32_t kFlatClear = 0xFF402020u;

TEST(FlatPicture, AFlatFrameMatchesItsPicture) {
  PartsEngineState e = flat_fixture_engine();
  gfx::Texture target = gfx::texture::new_filled(128, 128, kFlatClear);
  draw(e, target, {});
  expect_matches_picture(target, "flat_frame.png");

  // The same frame item by item gives the same bytes as the batch.
  const FlatPlayer& player = e.find(1)->states[0].as<FlatContent>()->player;
  const auto cmds = flat_draw_list(player, {});
  // A shorter list would not reach the batch, and the comparison below would then set the item by
  // item way against itself.
  ASSERT_GE(cmds.size(), gfx::quad::kBatchMinItems);
  gfx::Texture single = gfx::texture::new_filled(128, 128, kFlatClear);
  // The items are drawn in list order, because a later one blends over what the earlier ones left.
  for (const auto& c : cmds) {
    gfx::quad::Quad q{c.matrix,   c.source_rect, c.add,
                      c.multiply, c.alpha,       gfx::quad::QuadBlend::filter(static_cast<uint32_t>(c.draw_mode))};
    gfx::quad::draw_quad_gl(single, player.textures[c.texture], q, nullptr, std::nullopt, nullptr);
  }
  // Equality is exact here, byte for byte; a tolerance is granted to the GL frame alone.
  EXPECT_TRUE(single.pixels == target.pixels);
}

// With a GL back end every item of the frame is a GL quad on the target's
// GPU copy, none goes through the CPU batch; read back, the frame is the
// CPU's.
TEST(FlatPicture, AFlatFrameDrawnWithGlMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(context);
  auto backend = gfx::gl_backend::create(context);
  ASSERT_TRUE(backend) << backend.error().message();
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  PartsEngineState cpu = flat_fixture_engine(), gpu = flat_fixture_engine();
  gfx::Texture on_cpu = gfx::texture::new_filled(128, 128, kFlatClear);
  gfx::Texture on_gpu = gfx::texture::new_filled(128, 128, kFlatClear);
  draw(cpu, on_cpu, {});
  DrawServices services;
  services.gl = &*backend;
  draw(gpu, on_gpu, services);
  ASSERT_TRUE(backend->parts_program) << "the parts program is made";
  EXPECT_EQ(backend->program_failures, 0);
  EXPECT_TRUE(on_gpu.gpu_dirty) << "the frame was drawn on the GPU copy";
  // The target's bytes must still be the plain clear colour at this point: an item that fell back
  // to the CPU would have left its pixels in them.
  EXPECT_TRUE(on_gpu.pixels == gfx::texture::new_filled(128, 128, kFlatClear).pixels)
      << "nothing was drawn into the bytes before the read-back";
  gfx::texture::sync_from_gpu(on_gpu);
  const auto d = testing_support::compare_pictures(
      on_cpu.pixels, on_gpu.pixels, 128, 128, [](int32_t, int32_t) { return 0; }, 3);
  // GL may round and filter a little differently from the CPU, so the frames are held to a signal
  // to noise ratio of 35 dB and not to equal bytes.
  EXPECT_GE(d.psnr, 35.0) << d.describe();
  on_gpu.gpu.reset();
}

TEST(FlatPicture, AFlashFrameMatchesItsPicture) {
  PartsEngineState e = new_engine(128, 128);
  e.flash_data[key("fixture.swf")] = fixture_flash();
  ASSERT_TRUE(set_flash(e, 1, str("fixture.swf"), 1, nullptr, nullptr));
  // Frame 3 lies after the second frame's move, so the picture covers the changed matrix at depth
  // 1 as well as the tinted sprite at depth 2.
  ASSERT_TRUE(go_frame_flash(e, 1, 3, 1, nullptr));
  gfx::Texture target = gfx::texture::new_filled(128, 128, 0xFF202040u);
  draw(e, target, {});
  expect_matches_picture(target, "flash_frame.png");
}

// The flash fixture is a real SWF file to another reader: Debian's yaswfp
// (python3-yaswfp) sees the same frame count and tags (the End tag closes
// its list).
TEST(FlatPicture, TheFlashFixtureReadsAsSwfElsewhere) {
  if (!testing_support::run_command("/usr/bin/python3 -c 'import yaswfp.swfparser' >/dev/null 2>&1").ok())
    GTEST_SKIP() << "python3-yaswfp is not installed";
  const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "fixture.swf";
  const auto bytes = fixture_flash();
  // A file that cannot be opened is not reported here; the reader then fails on the missing file
  // and the check of its exit status shows it.
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from yaswfp import swfparser; p = swfparser.parsefile(sys.argv[1]); "
      "print(p.header.FrameCount, *[t.name for t in p.tags])' " +
      file.string();
  const auto python = testing_support::run_command(command);
  ASSERT_TRUE(python.ok()) << python.out;
  // The first number is the header's frame count. The tags inside the sprite do not appear, since
  // the list holds the top level only.
  EXPECT_EQ(python.out,
            "4 DefineBitsLossless2 DefineBitsLossless2 DefineShape DefineShape DefineSprite PlaceObject2 PlaceObject2 "
            "ShowFrame PlaceObject2 ShowFrame ShowFrame ShowFrame\n");
}

}  // namespace flat_picture_test
