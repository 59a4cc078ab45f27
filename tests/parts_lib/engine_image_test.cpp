// The engine image in script arrays, the back scene drawn beneath the
// screen's parts and its setters, thumbnails of the screen, and the checks
// Load makes before it hands one title's field layer to the rebuild.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "hll/field_restore.h"
#include "libs/parts/engine_image_lib.h"
#include "parts/node_pool.h"
#include "screen_fixture.h"
#include "testing/allocation_peak.h"
#include "testing/assembler.h"
#include "testing/data_writers.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"
#include "tests/render/frame_golden.h"

namespace parts_lib_test {
namespace engine_image_test {

void red_and_green(ScreenPartsFixture& f) {
  f.add_cg("red", solid_cg(16, 16, 0xFF0000FFu));
  f.add_cg("green", solid_cg(8, 8, 0xFF00FF00u));
}

TEST(PartsEngineImage, SaveAndLoadRoundTripThroughScriptArrays) {
  ScreenPartsFixture f;
  red_and_green(f);
  f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}},
         {"SetPos", {I(1), I(4), I(6)}},
         {"SetPartsCG", {I(2), S("green"), I(0), I(1)}},
         {"SetParentPartsNumber", {I(2), I(1)}},
         {"SetPos", {I(2), I(3), I(3)}}});
  const int32_t all = f.null_array();
  EXPECT_EQ(f.show("Save", {vm::cell::Array{all}}), "Bool(true)");
  const std::vector<int32_t> words = f.words(all);
  ASSERT_GT(words.size(), 4u);
  EXPECT_EQ(std::vector<int32_t>(words.begin(), words.begin() + 4), (std::vector<int32_t>{88, 80, 69, 0}));
  // A hidden parent takes its shown child out of the image without hidden
  // parts; a shown root part stays in it.
  f.run({{"SetPartsCG", {I(3), S("green"), I(0), I(1)}}, {"SetPos", {I(3), I(50), I(30)}}});
  f.run({{"SetShow", {I(1), B(false)}}});
  const int32_t shown = f.null_array();
  EXPECT_EQ(f.show("SaveWithoutHideParts", {vm::cell::Array{shown}}), "Bool(true)");
  f.run({{"SetShow", {I(1), B(true)}}});

  f.run({{"ReleaseAllParts", {}}});
  EXPECT_EQ(f.show("Load", {vm::cell::Array{all}}), "Bool(true)");
  EXPECT_EQ(f.show("GetPartsX", {I(2)}), "Int(3)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->parent; }), 1);
  f.update();
  EXPECT_EQ(f.pixel(8, 10), kGreen);
  EXPECT_EQ(f.pixel(5, 7), kRed);

  EXPECT_EQ(f.show("Load", {vm::cell::Array{shown}}), "Bool(true)");
  EXPECT_EQ(f.show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(2)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(3)}), "Bool(true)");

  // No array: a save stores nothing and succeeds, a load answers false; a string slot fails.
  EXPECT_EQ(f.show("Save", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.show("SaveWithoutHideParts", {vm::cell::Array{-1}}), "Bool(true)");
  EXPECT_EQ(f.show("Load", {vm::cell::Array{-1}}), "Bool(false)");
  EXPECT_EQ(f.show("Load", {vm::cell::Array{f.null_array()}}), "Bool(false)");
  const int32_t text = vm::heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("x"));
  EXPECT_EQ(f.show("Save", {vm::cell::Array{text}}), "invalid page index: " + std::to_string(text));
  // Nor does a struct take it: its members stay.
  const int32_t object =
      vm::heap::alloc_page(f.machine->heap, std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 0)));
  EXPECT_EQ(f.show("Save", {vm::cell::Array{object}}), "invalid page index: " + std::to_string(object));
  EXPECT_EQ(f.machine->heap.live_page(object)->page_type, vm::PageType::StructPage);
  const std::vector<int32_t> ints{1, 2};
  EXPECT_EQ(testing_support::error_text(libs::parts_lib::write_int_image_to_heap(f.machine->heap, object, ints)),
            "invalid page index: " + std::to_string(object));
  EXPECT_EQ(f.machine->heap.live_page(object)->page_type, vm::PageType::StructPage);
  EXPECT_EQ(f.show("Load", {I(3)}), "VM error: expected heap-slot HLL arg, got Int(3)");
  // A truncated image answers false and leaves the screen as it was.
  f.run({{"SetPartsCG", {I(9), S("red"), I(0), I(1)}}});
  const int32_t cut = f.int_array(std::vector<int32_t>(words.begin(), words.begin() + 6));
  EXPECT_EQ(f.show("Load", {vm::cell::Array{cut}}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(9)}), "Bool(true)");
}

