// The per-frame updates (Update in both forms, UpdateComponent), the switches
// that decide whether and how input reaches parts, the two kinds of hit area,
// the input phase, the panel setters and the per-part behaviour switches.
#include <algorithm>

#include "audio/system.h"
#include "hll/args.h"
#include "hll/input_state.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/message_window.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "parts/text_settings.h"
#include "render/frame.h"
#include "vm/host.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

// The own player is a raw pointer borrowed from the library state and stays null when that state
// holds none. The audio player is built in every case, so player() has something to fall back on.
EngineSounds::EngineSounds(hll::HllState& hs, const PartsLibState& ls)
    : m_own(ls.sound_player.get()), m_audio(hs.audio) {
  // Without assets the optional stays empty, which is what player() tests before it falls back to
  // the audio system's player. When the library state holds its own player, that one wins even if
  // an archive player was built here.
  if (hs.assets) m_archive.emplace(hs.audio, *hs.assets);
}

// Gathers the script version flags from the library state and the text encoding from the run's
// context. run_frame calls it afresh for each input pass, so nothing has to be kept in step
// between frames.
parts::input::InputOptions input_options(const hll::HllState& hs, const PartsLibState& ls) {
  parts::input::InputOptions o;
  o.version8 = ls.script_version_8_plus;
  o.version14 = ls.script_version_14_plus;
  o.encoding = hs.context->encoding();
  return o;
}

void end_input_bracket(parts::PartsEngineState& e, bool keep_pressed_part) {
  // The level is closed first because the open flag below is copied from began as end_input leaves
  // it. Copying it earlier would record the state from before the close.
  parts::input::end_input(e);
  if (!keep_pressed_part) e.input.pressed_part = 0;
  // The motion controls wait while a bracket is open.
  e.input.input_open = e.input.began;
}

void refresh_input_snapshot(hll::HllState& hs) { hll::copy_to_parts(hs.input.parts_input_snapshot(), hs.parts.input); }

void run_frame(hll::HllState& hs, PartsLibState& ls, int32_t elapsed, int32_t speed_up_elapsed, bool window_shown) {
  // Plugins of layers that went without a release call (a controller's or an
  // activity's parts, message-window children, a state given another kind)
  // are given back here, so their slots do not wait for the next create.
  release_queued_plugins(hs);
  // The input pass further down works on this copy, so it has to be taken before that pass in
  // every frame; otherwise the parts would react to the previous frame's input.
  refresh_input_snapshot(hs);
  hs.parts.message_window_shown = window_shown;
  audio::update_frame(hs.audio);
  // Both times are cut off at zero, so a script passing -5 gets a frame that advances nothing,
  // while input and composition still run.
  const int32_t e = std::max(elapsed, 0);
  const int32_t s = std::max(speed_up_elapsed, 0);
  update_parts_movies(hs, ls, e);
  // One object serves both the animation step and the input pass, so their sounds go through the
  // same choice of player. It borrows the state and must not outlive this call.
  EngineSounds sounds(hs, ls);
  parts::update_matrix(hs.parts);
  // Only this step receives the speed-up time. Movies and the input pass get the plain elapsed
  // time, so speeding up leaves them at normal pace.
  parts::step_animations(hs.parts, e, s, &sounds);
  parts::update_input(hs.parts, input_options(hs, ls), &sounds, e);
  // The frame first refreshes the components input touched.
  render::compose_state_frame(hs);
}

int32_t message_window_brightness(const hll::HllState& hs) {
  const auto& db = hs.ex_data.database;
  if (!db) return 0;
  // The entry name is a UTF-8 constant, while the lookup compares bytes in the run's encoding, so
  // it is converted first. Searching with the raw constant would miss the entry wherever the two
  // encodings differ.
  const auto name = core::VexlonString::from_str_in(kBrightnessEntry, hs.context->encoding());
  const data::ex::ExValue* v = db->resolve(db->find_name(name.bytes()));
  const int32_t* i = v ? v->as_int() : nullptr;
  // A stored 300 yields 255 and a stored -20 yields 0. Since a missing entry also yields 0, the
  // caller cannot tell it from a real zero.
  return i ? std::clamp(*i, 0, 255) : 0;
}

