// MADLoader: opening animations into handles, header facts by handle and
// straight from a file, the frame failures, and copying frames onto sprites.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "assets/asset_manager.h"
#include "core/image_budget.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "testing/budget_refusal.h"
#include "testing/cg_writers.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/mad_writer.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace mad_loader_test {

using data::mad::MadHeader;
namespace tw = testing_support;

// A w x h QNT frame whose left column is opaque red and the rest opaque
// green, but for a transparent pixel at (1, 0).
std::vector<uint8_t> frame(int32_t w, int32_t h) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = x == 0 ? 255 : 0, p[1] = x == 0 ? 0 : 255, p[2] = 0, p[3] = x == 1 && y == 0 ? 0 : 255;
    }
  return tw::qnt_file(w, h, rgba, true);
}

struct MadFixture {
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(1, 1);
  std::unique_ptr<LibFixture> lib;

  MadFixture() {
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(64, 64, pool)));
      gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 5);
      s.width = s.height = 200;
      s.texture = gfx::texture::new_filled(200, 200, 0xFFFF0000u);  // opaque blue
    });
    lib = std::make_unique<LibFixture>(libs::data_lib::register_mad_loader_library(state));
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(lib->dir.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string call(const std::string& fn, std::vector<HllValue> args) { return lib->call(fn, std::move(args)); }
  uint32_t pixel(int32_t x, int32_t y) {
    return state->with([&](hll::HllState& hs) {
      return gfx::texture::get_pixel(*gfx::scene::get_sprite(hs.gfx->sprites, 5)->texture, x, y);
    });
  }
};

