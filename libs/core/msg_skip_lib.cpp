// The MsgSkip and vmMsgSkip libraries: the two generations' interfaces to the
// one message-skip table of the run's shared state.
#include <chrono>

#include "core/try.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/core/core_lib.h"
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

// Gives scripts two libraries, MsgSkip and vmMsgSkip, over the one MsgSkipState held in the shared
// state. The bodies are plain functions on that state, and locked() turns each into a library
// function. MsgSkip opens its table either from _PreLink, under the default file name, or from the
// script's own Init. vmMsgSkip uses Open, and Close saves the table before dropping it. SetEnable
// and SetState are the same bodies in both libraries, so a value set through one is read back
// through the other.
constexpr std::string_view kDefaultFile = "MsgSkip.asd";

using Body = VmResult<HllRet> (*)(hll::MsgSkipState&, HllContext&, std::span<HllValue>);

// Every function holds the shared state's lock for its whole call.
vm::HllFunction locked(const hll::StateHandle& state, Body body) {
  // The closure holds its own copy of the handle, so it does not depend on the reference passed to
  // the registering function.
  return vm::make_hll_function([state, body](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    std::lock_guard lock(state->mutex());
    // unlocked() relies on the guard taken just above. The bodies get a plain reference and take
    // no lock themselves.
    return body(state->unlocked().msg_skip, ctx, args);
  });
}

uint64_t message_count(const HllContext& ctx) { return ctx.vm.image.messages.size(); }

// Init, Open and _PreLink all come through here, so the table is opened with the image's message
// count and the run's context whichever way it is reached.
bool open(hll::MsgSkipState& s, const HllContext& ctx, std::span<const uint8_t> name) {
  return s.open(message_count(ctx), name, *ctx.vm.options.context);
}

VmResult<HllRet> init(hll::MsgSkipState& s, HllContext& ctx, std::span<HllValue> args) {
  // The count is tested before args[0] is indexed, because an empty span has no first element.
  if (args.empty()) return std::unexpected(too_few_arguments("MsgSkip.Init", 1, 0));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  open(s, ctx, name.bytes());
  // The script gets 1 whatever open() reported; only a missing or wrong argument ends the call
  // with an error.
  return vm::ret::Int{1};
}

VmResult<HllRet> set_enable(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  // Any nonzero value switches it on, so 2 and -1 both read back as 1 from GetEnable. A bad
  // argument returns from TRY before the assignment and leaves the old value.
  s.enable = TRY(arg::int_at(args, 0)) != 0;
  return vm::ret::Void{};
}

VmResult<HllRet> set_state(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  s.state = TRY(arg::int_at(args, 0));
  return vm::ret::Void{};
}

VmResult<HllRet> get_enable(hll::MsgSkipState& s, HllContext&, std::span<HllValue>) {
  return vm::ret::Int{s.enable ? 1 : 0};
}

VmResult<HllRet> get_state(hll::MsgSkipState& s, HllContext&, std::span<HllValue>) { return vm::ret::Int{s.state}; }

VmResult<HllRet> set_flag(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  s.set_flag(TRY(arg::int_at(args, 0)), hll::MsgSkipState::Clock::now());
  return vm::ret::Void{};
}

VmResult<HllRet> get_flag(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  return vm::ret::Int{s.is_read(TRY(arg::int_at(args, 0))) ? 1 : 0};
}

VmResult<HllRet> enum_handle(hll::MsgSkipState& s, HllContext&, std::span<HllValue>) {
  // Answers whether a table is held at the moment: close_table resets bits, so the answer is 0
  // from then until a table is opened again.
  return vm::ret::Int{s.bits ? 1 : 0};
}

VmResult<HllRet> open_table(hll::MsgSkipState& s, HllContext& ctx, std::span<HllValue> args) {
  // Two arguments are demanded although only the first, the file name, is read.
  if (args.size() < 2) return std::unexpected(too_few_arguments("vmMsgSkip.Open", 2, args.size()));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  open(s, ctx, name.bytes());
  return vm::ret::Int{1};
}

VmResult<HllRet> close_table(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  (void)TRY(arg::int_at(args, 0));
  // The save has to come before the reset, since afterwards there are no bits left to write.
  s.save(hll::MsgSkipState::Clock::now());
  s.bits.reset();
  return vm::ret::Void{};
}

VmResult<HllRet> query(hll::MsgSkipState& s, HllContext&, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(VmError::message("expected at least 2 HLL arguments"));
  (void)TRY(arg::to_int(args[0]));
  // The table's own query: it marks the message and honours the host's
  // choice to let unread text be skipped.
  return vm::ret::Int{s.query(TRY(arg::to_int(args[1]))) ? 1 : 0};
}

}  // namespace

std::vector<vm::HllLibrary> register_msg_skip_libraries(const hll::StateHandle& state) {
  auto msg = vm::HllLibrary::create("MsgSkip");
  // This one does not go through locked(): the scan of the declared functions reads only the
  // image, so the mutex is taken just for the open.
  msg.add("_PreLink", vm::make_hll_function([state](HllContext& ctx, std::span<HllValue>) -> VmResult<HllRet> {
            // A game that declares Init opens the table itself.
            const auto& libs = ctx.vm.image.libraries;
            // The sign is tested before the cast, as a negative index would turn into a huge one.
            // An index outside the list skips the search and leads to the default open.
            if (ctx.library >= 0 && static_cast<std::size_t>(ctx.library) < libs.size())
              for (const auto& f : libs[static_cast<std::size_t>(ctx.library)].functions)
                if (f.name.view() == "Init") return vm::ret::Void{};
            std::lock_guard lock(state->mutex());
            open(state->unlocked().msg_skip, ctx,
                 {reinterpret_cast<const uint8_t*>(kDefaultFile.data()), kDefaultFile.size()});
            return vm::ret::Void{};
          }));
  msg.add("Init", locked(state, init));
  reg::add_warn_noop(msg, "UseFlag");
  msg.add("SetEnable", locked(state, set_enable));
  msg.add("SetState", locked(state, set_state));
  msg.add("SetFlag", locked(state, set_flag));
  msg.add("GetEnable", locked(state, get_enable));
  msg.add("GetState", locked(state, get_state));
  msg.add("GetFlag", locked(state, get_flag));
  reg::add_warn_const_int(msg, "GetNumofMsg", 0);
  reg::add_warn_const_int(msg, "GetNumofFlag", 0);

  auto old = vm::HllLibrary::create("vmMsgSkip");
  // Init opens nothing in this library; the script names its file through Open.
  reg::add_noop(old, "Init");
  old.add("EnumHandle", locked(state, enum_handle));
  old.add("Open", locked(state, open_table));
  old.add("Close", locked(state, close_table));
  old.add("Query", locked(state, query));
  old.add("SetEnable", locked(state, set_enable));
  old.add("SetState", locked(state, set_state));
  old.add("GetEnable", locked(state, get_enable));
  old.add("GetState", locked(state, get_state));

  std::vector<vm::HllLibrary> out;
  out.push_back(std::move(msg));
  out.push_back(std::move(old));
  return out;
}

}  // namespace libs::core_lib