// All arguments are read into locals before the first window is touched, which is what keeps an
// argument error free of side effects. Keep new argument reads above the brightness lookup.
VmResult<void> update_message_windows(hll::HllState& hs, std::span<const HllValue> args) {
  const int32_t elapsed = std::max(TRY(arg::int_at(args, 0)), 0);
  bool fast = false;
  float activity = 1.0f, alpha = 1.0f;
  // With a single argument the fast flag stays false and both rates stay 1. Two to four arguments
  // set only the flag; five or more also set the rates from arguments 3 and 4. Argument 2 is
  // passed over here because update_component reads it as the window-shown flag.
  if (args.size() != 1) {
    fast = TRY(arg::bool_at(args, 1));
    if (args.size() >= 5) {
      activity = TRY(arg::float_at(args, 3));
      alpha = TRY(arg::float_at(args, 4));
    }
  }
  const int32_t brightness = message_window_brightness(hs);
  // Parts without a widget, and widgets of another kind, are skipped. The brightness is written
  // before the windows advance, so the step below already works with the current value.
  for (auto& [n, part] : hs.parts.parts) {
    if (!part.widget) continue;
    if (auto* w = part.widget->get<parts::GuiWidgetKind::MessageWindow>())
      parts::set_message_window_brightness(*w, brightness);
  }
  parts::message_windows::update_windows(hs.parts, elapsed, fast, hs.assets.get(), activity, alpha);
  return {};
}

namespace {

// A body that asks the host for one pump before it takes the lock.
template <typename Fn>
vm::HllFunction pumped(const Frame& frame, Fn fn) {
  // The frame and the body are captured by value because the returned function is called long
  // after this one has returned.
  return vm::make_hll_function([frame, fn](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    ctx.host.peek();
    return frame.locked(
        [&](hll::HllState& hs, PartsLibState& ls) -> VmResult<HllRet> { return fn(hs, ls, ctx, args); });
  });
}

// Argument 1 is not read. The elapsed time is passed twice, so parts with speed-up advance at the
// same pace as the others in this form.
VmResult<HllRet> update(hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) {
  const int32_t elapsed = TRY(arg::int_at(a, 0));
  const bool shown = TRY(arg::bool_at(a, 2));
  run_frame(hs, ls, elapsed, elapsed, shown);
  return ret::Void{};
}

// Here the elapsed time is argument 2 and the shown flag argument 4; the other three are not read.
VmResult<HllRet> update_five(hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) {
  const int32_t elapsed = TRY(arg::int_at(a, 2));
  const bool shown = TRY(arg::bool_at(a, 4));
  run_frame(hs, ls, elapsed, elapsed, shown);
  return ret::Void{};
}

VmResult<HllRet> update_component(hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) {
  // The windows advance before the frame runs, so the screen composed at the end of run_frame
  // shows their new state rather than last frame's.
  TRY(update_message_windows(hs, a));
  const int32_t elapsed = TRY(arg::int_at(a, 0));
  int32_t speed_up = elapsed;
  // Argument 1 comes in two types. A Bool is the fast flag already used by the window step, and
  // the speed-up time stays equal to elapsed. Any other cell is read as the speed-up time itself:
  // with elapsed 16 and a value of 48, parts with speed-up step by 48 and the rest by 16.
  if (a.size() > 1 && !std::holds_alternative<vm::cell::Bool>(a[1])) speed_up = TRY(arg::int_at(a, 1));
  const bool shown = TRY(arg::bool_at(a, 2));
  run_frame(hs, ls, elapsed, speed_up, shown);
  return ret::Void{};
}

// Input states count from 1, so this check must pass before a state is turned into an index with s
// - 1, giving 0 to 2.
bool state_ok(int32_t s) { return s >= 1 && s <= 3; }

// Takes a plain function pointer, so a lambda passed here cannot capture anything. Both arguments
// are read before the operation runs, so an argument error leaves the part unchanged.
BodyMaker set_flag(void (*op)(Engine&, int32_t, bool)) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool v = TRY(arg::bool_at(a, 1));
    op(hs.parts, n, v);
    return ret::Void{};
  });
}
// A template rather than a function pointer, because looked_up_flag hands in a lambda that
// captures its field reader.
template <typename Get>
BodyMaker get_flag(Get get) {
  return maker([get](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return ret::Bool{get(hs.parts, n)};
  });
}
// A flag of a part that is only looked up: false for a missing part.
template <typename Field>
BodyMaker looked_up_flag(Field field) {
  // Uses find, which keeps a query from adding a part to the engine.
  return get_flag([field](Engine& e, int32_t n) {
    const parts::Part* p = e.find(n);
    return p && field(*p);
  });
}

}  // namespace

