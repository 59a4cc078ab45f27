// A game run to call the legacy vm* family on: the shared state with a
// graphics context, the 24 records, a built script image, a recording host
// and helpers that build script arrays and read them back.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/font_face.h"
#include "hll/state.h"
#include "libs/legacy/legacy_lib.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace legacy_test {

using namespace vm;
using testing_support::RecordingHost;
using testing_support::show;

inline cell::Int I(int32_t v) { return cell::Int{v}; }
// Wraps a heap slot number, such as the one array() returns, as an array argument; the same number
// passed through I() would reach the library as a plain int.
inline cell::Array A(int32_t slot) { return cell::Array{slot}; }

// A game folder in `dir` whose archive file `archive` holds the files in
// order, the first named prefix + "1" + suffix, and its asset manager.
inline std::shared_ptr<const assets::AssetManager> archive_assets(const testing_support::TempDir& dir,
                                                                  const std::string& archive, std::string_view prefix,
                                                                  std::string_view suffix,
                                                                  const std::vector<std::vector<uint8_t>>& files) {
  std::vector<testing_support::AfaEntrySpec> entries;
  // Numbers start at 1 and are not padded: with prefix "cg" and suffix ".qnt", files[0] is stored
  // as cg1.qnt and files[9] as cg10.qnt.
  for (std::size_t i = 0; i < files.size(); ++i) {
    testing_support::AfaEntrySpec e;
    e.name = testing_support::bytes_of(std::string(prefix) + std::to_string(i + 1) + std::string(suffix));
    e.data = files[i];
    entries.push_back(std::move(e));
  }
  testing_support::GameFolderSpec spec;
  spec.files = {{archive, testing_support::write_afa(entries)}};
  // The folder has to be on disk before the manager is created, because create gets only its path.
  testing_support::write_game_folder(dir.path(), spec);
  auto m = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                        core::TextEncoding::ShiftJis);
  EXPECT_TRUE(m);
  // EXPECT_TRUE records a failure without stopping, so a failed create must not be dereferenced
  // here; the caller gets a null pointer instead.
  return m ? std::make_shared<const assets::AssetManager>(std::move(*m)) : nullptr;
}

// A game folder in `dir` whose CG archive holds the files in order (CG 1
// first), and its asset manager.
inline std::shared_ptr<const assets::AssetManager> cg_assets(const testing_support::TempDir& dir,
                                                             const std::vector<std::vector<uint8_t>>& files) {
  return archive_assets(dir, "GameCG.afa", "cg", ".qnt", files);
}

// The libraries are built on the same state handle that with() opens, so a test can prepare state,
// call a library and inspect the result. Members are destroyed in reverse order, which keeps the
// pool given to the graphics context alive until the fixture's other members are gone.
struct LegacyFixture {
  gfx::WorkerPool pool{1};
  hll::StateHandle state;
  std::vector<HllLibrary> libs;
  std::unique_ptr<Vm> machine;
  RecordingHost host;

  explicit LegacyFixture(int32_t w = 64, int32_t h = 48) {
    state = testing_support::headless_shared(w, h);
    state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool))); });
    libs = libs::legacy::build_legacy_vm_libraries(state);
    auto m = testing_support::make_empty_vm(14);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }
  // Takes the arguments by reference, so a change the call makes to them stays visible to the
  // test; call() passes its own copy, which is lost on return.
  VmResult<HllRet> call_ref(std::string_view library, const std::string& name, std::vector<HllValue>& args) {
    return testing_support::call_with_body(*machine, host, lib(library), library, name, args);
  }
  VmResult<HllRet> call(std::string_view library, const std::string& name, std::vector<HllValue> args = {}) {
    return call_ref(library, name, args);
  }
  // Turns success and failure alike into text, such as "Int(1)", "Void" or "VM error: too many
  // keys", so one EXPECT_EQ covers either outcome.
  std::string run(std::string_view library, const std::string& name, std::vector<HllValue> args = {}) {
    return show(call(library, name, std::move(args)));
  }
  VmResult<void> run_hook(std::string_view library, HllHookKind kind) {
    HllContext ctx{*machine, host};
    const HllHook& hook = lib(library).hook(kind);
    // A hook that is not registered counts as an error, so a test cannot pass by running nothing.
    if (!hook) return std::unexpected(VmError::message("no hook"));
    return (*hook)(ctx);
  }

  // Gives the run's fonts the system's Gothic face for both choices.
  void use_fonts() {
    auto face = gfx::font::load_face_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
    // A fatal assertion returns only from this helper; if the font file is missing, the test
    // itself carries on with the fonts unchanged.
    ASSERT_TRUE(face.has_value());
    state->with([&](hll::HllState& hs) { hs.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face)); });
  }
  void use_assets(std::shared_ptr<const assets::AssetManager> a) {
    state->with([&](hll::HllState& hs) { hs.assets = std::move(a); });
  }
  // Runs fn on the library state under its lock.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    return state->with(std::forward<Fn>(fn));
  }

  Heap& heap() { return machine->heap; }
  // Stores one word per element and returns the new page's heap slot.
  int32_t array(int32_t code, std::vector<int32_t> words, int32_t rank = 1) {
    auto p = std::make_unique<Page>(page::make_array(code, -1, rank, 0, -1));
    p->values = std::move(words);
    return heap::alloc_page(heap(), std::move(p));
  }
  int32_t ints(std::vector<int32_t> v) { return array(14, std::move(v)); }
  int32_t floats(const std::vector<float>& v) {
    std::vector<int32_t> w;
    // Keeps the bit pattern, not the number: 1.0f is stored as 1065353216, and words() gives it
    // back in that form.
    for (float f : v) w.push_back(std::bit_cast<int32_t>(f));
    return array(15, std::move(w));
  }
  // The values stay one flat list; only the rank given to the page differs from ints().
  int32_t grid2d(std::vector<int32_t> v) { return array(14, std::move(v), 2); }
  int32_t string_slot(const std::string& s) { return heap::alloc_string(heap(), core::VexlonString::from_raw(s)); }
  // A slot without a page, unlike ints({}), which has a page holding no values.
  int32_t null_array() { return heap::alloc_page(heap(), nullptr); }
  // Returns a copy, which later calls do not update. A slot with no live page and an array of
  // length zero both give an empty vector.
  std::vector<int32_t> words(int32_t slot) {
    const Page* p = heap().live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
};

}  // namespace legacy_test
