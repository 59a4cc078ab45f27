// vmArray beside plain loops over a std::vector<int32_t> doing the same work
// (the floor): AddNum, AddArray, EnumRangeNum and GrepLowOrder over 10^6
// elements, and PaintRect on 512 x 512 beside a plain breadth-first fill.
// vmSprite.Draw composing a 1280 x 720 screen with 200 shown legacy sprites
// of the four draw types beside pixman compositing the same layers, and
// vmGraph.Copy of a 32 x 32 rectangle from sources of two sizes. vmFile:
// WriteStruct and Close of 10^5 structs (int, float, string), then Open and
// ReadStruct, beside the same bytes made by a plain loop and written and read
// through core::file; Encode and Decode of 1 MiB beside memcpy of it.
// vmFendryGaiden.PutFullMap (a 470 x 470 background and 2,003 cells of two
// 12 x 9 tiles each, from CGs held in memory) beside pixman blending the same
// background and tiles.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "core/file.h"
#include "gfx/context.h"
#include "gfx/draw.h"
#include "hll/state.h"
#include "libs/legacy/legacy_lib.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "vm/heap.h"
#include "vm/page.h"

namespace {

// At four bytes an element, one array of this length takes 4,000,000 bytes.
constexpr int32_t kLength = 1000000;
constexpr int32_t kSide = 512;

// Keeps one machine, host and vmArray library for a whole benchmark. Arrays live on the machine's
// heap and are passed by slot number, so what one call writes into an array is still there for the
// next round.
struct ArrayRun {
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  vm::HllLibrary lib = libs::legacy::build_vm_array_library();

  ArrayRun() { machine = std::move(*testing_support::make_empty_vm(14)); }
  // Makes a page with an array header, swaps its values for v and hands the page to the heap. The
  // returned slot is what cell::Array takes. The benchmarks call this before their timed loop, so
  // building the array is not measured.
  int32_t ints(std::vector<int32_t> v) {
    auto p = std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1));
    p->values = std::move(v);
    return vm::heap::alloc_page(machine->heap, std::move(p));
  }
  std::vector<int32_t>& words(int32_t slot) { return machine->heap.live_page(slot)->values; }
  // Every timed call takes this way, so a round also pays for building the argument vector and for
  // the lookup by name. The result goes to DoNotOptimize so that the compiler must treat it as
  // used.
  void call(const char* name, std::vector<vm::HllValue> args) {
    auto r = testing_support::call_library(*machine, host, lib, name, args);
    benchmark::DoNotOptimize(r);
  }
};

// A linear congruential generator with a fixed seed, so two calls with the same n give equal
// vectors and a library run and its floor start from the same data. The unsigned product wraps by
// rule. The shift leaves at most 24 bits, so the cast stays non-negative and the values lie in 0
// to 999: the first x is 1103527590, x >> 8 is 4310654, and the element is 654.
std::vector<int32_t> pattern(int32_t n) {
  std::vector<int32_t> v(static_cast<std::size_t>(n));
  uint32_t x = 1;
  for (auto& e : v) {
    x = x * 1103515245u + 12345u;
    e = static_cast<int32_t>(x >> 8) % 1000;
  }
  return v;
}

vm::cell::Int I(int32_t v) { return vm::cell::Int{v}; }

