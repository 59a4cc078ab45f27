// The input libraries: KelpraInputEngine, InputDevice, InputString, Cursor and
// the input half of ADVSYS. None talks to a device: they read the input state
// the engine pump fills from host events, and leave requests in it (pointer
// warp, pointer visibility, text entry) for the pump's next run. A few pump
// the host themselves so that a script polling in a loop keeps it running.
//
// Input-state fields as these libraries use them: key_sets[0] the codes the
// game polled since the pump's last run, key_sets[1] the codes it saw down;
// pointer_phase the pointer-poll tracking (0 moved, 1 position read, 2 button
// read, 3 polling) and update_counter the pointer reads; cursor_request the
// pending warp (x, y, 1 while pending); pointer_shown and pointer_request the
// pending visibility (0 hide, 1 show, 2 none); wheel_counted the unread wheel
// event and wheel_hold a wheel kept by a clear; text the committed text,
// input_string_flag whether reading it takes it; window_values the text-entry
// box's corner.
#include "core/log.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/media/media_detail.h"
#include "libs/media/media_lib.h"
#include "vm/host.h"
#include "vm/vm.h"

namespace libs::media_lib {

namespace {

using Counter = std::shared_ptr<std::atomic<int32_t>>;
using Fn = std::function<VmResult<HllRet>(HllContext&, Args)>;

// The key query: the state's key, marked as polled (and seen down), then the
// host's own copy for a key that is not down here.
int32_t key_query(const hll::StateHandle& state, vm::VmHost& host, int32_t code) {
  // The state takes the code as unsigned, so -1 is asked there as 4294967295, while the host
  // further down still gets the signed value.
  const uint32_t u = static_cast<uint32_t>(code);
  const bool down = state->with([u](hll::HllState& s) { return s.input.query_key(u); });
  // A key down in the state settles the answer. Otherwise the host is asked, and only after `with`
  // has returned, so the state is not held during that call.
  if (down) return 1;
  return host.key_state(code) ? 1 : 0;
}

// Notes the read and takes both coordinates in one visit to the state, so x and y belong to the
// same moment.
std::pair<int32_t, int32_t> pointer_read(const hll::StateHandle& state) {
  return state->with([](hll::HllState& s) {
    hll::InputState& in = s.input;
    in.note_pointer_read();
    return std::pair{in.pointer_x, in.pointer_y};
  });
}

// Stores x through the first argument and y through the second. The first failure leaves the
// function, so when the second store fails, x may already have been written.
VmResult<HllRet> write_pointer(Args args, std::pair<int32_t, int32_t> at) {
  TRY(hll_arg::set_ref_int_at(args, 0, at.first));
  TRY(hll_arg::set_ref_int_at(args, 1, at.second));
  return vm::ret::Int{1};
}

void warp(hll::InputState& in, int32_t x, int32_t y) { in.warp_pointer(x, y); }

// Sets both the visibility and the request for the pump. Two calls before the pump's next run
// leave just the later one's request.
void set_cursor_visible(hll::InputState& in, bool visible) {
  in.pointer_shown = visible ? 1 : 0;
  in.pointer_request = visible ? 1 : 0;
}

// An event that came after the script's last query survives one clear.
void wheel_clear(hll::InputState& in) {
  // The first clear of an unread event only marks it as held and keeps its value. With wheel at 1
  // and wheel_counted set, one clear leaves 1 and a second gives 0. If the script reads the wheel
  // in between, wheel_counted is already false and the first clear gives 0.
  if (in.wheel_counted) {
    in.wheel_counted = false;
    in.wheel_hold = true;
    return;
  }
  in.wheel = 0;
  in.wheel_counted = false;
  in.wheel_taken = false;
  in.wheel_hold = false;
}

// A function that only works on the input state under the lock.
template <typename Op>
void add_locked(vm::HllLibrary& lib, std::string_view name, const hll::StateHandle& state, Op op) {
  // The handler keeps its own copies of `state` and `op`, since it outlives this call. `op` gets
  // neither the host nor the script's arguments and returns a plain HllRet, so it has no way to
  // report an error.
  lib.add(name, vm::make_hll_function([state, op](HllContext&, Args) -> VmResult<HllRet> {
            return state->with([&](hll::HllState& s) -> HllRet { return op(s.input); });
          }));
}

// The InputDevice pollers pump the host on every call and yield on every 30th.
void add_polling(vm::HllLibrary& lib, std::string_view name, const Counter& counter, Fn body) {
  lib.add(name, vm::make_hll_function([counter, body = std::move(body)](HllContext& ctx, Args args) {
            // fetch_add returns the old count, so the 30th call sees 29 + 1, resets the counter
            // and sleeps 10 ms. Pollers given the same counter add up: 15 key queries and 15
            // pointer reads also reach the pause.
            if (counter->fetch_add(1) + 1 >= 30) {
              counter->store(0);
              ctx.host.sleep(10);
            }
            // Pumping comes before the body, so the body answers from a state that includes the
            // events this call brought in.
            ctx.host.peek();
            return body(ctx, args);
          }));
}

// Whether the library now being called is declared in the program image with at least one of these
// function names. One match is enough, and the comparison is exact, byte for byte.
bool declares(HllContext& ctx, std::initializer_list<std::string_view> names) {
  const auto& libs = ctx.vm.image.libraries;
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // one. An index outside the list counts as declaring nothing, which makes _PreLink choose the
  // mode where reading takes the text.
  if (ctx.library < 0 || static_cast<std::size_t>(ctx.library) >= libs.size()) return false;
  for (const auto& fn : libs[static_cast<std::size_t>(ctx.library)].functions) {
    // The view borrows the name's bytes from the image instead of copying them.
    const std::string_view n(reinterpret_cast<const char*>(fn.name.bytes().data()), fn.name.bytes().size());
    for (std::string_view want : names)
      if (n == want) return true;
  }
  return false;
}

}  // namespace

// Adds its functions to a library the caller has already created. KEY_IsDown does not pump the
// host itself, unlike Key_IsDown of KelpraInputEngine.
void add_advsys_input(vm::HllLibrary& lib, const hll::StateHandle& state) {
  lib.add("KEY_IsDown", vm::make_hll_function([state](HllContext& ctx, Args args) -> VmResult<HllRet> {
            const int32_t code = TRY(hll_arg::int_at(args, 0));
            return vm::ret::Int{key_query(state, ctx.host, code)};
          }));
  lib.add("SYSTEM_IsResetOnce", vm::make_hll_function([](HllContext& ctx, Args) -> VmResult<HllRet> {
            // The flag is only read here, so asking does not reset it.
            return vm::ret::Int{ctx.vm.reset_once ? 1 : 0};
          }));
}

vm::HllLibrary register_cursor(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("Cursor");
  hll::registry::add_warn_const_int(lib, "Load", 1);
  lib.add("Set", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            const int32_t shape = TRY(hll_arg::to_int(args[0]));
            // Shape 0 shows the pointer and 11 hides it. Another value, such as 5, is logged and
            // changes nothing, and the script still gets a normal return.
            if (shape != 0 && shape != 11) {
              core::logging::warn("[HLL:Cursor] WARNING: Cursor.Set: unexpected argument {}", shape);
              return vm::ret::Void{};
            }
            state->with([shape](hll::HllState& s) { set_cursor_visible(s.input, shape == 0); });
            return vm::ret::Void{};
          }));
  return lib;
}