// A flash state comes back at its saved frame with its script stop, a FLAT
// state from its file at frame 0, each with the frame's contents rebuilt.
TEST(PartsEngineImage, AnimationsComeBackFromTheirFiles) {
  ScreenPartsFixture f;
  f.with([](hll::HllState& hs) {
    hs.parts.flash_data[{'m', '.', 's', 'w', 'f'}] = testing_support::swf_bitmap_movie({20, 2, 2, 0xFF0000FFu});
    hs.parts.flat_data[{'a', '.', 'f', 'l', 'a', 't'}] = testing_support::simple_flat_file(10, 8, 8);
  });
  f.run({{"SetPartsFlash", {I(1), S("m.swf"), I(1)}},
         {"GoFramePartsFlash", {I(1), I(5), I(1)}},
         {"SetPartsFlash", {I(2), S("m.swf"), I(1)}},
         {"GoFramePartsFlash", {I(2), I(7), I(1)}},
         {"StopPartsFlash", {I(2), I(1)}},
         {"SetPartsFlashAndStop", {I(3), S("m.swf"), I(1)}},
         {"Parts_SetPartsFlat", {I(4), S("a.flat"), I(1)}},
         {"Parts_GoFramePartsFlat", {I(4), I(3), I(1)}}});
  f.update(0);
  const int32_t image = f.null_array();
  ASSERT_EQ(f.show("Save", {vm::cell::Array{image}}), "Bool(true)");
  f.run({{"ReleaseAllParts", {}}});
  ASSERT_EQ(f.show("Load", {vm::cell::Array{image}}), "Bool(true)");
  const auto flash_shapes = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) {
      return hs.parts.find(n)->states[0].as<parts::FlashContent>()->player.main_state()->display.size();
    });
  };
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(5)");
  EXPECT_EQ(flash_shapes(1), 1u);
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(2), I(1)}), "Int(7)");
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(3), I(1)}), "Int(0)");
  EXPECT_EQ(flash_shapes(3), 0u) << "a movie never started shows nothing";
  EXPECT_EQ(f.show("Parts_GetPartsFlatCurrentFrameNumber", {I(4), I(1)}), "Int(0)");
  // A second's time moves the running movie and the FLAT, not the stopped movies.
  f.update(1000);
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(1), I(1)}), "Int(17)");
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(2), I(1)}), "Int(7)");
  EXPECT_EQ(f.show("GetPartsFlashCurrentFrameNumber", {I(3), I(1)}), "Int(0)");
  EXPECT_EQ(f.show("Parts_GetPartsFlatCurrentFrameNumber", {I(4), I(1)}), "Int(0)") << "the first update shows frame 0";
}