// Adds in 64 bits, where two int32_t values cannot overflow, and then limits the sum to the
// int32_t range: 2147483647 + 1 gives 2147483647 and does not wrap to a negative number.
int32_t clamp_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{a} + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void BM_AddNum(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength));
  for (auto _ : state) r.call("AddNum", {vm::cell::Array{a}, I(0), I(1)});
}
// The vector is not reset between rounds, so after k rounds an element holds its first value plus
// k. The saturating add keeps a long run from signed overflow.
void BM_AddNumFloor(benchmark::State& state) {
  std::vector<int32_t> v = pattern(kLength);
  for (auto _ : state) {
    for (auto& e : v) e = clamp_add(e, 1);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_AddArray(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength)), b = r.ints(pattern(kLength));
  for (auto _ : state) r.call("AddArray", {vm::cell::Array{a}, I(0), vm::cell::Array{b}});
}
// v and w start equal because pattern repeats itself. w stays as it is while v grows by it: an
// element that starts at 654 is 1308 after one round and 1962 after two.
void BM_AddArrayFloor(benchmark::State& state) {
  std::vector<int32_t> v = pattern(kLength);
  const std::vector<int32_t> w = pattern(kLength);
  for (auto _ : state) {
    // The copy sits inside the timed loop, so its allocation and its 4,000,000 bytes count towards
    // the floor.
    const std::vector<int32_t> snapshot = w;  // the source is read as it stood
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = clamp_add(v[i], snapshot[i]);
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_EnumRangeNum(benchmark::State& state) {
  ArrayRun r;
  const int32_t a = r.ints(pattern(kLength));
  for (auto _ : state) r.call("EnumRangeNum", {vm::cell::Array{a}, I(0), I(100), I(500)});
}
void BM_EnumRangeNumFloor(benchmark::State& state) {
  const std::vector<int32_t> v = pattern(kLength);
  for (auto _ : state) {
    int32_t n = 0;
    // Both ends are inside the range, so 100 and 500 count while 99 and 501 do not. The vector is
    // const, so every round finds the same n.
    for (const int32_t e : v) n += (100 <= e && e <= 500) ? 1 : 0;
    benchmark::DoNotOptimize(n);
  }
}

void BM_GrepLowOrder(benchmark::State& state) {
  ArrayRun r;
  // The flags start at zero and are made once, before the loop. The rounds share them, as the
  // floor's rounds share theirs.
  const int32_t a = r.ints(pattern(kLength)), flags = r.ints(std::vector<int32_t>(kLength, 0));
  for (auto _ : state)
    r.call("GrepLowOrder", {vm::cell::Array{a}, I(0), vm::cell::Array{flags}, vm::cell::RefInt{0, 0, 0}});
}
// Each round flags the smallest value not flagged before, so the rounds build on each other. With
// values 5, 2, 2 the first round flags index 1, the second index 2 and the third index 0.
void BM_GrepLowOrderFloor(benchmark::State& state) {
  const std::vector<int32_t> v = pattern(kLength);
  std::vector<int32_t> flags(kLength, 0);
  for (auto _ : state) {
    const std::vector<int32_t> values = v;  // the values are read from a copy
    // The size stands for "nothing found yet", since no index can equal it.
    std::size_t best = values.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (flags[i] != 0) continue;
      // The strict comparison keeps the earliest index among equal values. The test for the size
      // must come first, or values[best] would read past the end.
      if (best == values.size() || values[i] < values[best]) best = i;
    }
    // Once every element is flagged, best is still the size, and this test keeps the write inside
    // the vector.
    if (best < flags.size()) flags[best] = 1;
    benchmark::DoNotOptimize(best);
  }
}

// Open cells are 0 and walls are -1. The wall rows are 3, 7, 11 and so on to 511, each with a gap
// every 64 cells. In row 3 the gaps are at x = 43, 107 and so on, as 43 + 21 = 64; in row 7 they
// start at x = 15, so they move 28 cells to the left from one wall to the next.
std::vector<int32_t> maze() {
  std::vector<int32_t> g(static_cast<std::size_t>(kSide) * kSide, 0);
  // Walls on every fourth row with a gap that moves, so the fill winds.
  for (int32_t y = 3; y < kSide; y += 4)
    for (int32_t x = 0; x < kSide; ++x)
      if ((x + y * 7) % 64 != 0) g[static_cast<std::size_t>(y * kSide + x)] = -1;
  return g;
}

void BM_PaintRect(benchmark::State& state) {
  ArrayRun r;
  // The maze is put on the heap once. Later rounds get the array as the call before left it,
  // whereas the floor copies a fresh maze each round.
  const int32_t a = r.ints(maze());
  for (auto _ : state) r.call("PaintRect", {vm::cell::Array{a}, I(kSide), I(kSide), I(0), I(0), I(1 << 30)});
}
void BM_PaintRectFloor(benchmark::State& state) {
  const std::vector<int32_t> start = maze();
  std::vector<int32_t> g;
  for (auto _ : state) {
    // Assignment reuses g's storage after the first round, so later rounds pay for the copy but
    // not for an allocation.
    g = start;
    // Recodes the cells for the fill: -1 is open and not reached, -2 is wall, and 0 or more will
    // be the number of steps from cell 0. Without this the open cells' 0 would look like a
    // distance already set.
    for (auto& c : g) c = c >= 0 ? -1 : -2;
    std::deque<int32_t> queue{0};
    // The start must be marked before the loop; left at -1, it would be queued again by its first
    // neighbour.
    g[0] = 0;
    while (!queue.empty()) {
      const int32_t i = queue.front();
      queue.pop_front();
      const int32_t x = i % kSide, y = i / kSide;
      // -1 stands for a neighbour off the grid. The tests on x stop a step from the end of one row
      // into the next: for i = 511 the four entries are -1, 1023, 510 and -1.
      const int32_t next[4] = {y > 0 ? i - kSide : -1, y < kSide - 1 ? i + kSide : -1, x > 0 ? i - 1 : -1,
                               x < kSide - 1 ? i + 1 : -1};
      for (const int32_t n : next)
        if (n >= 0 && g[static_cast<std::size_t>(n)] == -1) {
          // A cell is marked when it is queued, not when it is taken out, so it enters the queue
          // once. As the queue is first in, first out, the number is the shortest step count.
          g[static_cast<std::size_t>(n)] = g[static_cast<std::size_t>(i)] + 1;
          queue.push_back(n);
        }
    }
    benchmark::DoNotOptimize(g.data());
  }
}

// A run of the whole family on a 1280 x 720 screen.
struct LegacyRun {
  static constexpr int32_t kW = 1280, kH = 720;
  // Declared before state, so it is destroyed after it; the graphics context kept in the state is
  // made with this pool.
  gfx::WorkerPool pool{1};
  hll::StateHandle state = testing_support::headless_shared(kW, kH);
  std::vector<vm::HllLibrary> libs;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;

  LegacyRun() {
    // Puts a graphics context of the screen's size into the shared state. The libraries built next
    // are given the same state handle, so setup done here through state and calls made through
    // them meet in one place.
    state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(kW, kH, pool))); });
    libs = libs::legacy::build_legacy_vm_libraries(state);
    machine = std::move(*testing_support::make_empty_vm(14));
  }
  // Finds the library by name and gives the Int its function returned. It gives 0 for a failed
  // call, for a result of another type and for a library name not in the list.
  int32_t call(std::string_view lib, const char* name, std::vector<vm::HllValue> args) {
    for (const vm::HllLibrary& l : libs)
      if (l.name == lib) {
        auto r = testing_support::call_library(*machine, host, l, name, args);
        if (r && std::holds_alternative<vm::ret::Int>(*r)) return std::get<vm::ret::Int>(*r).value;
        return 0;
      }
    return 0;
  }
};

