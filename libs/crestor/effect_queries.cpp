// What an effect instance's particle effect holds, read object by object:
// the object count, the instance's frame range and one number per object.
// The queries only read; a ".3de" effect answers only the frame range.
#include "core/numeric.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/crestor/effect_lookup.h"

namespace libs::crestor {

namespace {

namespace arg = hll::hll_arg;
using model3d::particle::ParticleObject;
using scene3d::crestor::TrackState;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// Keeps the low 32 bits of a size, so 2^32 + 5 would give 5. The result is always an int32_t,
// which keeps the later step from double back to int32_t within range.
int32_t count_of(std::size_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n)); }

// One number per object, in the kind the script reads it as.
struct Scalar {
  // One row of the table that drives most of the queries: a new one-number query needs a row here
  // and its name in a member table, but no routine of its own.
  std::string_view name;
  // Decides the type of the answer, not of the read: `read` returns a double either way, and
  // scalar_answer converts it back.
  bool is_float;
  // A plain function pointer, so the accessors in the table must be lambdas without captures.
  double (*read)(const ParticleObject&);
};

// The false marks an int answer. The field name is pasted into the accessor, so a misspelt field
// fails to compile.
#define INT_FIELD(script, field)                                           \
  {                                                                        \
    script, false, [](const ParticleObject& o) { return double(o.field); } \
  }
// Use this for float fields only: an int field listed here would reach the script as a float, and
// a float field under INT_FIELD would lose its fraction, 2.75 becoming 2.
#define FLOAT_FIELD(script, field)                                        \
  {                                                                       \
    script, true, [](const ParticleObject& o) { return double(o.field); } \
  }
// Goes through count_of before the conversion to double, so even an oversized list gives a value
// that fits the int answer.
#define LIST_COUNT(script, field)                                                           \
  {                                                                                         \
    script, false, [](const ParticleObject& o) { return double(count_of(o.field.size())); } \
  }

// Every int field is a 32-bit value, every float one a 32-bit float, so the
// trip through double gives each back exactly.
const Scalar kScalars[] = {
    INT_FIELD("GetEffectObjectType", type),
    INT_FIELD("GetEffectObjectMoveType", move_type),
    INT_FIELD("GetEffectObjectUpVecType", up_vec_type),
    FLOAT_FIELD("GetEffectObjectMoveCurve", move_curve),
    INT_FIELD("GetEffectObjectStopFrame", stop_frame),
    INT_FIELD("GetEffectObjectBlendType", blend_type),
    INT_FIELD("GetEffectNumofObjectParticle", particle_count),
    INT_FIELD("GetEffectObjectAlphaFadeInTime", alpha_fade_in_time),
    INT_FIELD("GetEffectObjectAlphaFadeOutTime", alpha_fade_out_time),
    INT_FIELD("GetEffectObjectTextureAnimeTime", texture_anime_time),
    FLOAT_FIELD("GetEffectObjectAlphaFadeInFrame", alpha_fade_in_frame),
    FLOAT_FIELD("GetEffectObjectAlphaFadeOutFrame", alpha_fade_out_frame),
    FLOAT_FIELD("GetEffectObjectTextureAnimeFrame", texture_anime_frame),
    INT_FIELD("GetEffectObjectFrameReferenceType", frame_reference_type),
    INT_FIELD("GetEffectObjectFrameReferenceParam", frame_reference_param),
    INT_FIELD("GetEffectObjectChildFrame", child_frame),
    FLOAT_FIELD("GetEffectObjectChildLength", child_length),
    FLOAT_FIELD("GetEffectObjectChildBeginSlope", child_begin_slope),
    FLOAT_FIELD("GetEffectObjectChildEndSlope", child_end_slope),
    FLOAT_FIELD("GetEffectObjectChildCreateBeginFrame", child_create_begin_frame),
    FLOAT_FIELD("GetEffectObjectChildCreateEndFrame", child_create_end_frame),
    INT_FIELD("GetEffectObjectChildMoveDirType", child_move_dir_type),
    INT_FIELD("GetEffectObjectDirType", dir_type),
    FLOAT_FIELD("GetEffectObjectOffsetX", offset_x),
    FLOAT_FIELD("GetEffectObjectOffsetY", offset_y),
    LIST_COUNT("GetEffectNumofObjectTexture", textures),
    LIST_COUNT("GetEffectNumofObjectSize2", size2),
    LIST_COUNT("GetEffectNumofObjectSizeX", size_x),
    LIST_COUNT("GetEffectNumofObjectSizeY", size_y),
    LIST_COUNT("GetEffectNumofObjectSizeType", size_type),
    LIST_COUNT("GetEffectNumofObjectSizeXType", size_x_type),
    LIST_COUNT("GetEffectNumofObjectSizeYType", size_y_type),
    LIST_COUNT("GetEffectNumofObjectDamage", damage),
    // Every object has two position specs, whatever the file held.
    {"GetEffectNumofObjectPos", false, [](const ParticleObject&) { return 2.0; }},
};

