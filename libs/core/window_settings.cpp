// The window settings of SystemService, the flag SystemServiceEx.SetWaitVSync
// sets, and WindowSetting.json in the save folder, which keeps setting 2
// (wait for vertical sync) from one run to the next.
#include <nlohmann/json.hpp>

#include "core/file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/system_libs.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Reads, checks and changes the window settings held in the shared HLL state, and carries one of
// them through a small JSON file. Loading runs from _ModuleInit through parse_window_settings to
// set_wait_vsync. Saving runs the other way from SetWindowSetting, which copies the flag under the
// state lock and writes the file once the lock is released. Numbers 0 and 1 are plain integers and
// those from 2 up are on/off flags, an offset that the getter and the setters must keep in step.
constexpr std::string_view kFileName = "WindowSetting.json";
constexpr std::string_view kWaitVsyncKey = "wait_vsync";
// The file holds one small object; anything larger is not this file.
constexpr uint64_t kMaxFileBytes = 64 * 1024;
// The setting kept in the file.
constexpr int32_t kWaitVsync = 2;

// Load and save both take the path from here, so they meet at the same file. An empty result
// stands for no save folder, which SetWindowSetting checks before it writes.
std::string settings_path(const vm::VmOptions& options) {
  return vm::resolve_save_path(options, core::VexlonString::from_raw(kFileName));
}

// Setting 2 and the graphics context's own flag always change together.
void set_wait_vsync(hll::HllState& s, bool on) {
  // Flags are stored from setting 2 on, so setting 2 is flags[0].
  s.window_settings.flags[kWaitVsync - 2] = on;
  // Without a graphics context the flag alone is stored.
  if (s.gfx) s.gfx->wait_vsync = on;
}

}  // namespace

// Doubles as the range check of SetWindowSetting, so a number refused here can neither be read nor
// stored. The check comes before the casts, since -1 cast to size_t would index far past the
// array.
std::optional<int32_t> window_setting(const hll::WindowSettings& w, int32_t type) {
  if (type < 0 || type >= hll::WindowSettings::kCount) return std::nullopt;
  if (type < 2) return w.values[static_cast<std::size_t>(type)];
  return w.flags[static_cast<std::size_t>(type - 2)] ? 1 : 0;
}

// The value must stay a JSON boolean: parse_window_settings would refuse a number on the next
// load.
std::string window_settings_json(bool wait_vsync) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc[kWaitVsyncKey] = wait_vsync;
  return doc.dump(2);
}

std::optional<bool> parse_window_settings(std::span<const uint8_t> bytes) {
  const auto doc =
      core::json_read::parse_plain(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto it = doc.find(kWaitVsyncKey);
  // A value such as 1 or "true" is refused rather than converted; get<bool> would throw on it.
  if (it == doc.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

void add_window_settings(vm::HllLibrary& system_service, const hll::StateHandle& state) {
  system_service.add("_ModuleInit",
                     vm::make_hll_function([state](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
                       state->with([&](hll::HllState& s) {
                         const auto bytes = core::file::read_all(settings_path(ctx.vm.options), kMaxFileBytes);
                         if (!bytes) return;
                         if (const auto wait = parse_window_settings(*bytes)) set_wait_vsync(s, *wait);
                       });
                       return vm::ret::Void{};
                     }));
  system_service.add(
      "SetWindowSetting", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
        if (args.size() < 2)
          return std::unexpected(too_few_arguments("SystemService.SetWindowSetting", 2, args.size()));
        const int32_t type = TRY(arg::to_int(args[0]));
        const int32_t value = TRY(arg::to_int(args[1]));
        // Check, change and copy happen under one lock. The result is setting 2 after the change,
        // whichever setting was named: SetWindowSetting(0, 5) stores 5 and still hands back the
        // wait flag for the file. None means the number was refused and nothing changed.
        const std::optional<bool> wait = state->with([&](hll::HllState& s) -> std::optional<bool> {
          if (!window_setting(s.window_settings, type)) return std::nullopt;
          if (type < 2) {
            s.window_settings.values[static_cast<std::size_t>(type)] = value;
          } else if (type == kWaitVsync) {
            // Anything but 0 turns the flag on, so 7 reads back as 1.
            set_wait_vsync(s, value != 0);
          } else {
            s.window_settings.flags[static_cast<std::size_t>(type - 2)] = value != 0;
          }
          return s.window_settings.flags[kWaitVsync - 2];
        });
        if (!wait) {
          core::logging::warn("WARNING: Invalid window setting type: {}", type);
          return vm::ret::Bool{false};
        }
        // The call stands even when the file cannot be written: the settings in
        // memory changed, and the next valid call writes the file again.
        const std::string path = settings_path(ctx.vm.options);
        const std::string text = window_settings_json(*wait);
        if (path.empty()) {
          core::logging::warn("WARNING: cannot write {}: no save folder", kFileName);
        } else if (auto written =
                       core::file::write_atomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
                   !written) {
          core::logging::warn("WARNING: cannot write {}: {}", kFileName, written.error().message());
        }
        return vm::ret::Bool{true};
      }));
  system_service.add(
      "GetWindowSetting", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
        if (args.size() < 2)
          return std::unexpected(too_few_arguments("SystemService.GetWindowSetting", 2, args.size()));
        const int32_t type = TRY(arg::to_int(args[0]));
        // The by-reference argument is looked at after the number has been accepted, so a refused
        // number leaves the script's variable alone.
        const auto value = state->with([&](hll::HllState& s) { return window_setting(s.window_settings, type); });
        if (!value) {
          core::logging::warn("WARNING: Invalid window setting type: {}", type);
          return vm::ret::Bool{false};
        }
        *TRY(arg::to_ref_int(args[1])) = *value;
        return vm::ret::Bool{true};
      }));
}

// Changes the same flag as setting 2 but writes no file itself. The next valid SetWindowSetting
// call saves the current flag, whatever setting it names.
void add_wait_vsync(vm::HllLibrary& system_service_ex, const hll::StateHandle& state) {
  system_service_ex.add("SetWaitVSync",
                        vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
                          const bool on = TRY(arg::bool_at(args, 0));
                          state->with([&](hll::HllState& s) { set_wait_vsync(s, on); });
                          return vm::ret::Void{};
                        }));
}

}  // namespace libs::core_lib
