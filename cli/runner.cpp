// The desktop runner's steps from arguments to a running game.
#include "cli/runner.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <system_error>

#include "cli/console_host.h"
#include "cli/options.h"
#include "debugger/debugger.h"
#include "engine/machine_options.h"
#include "script/ain.h"
#include "core/encoding.h"
#include "config/game_config.h"
#include "core/hostpath.h"
#include "engine/boot.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "libs/data/data_lib.h"
#include "libs/media/media_lib.h"
#include "hll/state.h"
#include "vm/vm.h"

namespace cli {

namespace {
// Exit codes: 0 success, 1 a game that could not start or run, 2 a mistake in
// the arguments.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
}  // namespace

const char* engine_version() { return VEXLON_VERSION; }

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  auto options = parse_args(args);
  if (!options) {
    err << config::BootError::usage(options.error()).display() << "\n";
    return kExitUsage;
  }
  if (options->help) {
    out << config::usage_text() << "\n";
    return 0;
  }
  if (options->version) {
    out << engine_version() << "\n";
    return 0;
  }
  std::error_code ec;
  std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) start = ".";
  const auto home_folder = config::home_folder([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
  const std::string home = home_folder ? home_folder->string() : std::string();
  auto config = config::game_from_args(*options, start, home);
  if (!config) {
    err << config.error().display() << "\n";
    return config.error().is_usage() ? kExitUsage : kExitFailure;
  }
  for (const std::string& warning : config->warnings) err << "Warning: " << warning << "\n";
  return run_game(*config, out, err);
}

namespace {

// The diagnostic switches of a run come from the runner's environment, and
// from nowhere else: VEXLON_TRACE_FUNC (a name part, or empty for every call),
// VEXLON_TRACE_HLL, and VEXLON_PROBE_MISSING_HLL ("list" also logs each one).
void diagnostics_from_environment(vm::VmOptions& o) {
  if (const char* v = std::getenv("VEXLON_TRACE_FUNC")) o.trace_functions = std::string(v);
  o.trace_native_calls = std::getenv("VEXLON_TRACE_HLL") != nullptr;
  if (const char* v = std::getenv("VEXLON_PROBE_MISSING_HLL"))
    o.missing_native_probe =
        std::string_view(v) == "list" ? vm::MissingNativeProbe::List : vm::MissingNativeProbe::Probe;
}

}  // namespace

int run_game(const config::GameConfig& config, std::ostream& out, std::ostream& err) {
  const std::filesystem::path& game_dir = config.start.game_dir;
  auto boot =
      engine::game_boot(game_dir, config.audit ? 255 : static_cast<uint8_t>(config.start.encoding), config.audit);
  // A script image named on the command line runs without an engine ini: the
  // game check is for folders.
  if (!boot && boot.error().kind() == engine::BootErrorKind::NotAGame && config.image_argument)
    boot = engine::GameInfo{};
  if (!boot) {
    err << boot.error().text() << "\n";
    return kExitFailure;
  }
  const engine::GameInfo& info = *boot;
  if (config.audit) {
    for (const std::string& line : info.unsupported) out << line << "\n";
    return 0;
  }
  for (const std::string& warning : info.warnings) err << "Warning: " << warning << "\n";

  auto image = script::Ain::create_from_file(config.script_image.string());
  if (!image) {
    err << engine::BootError::unloadable_image(engine::inspect::file_name_string(config.script_image),
                                               image.error().message())
               .text()
        << "\n";
    return kExitFailure;
  }
  vm::VmOptions options = engine::machine_options(config.start, info, config.debug_start);
  diagnostics_from_environment(options);
  hll::StateHandle state = hll::state::share(hll::state::create(options, hll::EngineOptions{}, false));
  auto machine = vm::Vm::create(std::move(*image), std::move(options), hll::registry::new_registry(state, libs::core_lib::register_core_libraries,
                                                                 libs::media_lib::register_media_libraries,
                                                                 libs::data_lib::register_data_libraries));
  if (!machine) {
    err << engine::BootError::unloadable_image(engine::inspect::file_name_string(config.script_image),
                                               machine.error().message_text())
               .text()
        << "\n";
    return kExitFailure;
  }
  // The debugger runs only when asked for: --debug opens its console before
  // the script starts, --debug-info loads line information; either way it
  // stops at errors and breakpoints. It reads commands from standard input.
  if (config.debugger_enabled && (config.debug_start || config.debug_info)) {
    if (config.debug_api) err << "Warning: the Debug Adapter Protocol server is not available; using the console\n";
    debugger::SessionOptions d;
    d.in = &std::cin;
    d.out = &out;
    d.stop_at_start = config.debug_start;
    if (config.debug_info) d.debug_info_path = config.debug_info->string();
    debugger::attach(**machine, std::move(d));
  }
  ConsoleHost host(out, err);
  auto result = vm::run_until_exit(**machine, host);
  out << std::flush;
  if (!result) {
    err << result.error().message_text() << "\n";
    return kExitFailure;
  }
  return *result;
}

}  // namespace cli
