// The shared mixer functions and the mixer settings files.
#include "libs/core/mixer_functions.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "audio/system.h"
#include "core/file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/utf8.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace mixer_settings {

namespace {

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxFileBytes = 1 << 20;

// An element that is not an object, or has no usable integer volume, counts as 100 and is not
// refused. A fraction such as 50.0 or a text "50" is not an integer and gives 100 as well.
int32_t volume_of(const nlohmann::json& element) {
  if (!element.is_object()) return 100;
  const auto it = element.find("volume");
  if (it == element.end()) return 100;
  int64_t v;
  // The JSON library reports unsigned numbers as integers too, and parsed numbers without a minus
  // sign are stored unsigned. This branch therefore takes the negative ones, and the next takes
  // the rest up to INT64_MAX.
  if (it->is_number_integer() && !it->is_number_unsigned())
    v = it->get<int64_t>();
  else if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    v = static_cast<int64_t>(it->get<uint64_t>());
  else
    return 100;
  // Only the low 32 bits are kept before the clamp: 250 gives 100 and -5 gives 0, while 4294967346
  // (2^32 + 50) gives 50.
  return std::clamp(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))), 0, 100);
}

// Only a JSON true mutes; a number 1 or a text "true" reads as not muted.
bool muted_of(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  const auto it = element.find("muted");
  return it != element.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// An empty "channels" array gives an empty list, not nothing, so load_mixer_settings takes such a
// file as loaded and does not turn to the old one.
std::optional<std::vector<ChannelSetting>> parse_json(std::string_view text) {
  if (!core::utf8::is_valid(text)) return std::nullopt;
  const nlohmann::json doc = core::json_read::parse_plain(text);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto channels = doc.find("channels");
  if (channels == doc.end() || !channels->is_array()) return std::nullopt;
  std::vector<ChannelSetting> out;
  out.reserve(channels->size());
  // A malformed element still takes its place with the defaults. Skipping it would shift the
  // settings of every later channel to the wrong mixer.
  for (const nlohmann::json& element : *channels) out.emplace_back(volume_of(element), muted_of(element));
  return out;
}

// The second byte is the channel count and the first is not looked at. Three bytes follow per
// channel: the volume, low byte first, then the mute flag. The bytes 00 02 50 00 00 2C 01 01 give
// volume 80 unmuted, then 300 cut to 100 and muted.
std::optional<std::vector<ChannelSetting>> parse_old(std::span<const uint8_t> bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const std::size_t n = bytes[1];
  // The exact length test keeps the reads below inside the span: a count of 2 needs 8 bytes, no
  // fewer and no more.
  if (n == 0 || bytes.size() != 2 + 3 * n) return std::nullopt;
  std::vector<ChannelSetting> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* r = bytes.data() + 2 + 3 * i;
    const int32_t volume = r[0] | (r[1] << 8);
    out.emplace_back(std::min(volume, 100), r[2] != 0);
  }
  return out;
}

std::string to_json(std::span<const ChannelSetting> settings) {
  // Started as an array explicitly, since a default json value is null and an empty list would
  // then be written as null, which parse_json refuses.
  nlohmann::json channels = nlohmann::json::array();
  for (const auto& [volume, muted] : settings) channels.push_back({{"muted", muted}, {"volume", volume}});
  return nlohmann::json{{"channels", std::move(channels)}}.dump(2);
}

}  // namespace mixer_settings

namespace {

// The host path of a settings file, or "" without a save folder of the game's own.
std::string settings_path(const vm::VmOptions& options, std::string_view name) {
  // Both callers take the empty path as "no place for settings": loading does nothing and saving
  // returns false.
  if (!options.save_folder) return {};
  return vm::resolve_save_path(options, core::VexlonString::from_raw(name));
}

}  // namespace

