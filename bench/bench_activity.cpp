// GUI-editor activities of 500 parts in both data forms: reading each form
// against the step under it (the EX load of the same bytes, a bare inflate of
// the stream's payload), and building the parts, with and without scroll
// links (each link recomposes the engine). The record stream's read and its
// inflate are also timed in turn in one run and reported as a ratio, so that
// a busy machine slows both alike.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/zlib.h"
#include "formats/data/ex.h"
#include "parts/activity.h"
#include "parts/activity_stream.h"
#include "parts/pactex.h"
#include "testing/activity_writers.h"
#include "testing/data_writers.h"
#include "testing/lua_timer.h"

namespace {

using core::TextEncoding;
using testing_support::ActivityStreamWriter;
using testing_support::ex_int;
using testing_support::PactexBuilder;

constexpr int kParts = 500;

std::string child_name(int i) { return "part" + std::to_string(i); }

// A root with 499 children: every tenth a button, the rest CG parts;
// `links` of them carry a scroll Y link to the root.
std::vector<uint8_t> pactex_screen(int links) {
  const PactexBuilder b{TextEncoding::ShiftJis};
  std::vector<data::ex::ExValue> children;
  for (int i = 1; i < kParts; ++i) {
    std::vector<data::ex::ExValue> props{b.leaf("座標", PactexBuilder::ints({i % 300, i / 3, 1})),
                                         b.leaf("アルファ", ex_int(200))};
    if (i <= links) props.push_back(b.leaf("スクロールＹ座標連動", b.str("ルートパーツ")));
    std::vector<data::ex::ExValue> kind =
        i % 10 == 0 ? std::vector<data::ex::ExValue>{b.leaf("パーツタイプ", ex_int(0)),
                                                     b.leaf("サイズ", PactexBuilder::ints({40, 20})),
                                                     b.leaf("テキスト", b.str(""))}
                    : b.cg_kind("bg" + std::to_string(i));
    children.push_back(b.part(child_name(i), std::move(props), std::move(kind)));
  }
  return b.bytes(b.part("ルートパーツ", {}, b.cg_kind("root"), std::move(children)));
}

ActivityStreamWriter stream_screen(int links) {
  ActivityStreamWriter w;
  w.head(7, kParts);
  ActivityStreamWriter::PartHead root;
  root.name = "root";
  for (int i = 1; i < kParts; ++i) root.children.push_back(child_name(i));
  w.part(root, 10);
  w.plain_part(2);
  w.rect_state({0, 0, 1, 1});
  w.cg_state("root", 0, {-1, -1, 0, 0});
  ActivityStreamWriter::Style s;
  for (int i = 1; i < kParts; ++i) {
    ActivityStreamWriter::PartHead h;
    h.name = child_name(i);
    h.x = float(i % 300);
    h.y = float(i / 3);
    h.z = 1;
    h.alpha = 200;
    if (i <= links) h.links[3] = "root";
    if (i % 10 == 0) {
      w.part(h, 0);
      w.button(40, 20, true, {1, 2, 3}, s, "", "", "", 5);
    } else {
      w.part(h, 10);
      w.plain_part(2);
      w.rect_state({0, 0, 1, 1});
      w.cg_state("bg" + std::to_string(i), 0, {-1, -1, 0, 0});
    }
  }
  w.tail();
  return w;
}

// The same screen with fuller records: every part placed, scaled, tinted and
// linked differently, each plain part with a CG normal state, a text
// on-cursor state and a CG key-down state of its own names, and every tenth
// part a button with its own CG, flat and caption. The fixed fields vary, so
// the payload does not shrink to runs of zeros.
ActivityStreamWriter varied_stream_screen() {
  ActivityStreamWriter w;
  w.head(7, kParts);
  ActivityStreamWriter::PartHead root;
  root.name = "root";
  for (int i = 1; i < kParts; ++i) root.children.push_back(child_name(i));
  w.part(root, 10);
  w.plain_part(2);
  w.rect_state({0, 0, 1, 1});
  w.cg_state("root", 0, {-1, -1, 0, 0});
  for (int i = 1; i < kParts; ++i) {
    ActivityStreamWriter::PartHead h;
    h.name = "screen_part_" + std::to_string(i * 7919 % 10007);
    h.x = float(i % 300) + 0.25f;
    h.y = float(i / 3) * 1.5f;
    h.z = i % 17;
    h.alpha = 128 + i % 128;
    h.add = {i % 50, i % 30, i % 70};
    h.multiply = {255 - i % 60, 255 - i % 40, 255};
    h.scale_x = 1.0f + float(i % 5) / 10.0f;
    h.scale_y = 1.0f - float(i % 3) / 10.0f;
    h.rotate = {0, 0, float(i % 360)};
    h.margin = {i % 4, i % 5, i % 6, i % 7};
    h.clickable = i % 2 == 0;
    if (i % 7 == 0) h.links[3] = "root";
    ActivityStreamWriter::Style s;
    s.face = i % 3;
    s.size = 16 + i % 12;
    s.color = {i % 256, (i * 3) % 256, (i * 7) % 256};
    s.weight = float(i % 4);
    s.edge = float(i % 2);
    if (i % 10 == 0) {
      w.part(h, 0);
      w.button(40 + i % 60, 20 + i % 20, true, {i % 256, 2, 3}, s, "sys/button_" + std::to_string(i),
               "flat/button_" + std::to_string(i), "Caption " + std::to_string(i), 5);
    } else {
      w.part(h, 10);
      w.plain_part(4);
      w.rect_state({0, 0, 1, 1});
      w.cg_state("bg/panel_" + std::to_string(i), i % 4, {i % 100, i % 80, 64 + i % 32, 32 + i % 16});
      w.text_state(s, s, {0, 0, 200 + i % 50, 24}, "Line of text " + std::to_string(i * 31), i % 3 == 0);
      w.cg_state("bg/panel_" + std::to_string(i) + "_down", 0, {-1, -1, 0, 0});
    }
  }
  w.tail();
  return w;
}

void PactexRead(benchmark::State& state) {
  const auto bytes = pactex_screen(0);
  for (auto _ : state) benchmark::DoNotOptimize(parts::pactex::parse(bytes, TextEncoding::ShiftJis));
}
BENCHMARK(PactexRead)->Unit(benchmark::kMicrosecond);

void PactexExLoadOnly(benchmark::State& state) {
  const auto bytes = pactex_screen(0);
  for (auto _ : state) benchmark::DoNotOptimize(data::ex::load(bytes));
}
BENCHMARK(PactexExLoadOnly)->Unit(benchmark::kMicrosecond);

void StreamRead(benchmark::State& state) {
  const auto bytes = stream_screen(0).container();
  for (auto _ : state) benchmark::DoNotOptimize(parts::activity_stream::parse(bytes, TextEncoding::ShiftJis));
}
BENCHMARK(StreamRead)->Unit(benchmark::kMicrosecond);

void StreamInflateOnly(benchmark::State& state) {
  const auto w = stream_screen(0);
  const auto bytes = w.container();
  const std::size_t size = w.payload().size();
  state.counters["payload"] = double(size);
  state.counters["packed"] = double(bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(core::zlib::inflate_exact(std::span(bytes).subspan(4), size));
}
BENCHMARK(StreamInflateOnly)->Unit(benchmark::kMicrosecond);

void StreamReadVaried(benchmark::State& state) {
  const auto bytes = varied_stream_screen().container();
  for (auto _ : state) benchmark::DoNotOptimize(parts::activity_stream::parse(bytes, TextEncoding::ShiftJis));
}
BENCHMARK(StreamReadVaried)->Unit(benchmark::kMicrosecond);

void StreamInflateOnlyVaried(benchmark::State& state) {
  const auto w = varied_stream_screen();
  const auto bytes = w.container();
  const std::size_t size = w.payload().size();
  state.counters["payload"] = double(size);
  state.counters["packed"] = double(bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(core::zlib::inflate_exact(std::span(bytes).subspan(4), size));
}
BENCHMARK(StreamInflateOnlyVaried)->Unit(benchmark::kMicrosecond);

// Wall time: the thread CPU clock of some hosts ticks too coarsely for a
// read of a few hundred microseconds, and the best of many turns leaves out
// the ones another process interrupted.
double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each iteration reads the stream once and inflates its bytes once; the best
// time of each is kept and `ratio` is read over inflate.
void StreamReadAgainstInflate(benchmark::State& state, bool varied) {
  testing_support::pin_to_one_cpu();
  const auto w = varied ? varied_stream_screen() : stream_screen(0);
  const auto bytes = w.container();
  const std::size_t size = w.payload().size();
  double read_best = -1, inflate_best = -1;
  for (auto _ : state) {
    const double t0 = now_us();
    {
      auto desc = parts::activity_stream::parse(bytes, TextEncoding::ShiftJis);
      benchmark::DoNotOptimize(desc);
      if (!desc) {
        state.SkipWithError("fixture does not read");
        return;
      }
    }
    const double t1 = now_us();
    {
      auto payload = core::zlib::inflate_exact(std::span(bytes).subspan(4), size);
      benchmark::DoNotOptimize(payload);
    }
    const double t2 = now_us();
    if (read_best < 0 || t1 - t0 < read_best) read_best = t1 - t0;
    if (inflate_best < 0 || t2 - t1 < inflate_best) inflate_best = t2 - t1;
  }
  state.counters["read_us"] = read_best;
  state.counters["inflate_us"] = inflate_best;
  state.counters["ratio"] = inflate_best > 0 ? read_best / inflate_best : 0;
}
BENCHMARK_CAPTURE(StreamReadAgainstInflate, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StreamReadAgainstInflate, varied, true)->Unit(benchmark::kMicrosecond);

// Building from the description: `range(0)` parts carry a scroll link.
void Build(benchmark::State& state, bool pactex) {
  const int links = static_cast<int>(state.range(0));
  const auto bytes = pactex ? pactex_screen(links) : stream_screen(links).container();
  const auto desc = pactex ? parts::pactex::parse(bytes, TextEncoding::ShiftJis)
                           : parts::activity_stream::parse(bytes, TextEncoding::ShiftJis);
  if (!desc) {
    state.SkipWithError("fixture does not read");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto e = parts::new_engine(1280, 720);
    auto copy = *desc;
    state.ResumeTiming();
    benchmark::DoNotOptimize(parts::gui_api::build_activity(e, core::VexlonString::from_raw("a"), std::move(copy), nullptr));
    state.PauseTiming();
    { auto drop = std::move(e); }
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(Build, pactex, true)->Arg(0)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Build, stream, false)->Arg(0)->Arg(50)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace
