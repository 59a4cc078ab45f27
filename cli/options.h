// Turning the runner's argument list into CommandLineOptions.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "config/game_config.h"

namespace cli {

// Parses the arguments after the program name. Values attach as "--opt value"
// or "--opt=value"; a bare -j or --joypad means "on"; "--" ends the options.
// A mistake gives the message shown below the usage text.
std::expected<config::CommandLineOptions, std::string> parse_args(std::span<const std::string> args);

}  // namespace cli
