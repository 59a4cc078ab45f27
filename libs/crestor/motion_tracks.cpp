// Loading what an instance shows and the motions of its two tracks, the
// tracks' state, frame and frame ranges, and advancing a plugin's motions by
// a given time.
#include "core/encoding.h"
#include "core/try.h"
#include "libs/crestor/call.h"
#include "libs/crestor/crestor_lib.h"
#include "libs/crestor/effect_sounds.h"
#include "scene3d/instance_load.h"
#include "scene3d/motion.h"
#include "scene3d/operations.h"
#include "vm/vm.h"

namespace libs::crestor {

namespace {

namespace ops = scene3d::crestor;
namespace arg = hll::hll_arg;
using ops::CrMotionTrack;
using ops::TrackState;
using vm::HllContext;
using vm::HllRet;
using vm::VmResult;

using Fn = std::function<VmResult<HllRet>(HllContext&, std::span<vm::HllValue>)>;
// Taking a std::function lets lambdas with different captures pass through one plain helper; it is
// moved on so that the captures are not copied again.
vm::HllFunction body(Fn fn) { return vm::make_hll_function(std::move(fn)); }

// The name argument in UTF-8, converted from the game's current encoding
// before anything is locked.
VmResult<std::string> name_arg(HllContext& ctx, std::span<const vm::HllValue> args, std::size_t i) {
  // Kept in a local so that its bytes stay valid while decode reads them.
  const core::VexlonString s = TRY(arg::string_at(args, i));
  return core::encoding::decode(s.bytes(), ctx.vm.options.encoding());
}

using NameLoad = bool (*)(ops::CrPlugin&, int64_t, std::string_view);

// (plugin, instance, name): the load runs on the locked plugin.
vm::HllFunction name_load(const hll::StateHandle& state, NameLoad load) {
  // The load operation is fixed at registration, so one body serves the instance itself and the
  // motions of both tracks.
  return body([state, load](HllContext& ctx, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const std::string name = TRY(name_arg(ctx, args, 2));
    // load gets a string_view of name, which lives until this body returns; an operation that
    // keeps the name longer has to copy it.
    return answer(with_plugin(state, plugin, [&](Plugin& p) { return load(p, index, name); }).value_or(false));
  });
}

// Returns a reference into the instance, so what the setters write lands in the stored track. It
// must not be used once the with_instance callback has ended.
CrMotionTrack& track_of(Instance& in, bool next) { return next ? in.next_motion : in.motion; }
// The state alone tells whether a track holds a motion: kNone means it does not, whatever its
// other fields still contain.
bool is_empty(const CrMotionTrack& t) { return t.state == TrackState::kNone; }

// (plugin, instance, state): only the three playing states are taken.
vm::HllFunction state_setter(const hll::StateHandle& state, bool next) {
  // One body for both tracks; next is captured when the function is registered and picks the track
  // on every call.
  return body([state, next](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const int32_t code = TRY(arg::to_int(args[2]));
    // Compared as integers before the cast below, so a number outside the range never becomes a
    // TrackState. It relies on the accepted states lying side by side from kStop to kLoop; a state
    // added between them would be accepted too.
    if (code < static_cast<int32_t>(TrackState::kStop) || code > static_cast<int32_t>(TrackState::kLoop))
      return answer(false);
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    CrMotionTrack& t = track_of(in, next);
                    // Storing a playing state here would make is_empty report a motion on a track
                    // that has none.
                    if (is_empty(t)) return false;
                    t.state = static_cast<TrackState>(code);
                    return true;
                  }).value_or(false));
  });
}

// (plugin, instance, frame): stored unchanged on a track that holds a motion.
vm::HllFunction frame_setter(const hll::StateHandle& state, bool next) {
  // Works like state_setter, but leaves the track's state alone: setting the frame neither starts
  // nor stops the motion.
  return body([state, next](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    const float frame = TRY(arg::to_float(args[2]));
    return answer(with_instance(state, plugin, index, [&](Plugin&, Instance& in) {
                    CrMotionTrack& t = track_of(in, next);
                    // A stopped track passes this test and takes the frame; one in state kNone
                    // answers false and keeps its old frame.
                    if (is_empty(t)) return false;
                    t.frame = frame;
                    return true;
                  }).value_or(false));
  });
}