// The five-argument body is local to this file and is not entered in the table below, so this is
// the way for other code to obtain it.
vm::HllFunction update_five_form(const Frame& frame) { return pumped(frame, update_five); }

void add_update_bodies(BodyTable& t) {
  t["Update"] = [](const Frame& f, const Member&) { return pumped(f, update); };
  t["UpdateComponent"] = [](const Frame& f, const Member&) { return pumped(f, update_component); };

  t["SetEnableInput"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The stored flag has the opposite sense: enabling with true stores false, and IsEnableInput
    // negates it again.
    hs.parts.input_disabled = !TRY(arg::bool_at(a, 0));
    return ret::Void{};
  });
  t["IsEnableInput"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Bool{!hs.parts.input_disabled};
  });
  t["SetEnableInputProcess"] = set_flag(parts::set_enable_input_process);
  // Goes through get_or_create_part instead of find, so asking about an unknown number can add
  // that part, unlike the queries built on looked_up_flag.
  t["IsEnableInputProcess"] = get_flag([](Engine& e, int32_t n) { return parts::get_or_create_part(e, n).input_enabled != 0; });
  t["SetInputState"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t s = TRY(arg::int_at(a, 1));
    // A state outside 1 to 3 is ignored without an error to the script.
    if (state_ok(s)) parts::set_input_state(hs.parts, n, s);
    return ret::Void{};
  });
  t["GetInputState"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Int{parts::get_input_state(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["SetClickable"] = set_flag(parts::set_clickable);
  t["GetPartsClickable"] = get_flag(parts::is_clickable);
  t["SetPassCursor"] = set_flag(parts::set_pass_cursor);
  t["GetPartsPassCursor"] = get_flag(parts::is_pass_cursor);
  t["Parts_SetDrag"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool v = TRY(arg::bool_at(a, 1));
    parts::set_drag(hs.parts, n, v ? 1 : 0);
    return ret::Void{};
  });
  t["Parts_GetPartsDrag"] = looked_up_flag([](const parts::Part& p) { return p.draggable != 0; });
  t["SetPartsPixelDecide"] = set_flag(parts::set_pixel_decide);
  t["Parts_IsPartsPixelDecide"] = get_flag(parts::is_pixel_decide);
  t["Parts_SetWheelable"] = set_flag(parts::set_wheelable);
  t["Parts_SetResetTimerByChangeInputStatus"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        // The part is made before the state is checked, so even a call with an invalid state can
        // leave a new part behind.
        parts::make_part(hs.parts, n);
        const int32_t s = TRY(arg::int_at(a, 2));
        if (!state_ok(s)) return ret::Void{};
        const bool v = TRY(arg::bool_at(a, 1));
        // A part past the run's budget was not made: nothing is stored.
        if (parts::Part* p = hs.parts.find(n))
          p->reset_timer_by_input_status[static_cast<std::size_t>(s - 1)] = v ? 1 : 0;
        return ret::Void{};
      });
  t["Parts_GetResetTimerByChangeInputStatus"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t s = TRY(arg::int_at(a, 1));
        const int32_t n = TRY(arg::int_at(a, 0));
        const parts::Part* p = hs.parts.find(n);
        if (!p || !state_ok(s)) return ret::Bool{false};
        return ret::Bool{p->reset_timer_by_input_status[static_cast<std::size_t>(s - 1)] != 0};
      });
  t["IsCursorIn"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t x = TRY(arg::int_at(a, 1));
    const int32_t y = TRY(arg::int_at(a, 2));
    const int32_t s = TRY(arg::int_at(a, 3));
    // The script passes the state last, while the engine call takes it before the coordinates.
    return ret::Bool{parts::input::is_cursor_in(hs.parts, n, s, x, y)};
  });
  t["SetPartsRectangleDetectionSize"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        // The part is looked up before the sizes are read, so a missing part answers false at once
        // and is not created.
        if (!hs.parts.find(n)) return ret::Bool{false};
        const int32_t w = TRY(arg::int_at(a, 1));
        const int32_t h = TRY(arg::int_at(a, 2));
        const int32_t s = TRY(arg::int_at(a, 3));
        return ret::Bool{parts::set_rect_detection_size(hs.parts, n, w, h, s)};
      });
  t["SetPartsCGDetectionSize"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t s = TRY(arg::int_at(a, 2));
    return ret::Bool{parts::set_cg_detection_size(hs.parts, n, name, -1, s, hs.assets.get())};
  });
  t["BeginInput"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::input::begin_input(hs.parts);
    // The open flag follows began here just as it does in end_input_bracket; motion controls
    // depend on the two staying in step.
    hs.parts.input.input_open = hs.parts.input.began;
    return ret::Void{};
  });
  t["EndInput"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    end_input_bracket(hs.parts, false);
    return ret::Void{};
  });
  t["GetClickPartsNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.parts.input.click_part};
  });
  t["SetPanelColor"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    std::array<int32_t, 4> rgba{};
    // The four components come from arguments 1 to 4 and are collected locally first, so a failure
    // on the third does not leave the panel with half a colour.
    for (std::size_t i = 0; i < 4; ++i) rgba[i] = TRY(arg::int_at(a, i + 1));
    parts::gui_api::panel_mut(hs.parts, n).rgba = rgba;
    parts::gui_api::refresh_component(hs.parts, n, hs.assets.get());
    return ret::Void{};
  });
  t["SetPanelSize"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t w = TRY(arg::int_at(a, 1));
    const int32_t h = TRY(arg::int_at(a, 2));
    parts::gui_api::panel_mut(hs.parts, n).size = {w, h};
    parts::gui_api::refresh_component(hs.parts, n, hs.assets.get());
    return ret::Void{};
  });

  // Behaviour switches.
  t["SetEnableSpeedUp"] = set_flag([](Engine& e, int32_t n, bool v) { parts::get_or_create_part(e, n).speed_up = v; });
  t["IsEnableSpeedUp"] = looked_up_flag([](const parts::Part& p) { return p.speed_up != 0; });
  t["Parts_SetLockUpdate"] = set_flag(parts::set_lock_update);
  t["Parts_IsLockUpdate"] = looked_up_flag([](const parts::Part& p) { return p.lock_update != 0; });
  t["Parts_SetAnchor"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    std::array<bool, 4> f{};
    for (std::size_t i = 0; i < 4; ++i) f[i] = TRY(arg::bool_at(a, i + 1));
    parts::set_anchor(hs.parts, n, f[0], f[1], f[2], f[3]);
    return ret::Void{};
  });
  // The four anchor queries fix the index order as top, bottom, left, right. A change to that
  // order has to be made in all of them and in whatever stores the array.
  t["Parts_IsAnchorTop"] = looked_up_flag([](const parts::Part& p) { return p.anchor[0] != 0; });
  t["Parts_IsAnchorBottom"] = looked_up_flag([](const parts::Part& p) { return p.anchor[1] != 0; });
  t["Parts_IsAnchorLeft"] = looked_up_flag([](const parts::Part& p) { return p.anchor[2] != 0; });
  t["Parts_IsAnchorRight"] = looked_up_flag([](const parts::Part& p) { return p.anchor[3] != 0; });
  t["Parts_FixText"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    parts::fix_text(hs.parts, TRY(arg::int_at(a, 0)), true);
    return ret::Void{};
  });
  t["Parts_IsFixedText"] = looked_up_flag([](const parts::Part& p) { return p.fixed_text != 0; });
  t["SetComponentVibrationPos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const float x = TRY(arg::float_at(a, 1));
    const float y = TRY(arg::float_at(a, 2));
    parts::set_vibration_pos(hs.parts, n, x, y);
    return ret::Void{};
  });
  t["GetComponentAbsolutePos"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const parts::Part* p = hs.parts.find(n);
    // Reads the stored composed position without recomputing it, so a move made since it was last
    // worked out does not show yet. A missing part reports 0, 0, the same as a part at the origin.
    const float x = p ? static_cast<float>(p->composed.x) : 0.0f;
    const float y = p ? static_cast<float>(p->composed.y) : 0.0f;
    TRY(arg::set_ref_float_at(a, 1, x));
    TRY(arg::set_ref_float_at(a, 2, y));
    return ret::Void{};
  });
  t["StopSoundWithoutSystemSound"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    audio::stop_one_shots_except_group(hs.audio, 2);
    return ret::Void{};
  });
}

}  // namespace libs::parts_lib