constexpr int32_t kSprites = 200;
constexpr int32_t kSpriteSide = 64;

// Four 64 x 64 pictures: opaque, half-transparent, magenta-keyed, dim.
std::vector<uint8_t> sprite_pixels(int32_t kind) {
  // Four bytes a pixel in R, G, B, A order, rows without padding: 16384 bytes.
  std::vector<uint8_t> px(static_cast<std::size_t>(kSpriteSide) * kSpriteSide * 4);
  for (int32_t y = 0; y < kSpriteSide; ++y)
    for (int32_t x = 0; x < kSpriteSide; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * kSpriteSide + static_cast<std::size_t>(x)) * 4];
      // x and y end at 63, so the gradients end at 252 and fit a byte. Blue tells the kinds apart:
      // 0, 60, 120 and 180.
      p[0] = static_cast<uint8_t>(x * 4), p[1] = static_cast<uint8_t>(y * 4), p[2] = static_cast<uint8_t>(kind * 60);
      // Kind 1 gets an alpha ramp from 0 at the top left to (63 + 63) * 2 = 252 at the bottom
      // right. The other kinds are opaque here, including kind 2, whose key is a colour and not an
      // alpha value.
      p[3] = kind == 1 ? static_cast<uint8_t>((x + y) * 2) : 255;
      // Paints every other 8 x 8 square in the key colour, starting with the one at the top left,
      // so half of the picture is keyed.
      if (kind == 2 && (x / 8 + y / 8) % 2 == 0) p[0] = 255, p[1] = 0, p[2] = 255;
    }
  return px;
}

