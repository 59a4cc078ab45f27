// The desktop runner's steps from arguments to a running game.
#include "cli/runner.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/options.h"
#include "core/game_config.h"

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
    err << core::BootError::usage(options.error()).display() << "\n";
    return kExitUsage;
  }
  if (options->help) {
    out << core::usage_text() << "\n";
    return 0;
  }
  if (options->version) {
    out << engine_version() << "\n";
    return 0;
  }
  std::error_code ec;
  std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) start = ".";
  std::string home = core::VmOptions::defaults().home_dir.string();
  auto config = core::game_from_args(*options, start, home);
  if (!config) {
    err << config.error().display() << "\n";
    return config.error().is_usage() ? kExitUsage : kExitFailure;
  }
  for (const std::string& warning : config->warnings) err << "Warning: " << warning << "\n";
  return run_game(*config, out, err);
}

int run_game(const core::GameConfig& config, std::ostream&, std::ostream& err) {
  err << "running scripts is not available yet (" << config.script_image.string() << ")\n";
  return kExitFailure;
}

}  // namespace cli
