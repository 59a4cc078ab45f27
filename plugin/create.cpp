// pdvexlon_create: the host's folders checked and the handle built; the
// last-error entry point; the component-wise path comparisons.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "config/encoding_detect.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace fs = std::filesystem;

namespace pdvexlon {

namespace {

// The host's mixer rate range: below 8 kHz speech is unintelligible, above
// 192 kHz no output device plays it.
constexpr int32_t kDefaultSampleRate = 48000;
constexpr int32_t kMinSampleRate = 8000;
constexpr int32_t kMaxSampleRate = 192000;

constexpr std::string_view kOverlapText = "save_root and game_root must be disjoint directories";

std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const fs::path& c : p)
    if (!c.empty()) parts.push_back(c);
  return parts;
}

// True when every component of `outer` leads `inner`'s (the same folder counts).
bool lies_within(const fs::path& inner, const fs::path& outer) {
  const auto in = components(inner);
  const auto out = components(outer);
  if (out.size() > in.size()) return false;
  return std::equal(out.begin(), out.end(), in.begin());
}

// A folder and its missing parents, made one by one as
// fs::create_directories would make them (0777 before the process's mask);
// every folder made is added to `made`, so that a create refused later can
// take them away again. The text is used as given, so symbolic links and
// ".." resolve exactly as they will for the engine.
std::error_code make_folders(const std::string& root, std::vector<fs::path>& made) {
  fs::path prefix;
  for (const fs::path& part : fs::path(root)) {
    prefix /= part;
    if (part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      made.push_back(prefix);
      continue;
    }
    const int error = errno;
    std::error_code ec;
    if (error != EEXIST) return std::error_code(error, std::generic_category());
    if (!fs::is_directory(prefix, ec)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

// Takes away the folders a refused create made, innermost first; a folder
// something else has filled meanwhile stays.
void remove_made(const std::vector<fs::path>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

// The system's answer for a folder text it cannot take (a name above
// NAME_MAX bytes, a whole above PATH_MAX), found before anything is made:
// otherwise the parents before the long name would be made and left.
std::optional<std::error_code> unusable_folder_text(const std::string& root) {
  if (root.size() >= PATH_MAX) return std::make_error_code(std::errc::filename_too_long);
  for (const fs::path& part : fs::path(root))
    if (part.native().size() > NAME_MAX) return std::make_error_code(std::errc::filename_too_long);
  return std::nullopt;
}

std::expected<std::string, std::string> required_root(const char* text, std::string_view name) {
  auto arg = c_string_arg(text);
  if (!arg) return std::unexpected(std::move(arg).error());
  if (!*arg) return std::unexpected(fmt::format("{} is required", name));
  return std::move(**arg);
}

std::optional<uint32_t> settle_sample_rate(int32_t rate) {
  if (rate < 0) return std::nullopt;
  if (rate == 0) return kDefaultSampleRate;
  return static_cast<uint32_t>(std::clamp(rate, kMinSampleRate, kMaxSampleRate));
}

std::expected<RuntimeHandle*, std::string> create(const RuntimeConfig* config, PdvexlonLogFn log, void* log_data) {
  if (config == nullptr) return std::unexpected("config is NULL");
  auto game_root = required_root(config->game_root, "game_root");
  if (!game_root) return std::unexpected(game_root.error());
  auto save_root = required_root(config->save_root, "save_root");
  if (!save_root) return std::unexpected(save_root.error());
  auto cache_root = required_root(config->cache_root, "cache_root");
  if (!cache_root) return std::unexpected(cache_root.error());
  auto encoding_text = c_string_arg(config->encoding);
  if (!encoding_text) return std::unexpected(encoding_text.error());
  auto encoding = config::parse_encoding_setting(encoding_text->value_or(""));
  if (!encoding) return std::unexpected(encoding.error());

  std::error_code ec;
  const fs::file_status game_status = fs::symlink_status(*game_root, ec);
  if (ec || !fs::exists(game_status)) return std::unexpected(fmt::format("Game folder not found: {}", *game_root));
  if (!fs::is_directory(game_status))
    return std::unexpected(fmt::format("Game folder must be a real directory (not a symlink): {}", *game_root));
  // What can be told before any folder is made is told first: a refused
  // create must not leave a folder behind, least of all inside the game's.
  if (auto bad = unusable_folder_text(*save_root))
    return std::unexpected(fmt::format("Cannot create save_root: {}", bad->message()));
  if (auto bad = unusable_folder_text(*cache_root))
    return std::unexpected(fmt::format("Cannot create cache_root: {}", bad->message()));
  const fs::path game_canonical = fs::canonical(*game_root, ec);
  if (ec) return std::unexpected(fmt::format("Cannot canonicalize game_root: {}", ec.message()));
  // The save folder's canonical form to be: its existing part resolved, the
  // rest as written. When that cannot be worked out, the check after the
  // folders are made still holds.
  const fs::path save_planned = fs::weakly_canonical(*save_root, ec);
  if (!ec && (lies_within(save_planned, game_canonical) || lies_within(game_canonical, save_planned)))
    return std::unexpected(std::string(kOverlapText));

  std::vector<fs::path> made;
  const auto refuse = [&](std::string text) {
    remove_made(made);
    return std::unexpected(std::move(text));
  };
  ec = make_folders(*save_root, made);
  if (ec) return refuse(fmt::format("Cannot create save_root: {}", ec.message()));
  ec = make_folders(*cache_root, made);
  if (ec) return refuse(fmt::format("Cannot create cache_root: {}", ec.message()));
  const fs::path save_canonical = fs::canonical(*save_root, ec);
  if (ec) return refuse(fmt::format("Cannot canonicalize save_root: {}", ec.message()));
  if (lies_within(save_canonical, game_canonical) || lies_within(game_canonical, save_canonical))
    return refuse(std::string(kOverlapText));

  // The roots travel to the engine thread, which resolves the game's files
  // against them: a relative root is made absolute here, against the working
  // folder of the create, so that the boot finds the same folders the
  // checks above found.
  const auto absolute = [&](std::string& root) {
    const fs::path p = fs::absolute(root, ec);
    if (!ec) root = p.string();
  };
  absolute(*game_root);
  absolute(*save_root);
  absolute(*cache_root);

  auto runtime = engine::Runtime::create(config->allow_unread_skip != 0, config->mute_on_unfocus != 0, log, log_data);
  auto handle = std::make_unique<RuntimeHandle>(std::move(runtime));
  handle->game_root = std::move(*game_root);
  handle->save_root = std::move(*save_root);
  handle->cache_root = std::move(*cache_root);
  handle->sample_rate = settle_sample_rate(config->sample_rate);
  handle->proportional_text = config->proportional_text != 0;
  handle->encoding = *encoding;
  return handle.release();
}

}  // namespace

bool path_list_contains(const fs::path& path, const std::vector<fs::path>& list) {
  const auto wanted = components(path);
  return std::any_of(list.begin(), list.end(), [&](const fs::path& p) { return components(p) == wanted; });
}

}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" RuntimeHandle* pdvexlon_create(const RuntimeConfig* config, PdvexlonLogFn log, void* log_user_data) {
  try {
    clear_last_error();
    auto made = create(config, log, log_user_data);
    if (!made) {
      set_last_error(made.error());
      return nullptr;
    }
    return *made;
  } catch (...) {
    guarded_void([] { set_last_error("Unexpected panic in pdvexlon_create"); });
    return nullptr;
  }
}

extern "C" const char* pdvexlon_last_error(const RuntimeHandle* handle) {
  try {
    if (handle == nullptr) return thread_last_error();
    auto* h = const_cast<RuntimeHandle*>(handle);
    std::lock_guard guard(h->lock);
    return h->last_error.c_str();
  } catch (...) {
    return "Unexpected runtime panic";
  }
}