// The remainders keep each sprite wholly on the screen, with x below 1216 and y below 656. Sprite
// 13 lands at 1261 % 1216 = 45 and 689 % 656 = 33. Both sprite benchmarks place their layers with
// this.
std::pair<int32_t, int32_t> sprite_pos(int32_t i) {
  return {(i * 97) % (LegacyRun::kW - kSpriteSide), (i * 53) % (LegacyRun::kH - kSpriteSide)};
}

void BM_SpriteDraw(benchmark::State& state) {
  LegacyRun r;
  r.call("vmSurface", "New", {});
  int32_t surfaces[4];
  for (int32_t k = 0; k < 4; ++k) {
    surfaces[k] = r.call("vmSurface", "Create", {I(kSpriteSide), I(kSpriteSide), I(0)});
    // Writes the picture straight into the surface's pixel store. The vector must have the size
    // given to Create, 64 x 64 at four bytes a pixel.
    r.state->with([&](hll::HllState& hs) { hs.surfaces.legacy().get(surfaces[k])->texture.pixels = sprite_pixels(k); });
  }
  for (int32_t i = 0; i < kSprites; ++i) {
    // The same i % 4 picks the surface and the draw type, so each type gets 50 sprites. The pixman
    // benchmark indexes its pictures and operators the same way, which keeps the layers
    // comparable.
    const int32_t h = r.call("vmSprite", "Open", {I(surfaces[i % 4]), I(i % 4), I(kSpriteSide), I(kSpriteSide)});
    const auto [x, y] = sprite_pos(i);
    r.call("vmSprite", "SetPos", {I(h), I(x), I(y)});
    r.call("vmSprite", "SetShow", {I(h), I(1)});
  }
  // Argument 0: the main surface unmarked, so Draw composes the layers alone,
  // as pixman does below; 1: Draw also mirrors the screen into it, as in a game.
  if (state.range(0) == 0)
    r.state->with([](hll::HllState& hs) {
      if (hll::Surface* m = hs.surfaces.legacy_main()) m->is_main = false;
    });
  for (auto _ : state) {
    // AddRect is inside the loop, so a measured round is the pair of calls.
    r.call("vmSprite", "AddRect", {I(0), I(0), I(1), I(1)});
    r.call("vmSprite", "Draw", {I(0)});
  }
}

