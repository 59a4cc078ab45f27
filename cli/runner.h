// The desktop runner's steps: parse the arguments, settle the game's
// configuration, report warnings and errors, and run the game.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace config {
struct GameConfig;
}  // namespace config

namespace cli {

// The engine version that --version prints.
const char* engine_version();

// What --help prints: the usage text, then how the font files it names are
// read and how to change one while a game runs.
std::string help_text();

// Runs the program over the arguments after its name, writing to the given
// streams; answers the process exit code.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Loads and runs the game's script image.
int run_game(const config::GameConfig& config, std::ostream& out, std::ostream& err);

}  // namespace cli