// The functions here that pump do so directly, without the call counter of the InputDevice
// pollers, so they never pause the script on a 30th call.
vm::HllLibrary register_kelpra_input_engine(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("KelpraInputEngine");
  lib.add("Mouse_GetPos", vm::make_hll_function([state](HllContext& ctx, Args args) -> VmResult<HllRet> {
            ctx.host.peek();
            return write_pointer(args, pointer_read(state));
          }));
  lib.add("Mouse_MovePosImmediately", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            // Both coordinates are converted before the state is touched, so a bad argument leaves
            // no warp request behind.
            TRY(need_args(args, 2));
            const int32_t x = TRY(hll_arg::to_int(args[0]));
            const int32_t y = TRY(hll_arg::to_int(args[1]));
            state->with([&](hll::HllState& s) { warp(s.input, x, y); });
            return vm::ret::Bool{true};
          }));
  lib.add("Mouse_HideCursorByGame", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            const bool hide = TRY(hll_arg::to_bool(args[0]));
            // The script passes "hide" while the helper takes "visible", hence the negation.
            state->with([&](hll::HllState& s) { set_cursor_visible(s.input, !hide); });
            return vm::ret::Bool{true};
          }));
  lib.add_unimplemented("Mouse_IsHideCursorByGame");
  hll::registry::add_noop(lib, "Mouse_HideByStepMessage");
  add_locked(lib, "MouseWheel_ClearCount", state, [](hll::InputState& in) -> HllRet {
    wheel_clear(in);
    return vm::ret::Void{};
  });
  lib.add("MouseWheel_GetCount", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            const int32_t wheel = state->with([](hll::HllState& s) {
              // Reading marks the event as seen, which lets the next clear really zero the wheel.
              // The value itself stays, so repeated reads agree until then.
              s.input.wheel_counted = false;
              return s.input.wheel;
            });
            // Only the direction is reported, not the amount: a wheel of 3 gives 1 and 0, -2 gives
            // 0 and 1, and 0 gives 0 twice.
            TRY(hll_arg::set_ref_int_at(args, 0, wheel > 0 ? 1 : 0));
            TRY(hll_arg::set_ref_int_at(args, 1, wheel < 0 ? 1 : 0));
            return vm::ret::Void{};
          }));
  lib.add("Key_IsDown", vm::make_hll_function([state](HllContext& ctx, Args args) -> VmResult<HllRet> {
            const int32_t code = TRY(hll_arg::int_at(args, 0));
            ctx.host.peek();
            return vm::ret::Int{key_query(state, ctx.host, code)};
          }));
  add_locked(lib, "Joystick_ClearCaptureFlag", state, [](hll::InputState& in) -> HllRet {
    in.clear_pad_flags();
    return vm::ret::Void{};
  });
  hll::registry::add_const_int(lib, "Joystick_GetNumofDevice", 0);
  lib.add("Joystick_IsKeyDown", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 2));
            const int32_t pad = TRY(hll_arg::to_int(args[0]));
            const int32_t key = TRY(hll_arg::to_int(args[1]));
            // The unsigned comparison also rejects negative keys, as -1 becomes 4294967295. The
            // limit protects the narrowing below, where 256 would otherwise turn into key 0.
            if (pad != 0 || static_cast<uint32_t>(key) > 255) return vm::ret::Bool{false};
            return vm::ret::Bool{
                state->with([key](hll::HllState& s) { return s.input.pad_key_down(static_cast<uint8_t>(key)); })};
          }));
  lib.add("Joystick_GetAxis", vm::make_hll_function([](HllContext&, Args) -> VmResult<HllRet> {
            core::logging::warn("WARNING: Unimplemented HLL function: {}.{}", "KelpraInputEngine", "Joystick_GetAxis");
            return vm::ret::Float{0.0f};
          }));
  return lib;
}

