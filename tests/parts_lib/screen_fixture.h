// A PartsEngine game with a screen: the library fixture with a 2-D context
// of its own, script int arrays in the machine's heap, and the pointer and
// buttons of the host's input.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "gfx/texture.h"
#include "parts/engine.h"
#include "parts_fixture.h"
#include "render/frame.h"
#include "vm/page.h"

namespace parts_lib_test {

struct ScreenPartsFixture : PartsFixture {
  gfx::WorkerPool pool{1};
  explicit ScreenPartsFixture(int32_t width = 64, int32_t height = 48) {
    with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(width, height, pool)));
      hs.parts = parts::new_engine(width, height);
      hs.parts.table_budget = hs.table_budget;
      hs.screen_width = width;
      hs.screen_height = height;
      gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
      // As for a game that declares AddController: input becomes messages.
      hs.parts.controller_mode = true;
    });
    frame.lib->script_version_8_plus = true;
  }
  // The screen goes before the pool it draws with.
  ~ScreenPartsFixture() {
    with([](hll::HllState& hs) { hs.gfx.reset(); });
  }
  // Calls that must succeed, in order.
  void run(const std::vector<std::pair<const char*, std::vector<vm::HllValue>>>& calls) {
    for (const auto& [name, args] : calls) ASSERT_EQ(show(name, args).rfind("VM error", 0), std::string::npos) << name;
  }
  // The pointer at (x, y) with the left button up or down.
  void pointer(int32_t x, int32_t y, bool down) {
    with([&](hll::HllState& hs) {
      hs.input.pointer_x = x;
      hs.input.pointer_y = y;
      hs.input.set_key(1, down);
    });
  }
  void update(int32_t elapsed = 16) { ASSERT_EQ(show("Update", {I(elapsed), I(0), B(true)}), "Void"); }
  // A press and release at (x, y), one update each.
  void click(int32_t x, int32_t y) {
    pointer(x, y, true);
    update();
    pointer(x, y, false);
    update();
  }
  uint32_t pixel(int32_t x, int32_t y) {
    return with([&](hll::HllState& hs) { return gfx::texture::get_pixel(hs.gfx->screen, x, y) & 0x00FFFFFFu; });
  }
  uint64_t frames_composed() {
    return with([](hll::HllState& hs) { return hs.gfx->frame_count; });
  }
  // A live slot holding an int array of `words`, and one holding no page.
  int32_t int_array(std::vector<int32_t> words) {
    auto page = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, words.size(), -1));
    page->values = std::move(words);
    return vm::heap::alloc_page(machine->heap, std::move(page));
  }
  int32_t null_array() { return vm::heap::alloc_page(machine->heap, nullptr); }
  std::vector<int32_t> words(int32_t slot) const {
    const vm::Page* p = machine->heap.live_page(slot);
    return p ? p->values : std::vector<int32_t>{};
  }
};

// Colours as the screen holds them (red in the low byte).
inline constexpr uint32_t kRed = 0x0000FFu, kGreen = 0x00FF00u, kBlue = 0xFF0000u, kBackground = 0x181010u;

}  // namespace parts_lib_test
