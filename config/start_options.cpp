// The engine's home folder rule.
#include "config/start_options.h"

#include "core/utf8.h"

namespace config {

// Picks the home folder from the first of three variables that passes one shared test, reading
// them through the caller's lookup.
std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  auto usable = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    // A rejected value does not end the search; the next variable is tried.
    if (!v || v->empty() || !core::utf8::is_valid(*v)) return std::nullopt;
    return v;
  };
  if (auto v = usable("VEXLON_HOME")) return std::filesystem::path(*v);
  if (auto v = usable("XDG_DATA_HOME")) return std::filesystem::path(*v) / "vexlon";
  if (auto v = usable("HOME")) return std::filesystem::path(*v) / ".vexlon";
  return std::nullopt;
}

}  // namespace config
