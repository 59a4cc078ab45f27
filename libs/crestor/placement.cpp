// Instance placement: position, heading, pitch and bank, scale, direction
// vector, the collision column, the two target slots and the bone queries.
#include <array>

#include "core/encoding.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "scene3d/operations.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using scene3d::math::Vec3;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Set3Op = bool (*)(const ops::CrPluginTable&, uint32_t, int64_t, float, float, float);
using Get3Op = std::optional<Vec3> (*)(const ops::CrPluginTable&, uint32_t, int64_t);
using Set1Op = bool (*)(const ops::CrPluginTable&, uint32_t, int64_t, float);
using Get1Op = std::optional<float> (*)(const ops::CrPluginTable&, uint32_t, int64_t);

// A float field of an instance, read and written by the plain form.
using InstanceFloat = float& (*)(Instance&);

// Operation form, three floats in: the state stays locked while the
// arguments are read and the operation runs.
vm::HllFunction set3(std::string_view name, const hll::StateHandle& state, Set3Op op) {
  // name is captured as a string_view, so the text behind it must live as long as the registered
  // function; the string literals passed below do.
  return vm::make_hll_function([state, name, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    // The return type is spelled out because the callback can end with an error or an answer. A
    // TRY in here leaves just the callback, and the outer return passes its result on. All five
    // arguments are read before op runs, so a bad z fails the call without setting x or y.
    return with_operation(state, [&](hll::HllState& hs) -> VmResult<HllRet> {
      const int32_t plugin = TRY(arg::to_int(args[0]));
      const int32_t index = TRY(arg::to_int(args[1]));
      const float x = TRY(arg::to_float(args[2]));
      const float y = TRY(arg::to_float(args[3]));
      const float z = TRY(arg::to_float(args[4]));
      // A negative plugin number wraps in the cast: -1 becomes 4294967295, which the operation
      // sees as a very large number. The index keeps its sign when widened to int64_t.
      return answer(op(hs.crestor_host, static_cast<uint32_t>(plugin), index, x, y, z));
    });
  });
}

// Operation form, three by-reference floats out, written after success.
vm::HllFunction get3(std::string_view name, const hll::StateHandle& state, Get3Op op) {
  // Five arguments are needed although two are read: the other three, 2 to 4, are the references
  // the result is written to.
  return vm::make_hll_function([state, name, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 5, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The vector is returned by value, so it can still be used after with_operation has ended and
    // the references are written outside it.
    const std::optional<Vec3> v = with_operation(
        state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin), index); });
    // On failure the script's three variables keep their old values.
    if (!v) return answer(false);
    const std::array<float, 3> out{(*v)[0], (*v)[1], (*v)[2]};
    TRY(write_floats(args, 2, out));
    return answer(true);
  });
}

// Operation form, one float in (the angles: "expected at least 3 HLL arguments").
vm::HllFunction set1(const hll::StateHandle& state, Set1Op op) {
  // Unlike set3, the arguments are read first, so a call with a bad one fails before
  // with_operation is entered.
  return vm::make_hll_function([state, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const float v = TRY(arg::to_float(args[2]));
    return answer(with_operation(
        state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin), index, v); }));
  });
}

// Operation form, one by-reference float out.
vm::HllFunction get1(std::string_view name, const hll::StateHandle& state, Get1Op op) {
  return vm::make_hll_function([state, name, op](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 3, name));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const std::optional<float> v = with_operation(
        state, [&](hll::HllState& hs) { return op(hs.crestor_host, static_cast<uint32_t>(plugin), index); });
    if (!v) return answer(false);
    // A one-element array lets the single float use the same write_floats as get3; starting at 2,
    // it fills args[2] and nothing else.
    const std::array<float, 1> out{*v};
    TRY(write_floats(args, 2, out));
    return answer(true);
  });
}

