// The drawing plug-in and font libraries that complete the graph family after
// VadeDorid and Gpx2Plus: one builder per library, in the family's order.
//
// A library that keeps settings of its own gets them in a `Private<T>` made
// by its builder, so every game start begins again from the defaults and no
// other library can reach them. Locks nest in one order only: the shared
// state first, then a library's private state. Functions that need both copy
// what they need from the private state and let it go before they take the
// shared state, so the two are never held together unless a body says so.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/try.h"
#include "hll/args.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace libs::graph_lib {

// The animated libraries' clock: the time since an arbitrary fixed point. One
// clock serves the whole family of a game start; a steady clock unless the
// family's builder is handed another (tests step their own).
using PluginClock = std::function<std::chrono::nanoseconds()>;
using ClockHandle = std::shared_ptr<const PluginClock>;
ClockHandle steady_plugin_clock();

vm::HllLibrary register_draw_effect(const hll::StateHandle& state);
vm::HllLibrary register_draw_numeral(const hll::StateHandle& state, ClockHandle clock);
vm::HllLibrary register_draw_plugin_manager();
vm::HllLibrary register_draw_rain(const hll::StateHandle& state, ClockHandle clock);
vm::HllLibrary register_draw_ripple(const hll::StateHandle& state, ClockHandle clock);
vm::HllLibrary register_draw_simple_text(const hll::StateHandle& state);
vm::HllLibrary register_draw_snow(const hll::StateHandle& state, ClockHandle clock);
vm::HllLibrary register_fill_angle(const hll::StateHandle& state);
vm::HllLibrary register_pixel_restore();
vm::HllLibrary register_stretch_helper();
vm::HllLibrary register_new_font(const hll::StateHandle& state);
vm::HllLibrary register_hadrune_brannok_font(const hll::StateHandle& state);
vm::HllLibrary register_text_surface_manager(const hll::StateHandle& state);
vm::HllLibrary register_menu_msg(const hll::StateHandle& state);

// A library's own settings behind a lock of their own.
template <typename T>
class Private {
 public:
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(m_mutex);
    return std::forward<Fn>(fn)(m_value);
  }

 private:
  std::mutex m_mutex;
  T m_value{};
};

template <typename T>
using PrivateHandle = std::shared_ptr<Private<T>>;

// The pieces every small library's body is made of.
namespace plugin {

inline vm::HllRet none() { return vm::HllRet{vm::ret::Void{}}; }
inline vm::HllRet int_ret(int32_t v) { return vm::HllRet{vm::ret::Int{v}}; }
inline vm::HllRet bool_ret(bool v) { return vm::HllRet{vm::ret::Bool{v}}; }
inline vm::HllRet float_ret(float v) { return vm::HllRet{vm::ret::Float{v}}; }

template <typename Fn>
vm::HllFunction body(Fn f) {
  return vm::make_hll_function(std::move(f));
}

// The count check of a function of n arguments: "missing HLL argument 0" for
// one, "expected at least n HLL arguments" for more.
vm::VmResult<void> need(std::span<const vm::HllValue> args, std::size_t n);

// A colour byte from a script int: clamped into 0..255.
uint8_t color_byte(int32_t v);

// A setter of one int held in a private state.
template <typename T, typename Set>
vm::HllFunction int_setter(PrivateHandle<T> p, Set set) {
  return body([p, set](vm::HllContext&, std::span<vm::HllValue> args) -> vm::VmResult<vm::HllRet> {
    TRY(need(args, 1));
    const int32_t v = TRY(hll::hll_arg::to_int(args[0]));
    p->with([&](T& s) { set(s, v); });
    return none();
  });
}
// A getter of one int held in a private state; arguments are not read.
template <typename T, typename Get>
vm::HllFunction int_getter(PrivateHandle<T> p, Get get) {
  return body([p, get](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
    return int_ret(p->with([&](T& s) { return static_cast<int32_t>(get(s)); }));
  });
}

}  // namespace plugin

}  // namespace libs::graph_lib
