// Script data on parts: user component names and key/value data, the swipe
// type, the clip area with its switch, and the stopped swipe.
#include <fmt/format.h>

#include "hll/args.h"
#include "libs/parts/parts_lib.h"
#include "parts/engine.h"

namespace libs::parts_lib {

namespace {

// Fills the body table with script functions that read and write fields of the parts in hs.parts.
// Each body takes its arguments through TRY, so the first bad one ends the call with its error.
// Setters make a missing part; the swipe type, name and data getters only look one up, while both
// clip area getters create it. Only the clip setters mark the part changed. Names, keys and values
// are kept on the part as std::string, and the two helpers here convert them on the way in and
// out.
std::string text_of(const core::VexlonString& s) { return std::string(s.view()); }
core::VexlonString game_string(const std::string& s) { return core::VexlonString::from_raw(s); }

}  // namespace

void add_user_component_bodies(BodyTable& t) {
  t["Parts_StopSwipe"] =
      maker([](hll::HllState&, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> { return ret::Void{}; });
  // The setters read their values before the part number, so a bad value is
  // reported before a bad part number and nothing is created.
  t["Parts_SetSwipeType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t v = TRY(arg::int_at(a, 1));
    const int32_t n = TRY(arg::int_at(a, 0));
    parts::get_or_create_part(hs.parts, n).swipe_type = v;
    return ret::Void{};
  });
  t["Parts_GetSwipeType"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const parts::Part* p = hs.parts.find(n);
    return ret::Int{p ? p->swipe_type : 0};
  });
  t["SetUserComponentName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const core::VexlonString name = TRY(arg::string_at(a, 1));
    const int32_t n = TRY(arg::int_at(a, 0));
    parts::get_or_create_part(hs.parts, n).user_component = text_of(name);
    return ret::Void{};
  });
  t["GetUserComponentName"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const parts::Part* p = hs.parts.find(n);
    // A missing part and a part without a name both answer the empty string.
    return ret::String{game_string(p && p->user_component ? *p->user_component : std::string())};
  });
  t["SetUserComponentData"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const core::VexlonString key = TRY(arg::string_at(a, 1));
    const core::VexlonString value = TRY(arg::string_at(a, 2));
    const int32_t n = TRY(arg::int_at(a, 0));
    // Unlike get_or_create_part, make_part may give null; the call then stores nothing and still
    // answers Void.
    parts::Part* const p = parts::make_part(hs.parts, n);
    if (!p) return ret::Void{};
    // The data counts with the part in the run's budget: a new key or a
    // longer value past it is not stored.
    const auto refused = [&] {
      // A refusal is reported through the lease, but the script gets Void as after a stored value.
      p->lease.warn_refused("User component data of part {}", n);
      return ret::Void{};
    };
    auto& data = p->user_component_data;
    const std::string k = text_of(key);
    std::string text = text_of(value);
    // Searching the whole list first keeps the keys unique, since the append below is reached only
    // when no entry matched.
    for (auto& [have, v] : data)
      if (have == k) {
        // Only the difference is charged: replacing 5 bytes by 8 grows the lease by 3, replacing
        // them by 2 gives 3 back. The growth comes before the assignment, so a refusal leaves the
        // old value in place.
        if (text.size() > v.size() && !p->lease.grow(text.size() - v.size())) return refused();
        if (text.size() < v.size()) p->lease.give_back(v.size() - text.size());
        // The move comes last because the size comparisons above still need text.
        v = std::move(text);
        return ret::Void{};
      }
    // Room for the entry is asked for first, then the bytes of both strings; key "ab" with value
    // "xyz" charges 5.
    if (!core::reserve_counted(data, data.size() + 1, p->lease.lease()) || !p->lease.grow(k.size() + text.size()))
      return refused();
    data.emplace_back(k, std::move(text));
    return ret::Void{};
  });
  t["GetUserComponentData"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const core::VexlonString key = TRY(arg::string_at(a, 1));
    if (const parts::Part* p = hs.parts.find(n))
      for (const auto& [k, v] : p->user_component_data)
        if (k == key.view()) return ret::String{game_string(v)};
    // An unknown part, an unknown key and a stored empty value look the same to the script.
    return ret::String{game_string({})};
  });
  // The part is made before the flag is read, so it exists even when the flag is bad.
  t["SetComponentEnableClipArea"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        parts::Part& p = parts::get_or_create_part(hs.parts, n);
        const bool on = TRY(arg::bool_at(a, 1));
        p.clip_enabled = on ? 1 : 0;
        parts::mark_changed(hs.parts, n);
        return ret::Void{};
      });
  t["IsComponentEnableClipArea"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        return ret::Bool{parts::get_or_create_part(hs.parts, n).clip_enabled != 0};
      });
  t["SetComponentClipArea"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t x = TRY(arg::int_at(a, 1));
    const int32_t y = TRY(arg::int_at(a, 2));
    const int32_t w = TRY(arg::int_at(a, 3));
    const int32_t h = TRY(arg::int_at(a, 4));
    const int32_t n = TRY(arg::int_at(a, 0));
    parts::Part& p = parts::get_or_create_part(hs.parts, n);
    const parts::Rect r{x, y, w, h};
    // An equal rectangle ends the call here, before the switch is set and the part is marked
    // changed.
    if (p.clip_area == r) return ret::Void{};
    p.clip_area = r;
    p.clip_enabled = 1;
    parts::mark_changed(hs.parts, n);
    return ret::Void{};
  });
  // The captured index picks x (0), y (1), width (2) or height (3).
  t["GetComponentClipAreaPosX"] = [](const Frame& f, const Member& m) {
    // The index is copied out, so the body keeps no reference to the member after the maker
    // returns.
    const int32_t index = m.c0;
    return body(f, [index](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
      const int32_t n = TRY(arg::int_at(a, 0));
      const parts::Rect& r = parts::get_or_create_part(hs.parts, n).clip_area;
      const int32_t values[] = {r.x, r.y, r.width, r.height};
      // An index outside 0 to 3 answers 0 instead of reading past the array.
      return ret::Int{index >= 0 && index < 4 ? values[index] : 0};
    });
  };
}

}  // namespace libs::parts_lib
