// Test helpers of the plug-in table: the shared library loaded with dlopen as
// a host loads it, game folders made by the assembler, and a recorder of the
// events a pump delivers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "gfx/texture.h"
#include "plugin/android_plugin.h"
#include "plugin/android_plugin_host.h"
#include "plugin/runtime_handle.h"
#include "testing/assembler.h"
#include "testing/command.h"
#include "testing/gothic_fonts.h"
#include "testing/sample_sprites.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace plugin_test {

using namespace std::chrono_literals;

// The library, loaded once for the whole test program; never closed, as a
// host keeps it for its process's life.
inline const PluginTable* library_table() {
  static const PluginTable* table = [] {
    void* lib = dlopen(VEXLON_PLUGIN_SO, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return static_cast<const PluginTable*>(nullptr);
    auto entry = reinterpret_cast<PluginTableFn>(dlsym(lib, PLUGIN_TABLE_SYMBOL));
    return entry != nullptr ? entry() : nullptr;
  }();
  return table;
}

// `<folder>/Vexlon0.ini` and the script image of `main_body`, the code of an
// Int function "main"; `header` goes before it (library declarations).
inline std::filesystem::path write_game(const testing_support::TempDir& dir, const std::string& folder,
                                        const std::string& main_body, const std::string& header = "") {
  auto image =
      testing_support::assemble(".version 11\n" + header + ".function main Int\n" + main_body + "\n.end\n.main main\n");
  EXPECT_TRUE(image.has_value()) << image.error();
  dir.write(folder + "/Vexlon0.ini",
            "GameName = \"" + folder + "\"\nCodeName = \"game.ain\"\nViewWidth = 64\nViewHeight = 48\n");
  dir.write(folder + "/game.ain", image ? *image : std::vector<uint8_t>{});
  return dir.path() / folder;
}

// A bundled sample's folder as make_sample builds it: its script assembled
// and its ini copied from samples/<name>/; the caller adds its data files.
inline std::filesystem::path write_sample(const testing_support::TempDir& dir, const std::string& name) {
  const std::string source_dir = std::string(VEXLON_SOURCE_DIR "/samples/") + name;
  const auto source = core::file::read_all(source_dir + "/" + name + ".asm");
  const auto ini = core::file::read_all(source_dir + "/Vexlon0.ini");
  EXPECT_TRUE(source && ini);
  auto image = testing_support::assemble(source ? std::string(source->begin(), source->end()) : std::string());
  EXPECT_TRUE(image.has_value()) << image.error();
  dir.write(name + "/Vexlon0.ini", ini ? std::string(ini->begin(), ini->end()) : std::string());
  dir.write(name + "/" + name + ".ain", image ? *image : std::vector<uint8_t>{});
  return dir.path() / name;
}

// The sprite sample's folder with its picture and sound archives.
inline std::filesystem::path write_sprite_sample(const testing_support::TempDir& dir) {
  const std::filesystem::path game = write_sample(dir, "sprites");
  dir.write(std::string("sprites/") + testing_support::kSpriteSampleArchive, testing_support::sprite_sample_archive());
  dir.write(std::string("sprites/") + testing_support::kSpriteSampleSoundArchive,
            testing_support::sprite_sample_sound_archive());
  return game;
}

// A program run through the shell: its exit status (-1 when it did not exit
// by itself) and what it printed.
struct HostRun {
  int status = -1;
  std::string output;
};

inline HostRun run_host(const std::string& command) {
  auto run = testing_support::run_command(command);
  return {run.exit_code.value_or(-1), std::move(run.out)};
}

// A frame the host saved (or any picture file), as the screen it shows.
inline std::optional<gfx::Texture> saved_frame(const std::filesystem::path& file) {
  const auto bytes = core::file::read_all(file);
  if (!bytes) return std::nullopt;
  auto image = cg::decode(*bytes);
  if (!image || !image->pixels) return std::nullopt;
  gfx::Texture t = gfx::texture::new_transparent(image->width, image->height);
  t.pixels = *image->pixels;
  t.has_alpha = true;
  return t;
}

// Scripts that keep a game running until the host ends it.
inline constexpr const char* kSleepLoop = "loop:\nPUSH 20\nCALLSYS 21\nJUMP loop";
inline constexpr const char* kExitNow = "PUSH 0\nRETURN";

// The tone the audio tests' games play: a 441 Hz sine at half scale, a
// whole number of periods so that the loop joins without a click.
inline constexpr uint32_t kToneRate = 44100;
inline constexpr double kToneHz = 441.0;

inline std::vector<uint8_t> tone_wav() {
  std::vector<int32_t> samples;
  for (uint32_t i = 0; i < kToneRate; ++i) {
    const auto v = static_cast<int32_t>(std::lround(16384.0 * std::sin(2 * M_PI * kToneHz * i / kToneRate)));
    samples.push_back(v);
    samples.push_back(v);
  }
  return testing_support::make_wav(kToneRate, 2, 16, samples);
}

inline constexpr const char* kToneHeader =
    ".library SoundFilePlayer\n.hll Load Bool name:String\n.hll Play Bool loops:Int\n";
// Loads and starts the tone, looping.
inline constexpr const char* kToneStart = "S_PUSH \"tone.wav\"\nCALLHLL 0 0 -1\nPOP\nPUSH 0\nCALLHLL 0 1 -1\nPOP\n";

// Everything the callbacks receive, in order.
struct Recorder {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::string> logs;
  std::vector<std::string> urls;

  static void on_log(void* self, int32_t, const char* tag, const char* message) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard g(r->lock);
    r->logs.push_back(std::string(tag) + ": " + message);
  }
  static void on_event(void* self, const char* name, const char* json) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard g(r->lock);
    r->events.emplace_back(name, json);
  }
  static void on_url(void* self, const char* url) {
    auto* r = static_cast<Recorder*>(self);
    std::lock_guard g(r->lock);
    r->urls.emplace_back(url);
  }
  HostCallbacks callbacks() { return {this, on_log, on_event, nullptr, nullptr, on_url}; }

  std::size_t count(const std::string& name) {
    std::lock_guard g(lock);
    std::size_t n = 0;
    for (const auto& e : events) n += e.first == name;
    return n;
  }
  std::vector<std::string> payloads(const std::string& name) {
    std::lock_guard g(lock);
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.first == name) out.push_back(e.second);
    return out;
  }
};

