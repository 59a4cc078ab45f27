// The activity functions: GUI-editor screens kept by name in the engine's
// activity map. Loading is the one call that makes parts; every other call
// reads or edits the record alone and never creates one. Every body reads
// all its value arguments before it looks at the map, so an argument error
// changes nothing; a missing activity is an answer (false, 0, the empty
// string or no change), never an error.
#include <algorithm>
#include <variant>

#include "hll/args.h"
#include "libs/parts/activity_lib.h"
#include "parts/activity.h"
#include "parts/activity_lists.h"

namespace libs::parts_lib {

using core::VexlonString;
namespace gui = parts::gui_api;
namespace activity = parts::activity;
using Engine = parts::PartsEngineState;

namespace {

// The variant's held alternative is the whole test: an argument that carries a plain string value
// is not a reference, so its caller returns the answer instead of writing it back.
bool is_ref_string(const HllValue& v) { return std::holds_alternative<vm::cell::RefString>(v); }

// The first-argument answer form: into argument 0 when it is a by-reference
// string (Void), otherwise as the result.
VmResult<HllRet> answer_first_form(Args a, VexlonString answer) {
  // The empty test comes first because a[0] must not be read from an empty span; a call with no
  // arguments gets the answer as its result.
  if (a.empty() || !is_ref_string(a[0])) return ret::String{std::move(answer)};
  TRY(arg::set_ref_string_at(a, 0, std::move(answer)));
  return ret::Void{};
}

// The second-argument answer form of the string getters.
VmResult<HllRet> answer_second_form(Args a, VexlonString answer) {
  // Two arguments must be present before a[1] may be looked at, so a call that passes only the
  // activity name gets the text as its return value.
  if (a.size() < 2 || !is_ref_string(a[1])) return ret::String{std::move(answer)};
  TRY(arg::set_ref_string_at(a, 1, std::move(answer)));
  return ret::Void{};
}

// The asset pointer is only borrowed through get(), so the two loading calls build a context
// afresh each time instead of keeping one.
gui::ActivityLoadContext load_context(const hll::HllState& hs, const HllContext& ctx) {
  return {ctx.vm.options.encoding(), hs.assets.get(), hs.activity_diagnostics, nullptr};
}

// Bodies over the activity name and the record: `op` gets the record, or
// null for a missing activity, and the arguments after the name (read first).
template <typename Op>
BodyMaker on_record(Op op) {
  // What is passed on is the engine and the name, not a record: op does its own lookup once it has
  // read the arguments it still needs. An error in argument 0 returns here, before op runs.
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(a, 0));
    return op(hs.parts, name, a);
  });
}

// Builds on on_record: the name is argument 0 and the string argument 1. Both are read before fn
// runs, so fn may begin with the lookup and an argument error still changes nothing. Arguments
// past the second are not looked at.
template <typename Fn>
BodyMaker with_string(Fn fn) {
  return on_record([fn](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
    const VexlonString s = TRY(arg::string_at(a, 1));
    return fn(e, name, s);
  });
}

// The same layering for an integer in argument 1. What the integer means is up to the body: a
// part's number, an end key or a position in a list.
template <typename Fn>
BodyMaker with_int(Fn fn) {
  return on_record([fn](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
    const int32_t v = TRY(arg::int_at(a, 1));
    return fn(e, name, v);
  });
}