// The pollers registered here share the counter passed in, so the pause depends on their calls
// together. The two clear functions neither pump nor count.
vm::HllLibrary register_input_device(const hll::StateHandle& state, Counter counter) {
  auto lib = vm::HllLibrary::create("InputDevice");
  hll::registry::add_warn_noop(lib, "Init");
  add_locked(lib, "ClearKeyDownFlag", state, [](hll::InputState& in) -> HllRet {
    in.clear_queried_keys();
    return vm::ret::Void{};
  });
  add_polling(lib, "IsKeyDown", counter, [state](HllContext& ctx, Args args) -> VmResult<HllRet> {
    const int32_t code = TRY(hll_arg::int_at(args, 0));
    return vm::ret::Int{key_query(state, ctx.host, code)};
  });
  add_polling(lib, "GetCsrPos", counter,
              [state](HllContext&, Args args) -> VmResult<HllRet> { return write_pointer(args, pointer_read(state)); });
  add_polling(lib, "SetCsrPos", counter, [state](HllContext&, Args args) -> VmResult<HllRet> {
    const int32_t x = TRY(hll_arg::int_at(args, 0));
    const int32_t y = TRY(hll_arg::int_at(args, 1));
    state->with([&](hll::HllState& s) { warp(s.input, x, y); });
    return vm::ret::Int{1};
  });
  add_locked(lib, "ClearWheelCount", state, [](hll::InputState& in) -> HllRet {
    wheel_clear(in);
    return vm::ret::Void{};
  });
  // One body serves both directions. Either call marks the event as read, even when it answers 0:
  // at -1, GetWheelCountForward returns 0 and the next ClearWheelCount then zeroes the wheel.
  // Query both directions before clearing.
  for (const bool forward : {true, false}) {
    add_polling(lib, forward ? "GetWheelCountForward" : "GetWheelCountBack", counter,
                [state, forward](HllContext&, Args) -> VmResult<HllRet> {
                  const int32_t wheel = state->with([](hll::HllState& s) {
                    s.input.wheel_counted = false;
                    return s.input.wheel;
                  });
                  return vm::ret::Int{(forward ? wheel > 0 : wheel < 0) ? 1 : 0};
                });
  }
  return lib;
}

