// The SystemService library: game and platform facts, date and time, number
// scanning, the pointer configuration, the window title, full-screen mode and
// pointer requests left in the shared state for the engine pump, the playing
// manual and the switch to another game. The window settings and the state
// record live in window_settings.cpp and system_service_record.cpp.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "config/game_switch.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
#include "libs/core/fixed_answers.h"
#include "libs/core/string_lib.h"
#include "libs/core/system_libs.h"
#include "vm/host.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace reg = hll::registry;

namespace {

// Configuration types of the pointer: 0, 1 and 2.
constexpr int32_t kCursorConfigTypes = 3;

// Shared by the closures of SetMouseCursorConfig and GetMouseCursorConfig, which keep it alive
// through a shared_ptr. The mutex guards the values, and a type that was never set reads as 0.
struct MouseCursorConfig {
  std::mutex mutex;
  std::array<int32_t, kCursorConfigTypes> values{};
};

// One named store of text values for the run, keys in ascending byte order.
// Its keys and values count in the run's budget of native tables.
struct VariableStore {
  // Guards the map and the lease together: the bytes counted in the lease must match the entries
  // in the map, so both change under one lock.
  std::mutex mutex;
  // The transparent comparison lets find and contains take a string_view, so a lookup builds no
  // temporary std::string.
  std::map<std::string, core::VexlonString, std::less<>> values;
  // Holds key size, value size and kVariableOverhead for each entry. Set and Erase must use the
  // same sum, or the budget drifts away from what the map holds.
  core::TableBudget::Lease lease;
};

// What an entry of a store costs beyond its key and value: the tree node and
// the buffers' headers, rounded up.
constexpr uint64_t kVariableOverhead = 128;

// Registers one group of functions whose names start with the prefix, such as "GameVariable_Set".
// Their closures share one store through a shared_ptr, so it lives as long as any of them. Each
// call makes a separate store, hence the same key can hold different values under two prefixes,
// though both draw on the one budget.
void add_variable_store(vm::HllLibrary& lib, std::string_view prefix,
                        const std::shared_ptr<core::TableBudget>& budget) {
  auto store = std::make_shared<VariableStore>();
  store->lease = budget->lease("SystemService");
  // This lambda refers to the prefix by reference and is used during registration only. The Set
  // closure outlives it and therefore captures its finished name as a string of its own for the
  // warning.
  auto name = [&](std::string_view suffix) { return fmt::format("{}_{}", prefix, suffix); };
  lib.add(name("IsExist"), vm::make_hll_function([store](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const core::VexlonString key = TRY(arg::string_at(args, 0));
            std::lock_guard lock(store->mutex);
            return vm::ret::Bool{store->values.contains(key.view())};
          }));
  lib.add(name("Set"), vm::make_hll_function([store, set_name = name("Set")](
                                                 HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
            const core::VexlonString key = *TRY(arg::to_string(args[0]));
            core::VexlonString value = *TRY(arg::to_string(args[1]));
            std::lock_guard lock(store->mutex);
            // The value the entry drops comes back after the new one is
            // counted; past the budget the store stays as it was.
            const auto old = store->values.find(key.view());
            // The size is taken now because the assignment below destroys the old value.
            const uint64_t old_bytes = old == store->values.end() ? 0 : old->second.size();
            // A new entry pays for key, value and overhead; an existing one pays for the new value
            // alone. Key "abc" with a 10-byte value costs 10 + 3 + 128 = 141. Replacing that value
            // with 4 bytes grows the lease by 4 and gives back 10, which leaves 135 = 4 + 3 + 128.
            const uint64_t more = value.size() + (old == store->values.end() ? key.size() + kVariableOverhead : 0);
            // The old value is still counted at this point, so a replacement needs room for the
            // whole new value, even when it is the shorter one. A refusal reaches the script as a
            // normal return; the log is the one place it shows.
            if (!store->lease.grow(more)) {
              store->lease.warn_refused("SystemService.{} of a value of {} bytes", set_name, value.size());
              return vm::ret::Void{};
            }
            store->lease.give_back(old_bytes);
            store->values.insert_or_assign(std::string(key.view()), std::move(value));
            return vm::ret::Void{};
          }));
  lib.add(name("Get"), vm::make_hll_function([store](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const core::VexlonString key = TRY(arg::string_at(args, 0));
            std::lock_guard lock(store->mutex);
            auto it = store->values.find(key.view());
            // A missing key and a stored empty text look the same here; a script tells them apart
            // with the IsExist function.
            return vm::ret::String{it == store->values.end() ? core::VexlonString() : it->second};
          }));
  lib.add(name("NumofKey"), vm::make_hll_function([store](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
            std::lock_guard lock(store->mutex);
            return vm::ret::Int{static_cast<int32_t>(store->values.size())};
          }));
  lib.add(name("GetKey"), vm::make_hll_function([store](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const int32_t n = TRY(arg::int_at(args, 0));
            if (n < 0) return vm::ret::String{};
            std::lock_guard lock(store->mutex);
            if (static_cast<std::size_t>(n) >= store->values.size()) return vm::ret::String{};
            return vm::ret::String{std::next(store->values.begin(), n)->second};
          }));
  lib.add(name("Erase"), vm::make_hll_function([store](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            const core::VexlonString key = TRY(arg::string_at(args, 0));
            std::lock_guard lock(store->mutex);
            if (auto it = store->values.find(key.view()); it != store->values.end()) {
              // The sizes are read through the iterator, so this must come before the erase. It
              // returns what Set charged: 141 for a 3-byte key with a 10-byte value. A key that is
              // not there gives nothing back.
              store->lease.give_back(it->first.size() + it->second.size() + kVariableOverhead);
              store->values.erase(it);
            }
            return vm::ret::Void{};
          }));
}

// Puts the library name before the function name, so that errors read "SystemService.GetDate" and
// callers pass the short name.
VmResult<void> need(std::span<const HllValue> args, std::size_t n, std::string_view name) {
  return need_arguments(args, n, fmt::format("SystemService.{}", name));
}

// An optional string output: returned without arguments, else stored into the first.
VmResult<HllRet> optional_text_out(std::span<HllValue> args, core::VexlonString text) {
  // The shape of the answer follows the call: without arguments the text is the return value, with
  // one it goes into the reference and the return is void.
  if (args.empty()) return vm::ret::String{std::move(text)};
  *TRY(arg::to_ref_string(args[0])) = std::move(text);
  return vm::ret::Void{};
}

// Takes a plain function pointer, so it accepts free functions and lambdas without captures.
// Functions that need the shared state, the pointer configuration or another captured object call
// make_hll_function directly.
vm::HllFunction fn(VmResult<HllRet> (*body)(HllContext&, std::span<HllValue>)) { return vm::make_hll_function(body); }

VmResult<HllRet> game_folder_path(HllContext& ctx, std::span<HllValue> args) {
  // The path's bytes read as UTF-8 (an invalid sequence becomes U+FFFD).
  std::string path = core::hostpath::utf8_lossy(ctx.vm.options.game_dir);
  // The folder is given with exactly one added slash when it lacks one, "/games/a" becoming
  // "/games/a/", so a script can append a file name directly.
  if (!path.ends_with('/')) path += '/';
  return optional_text_out(args, core::VexlonString::from_str_in(path, ctx.vm.options.encoding()));
}

VmResult<HllRet> date(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 4, "GetDate"));
  // The clock is read once, so the four values belong to the same moment. The time is UTC, not
  // local. GetTime reads the clock for itself, so a GetDate and a GetTime call on either side of
  // midnight describe different days.
  const vm::CalendarTime t = vm::utc_date_time();
  // Outputs are filled in argument order: year, month, day, weekday. If one argument is not an int
  // reference, the call ends with an error there and the earlier ones keep their new values.
  for (std::size_t i = 0; const int32_t v : {t.year, t.month, t.day, t.weekday}) *TRY(arg::to_ref_int(args[i++])) = v;
  return vm::ret::Void{};
}

VmResult<HllRet> time(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 3, "GetTime"));
  const vm::CalendarTime t = vm::utc_date_time();
  // Hour, minute and second in argument order, filled one by one as in GetDate.
  for (std::size_t i = 0; const int32_t v : {t.hour, t.minute, t.second}) *TRY(arg::to_ref_int(args[i++])) = v;
  return vm::ret::Void{};
}

VmResult<HllRet> scan_float(HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "ScanFloat"));
  // The parser works on UTF-8 text, so the script's string is converted from the game's encoding
  // first.
  const std::string text = TRY(arg::to_string(args[0]))->to_utf8_in(ctx.vm.options.encoding());
  const auto value = parse_float_prefix(text);
  // Without a number at the start of the text the output argument is neither checked nor changed,
  // so the script's variable keeps its old value.
  if (!value) return vm::ret::Bool{false};
  *TRY(arg::to_ref_float(args[1])) = *value;
  return vm::ret::Bool{true};
}

// Gives fixed answers without asking the machine. The outputs are text, int, int, text, in that
// order, and the two ints are 0.
VmResult<HllRet> cpu_info(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 4, "GetCPUInfo"));
  *TRY(arg::to_ref_string(args[0])) = core::VexlonString::from_raw("Apple");
  *TRY(arg::to_ref_int(args[1])) = 0;
  *TRY(arg::to_ref_int(args[2])) = 0;
  *TRY(arg::to_ref_string(args[3])) = core::VexlonString::from_raw("Apple ARM");
  return vm::ret::Void{};
}

