// A game run to call the sprite family on: the shared state with a graphics
// context (and archives when a test gives them), the seven records, a built
// script image and a recording host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/font_face.h"
#include "libs/sprite/sprite_lib.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace sprite_test {

using namespace vm;
using testing_support::RecordingHost;

inline cell::Int I(int32_t v) { return cell::Int{v}; }
// A game folder in `dir` whose CG archive holds the images in order (CG 1
// first), each a QNT file of the given size and pattern seed, and its assets.
struct CgEntry {
  std::string name;
  int32_t width, height;
  uint32_t seed;
};
// The same over CG files as they stand (any format), named in order.
inline std::shared_ptr<const assets::AssetManager> cg_file_assets(
    const testing_support::TempDir& dir, const std::vector<testing_support::AfaEntrySpec>& files) {
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameCG.afa", testing_support::write_afa(files)}};
  testing_support::write_game_folder(dir.path(), spec);
  auto m = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                        core::TextEncoding::ShiftJis);
  EXPECT_TRUE(m);
  return m ? std::make_shared<const assets::AssetManager>(std::move(*m)) : nullptr;
}

inline std::shared_ptr<const assets::AssetManager> cg_assets(const testing_support::TempDir& dir,
                                                             const std::vector<CgEntry>& cgs) {
  std::vector<testing_support::AfaEntrySpec> files;
  for (const CgEntry& c : cgs)
    files.push_back(
        {testing_support::bytes_of(c.name),
         testing_support::qnt_file(c.width, c.height, testing_support::rgba_pattern(c.width, c.height, c.seed))});
  return cg_file_assets(dir, files);
}

using testing_support::show;

struct SpriteFixture {
  gfx::WorkerPool pool{1};
  hll::StateHandle state;
  std::vector<HllLibrary> libs;
  std::unique_ptr<Vm> machine;
  RecordingHost host;

  explicit SpriteFixture(std::shared_ptr<const assets::AssetManager> assets = nullptr, int32_t w = 64, int32_t h = 48,
                         const std::function<void(testing_support::AinBuilder&)>& script = {}) {
    state = testing_support::headless_shared(w, h);
    state->with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool)));
      hs.assets = std::move(assets);
    });
    libs = libs::sprite::register_qlim_libraries(state);
    auto m = testing_support::make_empty_vm(14, {}, script);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }

  // Calls LIB.NAME with the cells, left as the function left them.
  VmResult<HllRet> call_ref(std::string_view library, const std::string& name, std::vector<HllValue>& args) {
    return testing_support::call_with_body(*machine, host, lib(library), library, name, args);
  }
  VmResult<HllRet> call(std::string_view library, const std::string& name, std::vector<HllValue> args = {}) {
    return call_ref(library, name, args);
  }
  VmResult<void> run_hook(std::string_view library, HllHookKind kind) {
    HllContext ctx{*machine, host};
    const HllHook& hook = lib(library).hook(kind);
    if (!hook) return std::unexpected(VmError::message("no hook"));
    return (*hook)(ctx);
  }

  // Gives the run's fonts the system's Gothic face for both choices.
  void use_fonts() {
    auto face = gfx::font::load_face_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
    ASSERT_TRUE(face.has_value());
    state->with([&](hll::HllState& hs) { hs.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face)); });
  }
  // Makes the run's game encoding `enc`.
  void use_encoding(core::TextEncoding enc) {
    state->with([&](hll::HllState& hs) { hs.context = core::GameContext::make(enc); });
    machine->options.context = core::GameContext::make(enc);
  }

  // Runs fn on the graphics context under the state lock.
  template <typename Fn>
  decltype(auto) gfx(Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(*hs.gfx); });
  }
  bool has_sprite(int32_t n) {
    return gfx([&](gfx::GfxContext& g) { return gfx::scene::has_sprite(g.sprites, static_cast<uint32_t>(n)); });
  }
  // The numbers of the table sprites in the scene's drawing order.
  std::vector<int32_t> drawn_order() {
    return gfx([](gfx::GfxContext& g) {
      std::vector<int32_t> out;
      for (const gfx::SceneEntry& e : g.scene.entries) out.push_back(e.key.number);
      return out;
    });
  }

  int32_t ints(std::vector<int32_t> words) {
    auto p = std::make_unique<Page>(page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(words);
    return heap::alloc_page(machine->heap, std::move(p));
  }
  std::vector<int32_t> words(int32_t slot) {
    const Page* p = machine->heap.live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
};

// One call of a step table: library, function, cells and the debug text of
// the result or the exact error.
struct Step {
  const char* lib;
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

inline void run_steps(SpriteFixture& f, std::span<const Step> steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(show(f.call(s.lib, s.fn, s.args)), s.result) << "step " << i << ": " << s.lib << "." << s.fn;
  }
}

}  // namespace sprite_test