// One plug-in handle over a game folder, with its save and cache folders in
// the same temporary folder; freed with the fixture.
struct Plugin {
  testing_support::GothicFonts gothic;
  const PluginTable* t = library_table();
  PluginHandle* h = nullptr;
  Recorder rec;
  HostCallbacks cb = rec.callbacks();

  Plugin(const testing_support::TempDir& dir, const std::filesystem::path& game, const char* settings = nullptr,
         uint32_t sample_rate = 48000, uint32_t start_silenced = 0) {
    const std::string g = game.string(), s = (dir.path() / "save").string(), c = (dir.path() / "cache").string();
    PluginCreateParams p{};
    p.game_root = g.c_str();
    p.save_root = s.c_str();
    p.cache_root = c.c_str();
    p.settings_json = settings;
    p.sample_rate = sample_rate;
    p.start_silenced = start_silenced;
    h = t->create(&p, &cb);
    EXPECT_NE(h, nullptr) << t->last_error(nullptr);
    // Games start only with a default Gothic face.
    if (h) h->runtime->runtime->fonts_root.set_system(gfx::font::SystemFonts(gothic.folder()));
  }
  ~Plugin() { t->free(h); }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Pumps until `done` holds or two seconds pass; the last pump's result.
  int32_t pump_until(const std::function<bool(int32_t)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int32_t r = 0;
    do {
      r = t->pump(h);
      if (done(r)) return r;
      std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the pump did not get there in time";
    return r;
  }
  PluginStatus status() {
    PluginStatus s{};
    t->status(h, &s);
    return s;
  }
};

}  // namespace plugin_test
