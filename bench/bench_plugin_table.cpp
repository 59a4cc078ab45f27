// The plug-in table's costs: building and serialising a full engine state
// document against nlohmann's dump of a document of the same size, and one
// host pump call with nothing to do, through the library loaded with dlopen.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/state_json.h"
#include "plugin/android_plugin_host.h"
#include "testing/assembler.h"
#include "testing/gothic_fonts.h"
#include "testing/temp_dir.h"

namespace {

using nlohmann::json;

// A document as full as the machine's snapshot makes it: 32 call frames, 64
// recent operations, 64 samples of each kind and 64 log lines.
json full_document() {
  engine::RuntimeState s;
  s.ain_version = 11;
  s.active_label = "main";
  s.encoding_name = "Shift_JIS";
  for (int i = 0; i < 8; ++i) s.mounted_archives.push_back("archive" + std::to_string(i) + ".afa");
  json doc = engine::state_json_base(s, "frame_boundary", "ok", "running");
  for (int i = 0; i < 32; ++i)
    doc["execution"]["callStack"].push_back(
        {{"label", "Scene::function_" + std::to_string(i)}, {"line", i}, {"pc", 4096 + i}, {"script", "ain_v11"}});
  for (int i = 0; i < 64; ++i) {
    doc["execution"]["recentOps"].push_back(
        {{"line", 0}, {"op", "CALLFUNC Scene::step_" + std::to_string(i)}, {"pc", 8192 + i}, {"script", "ain_v11"}});
    doc["data"]["sampleNumbers"]["g_number_" + std::to_string(i)] = i * 37;
    doc["data"]["sampleSwitches"]["g_flag_" + std::to_string(i)] = (i & 1) != 0;
    doc["faultContext"]["recentLogs"].push_back(
        {{"code", 1},
         {"level", "warn"},
         {"message", "a warning line of moderate length, number " + std::to_string(i)}});
  }
  doc["engineSpecific"]["dasmWindow"] = json::array();
  for (int i = 0; i < 16; ++i)
    doc["engineSpecific"]["dasmWindow"].push_back({{"addr", "0x00001000"}, {"current", i == 8}, {"op", "PUSH 1"}});
  return doc;
}

void BM_StateDocumentBuildAndSerialise(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = engine::serialize_state_json(full_document());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateDocumentBuildAndSerialise);

void BM_StateDocumentSerialiseOnly(benchmark::State& state) {
  const json doc = full_document();
  for (auto _ : state) {
    std::string text = engine::serialize_state_json(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_StateDocumentSerialiseOnly);

// The outside comparison: nlohmann's own dump of a document of the same size.
void BM_NlohmannDumpSameSize(benchmark::State& state) {
  const json doc = full_document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = doc.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NlohmannDumpSameSize);

const PluginTable* library_table() {
  static const PluginTable* table = [] {
    void* lib = dlopen(VEXLON_PLUGIN_SO, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return static_cast<const PluginTable*>(nullptr);
    auto entry = reinterpret_cast<PluginTableFn>(dlsym(lib, PLUGIN_TABLE_SYMBOL));
    return entry != nullptr ? entry() : nullptr;
  }();
  return table;
}

// A running game that only sleeps, on a handle with callbacks that ignore
// every event.
struct SleepingGame {
  const PluginTable* t = library_table();
  testing_support::TempDir dir;
  testing_support::GothicFonts gothic;
  PluginHandle* h = nullptr;

  SleepingGame() {
    if (t == nullptr) return;
    auto image = testing_support::assemble(
        ".version 11\n.function main Int\nloop:\nPUSH 1000\nCALLSYS 21\nJUMP loop\n.end\n.main main\n");
    if (!image) return;
    dir.write("game/Vexlon0.ini", "GameName = \"game\"\nCodeName = \"game.ain\"\nViewWidth = 64\nViewHeight = 48\n");
    dir.write("game/game.ain", *image);
    const std::string g = (dir.path() / "game").string(), s = (dir.path() / "save").string(),
                      c = (dir.path() / "cache").string(), f = gothic.folder().string();
    PluginCreateParams p{};
    p.game_root = g.c_str();
    p.save_root = s.c_str();
    p.cache_root = c.c_str();
    // A game starts only with a default Gothic face: the host's fonts folder
    // holds one, whatever the machine's system fonts are.
    p.fonts_dir = f.c_str();
    HostCallbacks cb{nullptr, nullptr, [](void*, const char*, const char*) {}, nullptr, nullptr, nullptr};
    h = t->create(&p, &cb);
    if (h != nullptr && t->start(h) != 0) {
      t->free(h);
      h = nullptr;
    }
    for (int i = 0; h != nullptr && i < 10; ++i) t->pump(h);  // the first pumps report the cursor and title
  }
  ~SleepingGame() {
    if (h != nullptr) t->free(h);
  }
};

// Each pump asks for a frame, finds nothing changed and returns.
void BM_PumpWithNothingToDo(benchmark::State& state) {
  SleepingGame game;
  if (game.h == nullptr) return state.SkipWithError("cannot start the game");
  for (auto _ : state) benchmark::DoNotOptimize(game.t->pump(game.h));
}
BENCHMARK(BM_PumpWithNothingToDo);

// The whole state slot: a fresh snapshot from the engine thread, the merges,
// the flat keys and the text.
void BM_EngineStateSlot(benchmark::State& state) {
  SleepingGame game;
  if (game.h == nullptr) return state.SkipWithError("cannot start the game");
  std::vector<char> out(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(game.t->engine_state_json(game.h, out.data(), out.size()));
  state.counters["bytes"] = static_cast<double>(std::strlen(out.data()));
}
BENCHMARK(BM_EngineStateSlot)->Unit(benchmark::kMicrosecond);

}  // namespace