TEST(PartsBackScene, ItIsDrawnBeneathAndOnlyItsSettersChangeIt) {
  ScreenPartsFixture f;
  red_and_green(f);
  // Part 1 is for the back scene, part 2 is not.
  f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}},
         {"SetPos", {I(1), I(0), I(0)}},
         {"SetPartsCG", {I(2), S("green"), I(0), I(1)}},
         {"SetPos", {I(2), I(40), I(30)}},
         {"SetWantSaveBackScene", {I(2), B(false)}}});
  EXPECT_EQ(f.show("IsWantSaveBackScene", {I(1)}), "Bool(true)");
  EXPECT_EQ(f.show("IsWantSaveBackScene", {I(2)}), "Bool(false)");
  const int32_t back = f.null_array();
  EXPECT_EQ(f.show("SaveBackScene", {vm::cell::Array{back}}), "Bool(true)");

  // Setters do nothing, and read nothing, while there is no back scene.
  EXPECT_EQ(f.show("SetAlphaForBackScene"), "Void");
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{f.null_array()}}), "Bool(false)");

  // The screen now shows a green part where the back scene's red one lies.
  f.run({{"ReleaseAllParts", {}}, {"SetPartsCG", {I(3), S("green"), I(0), I(1)}}, {"SetPos", {I(3), I(4), I(4)}}});
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{back}}), "Bool(true)");
  f.update();
  EXPECT_EQ(f.pixel(6, 6), kGreen);
  EXPECT_EQ(f.pixel(14, 14), kRed);
  EXPECT_EQ(f.pixel(42, 32), kBackground);
  EXPECT_EQ(f.show("IsExist", {I(1)}), "Bool(false)");
  f.with([](hll::HllState& hs) { render_test::expect_matches_picture(hs.gfx->screen, "parts_lib_back_scene.png"); });

  // The setters reach the back scene's part 1, never the screen's.
  f.run({{"SetAlphaForBackScene", {I(1), I(300)}},
         {"SetMulColorForBackScene", {I(1), I(255), I(300), I(-4)}},
         {"SetShowForBackScene", {I(1), B(true)}},
         {"SetFontColorForBackScene", {I(4), I(1), I(2), I(3), I(1)}}});
  EXPECT_EQ(f.show("IsExist", {I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("IsExist", {I(4)}), "Bool(false)");
  const auto back_part = f.with([](hll::HllState& hs) { return hs.back_scene_parts->find(1)->own; });
  EXPECT_EQ(back_part.alpha, 255);
  EXPECT_EQ(back_part.multiply_color.g, 255);
  EXPECT_EQ(back_part.multiply_color.b, 0);
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.back_scene_parts->find(4) != nullptr; }));
  // Hidden in the back scene, then shown again.
  f.run({{"SetShowForBackScene", {I(1), B(false)}}});
  f.update();
  EXPECT_EQ(f.pixel(14, 14), kBackground);
  f.run({{"SetShowForBackScene", {I(1), B(true)}}});
  f.update();
  EXPECT_EQ(f.pixel(14, 14), kRed);

  // A damaged image keeps the back scene; clearing drops it and its entry.
  const std::vector<int32_t> words = f.words(back);
  const int32_t cut = f.int_array(std::vector<int32_t>(words.begin(), words.end() - words.size() / 2));
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{cut}}), "Bool(false)");
  f.update();
  EXPECT_EQ(f.pixel(14, 14), kRed);
  EXPECT_EQ(f.show("ClearBackScene"), "Void");
  f.update();
  EXPECT_EQ(f.pixel(14, 14), kBackground);
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.back_scene_parts.has_value(); }));
  EXPECT_EQ(f.show("SetShowForBackScene"), "Void");
}

TEST(PartsThumbnails, SizesFollowTheHalvingRule) {
  using libs::parts_lib::thumbnail_steps;
  using Steps = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(thumbnail_steps(1280, 720, 160, 90), (Steps{{640, 360}, {320, 180}, {160, 90}}));
  EXPECT_EQ(thumbnail_steps(1280, 720, 200, 113), (Steps{{640, 360}, {320, 180}, {200, 113}}));
  EXPECT_EQ(thumbnail_steps(800, 600, 400, 300), (Steps{{400, 300}}));
  EXPECT_EQ(thumbnail_steps(801, 601, 400, 300), (Steps{{400, 300}}));
  EXPECT_EQ(thumbnail_steps(1280, 720, 100, 400), (Steps{{100, 400}}));
  EXPECT_EQ(thumbnail_steps(64, 48, 200, 150), (Steps{{200, 150}}));
  using libs::parts_lib::thumbnail_size;
  EXPECT_EQ(thumbnail_size(800, 600, 5000), std::pair(800, 600));
  EXPECT_EQ(thumbnail_size(800, 600, 0), std::pair(1, 1));
  EXPECT_EQ(thumbnail_size(800, 600, 200), std::pair(200, 150));
  EXPECT_EQ(thumbnail_size(1, 600, 1), std::pair(1, 600));
}

TEST(PartsThumbnails, WrittenInsideTheSaveFolderOpaqueAndReplacedOnlyWhole) {
  testing_support::TempDir dir;
  ScreenPartsFixture f;
  vm::VmOptions options;
  options.save_folder = dir.path().string();
  f.machine = std::move(*testing_support::make_empty_vm(14, options));
  f.with([](hll::HllState& hs) { gfx::set_background_color(*hs.gfx, 10, 20, 30, 0); });
  EXPECT_EQ(f.show("SaveThumbnail", {S("slot\\one.qnt"), I(32)}), "Bool(true)");
  const auto file = dir.path() / "slot" / "one.qnt";
  auto bytes = core::file::read_all(file);
  ASSERT_TRUE(bytes);
  const auto image = cg::decode(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::pair(image->width, image->height), std::pair(32, 24));
  bool opaque = true;
  for (std::size_t i = 3; i < image->pixels->size(); i += 4) opaque = opaque && (*image->pixels)[i] == 255;
  EXPECT_TRUE(opaque);
  EXPECT_EQ((*image->pixels)[0], 10);

  // A write that fails answers false, says nothing and leaves the file that was there.
  f.frame.lib->thumbnail_writer = [](const gfx::Texture&, const std::string&) { return false; };
  {
    testing_support::LogCapture log;
    EXPECT_EQ(f.show("SaveThumbnail", {S("slot\\one.qnt"), I(16)}), "Bool(false)");
    EXPECT_EQ(f.show("SaveThumbnail", {S("fresh\\one.qnt"), I(16)}), "Bool(false)");
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
  }
  EXPECT_EQ(core::file::read_all(file), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "fresh")) << "the folder made for it goes too";
  f.frame.lib->thumbnail_writer = nullptr;
  // A run whose writes were shut off makes no folder for the picture either.
  {
    auto gate = std::make_shared<core::file::WriteGate>();
    ASSERT_TRUE(gate->close(std::chrono::milliseconds(100)));
    const core::file::WriteGateScope shut(gate);
    EXPECT_EQ(f.show("SaveThumbnail", {S("shut\\two.qnt"), I(16)}), "Bool(false)");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "shut"));
  // Names that would leave the save folder write nothing.
  EXPECT_EQ(f.show("SaveThumbnail", {S("..\\..\\out.qnt"), I(16)}), "Bool(false)");
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "out.qnt"));
  EXPECT_EQ(f.show("SaveThumbnail", {S("x.qnt")}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.show("SetThumbnailMode", {S("anything")}), "Bool(true)");
  EXPECT_EQ(f.show("Parts_SetThumbnailReductionSize"), "Bool(true)");
}

// A stand-in rebuild that records what it was asked, or fails as told.
struct RecordingRestore : hll::FieldRestore {
  std::vector<hll::FieldRestoreRequest> requests;
  std::optional<std::string> fail;
  vm::VmResult<void> restore(vm::Vm&, vm::VmHost&, const hll::FieldRestoreRequest& r) override {
    requests.push_back(r);
    if (fail) return std::unexpected(vm::VmError::message(*fail));
    return {};
  }
};

std::string sjis(std::string_view utf8) {
  return std::string(core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis).view());
}

// A "sorvane.ain" run: the restore function on the call stack and the
// script's objects as the title keeps them.
struct RestoreRun {
  ScreenPartsFixture f;
  int32_t restore_fn = -1, game = -1, layer = -1, parts_obj = -1, global = -1;
  std::vector<int32_t> words;
  RecordingRestore* restore = nullptr;