void add_record_bodies(BodyTable& t) {
  t["IsExistActivity"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    return ret::Bool{gui::activity_exists(e, name)};
  });
  t["CreateActivity"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    return ret::Bool{gui::create_activity(e, name)};
  });
  // Written with maker because the load context needs the whole HllState and the call's context,
  // and on_record hands its op neither of them.
  t["ReadActivityFile"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(a, 0));
    const VexlonString file = TRY(arg::string_at(a, 1));
    return ret::Bool{gui::read_activity_file(hs.parts, name, file, load_context(hs, ctx))};
  });
  // Argument 1 is the activity text itself, not the name of a file, and goes to the loader as raw
  // bytes; the context carries the encoding to go with them.
  t["LoadActivityEXText"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(a, 0));
    const VexlonString data = TRY(arg::string_at(a, 1));
    return ret::Bool{gui::load_activity_ex_text(hs.parts, name, data.bytes(), load_context(hs, ctx))};
  });
  // Argument 0 is a file here, not an activity name, and the check needs the assets, so this body
  // does not go through on_record.
  t["IsExistActivityFile"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const VexlonString file = TRY(arg::string_at(a, 0));
    return ret::Bool{gui::activity_file_exists(hs.parts, file, hs.assets.get())};
  });
  // 0 answers both a missing activity and a record whose ex_id is 0; IsExistActivity tells the two
  // apart.
  t["GetActivityEXID"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    const parts::Activity* r = gui::find_activity(e, name);
    return ret::Int{r ? r->ex_id : 0};
  });
  // Only the difference in size is accounted for: going from 10 bytes to 25 asks for room for 15,
  // going from 25 to 10 gives 15 back, and equal sizes do neither. When room is refused the old
  // text stays, and the script is not told, since the answer is Void either way.
  t["SetActivityEXText"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& text) -> VmResult<HllRet> {
        parts::Activity* r = gui::find_activity_mut(e, name);
        if (!r) return ret::Void{};
        // A longer text counts its bytes more; a shorter one gives bytes back.
        if (text.size() > r->ex_text.size() && !gui::activity_room(e, *r, name, text.size() - r->ex_text.size()))
          return ret::Void{};
        // This has to run before the assignment, because the difference is taken from the old
        // text's size. The comparison also keeps the unsigned subtraction from wrapping.
        if (text.size() < r->ex_text.size()) r->lease.give_back(r->ex_text.size() - text.size());
        r->ex_text = text;
        return ret::Void{};
      });
  t["GetActivityEXText"] = on_record([](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
    const parts::Activity* r = gui::find_activity(e, name);
    // The conditional yields a copy of the record's text, so moving the answer out to the script
    // leaves the record unchanged.
    return answer_second_form(a, r ? r->ex_text : VexlonString{});
  });
}

// The calls that edit the list share one pattern: find the record, ask for room if the list may
// grow, edit, then call recount_activity so that the counted size matches what the record holds.
// An edit added here without the recount would leave the count stale.
void add_part_list_bodies(BodyTable& t) {
  // False covers three cases that the script cannot tell apart: no such activity, no room, and an
  // entry that add_part turned down.
  t["AddActivityParts"] = on_record([](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
    const VexlonString part = TRY(arg::string_at(a, 1));
    const int32_t number = TRY(arg::int_at(a, 2));
    parts::Activity* r = gui::find_activity_mut(e, name);
    // Past the run's budget the entry is refused as one already listed is.
    // Room is asked for what an entry may take and the record counted as it
    // then stands: an entry refused for being listed already takes nothing.
    if (!r || !gui::activity_room(e, *r, name, activity::push_bytes(r->parts, part.size()))) return ret::Bool{false};
    // The recount below runs whether or not the entry went in, so the answer is held in a variable
    // until it is done.
    const bool added = activity::add_part(*r, part, number);
    gui::recount_activity(e, *r, name);
    return ret::Bool{added};
  });
  t["RemoveActivityParts"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        parts::Activity* r = gui::find_activity_mut(e, name);
        // The && keeps remove_parts from seeing a null record, and a true result implies that r is
        // not null, which is why the recount needs no test of its own.
        const bool removed = r && activity::remove_parts(*r, part);
        if (removed) gui::recount_activity(e, *r, name);
        return ret::Bool{removed};
      });
  // True means that the activity exists, not that something was removed: an activity whose list is
  // already empty answers true as well.
  t["RemoveAllActivityParts"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    parts::Activity* r = gui::find_activity_mut(e, name);
    if (r) {
      r->parts.clear();
      gui::recount_activity(e, *r, name);
    }
    return ret::Bool{r != nullptr};
  });
  t["NumofActivityParts"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    return ret::Int{gui::activity_part_count(e, name)};
  });
  // (index, activity, out name, out number): the activity is read first.
  t["GetActivityParts"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t index = TRY(arg::int_at(a, 0));
    auto entry = gui::activity_part_at(hs.parts, name, index);
    // When there is no entry at that position the two out arguments keep what they held, so a
    // script has to check the result before it uses them.
    if (!entry) return ret::Bool{false};
    TRY(arg::set_ref_string_at(a, 2, std::move(entry->name)));
    TRY(arg::set_ref_int_at(a, 3, entry->number));
    return ret::Bool{true};
  });
  t["IsExistActivityPartsByName"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        return ret::Bool{gui::activity_has_part_name(e, name, part)};
      });
  t["IsExistActivityPartsByNumber"] =
      with_int([](Engine& e, const VexlonString& name, int32_t number) -> VmResult<HllRet> {
        return ret::Bool{gui::activity_has_part_number(e, name, number)};
      });
  t["GetActivityPartsNumber"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        return ret::Int{gui::activity_part_number(e, name, part)};
      });
  // (out name, activity, number) with three arguments, else (activity, number).
  t["GetActivityPartsName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The argument count alone places the inputs. With three arguments first is 1, so the activity
    // is a[1] and the number a[2]; otherwise they are a[0] and a[1].
    const std::size_t first = a.size() == 3 ? 1 : 0;
    const VexlonString name = TRY(arg::string_at(a, first));
    const int32_t number = TRY(arg::int_at(a, first + 1));
    // The answer's form is chosen separately, by the type of argument 0. In the two-argument call
    // that is the activity name, which as a plain string value fails the reference test, so the
    // part name is returned.
    return answer_first_form(a, gui::activity_part_name(hs.parts, name, number));
  });
}

// Close parts are a list of their own, kept by name alone without a number. The calls that edit it
// answer Void, so a missing activity or refused room goes unreported to the script.
void add_close_part_bodies(BodyTable& t) {
  t["AddActivityCloseParts"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        // r is tested before activity_room dereferences it, and the room is worked out from the
        // list as it stands, before the new name is pushed.
        if (parts::Activity* r = gui::find_activity_mut(e, name);
            r && gui::activity_room(e, *r, name, activity::push_bytes(r->close_parts, part.size()))) {
          activity::add_close_part(*r, part);
          gui::recount_activity(e, *r, name);
        }
        return ret::Void{};
      });
  t["RemoveActivityCloseParts"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        // The recount follows whether or not the name was listed, because the outcome of
        // remove_close_part is not looked at here, unlike in RemoveActivityParts.
        if (parts::Activity* r = gui::find_activity_mut(e, name)) {
          activity::remove_close_part(*r, part);
          gui::recount_activity(e, *r, name);
        }
        return ret::Void{};
      });
  t["RemoveAllActivityCloseParts"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    if (parts::Activity* r = gui::find_activity_mut(e, name)) {
      r->close_parts.clear();
      gui::recount_activity(e, *r, name);
    }
    return ret::Void{};
  });
  t["IsExistActivityCloseParts"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& part) -> VmResult<HllRet> {
        const parts::Activity* r = gui::find_activity(e, name);
        return ret::Bool{r && activity::has_close_part(*r, part)};
      });
}

