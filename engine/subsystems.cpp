// The library state of a run, its audio and its configured fonts.
#include "engine/subsystems.h"

#include <fmt/format.h>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "gfx/context.h"
#include "gfx/font_face.h"
#include "gfx/font_fna.h"
#include "libs/core/mixer_functions.h"
#include "vm/vm.h"

namespace engine {

namespace {

// A font library needs at least its 16-byte header: an empty file fails the
// way a reader that runs out of data does.
constexpr std::size_t kFnlHeaderBytes = 16;

std::expected<void, std::string> check_face(const char* role, const std::optional<std::string>& setting) {
  if (!setting) return {};
  auto face = gfx::font::load_face_file(*setting);
  if (!face)
    return std::unexpected(fmt::format("Failed to load {} font '{}': {}", role, *setting, face.error().message()));
  return {};
}

std::expected<void, std::string> check_fnl(const std::optional<std::string>& path) {
  if (!path) return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec && size == 0)
    return std::unexpected(fmt::format("Failed to load .fnl font '{}': {}", *path,
                                       core::CoreError::unexpected_eof(0, kFnlHeaderBytes, 0).message()));
  auto library = gfx::font::read_fnl_library(*path);
  if (!library)
    return std::unexpected(fmt::format("Failed to load .fnl font '{}': {}", *path, library.error().message()));
  return {};
}

}  // namespace

std::expected<hll::StateHandle, std::string> engine_subsystems_new(const config::GameConfig& game,
                                                                   const vm::VmOptions& options,
                                                                   const SubsystemOptions& host,
                                                                   gfx::WorkerPool& pool) {
  hll::HllState state = hll::state::create(options, hll::EngineOptions{}, false);
  state.audio = audio::new_audio_system(game.mixer, host.sample_rate);
  // The player's volumes and mute flags from the last run, before any script
  // can read or change them.
  libs::core_lib::load_mixer_settings(options, state);
  if (host.with_screen) {
    auto ctx =
        gfx::new_context(static_cast<int32_t>(options.screen_width), static_cast<int32_t>(options.screen_height), pool);
    if (!ctx) return std::unexpected(ctx.error().message());
    state.gfx = std::move(*ctx);
  }
  // The faces are loaded in the order a game's settings are applied (Mincho,
  // Gothic, custom, library), so the first setting that fails is the one named.
  // The screen's font set takes them once it holds faces of its own.
  if (auto r = check_face("mincho", game.font_mincho); !r) return std::unexpected(r.error());
  if (auto r = check_face("gothic", game.font_gothic); !r) return std::unexpected(r.error());
  if (auto r = check_face("custom", game.font_custom); !r) return std::unexpected(r.error());
  if (auto r = check_fnl(game.font_fnl); !r) return std::unexpected(r.error());
  return hll::state::share(std::move(state));
}

}  // namespace engine
