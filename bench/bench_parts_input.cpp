// The input pass over 1,000 input-enabled parts (plain, rotated, magnified,
// clipped, some decided by their pixels) for one cursor move, against a plain
// front-to-back scan of 1,000 rectangles in an array.
#include <benchmark/benchmark.h>

#include <vector>

#include "parts/compose.h"
#include "parts/input.h"

namespace {

constexpr int32_t kParts = 1000;

parts::PartsEngineState build() {
  parts::PartsEngineState e = parts::new_engine(1280, 720);
  e.controller_mode = true;
  parts::input::begin_input(e);
  for (int32_t n = 1; n <= kParts; ++n) {
    parts::reset_part_state(e, n, 0, parts::PartContentKind::Cg);
    parts::reset_part_state(e, n, 1, parts::PartContentKind::Cg);
    parts::Part& p = *e.find(n);
    p.states[0].texture = gfx::texture::new_filled(32, 32, 0x80FFFFFFu);
    parts::set_content_size(p.states[0], 32, 32, p.origin_mode, 0, 0);
    p.states[1].content_width = p.states[1].content_height = 32;
    p.clickable = 1;
    p.pass_cursor = 0;
    // Keeps every unturned 32 x 32 box on screen: x is at most 1239 and y at most 679.
    // BM_RectangleScan repeats these formulas, so change both together.
    parts::set_pos(e, n, n * 37 % 1240, n * 53 % 680);
    // The highest number lies in front, which the scan copies by walking its array backwards.
    parts::set_z(e, n, n);
    // 200 parts of each kind; multiples of 5 stay plain.
    switch (n % 5) {
      case 1: parts::set_rotate_z(e, n, 30); break;
      case 2: parts::set_mag_x(e, n, 1.5f); break;
      case 3:
        e.find(n)->clip_enabled = 1;
        e.find(n)->clip_area = {0, 0, 16, 16};
        break;
      case 4: parts::set_pixel_decide(e, n, true); break;
      default: break;
    }
    // The clip and click fields were written directly, not through setters, so the engine is told
    // of the change here.
    parts::mark_changed(e, n);
  }
  parts::update_matrix(e);
  return e;
}

void BM_InputPass(benchmark::State& state) {
  parts::PartsEngineState e = build();
  const parts::input::InputOptions options;
  int32_t i = 0;
  for (auto _ : state) {
    // The cursor moves every pass, over empty screen and over parts.
    e.input.cursor_x = i * 97 % 1280;
    e.input.cursor_y = i * 61 % 720;
    ++i;
    benchmark::DoNotOptimize(parts::input::process_input(e, options, nullptr, 16));
    // Emptied every pass, or the messages would pile up and later passes would run with a growing
    // queue.
    e.messages.messages.clear();
    e.messages.resting.clear();
  }
}
BENCHMARK(BM_InputPass)->Unit(benchmark::kMicrosecond);

struct Box {
  int32_t x, y, w, h;
};

void BM_RectangleScan(benchmark::State& state) {
  std::vector<Box> boxes;
  for (int32_t n = 1; n <= kParts; ++n) boxes.push_back({n * 37 % 1240, n * 53 % 680, 32, 32});
  int32_t i = 0;
  for (auto _ : state) {
    // The same cursor path as BM_InputPass, so both meet the same mix of hits and misses.
    const int32_t x = i * 97 % 1280, y = i * 61 % 720;
    ++i;
    int32_t hit = -1;
    for (auto b = boxes.rbegin(); b != boxes.rend(); ++b) {
      if (b->x <= x && x < b->x + b->w && b->y <= y && y < b->y + b->h) {
        // The distance to rend is the part number: 1000 for the last box, 1 for the first. hit
        // stays -1 over empty screen.
        hit = static_cast<int32_t>(boxes.rend() - b);
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_RectangleScan)->Unit(benchmark::kMicrosecond);

}  // namespace
