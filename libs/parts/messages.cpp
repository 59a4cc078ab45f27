// The message queue as the script reads it (the current message field by
// field, its variables converted, the type code numbered for the script's
// version), the delegate index, and the controllers.
#include <algorithm>

#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/activity.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/messages.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

// The stored type code as a script of this version sees it; with a
// double-click handler, versions 8 to 10 keep the codes from 6 on.
int32_t script_message_type(int32_t code, bool version_8_plus, bool version_11_plus, bool double_click) {
  // Codes outside 1 to 20, and every code for a script older than version 8, pass through
  // unchanged; the renumbering below applies only to codes 1 to 20.
  if (!version_8_plus || code <= 0 || code >= 21) return code;
  // From version 8 on, the first five codes count from zero: 1 becomes 0 and 5 becomes 4.
  if (code <= 5) return code - 1;
  // Version 11 leaves a gap at 9: codes 6 to 8 stay, while 9 becomes 10 and 20 becomes 21.
  if (version_11_plus) return code <= 8 ? code : code + 1;
  // Versions 8 to 10 without the handler shift everything down by one, so 6 becomes 5 and follows
  // on from 4. With it, 6 stays 6 and the number 5 is left out.
  return double_click ? code : code - 1;
}

namespace {

// A getter of the current message with its answer for an empty queue.
template <typename Get>
BodyMaker of_message(Get get) {
  // The current message is looked up anew on each call and is null for an empty queue, so each
  // getter has to test it before reading a field.
  return maker([get](hll::HllState& hs, PartsLibState& ls, HllContext& ctx, Args a) -> VmResult<HllRet> {
    return get(hs.parts, ls, ctx, parts::current_message(hs.parts), a);
  });
}

}  // namespace