// Plain form: a float field of the instance stored as given; `dirty` marks
// the world matrix for rebuilding.
vm::HllFunction set_field(const hll::StateHandle& state, InstanceFloat field, bool dirty) {
  // field is a plain function pointer and is captured by value, so the body does not depend on the
  // table row it came from.
  return vm::make_hll_function([state, field, dirty](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const float v = TRY(arg::to_float(args[2]));
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    field(in) = v;
                    // The mark is set but not cleared here: with dirty false, a rebuild already
                    // pending from an earlier scale change stays pending.
                    if (dirty) in.transform_dirty = true;
                    return true;
                  }).value_or(false));
  });
}

// Plain form: a float field of the instance, 0.0 without one.
vm::HllFunction get_field(const hll::StateHandle& state, InstanceFloat field) {
  return vm::make_hll_function([state, field](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The lambda has no declared return type, so the float& from field decays to a float: the
    // value is copied while the instance is held, and no reference leaves the callback. A stored
    // 0.0 reads the same as a missing instance.
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) { return field(in); }).value_or(0.0f));
  });
}

// The column's base position: the inputs are read before anything is locked.
std::optional<Vec3> column_pos(const ops::CrPluginTable& t, uint32_t n, int64_t i) {
  // A wrapper with exactly the Get3Op signature, so that its address can be handed to get3.
  return ops::instance_column_pos(t, n, i);
}

// A target slot must be 0 or 1 (taken unsigned) before anything is locked.
bool valid_target_slot(int32_t slot) { return static_cast<uint32_t>(slot) < 2; }

}  // namespace

