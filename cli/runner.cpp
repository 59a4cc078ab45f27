// The desktop runner's steps from arguments to a running game.
#include "cli/runner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <system_error>

#include <unistd.h>

#include <fmt/format.h>

#include "cli/options.h"
#include "cli/system_fonts.h"
#include "config/game_config.h"
#include "core/log.h"
#include "debugger/dap_transport.h"
#include "debugger/debugger.h"
#include "engine/boot.h"
#include "engine/machine_options.h"
#include "engine/runtime.h"
#include "engine/thread.h"
#include "gfx/font_defaults.h"
#include "gfx/font_face.h"
#include "vm/diagnostic_lines.h"
#include "vm/vm.h"

namespace cli {

namespace {
// Exit codes: 0 success, 1 a game that could not start or run, 2 a mistake in
// the arguments.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The runner's environment: the home folder and the diagnostic switches of
// its runs are read through this, once per run.
std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

const char* engine_version() { return VEXLON_VERSION; }

// The usage text keeps its twenty lines (a usage error shows them too); the
// runner's own option for GL and its notes follow them.
std::string help_text() {
  return fmt::format(
      "{}\n\n"
      "    {:<25}Draw frames with an OpenGL ES 3 context where one can be made (else on the CPU)\n\n"
      "Font files of up to {} MiB are read whole when the game starts. A larger collection is\n"
      "mapped and read as its glyphs are drawn: to change one while a game runs, write the new\n"
      "file beside it and rename it over the old one; rewriting it in place ends the game.",
      config::usage_text(), "    --gl", gfx::font::kReadWholeFontBytes >> 20);
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = parse_args(args);
  if (!options) {
    err << config::BootError::usage(options.error()).display() << "\n";
    return kExitUsage;
  }
  if (options->help) {
    out << help_text() << "\n";
    return 0;
  }
  if (options->version) {
    out << engine_version() << "\n";
    return 0;
  }
  std::error_code ec;
  std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) start = ".";
  const auto home_folder = config::home_folder(environment);
  const std::string home = home_folder ? home_folder->string() : std::string();
  auto config = config::game_from_args(*options, start, home);
  if (!config) {
    err << config.error().display() << "\n";
    return config.error().is_usage() ? kExitUsage : kExitFailure;
  }
  // Warning lines reach standard error as they are, like every engine line a
  // run logs: the texts say themselves what they are.
  for (const std::string& warning : config->warnings) err << warning << "\n";
  return run_game(*config, out, err);
}

namespace {

// The console stands in for a screen: script output and messages go to
// standard output as they come.
class Console : public engine::ScriptConsole {
 public:
  explicit Console(std::ostream& out) : m_out(out) {}
  void output(std::string_view text) override { m_out << text << std::flush; }
  void message(std::string_view text) override { m_out << text << "\n" << std::flush; }