TEST(MadLoaderLib, OpensFilesIntoHandlesAndAnswersTheirHeaders) {
  MadFixture f;
  const MadHeader three{100, 50, 900, 3, 2, 1, 0};
  f.write("anim.mad", tw::mad_file(three, {frame(4, 2), frame(4, 2), frame(4, 2)}));
  f.write("empty.mad", tw::mad_file({8, 9, 10, 0, 4, 2, 1}, {}));
  f.write("negative.mad", tw::mad_file({8, 9, 10, -3, 4, 2, 1}, {}));
  auto short_file = tw::mad_file(three, {});
  short_file.resize(47);
  f.write("short.mad", short_file);
  auto bad_magic = tw::mad_file(three, {});
  bad_magic[3] = 'X';
  f.write("magic.mad", bad_magic);
  f.write("cut.mad", tw::mad_file({8, 9, 10, 2, 4, 2, 1}, {frame(2, 2)}));
  auto cut_data = tw::mad_file({8, 9, 10, 1, 4, 2, 1}, {frame(2, 2)});
  cut_data.resize(cut_data.size() - 1);
  f.write("cutdata.mad", cut_data);
  f.write("badcg.mad", tw::mad_file({8, 9, 10, 2, 4, 2, 1}, {frame(2, 2), {1, 2, 3}}));
  // A frame that does not decode ahead of a cut record is the failure reported.
  f.write("badthencut.mad", tw::mad_file({8, 9, 10, 2, 4, 2, 1}, {{1, 2, 3}}));
  const CallStep rows[] = {
      {"Open", {S("ANIM.mad")}, "Int(0)"},
      {"Open", {S("empty.mad")}, "Int(1)"},
      {"Open", {S("negative.mad")}, "Int(2)"},
      {"Open", {S("short.mad")}, "Int(-1)"},
      {"Open", {S("magic.mad")}, "Int(-1)"},
      {"Open", {S("missing.mad")}, "Int(-1)"},
      {"Open", {S("cut.mad")}, "VM error: MADLoader: failed to read image size 1 of cut.mad"},
      {"Open", {S("cutdata.mad")}, "VM error: MADLoader: failed to read image data 0 of cutdata.mad"},
      {"Open", {S("badcg.mad")}, "VM error: MADLoader: failed to load cg 1 of badcg.mad"},
      {"Open", {S("badthencut.mad")}, "VM error: MADLoader: failed to load cg 0 of badthencut.mad"},
      {"GetNumof", {I(0)}, "Int(3)"},
      {"GetNumof", {I(1)}, "Int(0)"},
      {"GetNumof", {I(2)}, "Int(-3)"},
      {"GetNumof", {I(3)}, "Int(-1)"},
      {"GetNumof", {I(-1)}, "Int(-1)"},
      {"GetLoadNumof", {I(3)}, "Int(0)"},
      {"GetLoadNumof", {I(0)}, "Int(3)"},
      {"GetTotalTime", {I(0)}, "Int(900)"},
      {"GetDrawMethod", {I(0)}, "Int(2)"},
      {"IsLoop", {I(0)}, "Bool(true)"},
      {"IsLoop", {I(1)}, "Bool(false)"},  // loop flag 2
      {"IsKeepLastFrame", {I(0)}, "Bool(false)"},
      {"IsKeepLastFrame", {I(1)}, "Bool(true)"},
      {"IsLoading", {I(0)}, "Bool(false)"},
      {"GetNumofFromFile", {S("anim.mad")}, "Int(3)"},
      {"GetNumofFromFile", {S("short.mad")}, "Int(-1)"},
      {"GetNumofFromFile", {S("magic.mad")}, "Int(-1)"},
      {"GetNumofFromFile", {S("cut.mad")}, "Int(2)"},  // the header alone is read
      {"GetTotalTimeFromFile", {S("anim.mad")}, "Int(900)"},
      {"GetDrawMethodFromFile", {S("missing.mad")}, "Int(-1)"},
      {"IsLoopFromFile", {S("empty.mad")}, "Bool(false)"},
      {"IsKeepLastFrameFromFile", {S("empty.mad")}, "Bool(true)"},
      {"Close", {I(0)}, "Void"},
      {"Close", {I(77)}, "Void"},
      {"GetNumof", {I(0)}, "Int(-1)"},
      {"Open", {S("anim.mad")}, "Int(0)"},  // the lowest free handle again
      {"Open", {}, "VM error: MADLoader.Open: expected at least 1 arguments, got 0"},
      {"GetSize", {I(0), I(0)}, "VM error: MADLoader.GetSize: expected at least 3 arguments, got 2"},
      {"GetSizeFromFile", {S("a")}, "VM error: MADLoader.GetSizeFromFile: expected at least 3 arguments, got 1"},
      {"GetNumofFromFile", {}, "VM error: MADLoader.GetNumofFromFile: expected at least 1 arguments, got 0"},
      {"GetNumof", {}, "VM error: missing HLL argument 0"},
      {"IsLoading", {}, "VM error: missing HLL argument 0"},
      {"GetSize", {I(0), I(0), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
      {"GetSize", {I(9), I(0), I(0)}, "Bool(false)"},
  };
  run_steps(f, rows);
  std::vector<HllValue> args = {I(0), cell::RefInt{0, 0, -1}, cell::RefInt{0, 1, -1}};
  EXPECT_EQ(f.lib->call_ref("GetSize", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, 100);
  EXPECT_EQ(std::get<cell::RefInt>(args[2]).value, 50);
  args = {S("missing.mad"), cell::RefInt{0, 0, -1}, cell::RefInt{0, 1, -1}};
  EXPECT_EQ(f.lib->call_ref("GetSizeFromFile", args), "Bool(false)");
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, -1);
  // Delete and the module's end free every handle.
  EXPECT_EQ(f.call("Delete", {}), "Void");
  EXPECT_EQ(f.call("GetNumof", {I(1)}), "Int(-1)");
  EXPECT_EQ(f.call("Open", {S("empty.mad")}), "Int(0)");
}

// The messages name the path as the script gave it, in UTF-8; a frame count
// far past the file ends at the first missing record; the module's start
// gives a fresh table, its end frees every handle; handles grow past the
// first 32.
TEST(MadLoaderLib, MessagesHooksAndMoreHandles) {
  MadFixture f;
  std::filesystem::create_directories(f.lib->dir.path() / "dir");
  f.write("dir/huge.mad", tw::mad_file({8, 9, 10, 0x7FFFFFFF, 4, 2, 1}, {}));
  f.write("\xE3\x81\x82.mad", tw::mad_file({8, 9, 10, 1, 4, 2, 1}, {}));
  f.write("ok.mad", tw::mad_file({8, 9, 10, 0, 4, 2, 1}, {}));
  const CallStep rows[] = {
      {"Open", {S("dir\\huge.mad")}, "VM error: MADLoader: failed to read image size 0 of dir\\huge.mad"},
      {"Open", {S("\x82\xA0.mad")}, "VM error: MADLoader: failed to read image size 0 of \xE3\x81\x82.mad"},
      {"Close", {}, "VM error: missing HLL argument 0"},
      {"IsLoading", {S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"GetSizeFromFile", {S("ok.mad"), I(0), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
      {"IsLoopFromFile", {}, "VM error: MADLoader.IsLoopFromFile: expected at least 1 arguments, got 0"},
      {"GetTotalTime", {I(0)}, "Int(-1)"},
      {"GetDrawMethod", {I(0)}, "Int(-1)"},
      {"IsKeepLastFrame", {I(0)}, "Bool(false)"},
  };
  run_steps(f, rows);
  for (int i = 0; i < 33; ++i) ASSERT_EQ(f.call("Open", {S("ok.mad")}), "Int(" + std::to_string(i) + ")") << i;
  LibFixture& l = *f.lib;
  vm::HllContext ctx{*l.machine, l.host};
  ASSERT_TRUE(l.lib.module_init && l.lib.module_fini);
  EXPECT_TRUE((*l.lib.module_init)(ctx).has_value());
  EXPECT_EQ(f.call("GetNumof", {I(5)}), "Int(-1)");
  EXPECT_EQ(f.call("Open", {S("ok.mad")}), "Int(0)");
  EXPECT_EQ(f.call("GetNumof", {I(0)}), "Int(0)");
  EXPECT_TRUE((*l.lib.module_fini)(ctx).has_value());
  EXPECT_EQ(f.call("GetNumof", {I(0)}), "Int(-1)");
}

// An animation's frames count in the run's image budget while its entry
// holds them: three 4 x 2 frames take 96 bytes. One frame past the budget is
// refused with the budget's warning and the animation is not opened, as a
// file that cannot be read (the frames before it go back at once); the game
// goes on, and a closed entry gives its bytes back for the next Open.
TEST(MadLoaderLib, FramesPastTheRunsImageBudgetAreRefusedAndComeBackWithTheEntry) {
  MadFixture f;
  const auto assets = std::make_shared<const assets::AssetManager>(
      assets::AssetManager::empty(f.lib->dir.path().string(), core::TextEncoding::ShiftJis));
  core::ImageBudget& budget = *assets->image_budget();
  f.state->with([&](hll::HllState& hs) { hs.assets = assets; });
  f.write("anim.mad", tw::mad_file({100, 50, 900, 3, 2, 1, 0}, {frame(4, 2), frame(4, 2), frame(4, 2)}));
  const auto refused = [](uint64_t limit) { return testing_support::budget_refusal("MAD frame", "4 x 2", limit); };
  struct Row {
    uint64_t limit;
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
    uint64_t in_use;  // after the call
    std::vector<std::string> warnings;
  };
  const Row rows[] = {
      {95, "Open", {S("anim.mad")}, "Int(-1)", 0, {refused(95)}},
      {95, "GetNumofFromFile", {S("anim.mad")}, "Int(3)", 0, {}},
      {96, "Open", {S("anim.mad")}, "Int(0)", 96, {}},
      {96, "Copy", {I(0), I(5), I(2)}, "Bool(true)", 96, {}},
      {191, "Open", {S("anim.mad")}, "Int(-1)", 96, {refused(191)}},
      {191, "Close", {I(0)}, "Void", 0, {}},
      {191, "Open", {S("anim.mad")}, "Int(0)", 96, {}},
      {191, "GetNumof", {I(0)}, "Int(3)", 96, {}},
      {191, "Delete", {}, "Void", 0, {}},
  };
  testing_support::LogCapture log;
  for (const Row& r : rows) {
    budget.set_limit(r.limit);
    EXPECT_EQ(f.call(r.fn, r.args), r.result) << r.fn << " at " << r.limit;
    EXPECT_EQ(budget.in_use(), r.in_use) << r.fn << " at " << r.limit;
    EXPECT_EQ(log.take(), r.warnings) << r.fn << " at " << r.limit;
  }
  EXPECT_EQ(f.pixel(0, 0), 0xFF0000FFu) << "the copied frame is drawn";
}

TEST(MadLoaderLib, CopiesFramesOntoSprites) {
  MadFixture f;
  f.write("anim.mad", tw::mad_file({100, 50, 900, 3, 0, 1, 0}, {frame(100, 50), frame(100, 50), frame(100, 50)}));
  f.write("none.mad", tw::mad_file({100, 50, 900, 0, 0, 1, 0}, {}));
  ASSERT_EQ(f.call("Open", {S("anim.mad")}), "Int(0)");
  ASSERT_EQ(f.call("Open", {S("none.mad")}), "Int(1)");
  const CallStep rows[] = {
      {"Copy", {I(0), I(5), I(3)}, "Bool(false)"},
      {"Copy", {I(1), I(5), I(0)}, "Bool(false)"},   // no frames decoded
      {"Copy", {I(9), I(5), I(-1)}, "Bool(false)"},  // a negative frame, whatever the handle
      {"Copy", {I(0), I(6), I(0)}, "Bool(false)"},   // no such sprite
      {"Copy", {I(0), I(5)}, "VM error: expected at least 3 HLL arguments"},
      {"Copy", {I(0), S("5"), I(0)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"5\" }"},
  };
  run_steps(f, rows);
  EXPECT_EQ(f.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(f.call("Copy", {I(0), I(5), cell::Bool{true}}), "Bool(true)");
  EXPECT_EQ(f.pixel(0, 0), 0xFF0000FFu);    // red
  EXPECT_EQ(f.pixel(1, 0), 0x0000FF00u);    // alpha replaced, not blended
  EXPECT_EQ(f.pixel(99, 49), 0xFF00FF00u);  // green
  EXPECT_EQ(f.pixel(100, 0), 0xFFFF0000u);  // outside the frame: kept
  EXPECT_EQ(f.pixel(0, 50), 0xFFFF0000u);
  EXPECT_EQ(f.call("CopyReverseLR", {I(0), I(5), I(2)}), "Bool(true)");
  EXPECT_EQ(f.pixel(99, 0), 0xFF0000FFu);
  EXPECT_EQ(f.pixel(98, 0), 0x0000FF00u);
  EXPECT_EQ(f.call("CopyGrayscale", {I(0), I(5), I(0)}), "Bool(true)");
  const uint32_t grey = f.pixel(0, 0);
  EXPECT_EQ(grey >> 24, 255u);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 76, 1);  // 0.299 of full red
  EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
  EXPECT_EQ(f.call("CopyGrayscaleReverseLR", {I(0), I(5), I(0)}), "Bool(true)");
  EXPECT_NEAR(static_cast<int>(f.pixel(99, 0) & 0xFF), 76, 1);
}

}  // namespace mad_loader_test
}  // namespace data_lib_test