// pixman: premultiplied ARGB words; the screen filled, then each layer by the
// operator nearest its draw type (the key colour made transparent up front).
void BM_SpriteDrawPixman(benchmark::State& state) {
  // pixman does not copy the bits it is given, so these vectors must outlive the images and must
  // not grow once an image points into them.
  std::vector<std::vector<uint32_t>> words(4);
  std::vector<pixman_image_t*> images;
  for (int32_t k = 0; k < 4; ++k) {
    const std::vector<uint8_t> px = sprite_pixels(k);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      uint32_t a = px[i + 3];
      // A zero alpha makes the whole premultiplied word zero, and the OVER operator then leaves
      // the screen as it was at that pixel.
      if (k == 2 && px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255) a = 0;
      // Premultiplies a channel, rounding down: 200 at alpha 126 gives 25200 / 255 = 98.
      const auto pm = [a](uint32_t c) { return c * a / 255; };
      words[k].push_back(a << 24 | pm(px[i]) << 16 | pm(px[i + 1]) << 8 | pm(px[i + 2]));
    }
    images.push_back(
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSpriteSide, kSpriteSide, words[k].data(), kSpriteSide * 4));
  }
  std::vector<uint32_t> screen_words(static_cast<std::size_t>(LegacyRun::kW) * LegacyRun::kH);
  pixman_image_t* screen =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, LegacyRun::kW, LegacyRun::kH, screen_words.data(), LegacyRun::kW * 4);
  // pixman's colour channels have 16 bits, so 0xFFFF is full alpha.
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  pixman_image_t* fill = pixman_image_create_solid_fill(&black);
  // Indexed by picture kind: the opaque one is copied, the ones with alpha or key are blended, and
  // the last is added.
  const pixman_op_t ops[4] = {PIXMAN_OP_SRC, PIXMAN_OP_OVER, PIXMAN_OP_OVER, PIXMAN_OP_ADD};
  for (auto _ : state) {
    // Without this fill, the added layers would pile up from round to round and the pixels would
    // drift towards white.
    pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, screen, 0, 0, 0, 0, 0, 0, LegacyRun::kW, LegacyRun::kH);
    for (int32_t i = 0; i < kSprites; ++i) {
      const auto [x, y] = sprite_pos(i);
      pixman_image_composite32(ops[i % 4], images[static_cast<std::size_t>(i % 4)], nullptr, screen, 0, 0, 0, 0, x, y,
                               kSpriteSide, kSpriteSide);
    }
    benchmark::DoNotOptimize(screen_words.data());
  }
  // Dropping the last reference frees the image but not its bits, which belong to the vectors
  // above.
  for (pixman_image_t* i : images) pixman_image_unref(i);
  pixman_image_unref(fill);
  pixman_image_unref(screen);
}

// vmGraph.Copy of a 32 x 32 rectangle: the time does not grow with the source.
void BM_GraphCopy(benchmark::State& state) {
  LegacyRun r;
  // The argument of the run: 64 or 4096, the side of the square source.
  const auto side = static_cast<int32_t>(state.range(0));
  const int32_t src = r.call("vmSurface", "Create", {I(side), I(side), I(0)});
  const int32_t dst = r.call("vmSurface", "Create", {I(64), I(64), I(0)});
  // The rectangle starts at 16 and is 32 long, so it ends at 48 and fits even the 64 x 64 source.
  // Only the source's size differs between the two runs.
  for (auto _ : state) r.call("vmGraph", "Copy", {I(dst), I(0), I(0), I(src), I(16), I(16), I(32), I(32)});
}

// A machine whose script declares struct Rec {int i; float f; string s}, with
// the vmFile record and a save folder of its own.
struct FileRun {
  static constexpr int32_t kCount = 100000;
  // The first member, so the folder is removed last, after the machine that uses it as its save
  // folder.
  testing_support::TempDir dir;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;
  hll::StateHandle state = testing_support::headless_shared(16, 16);
  std::vector<vm::HllLibrary> libs = libs::legacy::build_legacy_vm_libraries(state);
  // Points into libs, so that vector must not be changed after the constructor has set this.
  const vm::HllLibrary* file = nullptr;
  int32_t records = -1;

