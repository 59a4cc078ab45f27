// Translation overlay costs: a steady translated screen against the same
// frame with translation off, a screen whose translations all changed against
// drawing its texts with the text box alone, and a prepared overlay of 50,000
// entries (its whole load, and the time the state's lock is held for it,
// which is the longest a frame can wait meanwhile).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "gfx/font.h"
#include "gfx/pool.h"
#include "gfx/sprite_ops.h"
#include "gfx/text_box.h"
#include "hll/state.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/message_window.h"
#include "parts/text_settings.h"
#include "render/frame.h"
#include "testing/headless_state.h"
#include "translation/overlay_file.h"
#include "translation/state.h"
#include "translation_sync/sync.h"

namespace {

namespace tr = translation;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// 200 single-character text sprites: ten paragraphs of one line of twenty.
constexpr int kRows = 10;
constexpr int kPerRow = 20;

std::string row_text(int r) {
  std::string t;
  for (int i = 0; i < kPerRow; ++i) t += static_cast<char>('a' + (r + i) % 26);
  return t;
}

// Besides the sprites: a message window and 20 text parts, all translated.
constexpr int kTextParts = 20;

gfx::font::FontFace bench_face() {
  auto f = gfx::font::load_face_file(kFont);
  return f ? std::move(*f) : gfx::font::FontFace{};
}

void add_parts(hll::HllState& hs) {
  parts::PartsEngineState& e = hs.parts;
  e.fonts = gfx::font::make_manager(bench_face(), bench_face());
  e.fonts.encoding = core::TextEncoding::ShiftJis;
  auto game = [](std::string_view t) { return core::VexlonString::from_str_in(t, core::TextEncoding::ShiftJis); };
  parts::get_or_create_part(e, 1);
  parts::gui_api::ensure_component(e, 1, parts::GuiWidgetKind::MessageWindow);
  parts::MessageWindowWidget& w = *parts::message_window_mut(e, 1);
  parts::set_message_window_active(w, true);
  parts::set_message_window_text_area(w, 20, 20, 700, 90);
  parts::set_message_window_text(w, game("The old bridge creaks under your weight. Keep going?"), std::nullopt);
  parts::set_pos(e, 1, 40, 460);
  parts::message_windows::update_windows(e, 100000, false, nullptr, 1, 1);
  hs.translation->state.host_dialogue["The old bridge creaks under your weight. Keep going?"] =
      "Die alte Brücke knarrt unter deinem Gewicht. Weitergehen?";
  for (int i = 0; i < kTextParts; ++i) {
    const int32_t n = 200 + i;
    const std::string text = "Menu entry " + std::to_string(i);
    parts::get_or_create_part(e, n);
    parts::set_font_size(e, n, 18, 1);
    parts::set_text(e, n, game(text), 1);
    parts::set_pos(e, n, 560, 20 + 21 * i);
    hs.translation->state.host_strings[text] = "Menüeintrag " + std::to_string(i);
  }
  parts::update_matrix(e);
}

struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(800, 600);
  explicit Screen(bool translated, bool with_parts = false) {
    hs.gfx.emplace(std::move(*gfx::new_context(800, 600, pool)));
    gfx::shaping::set_primary_font(hs.gfx->shaper, kFont, 0);
    if (with_parts) add_parts(hs);
    for (int r = 0; r < kRows; ++r) {
      const std::string text = row_text(r);
      for (int i = 0; i < kPerRow; ++i) {
        const auto n = static_cast<uint32_t>(100 + r * kPerRow + i);
        gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, n);
        s.number = static_cast<int32_t>(n);
        gfx::scene::create_sprite(s, hs.gfx->scene, 20, 20, 255, 255, 255, 255);
        gfx::scene::set_sprite_pos(s, hs.gfx->scene, 20 + 22 * i, 20 + 56 * r);
        gfx::scene::set_sprite_z(s, hs.gfx->scene, 10);
        s.sprite_text = text.substr(static_cast<size_t>(i), 1);
        s.sprite_text_style.size = 20;
      }
      hs.translation->state.host_strings[text] = "Translated row " + std::to_string(r);
    }
    hs.translation->state.enabled = translated;
    if (translated) hs.translation_pass = translation_sync::sync_frame;
  }
  void frame(tr::TextLayoutSlot& slot) {
    hs.gfx->scene.dirty = true;
    render::compose_state_frame(hs);
    translation_sync::publish_text_layout(hs, slot);
  }
};