  explicit RestoreRun(std::string code_name = "SORVANE.AIN", bool on_stack = true) {
    vm::VmOptions options;
    options.code_name = core::VexlonString::from_raw(code_name);
    f.machine = std::move(*testing_support::make_empty_vm(14, options, [&](testing_support::AinBuilder& b) {
      restore_fn = b.declare_function(sjis("SYS_セーブ実行_ロード後復帰処理"));
      b.structure("CGame").member("m_bMapMode", script::AinDataType::Int).member("m_IsShow", script::AinDataType::Int)
          .member("m_Layer", script::AinDataType::Int);
      b.structure("CLayer").member("m_3DLayerParts", script::AinDataType::Int);
      b.structure("CParts").member("m_PartsNumber", script::AinDataType::Int);
      global = b.global("g_pfGame", testing_support::type(script::AinDataType::Int));
    }));
    vm::Vm& m = *f.machine;
    EXPECT_TRUE(vm::init_globals(m, f.host));
    const auto obj = [&](const char* name, std::vector<int32_t> values) {
      const int32_t index = *m.image.struct_index_str(name);
      auto page = std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, index, values.size()));
      page->values = std::move(values);
      return vm::heap::alloc_page(m.heap, std::move(page));
    };
    parts_obj = obj("CParts", {40});
    layer = obj("CLayer", {parts_obj});
    game = obj("CGame", {1, 1, layer});
    m.heap.live_page(0)->values.at(static_cast<std::size_t>(global)) = game;
    if (on_stack) m.frames.push_back(vm::CallFrame{restore_fn});
    auto stand_in = std::make_shared<RecordingRestore>();
    restore = stand_in.get();
    f.with([&](hll::HllState& hs) { hs.field_restore = stand_in; });
    f.add_cg("red", solid_cg(4, 4, 0xFF0000FFu));
    f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}}});
    const int32_t a = f.null_array();
    f.call("Save", {vm::cell::Array{a}});
    words = f.words(a);
  }
  std::string load() { return f.show("Load", {vm::cell::Array{f.int_array(words)}}); }
  void set(int32_t slot, std::size_t member, int32_t value) {
    f.machine->heap.live_page(slot)->values.at(member) = value;
  }
};