  FileRun() {
    testing_support::AinBuilder b(14);
    // The first structure declared, so its index is 0, which new_struct_object is given below. Its
    // members become values 0, 1 and 2 of a record's page.
    b.structure("Rec")
        .member("i", script::AinDataType::Int)
        .member("f", script::AinDataType::Float)
        .member("s", script::AinDataType::String);
    b.function("main").emit("RETURN");
    vm::VmOptions options;
    options.save_folder = dir.path().string();
    machine = std::move(*testing_support::make_vm(b, {}, options));
    for (const vm::HllLibrary& l : libs)
      if (l.name == "vmFile") file = &l;
    const int32_t sizes[] = {kCount};
    auto page = vm::heap::new_array(machine->heap, 1, sizes, script::ain::code_of(script::AinDataType::ArrayStruct), 0,
                                    -1);
    records = vm::heap::alloc_page(machine->heap, std::move(*page));
    for (int32_t i = 0; i < kCount; ++i) {
      const int32_t r = *vm::new_struct_object(*machine, 0, host);  // the array holds none yet
      machine->heap.live_page(records)->values[static_cast<std::size_t>(i)] = r;
      auto& w = machine->heap.live_page(r)->values;
      w[0] = i;
      // A page holds 32-bit words, so the float is stored by its bits and not converted: record 3
      // holds the pattern of 1.5f.
      w[1] = std::bit_cast<int32_t>(static_cast<float>(i) * 0.5f);
      const int32_t text = vm::heap::alloc_string(machine->heap, core::VexlonString::from_raw("name" + std::to_string(i)));
      // Gives up the string the new record came with before its slot number is overwritten. The
      // page is looked up again here and not reached through w, so no reference is held across the
      // string's allocation.
      vm::heap::unref(machine->heap, machine->heap.live_page(r)->values[2]);
      machine->heap.live_page(r)->values[2] = text;
    }
  }
  int32_t call(const char* name, std::vector<vm::HllValue> args) {
    auto r = testing_support::call_library(*machine, host, *file, name, args);
    if (r && std::holds_alternative<vm::ret::Int>(*r)) return std::get<vm::ret::Int>(*r).value;
    return 0;
  }
  vm::cell::String path() const { return vm::cell::String{-1, core::VexlonString::from_raw("records.dat")}; }
};

void BM_FileStructRoundTrip(benchmark::State& state) {
  FileRun r;
  for (auto _ : state) {
    const int32_t out = r.call("Open", {r.path(), I(2)});
    // The file is written, closed and opened again for reading within one round, so both opens and
    // both closes are measured.
    r.call("WriteStruct", {I(out), vm::cell::Array{r.records}});
    r.call("Close", {I(out)});
    const int32_t in = r.call("Open", {r.path(), I(1)});
    // Reads into the same array that was written, so the next round writes what this one read.
    r.call("ReadStruct", {I(in), vm::cell::Array{r.records}});
    r.call("Close", {I(in)});
  }
}
void BM_FileStructRoundTripFloor(benchmark::State& state) {
  // Only the records on the heap and the temporary folder are used here; the library is not
  // called.
  FileRun r;
  const std::string path = (r.dir.path() / "floor.dat").string();
  // The plain loop keeps its buffers from round to round, as a plain writer
  // and reader would: remade each round, their time followed the C
  // library's trim threshold, which whatever the process freed last sets,
  // and not the loop's own work.
  std::vector<uint8_t> bytes;
  std::vector<int32_t> words;
  std::vector<std::string> texts;
  for (auto _ : state) {
    bytes.clear();
    words.clear();
    texts.clear();
    const vm::Heap& h = r.machine->heap;
    for (const int32_t rec : h.live_page(r.records)->values) {
      const auto& w = h.live_page(rec)->values;
      for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w[static_cast<std::size_t>(k)]) >> (8 * b)));
      const auto text = h.live_string(w[2])->bytes();
      bytes.insert(bytes.end(), text.begin(), text.end());
      // The zero byte ends the string and is what the reading loop looks for. Record 0 takes 4 + 4
      // + 5 + 1 = 14 bytes with its text "name0".
      bytes.push_back(0);
    }
    (void)core::file::write_atomic(path, bytes);
    auto back = core::file::read_all(path);
    // The plain loop's read: the words and each string back out of the bytes.
    std::size_t pos = 0;
    // Goes on while both words of a record are still there, and does not start if the read failed.
    while (back && pos + 8 <= back->size()) {
      int32_t w0, w1;
      // Strings of varying length leave pos at any alignment, so the words are copied out and not
      // read through an int pointer.
      std::memcpy(&w0, back->data() + pos, 4);
      std::memcpy(&w1, back->data() + pos + 4, 4);
      words.push_back(w0), words.push_back(w1);
      pos += 8;
      const auto* z = static_cast<const uint8_t*>(std::memchr(back->data() + pos, 0, back->size() - pos));
      // With no zero byte left, the text runs to the end of the buffer. pos then becomes size + 1,
      // which ends the loop.
      const std::size_t end = z ? static_cast<std::size_t>(z - back->data()) : back->size();
      texts.emplace_back(reinterpret_cast<const char*>(back->data() + pos), end - pos);
      pos = end + 1;
    }
    benchmark::DoNotOptimize(texts.data());
  }
}

