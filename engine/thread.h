// The engine thread: boots a game, runs its script with an EnginePump as the
// machine's host, and handles what ends a run: the script's exit (perhaps
// with a launcher's switch to another game folder), a host stop, a host
// restart, a failure or an unexpected unwind. Restarts and switches rebuild
// everything of the run (library state, audio, machine, pump); only the
// Runtime and the config persist. The desktop runner and the plug-in both
// run games through here.
//
// Nothing of a game lives in a process global: the encoding and folders go
// down in the game's context, the log sink is installed for this thread only
// and forwards to this runtime's ring, so two runtimes in one process never
// write into each other's folders or logs.
#pragma once

#include <pthread.h>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/game_config.h"
#include "engine/pump.h"
#include "engine/runtime.h"

namespace gfx {
class WorkerPool;
}
namespace vm {
struct VmOptions;
class Vm;
}  // namespace vm

namespace engine {

struct EngineConfig {
  std::filesystem::path game_root;
  std::filesystem::path save_root;
  std::filesystem::path cache_root;
  std::optional<std::string> gothic_font;
  std::optional<std::string> mincho_font;
  std::optional<std::string> fallback_font;
  std::optional<std::string> custom_font;
  std::optional<uint32_t> sample_rate;
  float text_scale = 1.0f;
  bool proportional_text = false;
  bool force_custom_font = false;
  uint8_t encoding = 255;  // 255: detect
  // The desktop runner settles the configuration from its own command line;
  // the first run takes it instead of reading the folder's. A launcher switch
  // reads the new folder as the plug-in does.
  std::optional<config::GameConfig> prepared;
  // Where script output and messages are printed besides the log (the
  // desktop runner); null for none.
  ScriptConsole* console = nullptr;
  // Without a screen nothing is composed and frames stay empty (the console).
  bool with_screen = true;
  // Frames drawn with the engine's own GL context where one can be made (the
  // default draws on the CPU).
  bool use_gl = false;
  // A last say over the machine's options (the runner's diagnostic switches).
  std::function<void(vm::VmOptions&)> adjust_options;
  // Attaches a debugger to the new machine before its script starts (the
  // desktop runner's --debug); null for none.
  std::function<void(vm::Vm&)> attach_debugger;
};

enum class RunOutcomeKind : uint8_t { Exited, Failed, Panicked };

struct RunOutcome {
  RunOutcomeKind kind = RunOutcomeKind::Exited;
  uint32_t exit_code = 0;
  std::string message;
  // Exited: the folder a launcher game asked to switch to.
  std::optional<std::filesystem::path> switch_to;
  // Panicked: what unwound the run.
  std::exception_ptr payload;
};

// The text of the boot failure for a folder without an engine ini.
inline constexpr std::string_view kNotAGameText =
    "The folder is not a Vexlon game (Vexlon0.ini or TovanaStart.ini is missing).";

// One run. Lets StopUnwind and RestartUnwind (and any other unwind) through.
RunOutcome run_game(const std::shared_ptr<Runtime>& runtime, EngineConfig& config, gfx::WorkerPool& pool);

// The thread body: runs games until one ends for good, then stores the final
// status, marks the runtime stopped and wakes the host.
void thread_main(std::shared_ptr<Runtime> runtime, EngineConfig config);

// The folder of a launcher switch relative to the game root, by whole
// components after both are made canonical; none when it does not lie inside
// the root, names the root itself or does not make text.
std::optional<std::filesystem::path> switch_relative_path(const std::filesystem::path& game_root,
                                                          const std::filesystem::path& target);

// The engine thread of one runtime: started with a 64 MiB stack (scripts
// recurse deeply through native calls) under the name "vexlon-engine".
class EngineThread {
 public:
  EngineThread() = default;
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // False when the thread could not be made.
  bool start(std::shared_ptr<Runtime> runtime, EngineConfig config);
  void join();
  // Lets the thread end on its own, for a host that cannot wait any longer.
  // The thread holds its own reference to the runtime and owns its config;
  // the caller makes sure nothing else it may still reach belongs to the
  // caller (the plug-in detaches the runtime's host log function, the only
  // host pointer its runs keep).
  void detach();
  bool joinable() const { return m_started; }
  // The system's error number of the last failed start, 0 after a success.
  int start_error() const { return m_start_error; }

 private:
  pthread_t m_thread{};
  bool m_started = false;
  int m_start_error = 0;
};

// Stops the game and waits for the thread: what a host does before it frees
// the runtime.
void stop_and_join(Runtime& runtime, EngineThread& thread);

}  // namespace engine
