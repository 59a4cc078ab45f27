// vexlon: runs a game from a folder, an engine ini file or a script image.
#include <iostream>
#include <string>
#include <vector>

#include "cli/runner.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return cli::run(args, std::cout, std::cerr);
}