// Argument 1 adds the message window and the text parts.
void BM_FrameTranslationOff(benchmark::State& state) {
  Screen s(false, state.range(0) != 0);
  tr::TextLayoutSlot slot;
  for (auto _ : state) s.frame(slot);
}
BENCHMARK(BM_FrameTranslationOff)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameSteadyTranslated(benchmark::State& state) {
  Screen s(true, state.range(0) != 0);
  tr::TextLayoutSlot slot;
  s.frame(slot);
  for (auto _ : state) s.frame(slot);
}
BENCHMARK(BM_FrameSteadyTranslated)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FrameAllTranslationsChanged(benchmark::State& state) {
  Screen s(true);
  tr::TextLayoutSlot slot;
  for (auto _ : state) {
    tr::advance(s.hs.translation->state.revision);
    s.hs.gfx->shaper.run_cache->clear();
    s.frame(slot);
  }
}
BENCHMARK(BM_FrameAllTranslationsChanged)->Unit(benchmark::kMicrosecond);

// The same translations drawn with the text box alone, into textures of the
// sizes the overlays get, with the frame that has translation off.
void BM_TextBoxesAlone(benchmark::State& state) {
  Screen sizes(true);
  tr::TextLayoutSlot slot;
  sizes.frame(slot);
  Screen s(false);
  gfx::font::TextStyle style;
  style.size = 20;
  gfx::shaping::TextBoxOptions options;
  options.fit = true;
  options.line_space = 4;
  for (auto _ : state) {
    s.hs.gfx->shaper.run_cache->clear();
    s.frame(slot);
    int r = 0;
    for (const auto& o : sizes.hs.sprite_text.overlays) {
      gfx::Texture t = gfx::texture::new_filled(o.texture.width, o.texture.height, 0);
      gfx::shaping::draw_text_box(s.hs.gfx->shaper, t, style, {0, 0, t.width, t.height},
                                  "Translated row " + std::to_string(r++), options);
      benchmark::DoNotOptimize(t);
    }
  }
}
BENCHMARK(BM_TextBoxesAlone)->Unit(benchmark::kMicrosecond);

std::string overlay_document(int entries) {
  std::string doc = "{\"dialogue\":{";
  for (int i = 0; i < entries; ++i) {
    if (i) doc += ',';
    doc += "\"Source line number " + std::to_string(i) + " of the game<br>with a break\":\"Translation " +
           std::to_string(i) + "\"";
  }
  return doc + "}}";
}

// The whole load of a 50,000-entry overlay: read apart from the lock.
void BM_PreparedOverlayLoad(benchmark::State& state) {
  const std::string doc = overlay_document(50000);
  for (auto _ : state) {
    tr::TranslationState s;
    auto prepared = tr::prepare_overlay(doc);
    tr::install_overlay(s, *prepared);
    benchmark::DoNotOptimize(s.overlay_dialogue.size());
  }
}
BENCHMARK(BM_PreparedOverlayLoad)->Unit(benchmark::kMillisecond);

// The part held under the state's lock: the longest stall a frame sees. The
// overlay is read once, before the timing: installing swaps the tables, so
// every step swaps the 50,000 entries in or out again, which is the work of
// a real install.
void BM_PreparedOverlayLockHeld(benchmark::State& state) {
  auto prepared = tr::prepare_overlay(overlay_document(50000));
  if (!prepared) {
    state.SkipWithError(prepared.error().c_str());
    return;
  }
  tr::Handle shared = tr::new_shared();
  for (auto _ : state) {
    std::lock_guard guard(shared->mutex);
    benchmark::DoNotOptimize(tr::install_overlay(shared->state, *prepared));
  }
}
BENCHMARK(BM_PreparedOverlayLockHeld)->Unit(benchmark::kNanosecond);

}  // namespace