void BM_FileEncodeDecode(benchmark::State& state) {
  FileRun r;
  const int32_t h = r.call("Open", {r.path(), I(2)});
  const int32_t mib = vm::heap::alloc_page(r.machine->heap, std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1)));
  // One array element stands for each character, so the page holds 1048576 words of value 0x5A.
  r.machine->heap.live_page(mib)->values.assign(1 << 20, 0x5A);
  r.call("WriteArrayChar", {I(h), vm::cell::Array{mib}});
  for (auto _ : state) {
    // The position is set before Encode and again before Decode, so no call starts from where the
    // one before it stopped.
    r.call("SeekChar", {I(h), I(1 << 20), I(1)});
    r.call("Encode", {I(h), I(0x1234), I(77)});
    r.call("SeekChar", {I(h), I(0), I(1)});
    r.call("Decode", {I(h), I(0x1234)});
  }
}
void BM_FileEncodeDecodeFloor(benchmark::State& state) {
  // b has 8 spare bytes in front. Each round copies 1 MiB to offset 8 and back again, which leaves
  // a unchanged.
  std::vector<uint8_t> a(1 << 20, 0x5A), b(a.size() + 8);
  for (auto _ : state) {
    std::memcpy(b.data() + 8, a.data(), a.size());
    std::memcpy(a.data(), b.data() + 8, a.size());
    benchmark::DoNotOptimize(a.data());
  }
}

// The field's background and tile sheet, straight RGBA, the tiles
// with a see-through corner so that every blend reads the source alpha.
constexpr int32_t kFieldSide = 470;
std::vector<uint8_t> field_background() {
  std::vector<uint8_t> px(static_cast<std::size_t>(kFieldSide) * kFieldSide * 4);
  for (int32_t y = 0; y < kFieldSide; ++y)
    for (int32_t x = 0; x < kFieldSide; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * kFieldSide + static_cast<std::size_t>(x)) * 4];
      // The casts keep the low byte, so the gradients start again at 256: x = 300 gives 44. Every
      // pixel is opaque.
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 90, p[3] = 255;
    }
  return px;
}
// A sheet of 8 by 2 tiles, each 12 x 9, numbered along the rows.
std::vector<uint8_t> field_tiles() {
  std::vector<uint8_t> px(96 * 18 * 4);
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * 96 + static_cast<std::size_t>(x)) * 4];
      // The pixel at x = 30, y = 10 is in tile 1 * 8 + 2 = 10. The highest number is 15, so t * 16
      // ends at 240 and fits a byte.
      const int32_t t = y / 9 * 8 + x / 12;
      p[0] = static_cast<uint8_t>(t * 16), p[1] = static_cast<uint8_t>(255 - t * 16), p[2] = 40;
      // The see-through part is 3 x 2 pixels at each tile's top left, 6 of its 108.
      p[3] = (x % 12 < 3 && y % 9 < 2) ? 0 : 255;
    }
  return px;
}

// Wraps raw RGBA bytes as a decoded image. px must hold w * 4 * h bytes, since the rows are
// described as having no padding.
cg::CgImage rgba_cg(int32_t w, int32_t h, std::vector<uint8_t> px) {
  cg::CgMetrics m;
  m.width = w;
  m.height = h;
  m.bpp = 32;
  m.row_bytes = w * 4;
  m.has_pixel = true;
  m.has_alpha = true;
  return cg::CgImage::from(m, std::move(px), cg::CgType::Png);
}