void add_intent_bodies(BodyTable& t) {
  // The room asked for is the most the call may take. For a 6-byte intent and a 10-byte
  // destination, push_bytes gets 16 plus sizeof(VexlonString), the last part for the destination's
  // string object; the recount then settles on what the record really holds.
  t["SetActivityIntentData"] = on_record([](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
    const VexlonString intent = TRY(arg::string_at(a, 1));
    const VexlonString destination = TRY(arg::string_at(a, 2));
    const int32_t type = TRY(arg::int_at(a, 3));
    // At most a new intent with its one destination.
    if (parts::Activity* r = gui::find_activity_mut(e, name);
        r &&
        gui::activity_room(
            e, *r, name, activity::push_bytes(r->intents, intent.size() + destination.size() + sizeof(VexlonString)))) {
      activity::set_intent(*r, intent, destination, type);
      gui::recount_activity(e, *r, name);
    }
    return ret::Void{};
  });
  t["AddActivityIntentDataDestination"] =
      on_record([](Engine& e, const VexlonString& name, Args a) -> VmResult<HllRet> {
        const VexlonString intent = TRY(arg::string_at(a, 1));
        const VexlonString destination = TRY(arg::string_at(a, 2));
        parts::Activity* r = gui::find_activity_mut(e, name);
        if (!r) return ret::Void{};
        // One destination more on the intent's list, or a new intent.
        const auto it = std::find_if(r->intents.begin(), r->intents.end(),
                                     [&](const parts::ActivityIntent& i) { return i.name == intent; });
        // An intent already listed grows only its own destination list, while a new one brings its
        // name and a first destination. With a 6-byte intent and a 10-byte destination, push_bytes
        // gets 10 in the first case and 16 plus sizeof(VexlonString) in the second.
        const uint64_t more =
            it != r->intents.end()
                ? activity::push_bytes(it->destinations, destination.size())
                : activity::push_bytes(r->intents, intent.size() + destination.size() + sizeof(VexlonString));
        if (gui::activity_room(e, *r, name, more)) activity::add_intent_destination(*r, intent, destination);
        return ret::Void{};
      });
  t["IsExistActivityIntentData"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& intent) -> VmResult<HllRet> {
        return ret::Bool{gui::activity_has_intent(e, name, intent)};
      });
  t["NumofActivityIntentDataDestination"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& intent) -> VmResult<HllRet> {
        return ret::Int{gui::activity_intent_destination_count(e, name, intent)};
      });
  // (out, index, activity, intent) with four arguments, else (index, activity,
  // intent); read in the order activity, intent, index.
  t["GetActivityIntentDataDestination"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        // With four arguments first is 1, so the index is a[1], the activity a[2] and the intent
        // a[3]; otherwise the same three begin at a[0].
        const std::size_t first = a.size() == 4 ? 1 : 0;
        const VexlonString name = TRY(arg::string_at(a, first + 1));
        const VexlonString intent = TRY(arg::string_at(a, first + 2));
        const int32_t index = TRY(arg::int_at(a, first));
        return answer_first_form(a, gui::activity_intent_destination(hs.parts, name, intent, index));
      });
  t["GetActivityIntentDataType"] =
      with_string([](Engine& e, const VexlonString& name, const VexlonString& intent) -> VmResult<HllRet> {
        return ret::Int{gui::activity_intent_type(e, name, intent)};
      });
}

void add_end_key_bodies(BodyTable& t) {
  // An integer key owns no bytes beyond its own element in the vector, so push_bytes gets 0 where
  // the lists of names pass a length.
  t["SetActivityEndKey"] = with_int([](Engine& e, const VexlonString& name, int32_t key) -> VmResult<HllRet> {
    if (parts::Activity* r = gui::find_activity_mut(e, name);
        r && gui::activity_room(e, *r, name, activity::push_bytes(r->end_keys, 0))) {
      activity::add_end_key(*r, key);
      gui::recount_activity(e, *r, name);
    }
    return ret::Void{};
  });
  t["EraseActivityEndKey"] = with_int([](Engine& e, const VexlonString& name, int32_t key) -> VmResult<HllRet> {
    if (parts::Activity* r = gui::find_activity_mut(e, name)) {
      activity::erase_end_key(*r, key);
      gui::recount_activity(e, *r, name);
    }
    return ret::Void{};
  });
  // The && answers false for a missing activity before its key list is touched; otherwise the keys
  // are scanned from front to back.
  t["IsExistActivityEndKey"] = with_int([](Engine& e, const VexlonString& name, int32_t key) -> VmResult<HllRet> {
    const parts::Activity* r = gui::find_activity(e, name);
    return ret::Bool{r && std::find(r->end_keys.begin(), r->end_keys.end(), key) != r->end_keys.end()};
  });
  t["NumofActivityEndKey"] = on_record([](Engine& e, const VexlonString& name, Args) -> VmResult<HllRet> {
    return ret::Int{gui::activity_end_key_count(e, name)};
  });
  // The integer is a position in the key list here, not a key as in the set, erase and exist calls
  // above.
  t["GetActivityEndKey"] = with_int([](Engine& e, const VexlonString& name, int32_t index) -> VmResult<HllRet> {
    return ret::Int{gui::activity_end_key(e, name, index)};
  });
}

}  // namespace

// The five groups fill different names of the same table, so the order of these calls does not
// matter.
void add_activity_bodies(BodyTable& t) {
  add_record_bodies(t);
  add_part_list_bodies(t);
  add_close_part_bodies(t);
  add_intent_bodies(t);
  add_end_key_bodies(t);
}

}  // namespace libs::parts_lib