// Both outputs are constants, so scripts get the same answer on every device and at any time in
// the run.
VmResult<HllRet> memory_info(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 2, "GetMemoryInfo"));
  *TRY(arg::to_ref_int(args[0])) = 4096;
  *TRY(arg::to_ref_int(args[1])) = 1024;
  return vm::ret::Void{};
}

// The configuration type when it is one of the three, else a warning.
std::optional<std::size_t> cursor_type(int32_t type) {
  // The range is checked before the cast, since a negative type would turn into a huge index.
  // Types 0, 1 and 2 pass; 3 or -1 is logged and gives nothing, which the two callers turn into
  // false.
  if (type >= 0 && type < kCursorConfigTypes) return static_cast<std::size_t>(type);
  core::logging::warn("WARNING: Invalid mouse cursor config type: {}", type);
  return std::nullopt;
}

constexpr std::string_view kWaitTitle = "Loading...";
constexpr std::string_view kManualPath = "Manual/index.html";

// Shows the wait message in the title, putting the title aside once; or puts
// the title aside back.
void show_wait_message(hll::HllState& s, bool show) {
  if (show) {
    // A second show must not put the wait text itself aside. With title "A", show keeps "A" and
    // sets "Loading...", another show changes nothing, and hide brings "A" back.
    if (s.saved_window_title) return;
    s.saved_window_title = s.window_title;
    s.window_title = kWaitTitle;
    // window_title is the title the state holds now; pending_window_title carries the change to
    // the window. Both are set together here and on the way back.
    s.pending_window_title = std::string(kWaitTitle);
    return;
  }
  // Hiding without an earlier show leaves the title alone and requests no change.
  if (!s.saved_window_title) return;
  // The exchange empties the saved title as it takes the text out, so the next show can put a
  // title aside again.
  s.window_title = *std::exchange(s.saved_window_title, std::nullopt);
  s.pending_window_title = s.window_title;
}

// Full-screen mode is kept twice, as the window sees it and as the screen
// (the input state's flag) does; the scripts' changes set both, and the
// question asks either.
void set_full_screen(hll::HllState& s, bool on) {
  s.input.full_screen = on;
  s.window_full_screen = on;
  s.pending_full_screen = on;
}