 private:
  std::ostream& m_out;
};

// The engine's log as the console shows it: the machine's traces and probe
// reports, whatever their level, and the warnings, each line as it was
// written and nothing added, as a run without a host writes them. Library
// warnings carry their own marks ("[HLL:Array] WARNING: "). Failures come
// back as the game's final status, and information lines are the engine's
// own business.
void log_to_console(void* data, uint32_t level, const char* text) {
  auto& err = *static_cast<std::ostream*>(data);
  if (vm::is_diagnostic_line(text) || level == core::logging::kWarn) err << text << "\n";
}

// How often the console asks the game for a frame: a 60 Hz display.
constexpr auto kFramePeriod = std::chrono::milliseconds(16);

// The console as the game's host, until the game has ended: it asks for
// frames at display pace and answers dialogs the way a user at a terminal
// would find them, printed with their first answer (an error goes on).
engine::EngineStatus host_game(engine::Runtime& rt, std::ostream& err) {
  for (;;) {
    std::optional<engine::DialogRequest> dialog;
    {
      std::unique_lock guard(rt.lock);
      rt.host_wake.wait_for(guard, kFramePeriod, [&] {
        return rt.stopped.load(std::memory_order_acquire) || rt.state.pending_dialog.has_value();
      });
      if (rt.stopped.load(std::memory_order_acquire)) return rt.state.status;
      if (rt.state.pending_dialog) dialog = rt.state.pending_dialog;
      if (rt.state.frame_requests == 0) rt.state.frame_requests = 1;
    }
    rt.engine_wake.notify_all();
    if (dialog) {
      err << dialog->text << "\n" << std::flush;
      rt.answer_dialog(dialog->token, std::string_view(dialog->level) != "error", false);
    }
  }
}

}  // namespace

int run_game(const config::GameConfig& config, std::ostream& out, std::ostream& err) {
  if (config.audit) {
    auto boot = engine::game_boot(config.start.game_dir, 255, true);
    if (!boot && boot.error().kind() == engine::BootErrorKind::NotAGame && config.image_argument)
      boot = engine::GameInfo{};
    if (!boot) {
      err << boot.error().text() << "\n";
      return kExitFailure;
    }
    for (const std::string& line : boot->unsupported) out << line << "\n";
    return 0;
  }
  // While the protocol server speaks on standard output, the game's own
  // output goes to standard error with the log.
  const bool protocol = config.debugger_enabled && config.debug_api;
  Console console(protocol ? err : out);
  auto runtime = engine::Runtime::create(false, false, log_to_console, &err);
  // The desktop's font configuration stands for the device's system font
  // folder: a game starts only with a Gothic face found there or in the
  // fonts root.
  runtime->fonts_root.set_system(desktop_system_fonts());
  engine::EngineConfig ec;
  ec.game_root = config.start.game_dir;
  ec.save_root = config.start.save_folder ? *config.start.save_folder : config.start.home_dir;
  ec.cache_root = config.start.home_dir;
  ec.prepared = config;
  ec.console = &console;
  // The screen is composed on the CPU like the host's, though nothing shows it.
  ec.with_screen = true;
  ec.use_gl = config.gl;
  ec.adjust_options = [](vm::VmOptions& o) { engine::apply_diagnostic_switches(environment, o); };
  // The debugger runs only when asked for: --debug opens its console before
  // the script starts, --debug-info loads line information; either way it
  // stops at errors and breakpoints. It reads commands from standard input.
  // --debug-api serves a Debug Adapter Protocol client on standard input and
  // output instead.
  if (protocol) {
    ec.attach_debugger = [&config, &out](vm::Vm& machine) {
      debugger::SessionOptions d;
      d.dap = true;
      d.dap_input = debugger::dap::fd_source(STDIN_FILENO);
      d.dap_output = [&out](std::string_view frame) { out << frame << std::flush; };
      if (config.debug_info) d.debug_info_path = config.debug_info->string();
      debugger::attach(machine, std::move(d));
    };
  } else if (config.debugger_enabled && (config.debug_start || config.debug_info)) {
    ec.attach_debugger = [&config, &out](vm::Vm& machine) {
      debugger::SessionOptions d;
      d.in = &std::cin;
      d.out = &out;
      d.stop_at_start = config.debug_start;
      if (config.debug_info) d.debug_info_path = config.debug_info->string();
      debugger::attach(machine, std::move(d));
    };
  }
  engine::EngineThread thread;
  if (!thread.start(runtime, std::move(ec))) {
    err << "Cannot start the engine thread\n";
    return kExitFailure;
  }
  const engine::EngineStatus status = host_game(*runtime, err);
  thread.join();
  out << std::flush;
  if (status.code == engine::StatusCode::Exited) return static_cast<int>(status.exit_code);
  // The first line says what went wrong; the rest is the machine's dump.
  err << std::string_view(status.message).substr(0, status.message.find('\n')) << "\n";
  return kExitFailure;
}

}  // namespace cli