void add_message_bodies(BodyTable& t) {
  // The getters only look at the current message and leave it in the queue; taking it off is this
  // separate call, so a script reads the fields it needs before popping.
  t["PopMessage"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::pop_message(hs.parts);
    return ret::Void{};
  });
  t["ReleaseMessage"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    parts::clear_messages(hs.parts);
    return ret::Void{};
  });
  t["GetMessageType"] = of_message(
      [](Engine&, PartsLibState& ls, HllContext& ctx, const parts::PartsMessage* m, Args) -> VmResult<HllRet> {
        const int32_t version = ctx.vm.image.version;
        // From version 8 on, 0 is a real type (stored code 1), so an empty queue has to answer -1;
        // older scripts get 0.
        if (!m) return ret::Int{version >= 8 ? -1 : 0};
        return ret::Int{script_message_type(m->type, version >= 8, version >= 11, ls.mouse_double_click_declared)};
      });
  t["GetMessagePartsNumber"] =
      of_message([](Engine&, PartsLibState&, HllContext&, const parts::PartsMessage* m, Args) -> VmResult<HllRet> {
        // An empty queue answers 0 here, unlike the delegate index and unique ID, which answer -1.
        return ret::Int{m ? m->part : 0};
      });
  t["GetMessageDelegateIndex"] =
      of_message([](Engine&, PartsLibState&, HllContext&, const parts::PartsMessage* m, Args) -> VmResult<HllRet> {
        return ret::Int{m ? m->delegate_index : -1};
      });
  t["GetMessageUniqueID"] =
      of_message([](Engine&, PartsLibState&, HllContext&, const parts::PartsMessage* m, Args) -> VmResult<HllRet> {
        return ret::Int{m ? m->unique_id : -1};
      });
  t["GetMessageVariableCount"] =
      of_message([](Engine&, PartsLibState&, HllContext&, const parts::PartsMessage* m, Args) -> VmResult<HllRet> {
        return ret::Int{m ? static_cast<int32_t>(m->variables.size()) : 0};
      });
  t["GetMessageVariableType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The variable readers hand over the whole parts state and the index as given, instead of
    // going through of_message; a failed argument conversion ends the call before the lookup.
    return ret::Int{parts::message_variable_type(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetMessageVariableInt"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Int{parts::message_variable_int(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetMessageVariableFloat"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Float{parts::message_variable_float(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetMessageVariableBool"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Bool{parts::message_variable_bool(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetMessageVariableString"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        core::VexlonString text = parts::message_variable_string(hs.parts, TRY(arg::int_at(a, 0)));
        // The string goes back through the by-reference argument 1, not as the return value. It is
        // fetched first, so an index that fails to convert leaves the script's variable untouched.
        TRY(arg::set_ref_string_at(a, 1, std::move(text)));
        return ret::Void{};
      });
  t["GetDelegateIndex"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const parts::Part* p = hs.parts.find(TRY(arg::int_at(a, 0)));
    // A part that does not exist answers -1, as GetMessageDelegateIndex does for an empty queue.
    return ret::Int{p ? p->delegate_index : -1};
  });
  t["SetDelegateIndex"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    // Both arguments are converted before anything is set, so a failure in either leaves the part
    // as it was.
    const int32_t index = TRY(arg::int_at(a, 1));
    parts::set_delegate_index(hs.parts, n, index);
    return ret::Void{};
  });

  // Controllers.
  t["AddController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Int{parts::add_controller(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["RemoveController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const int32_t id = TRY(arg::int_at(a, 1));
    const auto& ids = hs.parts.controller_ids;
    // Whether the id is listed is settled before the removal and kept, because an empty delegate
    // list alone could not tell an unknown controller from one that had no delegates.
    const bool known = std::find(ids.begin(), ids.end(), id) != ids.end();
    const std::vector<int32_t> delegates = known ? parts::remove_controller(hs.parts, id) : std::vector<int32_t>{};
    const int32_t slot = TRY(arg::heap_slot_at(a, 0));
    // An unknown id leaves the script's array as it was; a known one has its list written even
    // when that list is empty.
    if (!known) return ret::Void{};
    TRY(write_part_list_to_array(ctx.vm.heap, slot, delegates));
    return ret::Void{};
  });
  t["ReleaseActivity"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 0));
    // The array's slot is read before the release, so a bad argument ends the call with the
    // activity still in place.
    const int32_t slot = TRY(arg::heap_slot_at(a, 1));
    const auto delegates = parts::gui_api::release_activity(hs.parts, name);
    // No result means false with the array untouched; an empty list still counts as released, is
    // written out and answers true.
    if (!delegates) return ret::Bool{false};
    TRY(write_part_list_to_array(ctx.vm.heap, slot, *delegates));
    return ret::Bool{true};
  });
  t["SetActiveController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    parts::set_active_controller(hs.parts, TRY(arg::int_at(a, 0)));
    return ret::Void{};
  });
  t["GetActiveController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    // The state holds the active controller as a position in the controller list, so it is turned
    // into an id here, through the same lookup as GetControllerID.
    return ret::Int{parts::controller_id_at(hs.parts, hs.parts.active_controller)};
  });
  t["MoveController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t id = TRY(arg::int_at(a, 0));
    // The id comes first and the target index second; both are converted before the list is
    // changed.
    const int32_t index = TRY(arg::int_at(a, 1));
    parts::move_controller(hs.parts, id, index);
    return ret::Void{};
  });
  t["GetControllerIndex"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The inverse of GetControllerID: this takes an id and answers an index, the other takes an
    // index and answers an id.
    return ret::Int{parts::controller_index(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetControllerID"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    return ret::Int{parts::controller_id_at(hs.parts, TRY(arg::int_at(a, 0)))};
  });
  t["GetControllerLength"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{static_cast<int32_t>(hs.parts.controller_ids.size())};
  });
  t["GetSystemOverlayController"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    // The system root part's number is the answer once there is one; until then the fixed
    // kSystemController stands for it.
    return ret::Int{hs.parts.system_root_part ? *hs.parts.system_root_part : parts::kSystemController};
  });
}

}  // namespace libs::parts_lib