#undef INT_FIELD
#undef FLOAT_FIELD
#undef LIST_COUNT

// The static type passed to `answer` picks the kind of return value, so each branch casts first. A
// failed query passes through here too, giving 0.0 as a float for a float function and 0 for an
// int one.
HllRet scalar_answer(const Scalar& s, double v) {
  if (s.is_float) return answer(static_cast<float>(v));
  return answer(static_cast<int32_t>(v));
}

}  // namespace

void add_effect_query_bodies(Bodies& bodies, const hll::StateHandle& state) {
  for (const Scalar& s : kScalars) {
    // `s` is captured by reference, which holds only because kScalars has static storage and
    // outlives each routine; the state handle is captured by copy.
    bodies[std::string(s.name)] = body([state, &s](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
      TRY(need(args, 3));
      const int32_t plugin = TRY(arg::to_int(args[0]));
      const int32_t index = TRY(arg::to_int(args[1]));
      const int32_t object = TRY(arg::to_int(args[2]));
      // Comes after all three arguments are read, so an unreadable argument is still an error even
      // when the object number is negative.
      if (object < 0) return scalar_answer(s, 0.0);
      // A missing instance, effect or object answers 0, which a script cannot tell from a stored
      // 0. This covers the constant row as well: GetEffectNumofObjectPos gives 2 for an object
      // that exists and 0 for one that does not.
      return scalar_answer(s, with_object(state, plugin, index, object, s.read).value_or(0.0));
    });
  }
  // The position is not checked against the two specs: for an existing object, position 0 and
  // position 9 both answer 3.
  bodies["GetEffectNumofObjectPosUnit"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 4));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const int32_t object = TRY(arg::to_int(args[2]));
    // The position is read for its kind only: every spec has three units.
    TRY(arg::to_int(args[3]));
    if (object < 0) return answer(0);
    // The lookup runs only to learn whether the object exists; its content is ignored.
    return answer(with_object(state, plugin, index, object, [](const ParticleObject&) { return 3; }).value_or(0));
  });
  bodies["GetEffectNumofObject"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // Goes to the instance directly, as there is no object to select. The count is that of the
    // effect's definition, while the per-object queries index the entries of the running state,
    // each of which names a definition object.
    return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) -> int32_t {
                    // An instance holding a ".3de" effect has no particle state and so answers 0
                    // here.
                    if (!in.particle_state || !in.particle_state->effect) return 0;
                    return count_of(in.particle_state->effect->definition.objects.size());
                  }).value_or(0));
  });
  bodies["GetEffectFrameRange"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need_named(args, 4, "GetEffectFrameRange"));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // The instance's current playback range, of either kind of effect.
    const auto range =
        with_instance(state, plugin, index, [](Plugin&, Instance& in) -> std::optional<std::array<int32_t, 2>> {
          // Turns away instances that hold neither kind of effect, such as a plain model, even if
          // a motion is set on them.
          if (!in.particle_state && !in.effect_state) return std::nullopt;
          // An effect whose motion track is in state kNone has no current range, so it answers
          // false instead of reporting frame numbers.
          if (in.motion.state == TrackState::kNone) return std::nullopt;
          return std::array{core::saturating_i32(in.motion.begin_frame), core::saturating_i32(in.motion.end_frame)};
        });
    // The outer optional is empty when the instance was not found, the inner one when it has no
    // range. Both answer false and leave the two references unchanged.
    if (!range || !*range) return answer(false);
    TRY(arg::set_ref_int_at(args, 2, (**range)[0]));
    TRY(arg::set_ref_int_at(args, 3, (**range)[1]));
    return answer(true);
  });
}

}  // namespace libs::crestor