// The JSON file wins when it loads. When it is missing or unusable the old file is tried, and when
// that fails too the mixer is left as it is.
void load_mixer_settings(const vm::VmOptions& options, hll::HllState& state) {
  state.mixer_settings_file = {};
  const std::string path = settings_path(options, mixer_settings::kFile);
  if (path.empty()) return;
  std::error_code ec;
  // An error while asking counts as present; a file that is plainly missing sets no error. A file
  // that may be there but cannot be looked at is thus marked as failed below, not taken for
  // absent.
  const bool present = std::filesystem::exists(path, ec) || ec;
  if (present) {
    auto bytes = core::file::read_all(path, mixer_settings::kMaxFileBytes);
    // A file that cannot be read and one that cannot be parsed both end as an empty optional and
    // are handled alike.
    auto list =
        bytes
            ? mixer_settings::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
            : std::nullopt;
    if (list) {
      audio::apply_mixer_settings(state.audio, *list);
      return;
    }
    // save_mixer_settings reads this flag to make the backup before its first write. Control then
    // goes on to the old file.
    state.mixer_settings_file.load_failed = true;
    core::logging::warn("Mixer settings: {} did not load; it is kept as {}.bak before it is written", path, path);
  }
  // A failure of the old file is neither warned of nor recorded, as saving writes to the JSON path
  // and leaves this file alone.
  const std::string old_path = settings_path(options, mixer_settings::kOldFile);
  if (old_path.empty()) return;
  auto old = core::file::read_all(old_path, mixer_settings::kMaxFileBytes);
  if (!old) return;
  if (auto list = mixer_settings::parse_old(*old)) audio::apply_mixer_settings(state.audio, *list);
}

// The setters call this with the state lock already held. The order matters: the backup of an
// unloaded file must succeed before the write that replaces it.
bool save_mixer_settings(const vm::VmOptions& options, hll::HllState& state) {
  const std::string path = settings_path(options, mixer_settings::kFile);
  if (path.empty()) return false;
  const auto settings = audio::mixer_settings(state.audio);
  // With no mixers, a write would replace the stored channels with an empty list.
  if (settings.empty()) return false;
  hll::SettingsFileState& file = state.mixer_settings_file;
  // Warns on the first failure of a series only. The flag is cleared by the next successful write,
  // so a later failure is told again.
  auto fail = [&](const std::string& why) {
    if (!file.write_failed)
      core::logging::warn("Mixer settings: {} not written ({}); retried with the next change", path, why);
    file.write_failed = true;
    return false;
  };
  // Needed once per run at most, and only when the start failed to load the file.
  if (file.load_failed && !file.backed_up) {
    // The file the start could not load may still hold the player's settings:
    // keep its bytes before anything replaces them.
    std::error_code ec;
    // A failed copy returns before the write, so the original stays in place and the next change
    // tries the copy again.
    if (std::filesystem::exists(path, ec) || ec) {
      if (auto kept = core::file::copy_atomic(path, path + ".bak"); !kept)
        return fail("the old file could not be kept: " + kept.error().text);
    }
    // Set also when the file has gone since the start. Without it, the next save would copy the
    // file written by this run over the backup.
    file.backed_up = true;
  }
  const std::string text = mixer_settings::to_json(settings);
  if (auto written =
          core::file::write_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      !written)
    return fail(written.error().text);
  file.write_failed = false;
  return true;
}

namespace {

constexpr std::string_view kLabelLibrary = "SystemService";

// At least two arguments, reported with the SystemService name also when the
// function is called through another library.
VmResult<void> two_args(std::string_view name, std::span<HllValue> args) {
  if (args.size() >= 2) return {};
  return std::unexpected(too_few_arguments(fmt::format("{}.{}", kLabelLibrary, name), 2, args.size()));
}

// Wraps a body so that it runs with the state lock held and gets the state directly; a body must
// not take that lock itself. The settings file is written under the lock as well.
template <typename Body>
void add(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Body body) {
  lib.add(name, vm::make_hll_function([state, body](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            std::lock_guard lock(state->mutex());
            return body(ctx, state->unlocked(), args);
          }));
}

}  // namespace