TEST(PartsLoadRestore, TheConditionsDecideWhetherTheRebuildIsAsked) {
  {
    RestoreRun r;
    EXPECT_EQ(r.load(), "Bool(true)");
    ASSERT_EQ(r.restore->requests.size(), 1u);
    EXPECT_EQ(std::tuple(r.restore->requests[0].game_slot, r.restore->requests[0].layer_slot,
                         r.restore->requests[0].layer_part),
              std::tuple(r.game, r.layer, 40));
    // Its errors are Load's, with the image already loaded.
    r.restore->fail = "invalid saved field viewport";
    EXPECT_EQ(r.load(), "VM error: invalid saved field viewport");
    EXPECT_EQ(r.f.show("IsExist", {I(1)}), "Bool(true)");
  }
  struct Row {
    const char* what;
    std::function<void(RestoreRun&)> change;
  };
  const Row rows[] = {
      {"another script image", nullptr},
      {"an image in another folder by another name", nullptr},
      {"called outside the restore function", nullptr},
      {"no game object", [](RestoreRun& r) { r.f.machine->heap.live_page(0)->values.at(r.global) = -1; }},
      {"not in map mode", [](RestoreRun& r) { r.set(r.game, 0, 0); }},
      {"not shown", [](RestoreRun& r) { r.set(r.game, 1, 0); }},
      {"no layer", [](RestoreRun& r) { r.set(r.game, 2, -1); }},
      {"no layer part number", [](RestoreRun& r) { r.set(r.parts_obj, 0, -1); }},
      {"the layer part exists", [](RestoreRun& r) { r.set(r.parts_obj, 0, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string_view what = row.what;
    const char* code_name = what == "another script image"                            ? "other.ain"
                            : what == "an image in another folder by another name" ? "sorvane/game.ain"
                                                                                   : "SORVANE.AIN";
    RestoreRun r(code_name,
                 what != "called outside the restore function");
    if (row.change) row.change(r);
    EXPECT_EQ(r.load(), "Bool(true)");
    EXPECT_TRUE(r.restore->requests.empty());
  }
  // A member the struct lacks fails Load with the read's error.
  RestoreRun r;
  r.f.machine->heap.live_page(r.game)->values.resize(2);
  EXPECT_EQ(r.load(), "VM error: invalid page variable index 2 (len=2)");
  r.f.machine->heap.live_page(r.game)->values.resize(3);
  r.set(r.game, 2, r.game);
  EXPECT_EQ(r.load(), "VM error: Cannot find slot m_3DLayerParts in struct CGame");
}

// The name is the file's own, in any case, wherever its folder lies.
TEST(PartsLoadRestore, TheImageIsKnownByItsFileNameInAnyCase) {
  for (const char* name : {"sorvane.ain", "game/Sorvane.Ain", "game\\sorvane.AIN"}) {
    SCOPED_TRACE(name);
    RestoreRun r(name);
    EXPECT_EQ(r.load(), "Bool(true)");
    EXPECT_EQ(r.restore->requests.size(), 1u);
  }
}

TEST(PartsLoadRestore, WithoutARebuildLoadAnswersTheImageLoadAndSaysSoOnce) {
  RestoreRun r;
  r.f.with([](hll::HllState& hs) { hs.field_restore.reset(); });
  EXPECT_EQ(r.load(), "Bool(true)");
  EXPECT_EQ(r.load(), "Bool(true)");
  EXPECT_TRUE(r.f.frame.lib->field_restore_missing_logged);
}


// The back scene's entry in the scene, loads that fail without an error, the
// arrays a back-scene save refuses, and the frame a thumbnail composes first.
TEST(PartsBackScene, ItsEntryLiesBeneathTheActiveControllerAndFailedLoadsKeepIt) {
  ScreenPartsFixture f;
  red_and_green(f);
  f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}}, {"AddController", {I(0)}}});
  const int32_t back = f.null_array();
  EXPECT_EQ(f.show("SaveBackScene", {vm::cell::Array{back}}), "Bool(true)");
  EXPECT_EQ(f.show("SaveBackScene", {vm::cell::Array{-1}}), "Bool(true)");
  const int32_t text = vm::heap::alloc_string(f.machine->heap, core::VexlonString::from_raw("x"));
  EXPECT_EQ(f.show("SaveBackScene", {vm::cell::Array{text}}), "invalid page index: " + std::to_string(text));
  EXPECT_EQ(f.show("SaveBackScene"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("Save"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("Load"), "VM error: missing HLL argument 0");
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{back}}), "Bool(true)");
  const auto entries = [&] {
    return f.with([](hll::HllState& hs) {
      std::vector<gfx::SceneEntry> out;
      for (const gfx::SceneEntry& e : hs.gfx->scene.entries)
        if (e.key.packed() == 0x42530001u) out.push_back(e);
      return out;
    });
  };
  ASSERT_EQ(entries().size(), 1u);
  const gfx::SceneEntry entry = entries()[0];
  EXPECT_EQ(entry.z, 1);
  EXPECT_EQ(entry.sub_order, INT_MIN);
  EXPECT_TRUE(entry.shown);
  // Arrays that hold no image answer false and keep the back scene and its entry.
  for (const int32_t slot : {-1, f.null_array(), f.int_array({}), text, 99999}) {
    EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{slot}}), "Bool(false)") << slot;
    EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.back_scene_parts.has_value(); }));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].id, entry.id);
  }
  // A negative alpha clamps to 0.
  f.run({{"SetAlphaForBackScene", {I(1), I(-20)}}});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.back_scene_parts->find(1)->own.alpha; }), 0);
  // A second load replaces it: one entry still.
  EXPECT_EQ(f.show("LoadBackScene", {vm::cell::Array{back}}), "Bool(true)");
  EXPECT_EQ(entries().size(), 1u);
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.back_scene_parts->find(1)->own.alpha; }), 255);
  EXPECT_EQ(f.show("ClearBackScene"), "Void");
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(f.show("SetMulColorForBackScene", {S("x")}), "Void");
  EXPECT_EQ(f.show("SetFontColorForBackScene"), "Void");

  // A thumbnail composes a frame even when its arguments are wrong.
  const uint64_t frames = f.frames_composed();
  EXPECT_EQ(f.show("SaveThumbnail", {S("x.qnt")}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.frames_composed(), frames + 1);
}