using RangeOp = bool (*)(ops::CrPlugin&, int64_t, bool, float, float, const assets::AssetManager*);

// (plugin, instance, begin, end). The state stays locked while the plugin is,
// since preparing the CG frames of the range reads the game's CGs.
vm::HllFunction range_setter(const hll::StateHandle& state, RangeOp op, bool next) {
  // The operation picks the plain or the loop range and next picks the track, so two operations
  // and two flag values cover the four registered names.
  return body([state, op, next](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 4));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // Begin and end go on in the order given; a begin greater than end is not turned round or
    // refused here.
    const float begin = TRY(arg::to_float(args[2]));
    const float end = TRY(arg::to_float(args[3]));
    return answer(with_state_and_plugin(state, plugin, [&](hll::HllState& hs, Plugin& p) {
                    // The asset manager is lent as a raw pointer and stays owned by the state, so
                    // the operation may use it only during this call.
                    return op(p, index, next, begin, end, hs.assets.get());
                  }).value_or(false));
  });
}

}  // namespace

void add_motion_track_bodies(Bodies& bodies, const hll::StateHandle& state) {
  bodies["LoadInstance"] = name_load(state, &ops::load_instance);
  bodies["LoadInstanceMotion"] = name_load(state, &ops::load_motion);
  bodies["LoadInstanceNextMotion"] = name_load(state, &ops::load_next_motion);
  bodies["BuildModel"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    // The time is handed on unchanged, negative too, whatever the plugin's
    // binding and suspension.
    const int32_t ms = TRY(arg::to_int(args[1]));
    // Declared outside the callback so that the sounds gathered during the update outlive the hold
    // on the plugin and can be played afterwards.
    HeardSounds heard;
    const bool done = with_plugin(state, plugin, [&](Plugin& p) {
                        // The sink carries the plugin number, so the gathered sounds stay tied to
                        // the plugin they came from.
                        return ops::update(p, ms, heard.sink_for(static_cast<uint32_t>(plugin)));
                      }).value_or(false);
    // play takes the state handle itself, so it runs after with_plugin has returned. It runs
    // whatever done says: sounds gathered before an update answered false are still played.
    heard.play(state);
    return answer(done);
  });
  // Answers 0 for a missing plugin or instance as well as for an empty or stopped track, so a
  // script cannot tell these cases apart.
  bodies["GetInstanceMotionState"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) {
                    // An empty track reads as stopped.
                    return is_empty(in.motion) ? 0 : static_cast<int32_t>(in.motion.state);
                  }).value_or(0));
  });
  bodies["GetInstanceMotionFrame"] = body([state](HllContext&, std::span<vm::HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2));
    const int32_t plugin = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    return answer(with_instance(state, plugin, index, [](Plugin&, Instance& in) {
                    // A frame value left behind in an empty track is hidden by the 0.0; the same
                    // value comes back when there is no such instance.
                    return is_empty(in.motion) ? 0.0f : in.motion.frame;
                  }).value_or(0.0f));
  });
  // Each pair shares one body and differs just in the flag: false for the current track, true for
  // the next.
  bodies["SetInstanceMotionState"] = state_setter(state, false);
  bodies["SetInstanceNextMotionState"] = state_setter(state, true);
  bodies["SetInstanceMotionFrame"] = frame_setter(state, false);
  bodies["SetInstanceNextMotionFrame"] = frame_setter(state, true);
  bodies["SetInstanceMotionFrameRange"] = range_setter(state, &ops::set_motion_frame_range, false);
  bodies["SetInstanceMotionLoopFrameRange"] = range_setter(state, &ops::set_motion_loop_frame_range, false);
  bodies["SetInstanceNextMotionFrameRange"] = range_setter(state, &ops::set_motion_frame_range, true);
  bodies["SetInstanceNextMotionLoopFrameRange"] = range_setter(state, &ops::set_motion_loop_frame_range, true);
}

}  // namespace libs::crestor