// The tile pairs every cell of an all-empty field gets: ground 2, mark 4.
void BM_PutFullMap(benchmark::State& state) {
  LegacyRun r;
  r.state->with([](hll::HllState& hs) {
    // The images are placed in the state's table before the first call, so loading them is not
    // part of the timing.
    hs.parts.cg_image_table[1057] =
        std::make_shared<const cg::CgImage>(rgba_cg(kFieldSide, kFieldSide, field_background()));
    hs.parts.cg_image_table[1058] = std::make_shared<const cg::CgImage>(rgba_cg(96, 18, field_tiles()));
  });
  const int32_t surface = r.call("vmSurface", "Create", {I(kFieldSide), I(kFieldSide), I(0)});
  // Four separate arrays, all left empty.
  int32_t arrays[4];
  for (int32_t& a : arrays)
    a = vm::heap::alloc_page(r.machine->heap, std::make_unique<vm::Page>(vm::page::make_array(14, -1, 1, 0, -1)));
  for (auto _ : state)
    r.call("vmFendryGaiden", "PutFullMap",
           {I(surface), vm::cell::Array{arrays[0]}, vm::cell::Array{arrays[1]}, vm::cell::Array{arrays[2]},
            vm::cell::Array{arrays[3]}});
}
void BM_PutFullMapPixman(benchmark::State& state) {
  const auto words_of = [](const std::vector<uint8_t>& px) {
    std::vector<uint32_t> w;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const uint32_t a = px[i + 3];
      const auto pm = [a](uint32_t c) { return c * a / 255; };
      // The same premultiplied layout as in the sprite benchmark; a see-through corner pixel
      // becomes the word 0.
      w.push_back(a << 24 | pm(px[i]) << 16 | pm(px[i + 1]) << 8 | pm(px[i + 2]));
    }
    return w;
  };
  std::vector<uint32_t> back = words_of(field_background()), tiles = words_of(field_tiles());
  std::vector<uint32_t> dst(static_cast<std::size_t>(kFieldSide) * kFieldSide, 0xFF000000u);
  pixman_image_t* back_image =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kFieldSide, kFieldSide, back.data(), kFieldSide * 4);
  pixman_image_t* tile_image = pixman_image_create_bits(PIXMAN_a8r8g8b8, 96, 18, tiles.data(), 96 * 4);
  pixman_image_t* screen =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kFieldSide, kFieldSide, dst.data(), kFieldSide * 4);
  for (auto _ : state) {
    // The background is opaque and covers the whole target, so it wipes out the round before and
    // no separate clearing is needed.
    pixman_image_composite32(PIXMAN_OP_OVER, back_image, nullptr, screen, 0, 0, 0, 0, 0, 0, kFieldSide, kFieldSide);
    for (int32_t row = 0; row < 45; ++row)
      for (int32_t col = 0; col < 45; ++col) {
        // Leaves out the 22 odd columns of the last row: 45 * 45 - 22 = 2003 cells.
        if (row == 44 && col % 2 == 1) continue;
        // Cells are 10 pixels apart and odd columns sit 5 lower: column 3 of row 2 is at x = 45, y
        // = 40. The tiles are 12 wide, so neighbours overlap and the drawing order shows in the
        // result.
        const int32_t x = 15 + 10 * col, y = 15 + 10 * row + (col % 2 ? 5 : 0);
        // Source x = 24 is tile 2 of the sheet, and 48 in the next call is tile 4, drawn over it.
        pixman_image_composite32(PIXMAN_OP_OVER, tile_image, nullptr, screen, 24, 0, 0, 0, x, y, 12, 9);
        pixman_image_composite32(PIXMAN_OP_OVER, tile_image, nullptr, screen, 48, 0, 0, 0, x, y, 12, 9);
      }
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(back_image);
  pixman_image_unref(tile_image);
  pixman_image_unref(screen);
}

}  // namespace

// The argument is what state.range(0) reads, so the benchmark runs once for each of the two main
// surface settings.
BENCHMARK(BM_SpriteDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpriteDrawPixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphCopy)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddNum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddNumFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddArrayFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumRangeNum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnumRangeNumFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepLowOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrepLowOrderFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintRectFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileStructRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStructRoundTripFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileEncodeDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileEncodeDecodeFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PutFullMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PutFullMapPixman)->Unit(benchmark::kMicrosecond);