// An image loaded again and again, as a game loads its back scene or its
// screen on every visit: each load leaves the process holding what the first
// left (the heap's blocks, as the allocation hooks count them, and the
// blocks the engine maps itself), and a back scene loaded over another
// never holds both: the old one goes before the new one is read, so a load
// after the first holds less beyond where it began than one back scene.
TEST(PartsBackScene, LoadsAgainAndAgainHoldOneBackSceneAndLeaveNothingBehind) {
  if (!testing_support::AllocationPeak::kAvailable) GTEST_SKIP() << "no allocation hooks in this build";
  ScreenPartsFixture f;
  constexpr int32_t kParts = 600;
  for (int32_t n = 1; n <= kParts; ++n)
    f.run({{"SetPos", {I(n), I(n % 64), I(n / 64)}},
           {"AddMotionPos", {I(n), I(0), I(0), I(9), I(9), I(0), I(100 * (n % 4 + 1)), S("")}}});
  const int32_t back = f.null_array(), screen = f.null_array();
  ASSERT_EQ(f.show("SaveBackScene", {vm::cell::Array{back}}), "Bool(true)");
  ASSERT_EQ(f.show("Save", {vm::cell::Array{screen}}), "Bool(true)");
  struct Use {
    int64_t peak, held;
  };
  const auto load = [&](const char* name, int32_t image) {
    parts::MappedBytes::reset_peak();
    const auto mapped = static_cast<int64_t>(parts::MappedBytes::now());
    std::string answer;
    const auto heap = testing_support::AllocationPeak::use_of([&] { answer = f.show(name, {vm::cell::Array{image}}); });
    EXPECT_EQ(answer, "Bool(true)");
    return Use{heap.peak + static_cast<int64_t>(parts::MappedBytes::peak()) - mapped,
               heap.held + static_cast<int64_t>(parts::MappedBytes::now()) - mapped};
  };
  // What a load may leave besides what it replaced: the warm-up of tables
  // that keep their room (a few kilobytes), nothing that grows with the parts.
  constexpr int64_t kLeftOver = 16 << 10;
  const Use first = load("LoadBackScene", back);
  ASSERT_GT(first.held, int64_t{kParts} * 1024) << "one back scene of 600 parts";
  for (int round = 2; round <= 4; ++round) {
    SCOPED_TRACE(round);
    const Use again = load("LoadBackScene", back);
    EXPECT_LT(again.peak, first.held) << "the old back scene went before the new one was read";
    EXPECT_LE(std::abs(again.held), kLeftOver);
    const Use screen_again = load("Load", screen);
    EXPECT_LE(std::abs(screen_again.held), kLeftOver);
  }
  EXPECT_EQ(f.show("GetPartsX", {I(kParts)}), fmt::format("Int({})", kParts % 64));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.back_scene_parts->parts.size(); }), std::size_t{kParts});
  // The engines' blocks go back to the system with them.
  const uint64_t mapped = parts::MappedBytes::now();
  EXPECT_EQ(f.show("ClearBackScene"), "Void");
  EXPECT_LE(parts::MappedBytes::now() + static_cast<uint64_t>(first.held) / 2, mapped);
}