// These functions share one committed text in the input state. _PreLink decides whether
// GetResultString empties it, while SetResultString replaces it.
vm::HllLibrary register_input_string(const hll::StateHandle& state) {
  auto lib = vm::HllLibrary::create("InputString");
  // Games that declare Inputs or SetResultString read the committed text
  // without taking it.
  lib.add("_PreLink", vm::make_hll_function([state](HllContext& ctx, Args) -> VmResult<HllRet> {
            const bool keep = declares(ctx, {"Inputs", "SetResultString"});
            state->with([keep](hll::HllState& s) { s.input.input_string_flag = keep ? 0 : 1; });
            return vm::ret::Void{};
          }));
  lib.add("SetFont", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 3));
            const int32_t size = TRY(hll_arg::to_int(args[0]));
            // The second argument must convert to a string, but its value is not kept. A failure
            // here returns before size or weight is stored.
            TRY(hll_arg::to_string(args[1]));
            const int32_t weight = TRY(hll_arg::to_int(args[2]));
            state->with([&](hll::HllState& s) {
              s.input.text_box_font_size = size;
              s.input.text_box_font_weight = weight;
            });
            return vm::ret::Void{};
          }));
  lib.add("SetPos", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 2));
            const int32_t x = TRY(hll_arg::to_int(args[0]));
            const int32_t y = TRY(hll_arg::to_int(args[1]));
            state->with([&](hll::HllState& s) { s.input.window_values = {x, y}; });
            return vm::ret::Void{};
          }));
  auto clear_text = [](hll::InputState& in) -> HllRet {
    in.text = core::VexlonString{};
    return vm::ret::Void{};
  };
  // Begin and End both drop the committed text, so a script has to fetch its result before calling
  // End.
  add_locked(lib, "Begin", state, clear_text);
  add_locked(lib, "End", state, clear_text);
  for (const bool open : {true, false}) {
    add_locked(lib, open ? "OpenIME" : "CloseIME", state, [open](hll::InputState& in) -> HllRet {
      // Opening and closing alike discard an unfinished composition, so Inputs and Converts answer
      // false straight afterwards. The committed text is left alone.
      in.text_input_active = open;
      in.composing = false;
      in.composition.clear();
      return vm::ret::Void{};
    });
  }
  add_locked(lib, "GetResultString", state, [](hll::InputState& in) -> HllRet {
    // The copy is made before the text is emptied, within the same visit to the state, so text
    // committed by another holder cannot slip in between and be lost.
    core::VexlonString out = in.text;
    if (in.input_string_flag) in.text = core::VexlonString{};
    return vm::ret::String{std::move(out)};
  });
  add_locked(lib, "ClearResultString", state, clear_text);
  lib.add("SetResultString", vm::make_hll_function([state](HllContext&, Args args) -> VmResult<HllRet> {
            TRY(need_args(args, 1));
            // The argument is copied before the state is entered, and that copy is what gets moved
            // in, leaving the script's own string intact.
            core::VexlonString text = *TRY(hll_arg::to_string(args[0]));
            state->with([&](hll::HllState& s) { s.input.text = std::move(text); });
            return vm::ret::Void{};
          }));
  // Both names answer from the same flag, whether a composition is in progress.
  for (const char* n : {"Inputs", "Converts"})
    add_locked(lib, n, state, [](hll::InputState& in) -> HllRet { return vm::ret::Bool{in.composing}; });
  return lib;
}

}  // namespace libs::media_lib
