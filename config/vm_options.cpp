// The default start-up options of a virtual machine.
#include "config/vm_options.h"

#include <cstdlib>

namespace config {

// Reads the process environment directly, treats an empty variable like an unset one, and leaves
// home_dir empty when none of the three gives a value.
VmOptions VmOptions::defaults() {
  VmOptions o;
  if (const char* home = std::getenv("VEXLON_HOME"); home && *home) {
    o.home_dir = home;
  } else if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    o.home_dir = std::filesystem::path(data) / "vexlon";
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    o.home_dir = std::filesystem::path(user) / ".vexlon";
  }
  return o;
}

}  // namespace config