// The back-scene image holds hidden parts too; only the flag leaves one out.
TEST(PartsBackScene, ItsImageKeepsHiddenPartsAndDropsOnlyUnwantedOnes) {
  ScreenPartsFixture f;
  red_and_green(f);
  f.run({{"SetPartsCG", {I(1), S("red"), I(0), I(1)}},
         {"SetShow", {I(1), B(false)}},
         {"SetPartsCG", {I(2), S("green"), I(0), I(1)}},
         {"SetParentPartsNumber", {I(2), I(1)}},
         {"SetPartsCG", {I(3), S("green"), I(0), I(1)}},
         {"SetWantSaveBackScene", {I(3), B(false)}}});
  EXPECT_EQ(f.show("IsWantSaveBackScene", {I(4)}), "Bool(true)");
  EXPECT_EQ(f.show("IsExist", {I(4)}), "Bool(true)");
  const int32_t back = f.null_array();
  ASSERT_EQ(f.show("SaveBackScene", {vm::cell::Array{back}}), "Bool(true)");
  ASSERT_EQ(f.show("LoadBackScene", {vm::cell::Array{back}}), "Bool(true)");
  f.with([](hll::HllState& hs) {
    const parts::PartsEngineState& b = *hs.back_scene_parts;
    EXPECT_NE(b.find(1), nullptr);
    EXPECT_NE(b.find(2), nullptr);
    EXPECT_EQ(b.find(3), nullptr);
    EXPECT_NE(b.find(4), nullptr);
    EXPECT_FALSE(b.find(1)->own.show);
    // The screen keeps its own parts.
    EXPECT_NE(hs.parts.find(3), nullptr);
  });
}


// The back scene lays text out with the screen's fonts, lent for the call.
TEST(PartsBackScene, ItsFontColourSetterLaysTextOutWithTheScreensFonts) {
  ScreenPartsFixture f;
  f.with([](hll::HllState& hs) { hs.parts.fonts = font_test::manager(); });
  ASSERT_EQ(f.show("SetText", {I(1), S("abc"), I(1)}), "Bool(true)");
  const auto size = [](const parts::PartsEngineState& e) {
    const parts::PartState& s = e.find(1)->states[0];
    return std::pair(s.content_width, s.content_height);
  };
  const auto screen_size = f.with([&](hll::HllState& hs) { return size(hs.parts); });
  ASSERT_GT(screen_size.first, 0);
  const int32_t back = f.null_array();
  ASSERT_EQ(f.show("SaveBackScene", {vm::cell::Array{back}}), "Bool(true)");
  ASSERT_EQ(f.show("LoadBackScene", {vm::cell::Array{back}}), "Bool(true)");
  EXPECT_EQ(f.show("SetFontColorForBackScene", {I(1), I(255), I(0), I(0), I(1)}), "Void");
  f.with([&](hll::HllState& hs) {
    EXPECT_EQ(size(*hs.back_scene_parts), screen_size);
  });
  // The screen has its fonts back.
  ASSERT_EQ(f.show("SetText", {I(2), S("abc"), I(1)}), "Bool(true)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2)->states[0].content_width; }), screen_size.first);
  // A state outside 1..3 changes nothing.
  EXPECT_EQ(f.show("SetFontColorForBackScene", {I(1), I(0), I(0), I(255), I(4)}), "Void");
}


// The picture's size through the script call: never wider than the screen,
// at least one pixel, the height by proportion.
TEST(PartsThumbnails, TheWrittenPictureTakesItsSizeFromTheWidthAndTheScreen) {
  testing_support::TempDir dir;
  ScreenPartsFixture f(800, 600);
  vm::VmOptions options;
  options.save_folder = dir.path().string();
  f.machine = std::move(*testing_support::make_empty_vm(14, options));
  struct Row {
    int32_t width;
    std::pair<int32_t, int32_t> size;
  };
  for (const Row& r : {Row{5000, {800, 600}}, Row{0, {1, 1}}, Row{-3, {1, 1}}, Row{3, {3, 2}}}) {
    ASSERT_EQ(f.show("SaveThumbnail", {S("t.qnt"), I(r.width)}), "Bool(true)") << r.width;
    const auto bytes = core::file::read_all(dir.path() / "t.qnt");
    ASSERT_TRUE(bytes);
    const auto image = cg::decode(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::pair(image->width, image->height), r.size) << r.width;
  }
}

}  // namespace engine_image_test
}  // namespace parts_lib_test
