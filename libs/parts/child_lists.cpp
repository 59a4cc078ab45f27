// The part tree as scripts arrange and read it: parents and child lists, the
// input lock, the focus and active parts, the motion pause, an explicit
// matrix update and the composed geometry. Every body reads all its
// arguments before it touches the engine, so an argument error changes
// nothing; the changing child-list calls recompose before they return.
#include <algorithm>

#include "hll/args.h"
#include "libs/parts/activity_lib.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/motion.h"

namespace libs::parts_lib {

using Engine = parts::PartsEngineState;

namespace {

// From this script format on the parent query creates no part and answers
// 0 for a root part.
constexpr int32_t kParentQueryCreatesNothingVersion = 8;

// A body of one int argument answering through `op`.
template <typename Op>
BodyMaker of_int(Op op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t v = TRY(arg::int_at(a, 0));
    return op(hs.parts, v);
  });
}

// A body of two int arguments answering through `op`.
template <typename Op>
BodyMaker of_two_ints(Op op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t x = TRY(arg::int_at(a, 0));
    const int32_t y = TRY(arg::int_at(a, 1));
    return op(hs.parts, x, y);
  });
}

// A body of one bool argument.
template <typename Op>
BodyMaker of_bool(Op op) {
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const bool v = TRY(arg::bool_at(a, 0));
    op(hs.parts, v);
    return ret::Void{};
  });
}

// The child list of a part, or none when the part does not exist.
const parts::ChildList* children_of(const Engine& e, int32_t parent) {
  const parts::Part* p = e.find(parent);
  return p ? &p->children : nullptr;
}

int32_t index_of(const parts::ChildList& list, int32_t n) {
  const std::optional<std::size_t> at = list.index_of(n);
  return at ? static_cast<int32_t>(*at) : -1;
}

}  // namespace

void add_child_list_bodies(BodyTable& t) {
  t["Parts_GetParentPartsNumber"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
        const int32_t n = TRY(arg::int_at(a, 0));
        if (ctx.vm.image.version < kParentQueryCreatesNothingVersion) return ret::Int{parts::get_parent(hs.parts, n)};
        const parts::Part* p = hs.parts.find(n);
        return ret::Int{p && p->parent > 0 ? p->parent : 0};
      });
  t["AddChild"] = of_two_ints([](Engine& e, int32_t parent, int32_t child) -> VmResult<HllRet> {
    parts::add_child(e, parent, child);
    return ret::Void{};
  });
  t["InsertChild"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t parent = TRY(arg::int_at(a, 0));
    const int32_t index = TRY(arg::int_at(a, 1));
    const int32_t child = TRY(arg::int_at(a, 2));
    parts::insert_child(hs.parts, parent, index, child);
    return ret::Void{};
  });
  t["RemoveChild"] = of_two_ints([](Engine& e, int32_t parent, int32_t child) -> VmResult<HllRet> {
    parts::remove_child(e, parent, child);
    return ret::Void{};
  });
  t["ClearChild"] = of_int([](Engine& e, int32_t parent) -> VmResult<HllRet> {
    parts::clear_children(e, parent);
    return ret::Void{};
  });
  t["IsExistChild"] = of_two_ints([](Engine& e, int32_t parent, int32_t child) -> VmResult<HllRet> {
    const auto* list = children_of(e, parent);
    return ret::Bool{list && index_of(*list, child) >= 0};
  });
  t["NumofChild"] = of_int([](Engine& e, int32_t parent) -> VmResult<HllRet> {
    const auto* list = children_of(e, parent);
    return ret::Int{list ? static_cast<int32_t>(list->size()) : 0};
  });
  t["GetChildIndex"] = of_two_ints([](Engine& e, int32_t parent, int32_t child) -> VmResult<HllRet> {
    const auto* list = children_of(e, parent);
    return ret::Int{list ? index_of(*list, child) : -1};
  });
  t["GetChild"] = of_two_ints([](Engine& e, int32_t parent, int32_t index) -> VmResult<HllRet> {
    const auto* list = children_of(e, parent);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return ret::Int{-1};
    return ret::Int{(*list)[static_cast<std::size_t>(index)]};
  });
  t["SetLockInputState"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    const int32_t n = TRY(arg::int_at(a, 0));
    const bool lock = TRY(arg::bool_at(a, 1));
    parts::get_or_create_part(hs.parts, n).lock_input_state = lock ? 1 : 0;
    return ret::Void{};
  });
  t["IsLockInputState"] = of_int([](Engine& e, int32_t n) -> VmResult<HllRet> {
    return ret::Bool{parts::get_or_create_part(e, n).lock_input_state != 0};
  });
  t["SetFocus"] = of_int([](Engine& e, int32_t n) -> VmResult<HllRet> {
    e.input.focus_part = n;
    return ret::Void{};
  });
  t["IsFocus"] = of_int([](Engine& e, int32_t n) -> VmResult<HllRet> { return ret::Bool{e.input.focus_part == n}; });
  t["PauseMotion"] = of_bool([](Engine& e, bool pause) { parts::pause_motion(e, pause); });
  t["GetActiveParts"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    return ret::Int{hs.parts.input.active_part};
  });
  t["UpdateMatrix"] = of_bool([](Engine& e, bool shown) {
    e.message_window_shown = shown;
    parts::update_matrix(e);
  });
  t["GetComponentAbsolutePosX"] =
      of_int([](Engine& e, int32_t n) -> VmResult<HllRet> { return ret::Float{parts::get_absolute_x(e, n)}; });
  t["GetComponentAbsolutePosY"] =
      of_int([](Engine& e, int32_t n) -> VmResult<HllRet> { return ret::Float{parts::get_absolute_y(e, n)}; });
  t["GetComponentAbsolutePosZ"] =
      of_int([](Engine& e, int32_t n) -> VmResult<HllRet> { return ret::Int{parts::get_absolute_z(e, n)}; });
  t["GetComponentAbsoluteMaxPosZ"] =
      of_int([](Engine& e, int32_t n) -> VmResult<HllRet> { return ret::Int{parts::absolute_max_z(e, n)}; });
}

}  // namespace libs::parts_lib
