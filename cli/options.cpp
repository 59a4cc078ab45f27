// The runner's argument parser.
#include "cli/options.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace cli {

namespace {

using Text = std::optional<std::string> config::CommandLineOptions::*;
using Flag = bool config::CommandLineOptions::*;

// Ties a long option name to the string member it fills. The member is a pointer-to-member, so one
// loop in parse_args stores them all with `o.*v.field`, and a new option of this kind needs just a
// row in the table.
struct ValueOption {
  std::string_view name;
  Text field;
};
// An option without a value, whose bool is set to true when it is seen. A short_form of 0 means
// there is no single-letter spelling.
struct SwitchOption {
  std::string_view name;
  char short_form;
  Flag field;
};

constexpr ValueOption kValueOptions[] = {
    {"encoding", &config::CommandLineOptions::encoding},
    {"font-mincho", &config::CommandLineOptions::font_mincho},
    {"font-gothic", &config::CommandLineOptions::font_gothic},
    {"font-fnl", &config::CommandLineOptions::font_fnl},
    {"font-x-scale", &config::CommandLineOptions::font_x_scale},
    {"msgskip-delay", &config::CommandLineOptions::msgskip_delay},
    {"save-folder", &config::CommandLineOptions::save_folder},
    {"save-format", &config::CommandLineOptions::save_format},
    {"debug-info", &config::CommandLineOptions::debug_info},
};

constexpr SwitchOption kSwitches[] = {
    {"help", 'h', &config::CommandLineOptions::help},
    {"version", 'v', &config::CommandLineOptions::version},
    {"audit", 'a', &config::CommandLineOptions::audit},
    {"echo-message", 'e', &config::CommandLineOptions::echo_message},
    {"font-proportional", 0, &config::CommandLineOptions::font_proportional},
    {"nodebug", 0, &config::CommandLineOptions::nodebug},
    {"debug", 0, &config::CommandLineOptions::debug},
    {"debug-api", 0, &config::CommandLineOptions::debug_api},
    {"headless", 0, &config::CommandLineOptions::headless},
    {"gl", 0, &config::CommandLineOptions::gl},
};

}  // namespace

std::expected<config::CommandLineOptions, std::string> parse_args(std::span<const std::string> args) {
  config::CommandLineOptions o;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a plain argument, and after "--" so does everything else, even text
    // such as "--help".
    if (options_done || arg == "-" || !arg.starts_with('-')) {
      o.args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Single-dash arguments are matched whole against two characters, so letters can't be bundled:
    // "-hv" is an unknown option.
    if (!arg.starts_with("--")) {
      if (arg == "-j") {
        o.joypad = "on";
        continue;
      }
      bool known = false;
      for (const SwitchOption& s : kSwitches) {
        if (s.short_form && arg.size() == 2 && arg[1] == s.short_form) {
          o.*s.field = true;
          known = true;
        }
      }
      if (!known) return std::unexpected(fmt::format("Unknown option '{}'", arg));
      continue;
    }
    std::string_view body = std::string_view(arg).substr(2);
    std::optional<std::string> attached;
    // The split is at the first '=', so "--save-folder=a=b" gives the value "a=b".
    // "--save-folder=" attaches an empty string, which still counts as a value.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      attached = std::string(body.substr(eq + 1));
      body = body.substr(0, eq);
    }
    // Handled ahead of the tables because its value is optional. It never takes the next argument:
    // in "--joypad off" the "off" becomes a plain argument.
    if (body == "joypad") {
      o.joypad = attached.value_or("on");
      continue;
    }
    bool known = false;
    for (const ValueOption& v : kValueOptions) {
      if (body != v.name) continue;
      known = true;
      if (attached) {
        o.*v.field = *attached;
      } else if (i + 1 < args.size()) {
        // The next argument is consumed whatever it looks like, a leading dash or "--" included.
        // When an option is repeated, the last value stands.
        o.*v.field = args[++i];
      } else {
        return std::unexpected(fmt::format("Option '--{}' requires a value", body));
      }
    }
    for (const SwitchOption& s : kSwitches) {
      if (body != s.name) continue;
      known = true;
      if (attached) return std::unexpected(fmt::format("Option '--{}' takes no value", body));
      o.*s.field = true;
    }
    // Neither table had the name. The message shows it without any attached value, since body was
    // cut at the '='.
    if (!known) return std::unexpected(fmt::format("Unknown option '--{}'", body));
  }
  return o;
}

}  // namespace cli