// Asks for a switch to another game through the context's game_switch, the same object
// IsOpenedMutex looks at. A refused request is no VM error: the script gets false, and the log
// gets the path, shortened so that a long text cannot flood it.
VmResult<HllRet> run_program(HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, "RunProgram"));
  const core::VexlonString* target = TRY(arg::to_string(args[0]));
  const std::string path = vm::script_path_text(*target, ctx.vm.options.encoding());
  const bool accepted =
      config::game_switch::request(ctx.vm.options.context->game_switch(), ctx.vm.options.game_dir, path);
  if (!accepted)
    core::logging::warn("WARNING: SystemService.RunProgram cannot start {}",
                        core::short_quote(path, core::kQuotedPathBytes));
  return vm::ret::Bool{accepted};
}

VmResult<HllRet> open_playing_manual(HllContext& ctx, std::span<HllValue>) {
  const auto manual = find_playing_manual(ctx.vm.options.game_dir);
  if (!manual) return vm::ret::Void{};
  std::error_code ec;
  // Resolves symbolic links and relative parts, so the URL names the real file by an absolute
  // path. If the file vanishes after the search, the error code is set and the call ends quietly
  // instead of throwing.
  const std::filesystem::path real = std::filesystem::canonical(*manual, ec);
  if (ec) return vm::ret::Void{};
  // An absolute path starts with a slash, so the result has three after "file:".
  ctx.host.open_url(file_url(core::hostpath::utf8_lossy(real.string())));
  return vm::ret::Void{};
}

}  // namespace