// The getters look the mixer up before touching their reference argument, so for an unknown number
// they answer 0 or false and leave the script's variable as it was.
void register_mixer_functions(vm::HllLibrary& lib, const hll::StateHandle& state) {
  add(lib, "GetMixerNumof", state, [](HllContext&, hll::HllState& s, std::span<HllValue>) -> VmResult<HllRet> {
    return vm::ret::Int{static_cast<int32_t>(audio::mixer_count(s.audio))};
  });
  add(lib, "GetMixerName", state, [](HllContext&, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(two_args("GetMixerName", args));
    const int32_t n = TRY(arg::to_int(args[0]));
    auto name = audio::mixer_name(s.audio, n);
    if (!name) return vm::ret::Int{0};
    *TRY(arg::to_ref_string(args[1])) = std::move(*name);
    return vm::ret::Int{1};
  });
  add(lib, "GetMixerVolume", state, [](HllContext&, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(two_args("GetMixerVolume", args));
    const int32_t n = TRY(arg::to_int(args[0]));
    const auto volume = audio::mixer_volume(s.audio, n);
    if (!volume) return vm::ret::Int{0};
    *TRY(arg::to_ref_int(args[1])) = *volume;
    return vm::ret::Int{1};
  });
  add(lib, "GetMixerDefaultVolume", state,
      [](HllContext&, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
        TRY(two_args("GetMixerDefaultVolume", args));
        const int32_t n = TRY(arg::to_int(args[0]));
        const auto volume = audio::mixer_default_volume(s.audio, n);
        if (!volume) return vm::ret::Bool{false};
        *TRY(arg::to_ref_int(args[1])) = *volume;
        return vm::ret::Bool{true};
      });
  add(lib, "GetMixerMute", state, [](HllContext&, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(two_args("GetMixerMute", args));
    const int32_t n = TRY(arg::to_int(args[0]));
    const auto muted = audio::mixer_mute(s.audio, n);
    if (!muted) return vm::ret::Int{0};
    // The script's variable may be a bool or an int reference. The bool form is tried first;
    // anything else goes through the int conversion, which reports a wrong type.
    if (auto* flag = std::get_if<vm::cell::RefBool>(&args[1]))
      flag->value = *muted;
    else
      *TRY(arg::to_ref_int(args[1])) = *muted ? 1 : 0;
    return vm::ret::Int{1};
  });
  // Nothing is saved after a rename, because the settings file holds volumes and mute flags but no
  // names.
  add(lib, "SetMixerName", state, [](HllContext&, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
    const int32_t n = TRY(arg::to_int(args[0]));
    const core::VexlonString name = *TRY(arg::to_string(args[1]));
    return vm::ret::Bool{audio::set_mixer_name(s.audio, n, name)};
  });
  add(lib, "SetMixerVolume", state,
      [](HllContext& ctx, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
        TRY(two_args("SetMixerVolume", args));
        const int32_t n = TRY(arg::to_int(args[0]));
        const int32_t percent = TRY(arg::to_int(args[1]));
        // A change the mixer refuses returns here, so it causes no file write.
        if (!audio::set_mixer_volume(s.audio, n, percent)) return vm::ret::Int{0};
        // The result is dropped on purpose of the flow: the new volume holds for this run and the
        // script gets 1 even when the file could not be written.
        save_mixer_settings(ctx.vm.options, s);
        return vm::ret::Int{1};
      });
  add(lib, "SetMixerMute", state, [](HllContext& ctx, hll::HllState& s, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(two_args("SetMixerMute", args));
    const int32_t n = TRY(arg::to_int(args[0]));
    const bool muted = TRY(arg::to_bool(args[1]));
    // As with the volume, only an accepted change is saved, and a failed save does not alter the
    // answer.
    if (!audio::set_mixer_mute(s.audio, n, muted)) return vm::ret::Int{0};
    save_mixer_settings(ctx.vm.options, s);
    return vm::ret::Int{1};
  });
}

}  // namespace libs::core_lib