void add_placement_bodies(Bodies& bodies, const hll::StateHandle& state) {
  // In set3, get3 and get1 the name is given twice, as the key and as the name for the argument
  // count check; the two must be kept alike when one is renamed.
  bodies["SetInstancePos"] = set3("SetInstancePos", state, &ops::set_instance_pos);
  bodies["GetInstancePos"] = get3("GetInstancePos", state, &ops::instance_pos);
  bodies["SetInstanceVector"] = set3("SetInstanceVector", state, &ops::set_instance_vector);
  bodies["SetInstanceColumnPos"] = set3("SetInstanceColumnPos", state, &ops::set_instance_column_pos);
  bodies["GetInstanceColumnPos"] = get3("GetInstanceColumnPos", state, &column_pos);
  // The plain name stands for yaw, P for pitch and B for roll, in the setters and in the getters
  // below.
  bodies["SetInstanceAngle"] = set1(state, &ops::set_instance_yaw);
  bodies["SetInstanceAngleP"] = set1(state, &ops::set_instance_pitch);
  bodies["SetInstanceAngleB"] = set1(state, &ops::set_instance_roll);
  bodies["GetInstanceAngle"] = get1("GetInstanceAngle", state, &ops::instance_yaw);
  bodies["GetInstanceAngleP"] = get1("GetInstanceAngleP", state, &ops::instance_pitch);
  bodies["GetInstanceAngleB"] = get1("GetInstanceAngleB", state, &ops::instance_roll);

  // The table of plain float fields: setter, getter, whether setting moves the world matrix.
  struct Row {
    const char* setter;
    const char* getter;
    // Returns a reference, so one entry serves both directions: set_field assigns through it and
    // get_field reads from it.
    InstanceFloat field;
    // True for the three scales, which are part of the world matrix; false for the column's
    // height, radius and angle.
    bool dirty;
  };
  // The lambdas capture nothing, which is what lets them convert to the InstanceFloat function
  // pointer; one that captured a variable would not compile here.
  const Row rows[] = {
      {"SetInstanceScaleX", "GetInstanceScaleX", [](Instance& in) -> float& { return in.scale[0]; }, true},
      {"SetInstanceScaleY", "GetInstanceScaleY", [](Instance& in) -> float& { return in.scale[1]; }, true},
      {"SetInstanceScaleZ", "GetInstanceScaleZ", [](Instance& in) -> float& { return in.scale[2]; }, true},
      {"SetInstanceColumnHeight", "GetInstanceColumnHeight", [](Instance& in) -> float& { return in.column_height; },
       false},
      {"SetInstanceColumnRadius", "GetInstanceColumnRadius", [](Instance& in) -> float& { return in.column_radius; },
       false},
      {"SetInstanceColumnAngle", "GetInstanceColumnAngle", [](Instance& in) -> float& { return in.column_angle; },
       false},
  };
  // rows ends with this function, but the bodies stay usable because set_field and get_field copy
  // the pointer and the flag out of the row.
  for (const Row& r : rows) {
    bodies[r.setter] = set_field(state, r.field, r.dirty);
    bodies[r.getter] = get_field(state, r.field);
  }

  bodies["SetInstanceTarget"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 4));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const int32_t slot = TRY(arg::to_int(args[2]));
        const int32_t target = TRY(arg::to_int(args[3]));
        // Tested after all four arguments are read, so an unreadable target fails the call even
        // when the slot is wrong too. Slots 0 and 1 pass; 2 is refused, and so is -1, which
        // becomes 4294967295 as unsigned. This keeps the array index below in range.
        if (!valid_target_slot(slot)) return answer(false);
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        // The target is stored as given, without checking that it names an
                        // existing instance.
                        in.target_instances[static_cast<std::size_t>(slot)] = target;
                        return true;
                      }).value_or(false));
      });
  bodies["GetInstanceTarget"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const int32_t slot = TRY(arg::to_int(args[2]));
        // -1 is the answer for a bad slot and for a missing instance, and also what a slot reads
        // as after -1 was stored in it.
        if (!valid_target_slot(slot)) return answer(-1);
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        return in.target_instances[static_cast<std::size_t>(slot)];
                      }).value_or(-1));
      });

  // Bones: a bone's number by its exact name, and a point in a bone's frame
  // placed in the world.
  bodies["GetInstanceBoneIndex"] =
      vm::make_hll_function([state](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        TRY(need(args, 3));
        const int32_t plugin = TRY(arg::to_int(args[0]));
        const int32_t index = TRY(arg::to_int(args[1]));
        const core::VexlonString name_arg = TRY(arg::string_at(args, 2));
        // Decoded before the instance is looked up, so the name compared is UTF-8 and the
        // conversion does not run while the instance is held.
        const std::string name = core::encoding::decode(name_arg.bytes(), ctx.vm.options.encoding());
        return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                        return ops::instance_bone_index(in, name);
                      }).value_or(-1));
      });
  bodies["TransInstanceLocalPosToWorldPosByBone"] =
      vm::make_hll_function([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
        // Nine arguments: plugin, instance and bone in 0 to 2, the local point in 3 to 5, and the
        // references for the world point in 6 to 8.
        TRY(need_named(args, 9, "TransInstanceLocalPosToWorldPosByBone"));
        // Two kinds of failure are layered here. The outer TRY takes off the argument errors,
        // which fail the call; what is left is the operation's optional, whose empty state becomes
        // a plain false below.
        const std::optional<Vec3> v =
            TRY(with_operation(state, [&](hll::HllState& hs) -> VmResult<std::optional<Vec3>> {
              const int32_t plugin = TRY(arg::to_int(args[0]));
              const int32_t index = TRY(arg::to_int(args[1]));
              const int32_t bone = TRY(arg::to_int(args[2]));
              const Vec3 local = TRY(read_vector(args, 3));
              return ops::local_pos_to_world_by_bone(hs.crestor_host, static_cast<uint32_t>(plugin), index, bone,
                                                     local[0], local[1], local[2]);
            }));
        if (!v) return answer(false);
        const std::array<float, 3> out{(*v)[0], (*v)[1], (*v)[2]};
        // Written after success and outside with_operation, as in get3, so a false answer leaves
        // the references as they were.
        TRY(write_floats(args, 6, out));
        return answer(true);
      });
}

}  // namespace libs::crestor
