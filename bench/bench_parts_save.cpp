// Engine image benchmarks: save and load of a screen of 2,000 parts (every
// content kind that needs no file, widgets on one part in four, CGs in the
// engine's own table), and its load in place of another engine, beside
// nlohmann-json's dump and parse of the same values (the image's words as an
// array and the extension as its document), and the refresh of a 200-item
// list box.
// Words and bytes are reported as counters.
#include <benchmark/benchmark.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "formats/cg/cg_image.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/json_records.h"
#include "parts/motion.h"
#include "parts/refresh.h"
#include "parts/save_image.h"

namespace {

using namespace parts;
using core::TextEncoding;
using core::VexlonString;

constexpr TextEncoding kSjis = TextEncoding::ShiftJis;
constexpr int32_t kParts = 2000;

PartsEngineState make_screen() {
  PartsEngineState e = new_engine(1280, 720);
  cg::CgMetrics m;
  m.width = 16;
  m.height = 16;
  m.has_pixel = m.has_alpha = true;
  e.cg_name_table[{'b', 'g'}] = std::make_shared<const cg::CgImage>(
      cg::CgImage::from(m, std::vector<uint8_t>(16 * 16 * 4, 200), cg::CgType::Unknown));
  const PartContentKind kinds[] = {PartContentKind::Cg,
                                   PartContentKind::Text,
                                   PartContentKind::Numeral,
                                   PartContentKind::HGauge,
                                   PartContentKind::LayoutBox,
                                   PartContentKind::RectDetection,
                                   PartContentKind::ConstructionProcess};
  const GuiWidgetKind widgets[] = {GuiWidgetKind::Button,        GuiWidgetKind::CheckBox, GuiWidgetKind::VScrollbar,
                                   GuiWidgetKind::ListBox,       GuiWidgetKind::TextBox,  GuiWidgetKind::Label,
                                   GuiWidgetKind::MessageWindow, GuiWidgetKind::Panel};
  for (int32_t n = 1; n <= kParts; ++n) {
    Part& p = get_or_create_part(e, n);
    const PartContentKind kind = kinds[n % std::size(kinds)];
    reset_state_content(p.states[0], kind);
    if (auto* c = p.states[0].as<CgContent>()) c->name = VexlonString::from_raw("bg");
    if (auto* c = p.states[0].as<ConstructionContent>()) {
      c->commands.push_back(construction::Create{8, 8});
      c->commands.push_back(construction::Fill{0, 0, 4, 4, 255, 0, 0});
    }
    if (n % 4 == 0) p.widget = make_widget(widgets[(n / 4) % std::size(widgets)]);
    if (n > 1 && n % 10 != 1) link_parent(e, n, n - n % 10 + 1);
    set_pos(e, n, n % 1280, n % 720);
    add_motion_pos(e, n, 0, 0, 10, 10, 0, 100, "");
  }
  e.cp_records[{1, 1}] = {CpRecord{{1, 2}, {0.5f}, {}, {}}};
  update_matrix(e);
  return e;
}

// The same values as one nlohmann document.
nlohmann::json as_json(const std::vector<int32_t>& words) {
  const std::size_t length_at = [&] {
    // The extension is the last section: its length word is the one whose
    // bytes run exactly to the end.
    for (std::size_t i = words.size(); i-- > 0;) {
      const auto len = static_cast<std::size_t>(words[i]);
      if ((len + 3) / 4 == words.size() - i - 1) return i;
    }
    return words.size();
  }();
  std::string text(static_cast<std::size_t>(words[length_at]), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(static_cast<uint32_t>(words[length_at + 1 + i / 4]) >> (8 * (i % 4)));
  nlohmann::json doc;
  doc["words"] = std::vector<int32_t>(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(length_at));
  doc["ext"] = nlohmann::json::parse(text);
  return doc;
}

void BM_SaveImage(benchmark::State& state) {
  PartsEngineState e = make_screen();
  std::size_t words = 0;
  for (auto _ : state) {
    auto image = save_image(e, kSjis);
    words = image.size();
    benchmark::DoNotOptimize(image);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_SaveImage)->Unit(benchmark::kMillisecond);

void BM_LoadImage(benchmark::State& state) {
  PartsEngineState e = make_screen();
  const auto image = save_image(e, kSjis);
  PartsEngineState target = new_engine(1280, 720);
  target.cg_name_table = e.cg_name_table;
  for (auto _ : state) {
    if (!load_image(target, image, nullptr, kSjis)) state.SkipWithError("the image did not load");
  }
  state.counters["words"] = static_cast<double>(image.size());
}
BENCHMARK(BM_LoadImage)->Unit(benchmark::kMillisecond);

// The same image loaded again and again in place of the engine the load
// before made, as a game loads its back scene over the one shown: the old
// engine goes, within the timing, once the image is known to read.
void BM_LoadImageInPlaceOfAnother(benchmark::State& state) {
  PartsEngineState e = make_screen();
  const auto image = save_image(e, kSjis);
  std::optional<PartsEngineState> back = new_engine(1280, 720);
  for (auto _ : state) {
    PartsEngineState fresh = new_engine(1280, 720);
    fresh.cg_name_table = e.cg_name_table;
    const auto drop = [&] {
      release_all_parts(*back);
      back.reset();
    };
    if (!load_image(fresh, image, nullptr, kSjis, nullptr, drop, &*back)) state.SkipWithError("the image did not load");
    back.emplace(std::move(fresh));
  }
  state.counters["words"] = static_cast<double>(image.size());
}
BENCHMARK(BM_LoadImageInPlaceOfAnother)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  PartsEngineState e = make_screen();
  const nlohmann::json doc = as_json(save_image(e, kSjis));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = doc.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  PartsEngineState e = make_screen();
  const std::string text = as_json(save_image(e, kSjis)).dump();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The extension alone, written and read by the records' own code.
void BM_ExtensionRoundTrip(benchmark::State& state) {
  PartsEngineState e = make_screen();
  std::vector<int32_t> written;
  for (const auto& [n, p] : e.parts) written.push_back(n);
  const XpeV8Ext ext = collect_xpe_ext(e, written);
  for (auto _ : state) {
    const std::string text = ext.to_json(kSjis);
    auto back = XpeV8Ext::from_json(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), kSjis);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ExtensionRoundTrip)->Unit(benchmark::kMillisecond);

// A list box of 200 items refreshed: its three state images built again
// (the fonts hold no face here, so this is the images' own cost).
void BM_RefreshListBox200(benchmark::State& state) {
  PartsEngineState e = new_engine(1280, 720);
  Part& p = get_or_create_part(e, 1);
  p.widget = make_widget(GuiWidgetKind::ListBox);
  ListBoxWidget& l = *p.widget->get<GuiWidgetKind::ListBox>();
  l.width = 400;
  l.height = 600;
  for (int32_t i = 0; i < 200; ++i) l.items.push_back(VexlonString::from_int(i));
  l.select_index = 3;
  for (auto _ : state) gui_api::refresh_component(e, 1, nullptr);
}
BENCHMARK(BM_RefreshListBox200)->Unit(benchmark::kMicrosecond);

}  // namespace
