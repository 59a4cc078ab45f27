// A machine and a game state to call the graph family's functions on: the
// libraries built over a headless state with a small graphics context, a
// recording host, and helpers to make cells, fill sprites and surfaces and
// read their bytes back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/context.h"
#include "gfx/font_face.h"
#include "gfx/sprite.h"
#include "hll/state.h"
#include "libs/graph/graph_lib.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"
#include "testing/vm_harness.h"

namespace graph_lib_test {

using namespace vm;
using testing_support::RecordingHost;

inline HllValue I(int32_t v) { return cell::Int{v}; }
inline HllValue F(float v) { return cell::Float{v}; }
inline HllValue B(bool v) { return cell::Bool{v}; }
inline HllValue S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
inline HllValue R(int32_t v = 0) { return cell::RefInt{-1, 0, v}; }
inline int32_t ref_value(const HllValue& v) { return std::get<cell::RefInt>(v).value; }

// Packs bytes as a pixel: R in the lowest byte.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

struct GraphFixture {
  gfx::WorkerPool pool{1};
  hll::StateHandle state;
  std::vector<HllLibrary> libs;
  std::unique_ptr<Vm> machine;
  RecordingHost host;

  int32_t screen_w, screen_h;

  explicit GraphFixture(int32_t w = 32, int32_t h = 24, VmOptions options = {}) : screen_w(w), screen_h(h) {
    state = testing_support::headless_shared(w, h);
    state->with([&](hll::HllState& hs) { hs.gfx.emplace(std::move(*gfx::new_context(w, h, pool))); });
    libs = libs::graph_lib::register_graph_libraries(state);
    options.screen_width = static_cast<uint32_t>(w);
    options.screen_height = static_cast<uint32_t>(h);
    auto m = testing_support::make_empty_vm(14, options);
    EXPECT_TRUE(m.has_value());
    machine = std::move(*m);
  }

  HllLibrary& lib(std::string_view name) { return testing_support::library_named(libs, name); }
  VmResult<HllRet> call_ref(std::string_view library, std::string_view name, std::vector<HllValue>& args) {
    return testing_support::call_library(*machine, host, lib(library), name, args);
  }
  VmResult<HllRet> call(std::string_view library, std::string_view name, std::vector<HllValue> args = {}) {
    return call_ref(library, name, args);
  }
  VmResult<HllRet> vade(std::string_view name, std::vector<HllValue> args = {}) {
    return call("VadeDorid", name, args);
  }
  VmResult<HllRet> gpx(std::string_view name, std::vector<HllValue> args = {}) { return call("Gpx2Plus", name, args); }

  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    return state->with(std::forward<Fn>(fn));
  }
  gfx::GfxContext& gfx_unlocked() { return *state->unlocked().gfx; }

  // Sprite n made w x h with an alpha channel and given these bytes
  // (row-major RGBA; when shorter, a pattern of the pixel index).
  void make_sprite(int32_t n, int32_t w, int32_t h, std::vector<uint8_t> bytes = {}) {
    with([&](hll::HllState& s) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.width = w;
      sp.height = h;
      sp.node.has_alpha = true;
      gfx::Texture t = gfx::texture::new_filled(w, h, 0);
      if (bytes.size() != t.pixels.size()) {
        bytes.resize(t.pixels.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
      }
      t.pixels = std::move(bytes);
      t.has_alpha = true;
      sp.texture = std::move(t);
    });
  }
  // Sprite n drawn as the scene draws it onto a target of the screen's size
  // filled with `background`.
  gfx::Texture frame(int32_t n, uint32_t background = 0xFF000000) {
    return with([&](hll::HllState& s) {
      gfx::Texture target = gfx::texture::new_filled(screen_w, screen_h, background);
      gfx::scene::draw_sprite(*gfx::scene::get_sprite(s.gfx->sprites, static_cast<uint32_t>(n)), target, false);
      return target;
    });
  }
  // Sprite n (made when absent) placed at (x, y), w x h, and shown.
  void show_sprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    with([&](hll::HllState& s) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.x = x;
      sp.y = y;
      sp.width = w;
      sp.height = h;
      sp.node.shown = true;
    });
  }
  gfx::Texture sprite_texture(int32_t n) {
    return with([&](hll::HllState& s) {
      if (n == -1) return s.gfx->screen;
      return gfx::scene::sprite_texture(gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n)));
    });
  }
  bool has_sprite(int32_t n) {
    return with([&](hll::HllState& s) { return gfx::scene::has_sprite(s.gfx->sprites, static_cast<uint32_t>(n)); });
  }
  // The scene's change mark, cleared.
  bool take_scene_dirty() {
    return with([](hll::HllState& s) {
      const bool d = s.gfx->scene.dirty;
      s.gfx->scene.dirty = false;
      return d;
    });
  }
  // Gpx2Plus surfaces after Init: surface 0 the screen size.
  void gpx_init() { ASSERT_TRUE(gpx("Init", {I(0), S("")}).has_value()); }
  int32_t gpx_create(int32_t w, int32_t h) {
    auto r = gpx("Create", {I(w), I(h), I(0)});
    EXPECT_TRUE(r.has_value());
    return r ? std::get<ret::Int>(*r).value : -1;
  }
  gfx::Texture& surface(int32_t n) { return state->unlocked().surfaces.gpx(n)->texture; }
  // Fills surface n with the index pattern (alpha included).
  void pattern_surface(int32_t n, uint8_t seed = 11) {
    gfx::Texture& t = surface(n);
    for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<uint8_t>(i * 37 + seed);
  }

  void use_fonts() {
    auto face = gfx::font::load_face_file("/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf");
    ASSERT_TRUE(face.has_value());
    with([&](hll::HllState& hs) { hs.gfx->fonts = gfx::font::make_manager(face->copy(), std::move(*face)); });
  }
};

// A fixture whose animated libraries read `now`, which the test steps.
struct ClockedGraphFixture : GraphFixture {
  std::shared_ptr<std::chrono::nanoseconds> now;
  ClockedGraphFixture(int32_t w, int32_t h, std::chrono::nanoseconds start)
      : GraphFixture(w, h), now(std::make_shared<std::chrono::nanoseconds>(start)) {
    auto at = now;
    libs = libs::graph_lib::register_graph_libraries(
        state, std::make_shared<const std::function<std::chrono::nanoseconds()>>([at] { return *at; }));
  }
  void advance_ms(int64_t ms) { *now += std::chrono::milliseconds(ms); }
};

inline std::string show(const VmResult<HllRet>& r) { return testing_support::show(r); }

}  // namespace graph_lib_test
