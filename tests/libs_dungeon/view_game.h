// A game folder with a headless library state, the family's records and a
// machine to call them on: the fixture the family's view tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dungeon/context.h"
#include "gfx/context.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "libs/dungeon/dungeon_lib.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace view_game {

inline vm::HllValue I(int32_t v) { return vm::cell::Int{v}; }
inline vm::HllValue F(float v) { return vm::cell::Float{v}; }
inline vm::HllValue B(bool v) { return vm::cell::Bool{v}; }
inline vm::HllValue S(const char* s) { return vm::cell::String{-1, core::VexlonString::from_raw(s)}; }
inline vm::HllValue A(int32_t slot) { return vm::cell::Array{slot}; }
inline vm::HllValue St(int32_t slot) { return vm::cell::Struct{slot}; }

// The game folder sits inside a parent folder a script must not reach.
// Sprites 3 (the view's) and 4 exist; the VM and the library state both
// look at the folder.
struct Game {
  testing_support::TempDir parent;
  std::filesystem::path dir = parent.path() / "game";
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(32, 24);
  std::vector<vm::HllLibrary> libs = libs::dungeon::build_dungeon_libraries(state);
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;

  explicit Game(std::unique_ptr<vm::Vm> vm = nullptr) : machine(std::move(vm)) {
    if (!machine) machine = std::move(*testing_support::make_empty_vm(14));
    std::filesystem::create_directories(dir);
    machine->options.game_dir = dir.string();
    state->with([&](hll::HllState& hs) {
      hs.game_dir = dir.string();
      hs.gfx.emplace(std::move(*gfx::new_context(32, 24, pool)));
      for (uint32_t n : {3u, 4u}) {
        gfx::Sprite& sp = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
        gfx::scene::create_sprite(sp, hs.gfx->scene, 16, 12, 0, 0, 0, 255);
      }
    });
  }
  void write(std::string_view relative, std::span<const uint8_t> bytes) const {
    const auto path = dir / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const vm::HllLibrary* lib(std::string_view library) const {
    for (const vm::HllLibrary& l : libs)
      if (l.name == library) return &l;
    return nullptr;
  }
  std::string run(std::string_view library, const std::string& name, std::vector<vm::HllValue> args) {
    const vm::HllLibrary* l = lib(library);
    if (!l) return "no library";
    return testing_support::show(testing_support::call_library(*machine, host, *l, name, args));
  }
  // Runs with the argument cells kept, so a test can read the references.
  std::string run_refs(std::string_view library, const std::string& name, std::vector<vm::HllValue>& args) {
    const vm::HllLibrary* l = lib(library);
    if (!l) return "no library";
    return testing_support::show(testing_support::call_library(*machine, host, *l, name, args));
  }
  // fn(view) on the view of sprite 3.
  template <typename Fn>
  void view(Fn fn) {
    state->with([&](hll::HllState& hs) { fn(hs.dungeon_views.at(3)->ctx); });
  }
  // A view on sprite 3 made by `library` holding an empty grid of the sizes.
  void view_with_grid(std::string_view library, uint32_t x, uint32_t y, uint32_t z) {
    run(library, "Init", {I(3)});
    view([&](dungeon::DungeonContext& c) { c.install_dungeon(dungeon::Dgn(x, y, z), nullptr); });
  }
  // A new heap slot holding an int array of the values, or the null page.
  int32_t int_array(std::optional<std::vector<int32_t>> values) {
    if (!values) return vm::heap::alloc_page(machine->heap, nullptr);
    auto page = std::make_unique<vm::Page>(vm::page::make_array(script::ain::code_of(script::AinDataType::ArrayInt), -1,
                                                                1, values->size(),
                                                                script::ain::code_of(script::AinDataType::Int)));
    std::copy(values->begin(), values->end(), page->values.begin());
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  // The words of the page in a slot; none for the null page.
  std::optional<std::vector<int32_t>> words(int32_t slot) const {
    const vm::Page* p = machine->heap.slot(static_cast<std::size_t>(slot)).page();
    if (!p) return std::nullopt;
    return p->values;
  }
};

}  // namespace view_game
