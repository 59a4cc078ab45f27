// The console's command table: names, aliases, help texts and handlers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm_error.h"

namespace vm {
class Vm;
class VmHost;
}  // namespace vm

namespace debugger {

class Session;

// An aggregate that build_commands fills by position, so fields can't be reordered without
// changing that initializer.
struct Command {
  using Handler =
      std::function<vm::VmResult<bool>(Session&, vm::Vm&, vm::VmHost&, const std::vector<std::string>&, std::string&)>;
  std::string name;
  std::string help;
  std::optional<std::string> alias;
  std::optional<std::string> usage;
  // True resumes the script, false stays at the prompt.
  Handler handler;
  // Handlers read args[0] unchecked, so the word count must be held to these inclusive bounds
  // before the call.
  std::size_t min_args = 0;
  std::size_t max_args = 0;
};

std::vector<Command> build_commands();
void list_commands(const std::vector<Command>& table, std::string& out);
void command_help(const Command& c, std::string& out);
const Command* find_command(const std::vector<Command>& table, std::string_view word);

}  // namespace debugger