// Used by both OpenPlayingManual and IsExistPlayingManual, so the two agree on what counts as a
// manual.
std::optional<std::string> find_playing_manual(const std::string& game_dir) {
  const auto found = core::hostpath::find_existing_ci(vm::join_path(game_dir, kManualPath));
  std::error_code ec;
  // A folder with the manual's name does not count. The error_code overload keeps a file system
  // error from throwing; such an error also gives nothing.
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

std::string file_url(std::string_view path) {
  std::string out = "file://";
  for (const char c : path) {
    // char may be signed; without the cast a byte from 0x80 up would be negative and would be
    // printed with a minus sign instead of two hex digits.
    const auto b = static_cast<uint8_t>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
        std::string_view("-./_~").find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

vm::HllLibrary register_system_service_ex_library(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("SystemServiceEx");
  lib.add("GetOverlayPresent", zero_answer());
  reg::add_warn_const_int(lib, "GetOverlayActive", 0);
  add_wait_vsync(lib, state);
  return lib;
}

vm::HllLibrary register_system_service_library(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("SystemService");
  // The pointer configuration and the resizable flag live in closures of this library, not in the
  // shared state. They start at zero and false with each registration.
  auto cursor = std::make_shared<MouseCursorConfig>();
  // A single flag with no other data to keep in step with, so an atomic does without a mutex.
  auto resizable = std::make_shared<std::atomic<bool>>(false);
  // The two variable stores and the state record's backup names draw on this one budget: what one
  // of them holds is room the others do not have.
  const std::shared_ptr<core::TableBudget> tables = hll::state::table_budget(state);
  add_variable_store(lib, "SystemVariable", tables);
  add_variable_store(lib, "GameVariable", tables);
  reg::add_const_int(lib, "GetPlatformType", 0);
  reg::add_noop(lib, "_PreLink");
  add_window_settings(lib, state);
  lib.add("ShowWaitMessage", vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            // The argument is read before the state is entered, so a bad one raises its error with
            // the state untouched.
            const bool show = TRY(arg::bool_at(args, 0));
            state->with([&](hll::HllState& s) { show_wait_message(s, show); });
            return vm::ret::Void{};
          }));
  lib.add(
      "IsFullScreen", vm::make_hll_function([state](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
        // Either flag is enough, so the answer stays true until both the window's and the screen's
        // are off.
        return vm::ret::Bool{state->with([](hll::HllState& s) { return s.input.full_screen || s.window_full_screen; })};
      }));
  // One body registers two functions. Each closure captures its own copy of the flag, which is why
  // it can outlive the loop. The return is true even when the mode was already set.
  for (const bool on : {true, false})
    lib.add(on ? "ChangeFullScreen" : "ChangeNormalScreen",
            vm::make_hll_function([state, on](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
              state->with([&](hll::HllState& s) { set_full_screen(s, on); });
              return vm::ret::Bool{true};
            }));
  lib.add("MoveMouseCursorPosImmediately",
          vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
            // Both coordinates are converted before the state changes, so a bad y cannot leave the
            // pointer with a new x and an old y.
            const int32_t x = TRY(arg::to_int(args[0]));
            const int32_t y = TRY(arg::to_int(args[1]));
            state->with([&](hll::HllState& s) {
              // The stored position changes at once, so code that reads it from the state sees the
              // new place without waiting for the request below to be carried out.
              s.input.pointer_x = x;
              s.input.pointer_y = y;
              s.input.cursor_request = {x, y, 1};
            });
            return vm::ret::Bool{true};
          }));
  lib.add("SetHideMouseCursorByGame",
          vm::make_hll_function([state](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            // The script says "hide" while the state stores "shown", so the value is turned round:
            // true is stored as 0, false as 1.
            const bool hide = TRY(arg::bool_at(args, 0));
            // pointer_shown is the visibility, pointer_request the change the pump takes.
            state->with([&](hll::HllState& s) { s.input.pointer_shown = s.input.pointer_request = hide ? 0 : 1; });
            return vm::ret::Bool{true};
          }));
  lib.add("RunProgram", fn(run_program));
  lib.add("IsOpenedMutex", fn([](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            // The argument must be present, but its value is not looked at: the answer is whether
            // a game switch is pending, whatever name the script passes.
            TRY(need(args, 1, "IsOpenedMutex"));
            return vm::ret::Bool{ctx.vm.options.context->game_switch().is_pending()};
          }));
  lib.add("OpenPlayingManual", fn(open_playing_manual));
  lib.add("IsExistPlayingManual", fn([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            return vm::ret::Bool{find_playing_manual(ctx.vm.options.game_dir).has_value()};
          }));
  add_state_record(lib, tables);
  lib.add("GetGameVersion", fn([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            return vm::ret::Int{ctx.vm.image.game_version};
          }));
  lib.add("GetGameName", fn([](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            return optional_text_out(args, ctx.vm.options.game_name);
          }));
  reg::add_warn_const_bool(lib, "AddURLMenu", false);
  lib.add("ScanFloat", fn(scan_float));
  reg::add_noop(lib, "Debug_SetShowMipmapLevel");
  reg::add_const_bool(lib, "Debug_IsShowMipmapLevel", false);
  reg::add_warn_const_bool(lib, "InitMainWindowPosAndSize", false);
  reg::add_const_bool(lib, "UpdateView", false);
  lib.add("GetGameViewScaleRate",
          fn([](HllContext&, std::span<HllValue>) -> VmResult<HllRet> { return vm::ret::Float{1.0f}; }));
  // Current and default width share one answer, the screen width from the options, so a resized
  // window does not show in either. The heights below work the same way.
  for (const char* name : {"GetViewWidth", "GetDefaultViewWidth"})
    lib.add(name, fn([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
              return vm::ret::Int{static_cast<int32_t>(ctx.vm.options.screen_width)};
            }));
  for (const char* name : {"GetViewHeight", "GetDefaultViewHeight"})
    lib.add(name, fn([](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
              return vm::ret::Int{static_cast<int32_t>(ctx.vm.options.screen_height)};
            }));
  lib.add("SetViewResizableMode",
          vm::make_hll_function([resizable](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            // The flag is stored for IsViewResizableMode to read back; setting it makes no request
            // to the window.
            resizable->store(TRY(arg::bool_at(args, 0)));
            return vm::ret::Void{};
          }));
  lib.add("IsViewResizableMode",
          vm::make_hll_function([resizable](HllContext&, std::span<HllValue>) -> VmResult<HllRet> {
            return vm::ret::Bool{resizable->load()};
          }));
  // The value is converted and then dropped, so a call with a missing or wrong argument still
  // fails as it would in a function that uses it. SetAndroidViewKeepScreen does the same.
  lib.add("SetAndroidViewOrientation", fn([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            (void)TRY(arg::int_at(args, 0));
            return vm::ret::Void{};
          }));
  lib.add("SetAndroidViewKeepScreen", fn([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            (void)TRY(arg::bool_at(args, 0));
            return vm::ret::Void{};
          }));
  reg::add_warn_const_bool(lib, "SetUsePower2Texture", false);
  lib.add_unimplemented("GetUsePower2Texture");
  lib.add_unimplemented("GetHideMouseCursorByGame");
  reg::add_const_bool(lib, "SetAntiAliasingMode", true);
  lib.add_unimplemented("GetAntiAliasingMode");
  lib.add("SetMouseCursorConfig",
          vm::make_hll_function([cursor](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
            const int32_t type = TRY(arg::to_int(args[0]));
            const int32_t value = TRY(arg::to_int(args[1]));
            // An unknown type is turned away before the lock and the array access, and the script
            // gets false.
            const auto t = cursor_type(type);
            if (!t) return vm::ret::Bool{false};
            std::lock_guard lock(cursor->mutex);
            // The value is kept as given; the reader reduces it to a flag. After a set of 5,
            // GetMouseCursorConfig gives 1.
            cursor->values[*t] = value;
            return vm::ret::Bool{true};
          }));
  lib.add("GetMouseCursorConfig",
          vm::make_hll_function([cursor](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            TRY(need(args, 2, "GetMouseCursorConfig"));
            const auto t = cursor_type(TRY(arg::to_int(args[0])));
            // The output argument stays unchanged for an unknown type, so the script must look at
            // the return value first.
            if (!t) return vm::ret::Bool{false};
            int32_t value = 0;
            {
              // The lock covers the copy alone. It is released before the output argument is
              // converted, which can leave the function with an error.
              std::lock_guard lock(cursor->mutex);
              value = cursor->values[*t];
            }
            *TRY(arg::to_ref_int(args[1])) = value != 0 ? 1 : 0;
            return vm::ret::Bool{true};
          }));
  lib.add("GetGameFolderPath", fn(game_folder_path));
  lib.add("GetDate", fn(date));
  lib.add("GetTime", fn(time));
  lib.add("IsResetOnce", fn([](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            // The text output is optional and fixed; the real answer is the return value, taken
            // from the VM's reset_once.
            if (!args.empty()) *TRY(arg::to_ref_string(args[0])) = core::VexlonString::from_raw("XXX TTT YYY");
            return vm::ret::Bool{ctx.vm.reset_once};
          }));
  reg::add_const_bool(lib, "IsExistSystemMessage", false);
  lib.add("PopSystemMessage", fn([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            // Matches IsExistSystemMessage, which says there is no message: the output is set to 0
            // and the return is false, so a loop that pops until false ends at once.
            TRY(need(args, 1, "PopSystemMessage"));
            *TRY(arg::to_ref_int(args[0])) = 0;
            return vm::ret::Bool{false};
          }));
  reg::add_noop(lib, "RestrainScreensaver");
  reg::add_const_int(lib, "Debug_GetUseVideoMemorySize", 0);
  lib.add("GetCPUInfo", fn(cpu_info));
  lib.add("GetMemoryInfo", fn(memory_info));
  lib.add("GetOSInfo", fn([](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
            return optional_text_out(args, core::VexlonString::from_raw("iOS"));
          }));
  lib.add("GetScreenInfo", fn([](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
            // The size comes from the options, as in GetViewWidth and GetViewHeight: 1280 and 720
            // give "1280x720".
            return optional_text_out(args, core::VexlonString::from_raw(fmt::format(
                                               "{}x{}", ctx.vm.options.screen_width, ctx.vm.options.screen_height)));
          }));
  return lib;
}

}  // namespace libs::core_lib
