// What ties a part to other parts and to the engine: the parent, the input
// group and its two decision flags, the on-cursor and message-window show
// links, the draw filter, the event ids messages carry, the speed-up rate of
// skipped messages, and the attributes kept only for their getters.
#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/motion.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

namespace {

// Builds a body for a setter with one int value. Both arguments are read before `op` runs, and TRY
// leaves the body at the first one that fails, so a bad value never reaches the engine.
template <typename Op>
BodyMaker set_int(Op op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t v = TRY(arg::int_at(a, 1));
    op(hs.parts, n, v);
    return ret::Void{};
  });
}
// The same order as set_int, with argument 1 read as a bool.
template <typename Op>
BodyMaker set_bool(Op op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool v = TRY(arg::bool_at(a, 1));
    op(hs.parts, n, v);
    return ret::Void{};
  });
}
// The type `get` returns picks the kind of the result: a lambda answering ret::Int makes an int
// getter, ret::Bool a bool one. Hence each `get` wraps its own value.
template <typename Get>
BodyMaker get_of_part(Get get) {
  return maker([get](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    return HllRet{get(hs.parts, n)};
  });
}

// The setters of attributes kept only for their getters: the second argument
// must be there and of its kind before the part number is read.
template <typename Read, typename Store>
BodyMaker stored(Read read, Store store) {
  return maker([read, store](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // `read` decides the type of `v`, so `store` must take what the chosen arg reader yields.
    const auto v = TRY(read(a, 1));
    const int32_t n = TRY(arg::int_at(a, 0));
    // Reached only once both arguments are good, so a failed call creates no part. A good call for
    // an unknown number creates the part, and the value is there for the getter later.
    store(parts::get_or_create_part(hs.parts, n), v);
    return ret::Void{};
  });
}

}  // namespace

// Two kinds of entry are mixed here: those that hand the work to a parts:: function, and those
// that write or read a field of the Part directly.
void add_link_bodies(BodyTable& t) {
  t["SetParentPartsNumber"] = set_int(parts::set_parent);
  // Written out instead of using set_int because it answers a Bool. The answer is true whenever
  // both arguments can be read.
  t["SetPartsGroupNumber"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const int32_t g = TRY(arg::int_at(a, 1));
    parts::set_group_number(hs.parts, n, g);
    return ret::Bool{true};
  });
  t["SetPartsGroupDecideOnCursor"] = set_bool(parts::set_group_decide_on_cursor);
  t["SetPartsGroupDecideClick"] = set_bool(parts::set_group_decide_click);
  t["SetOnCursorShowLinkPartsNumber"] = set_int(parts::set_on_cursor_show_link);
  t["Parts_GetOnCursorShowLinkPartsNumber"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_on_cursor_show_link(e, n)}; });
  t["SetPartsMessageWindowShowLink"] = set_bool(parts::set_message_window_show_link);
  t["GetPartsMessageWindowShowLink"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Bool{parts::get_message_window_show_link(e, n)}; });
  t["SetComponentMessageWindowEffectLink"] = set_bool(parts::set_message_window_effect_link);
  t["IsComponentMessageWindowEffectLink"] =
      get_of_part([](Engine& e, int32_t n) { return ret::Bool{parts::is_message_window_effect_link(e, n)}; });
  t["SetPartsDrawFilter"] = set_int(parts::set_draw_filter);
  t["GetComponentDrawFilter"] = get_of_part([](Engine& e, int32_t n) { return ret::Int{parts::get_draw_filter(e, n)}; });
  t["SetEventID"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    // The part is fetched or created before arguments 1 and 2 are read, so it exists even when one
    // of those reads fails.
    parts::Part& p = parts::get_or_create_part(hs.parts, n);
    // Stored before argument 2 is read: if that read fails, the new delegate_index stays beside
    // the previous event_unique_id.
    p.delegate_index = TRY(arg::int_at(a, 1));
    const int32_t id = TRY(arg::int_at(a, 2));
    p.event_unique_id = id;
    return ret::Void{};
  });
  t["SetComponentTextureFilterType"] =
      stored(arg::int_at, [](parts::Part& p, int32_t v) { p.texture_filter_type = v; });
  t["GetComponentTextureFilterType"] = get_of_part([](Engine& e, int32_t n) {
    // Looks up without creating, so asking about an unknown number adds no part and answers 0.
    const parts::Part* p = e.find(n);
    return ret::Int{p ? p->texture_filter_type : 0};
  });
  t["SetComponentMipmap"] = stored(arg::bool_at, [](parts::Part& p, bool v) { p.mipmap = v; });
  t["IsComponentMipmap"] = get_of_part([](Engine& e, int32_t n) {
    // A missing part answers false; the null test must come first, since `find` may give null.
    const parts::Part* p = e.find(n);
    return ret::Bool{p && p->mipmap};
  });
  t["Parts_SetUpdateLookAtPos"] = stored(arg::bool_at, [](parts::Part& p, bool v) { p.update_look_at_pos = v; });
  t["Parts_IsUpdateLookAtPos"] = get_of_part([](Engine& e, int32_t n) {
    const parts::Part* p = e.find(n);
    return ret::Bool{p && p->update_look_at_pos};
  });
  t["Parts_SetComment"] =
      stored(arg::string_at, [](parts::Part& p, const core::VexlonString& v) { p.comment = v; });
  t["Parts_GetComment"] = get_of_part([](Engine& e, int32_t n) {
    const parts::Part* p = e.find(n);
    // A missing part and a part with an empty comment give the same answer.
    return ret::String{p ? p->comment : core::VexlonString{}};
  });
  // The part number must still be a readable int, but it is then dropped: the rate belongs to the
  // engine, not to a part.
  t["SetSpeedupRateByMessageSkip"] = set_int([](Engine& e, int32_t, int32_t rate) { parts::set_speedup_rate(e, rate); });
  // Reads the single engine field, so parts 5 and 9 give the same answer, and neither has to
  // exist.
  t["GetComponentSpeedupRateByMessageSkip"] =
      get_of_part([](Engine& e, int32_t) { return ret::Int{e.speed_up_rate}; });
}

}  // namespace libs::parts_lib
