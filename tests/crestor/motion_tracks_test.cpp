// Loading an instance's resource and motions by name, the state, frame and
// frame ranges of its two tracks, and advancing a plugin by a given time.
#include "crestor_fixture.h"

namespace crestor_test {
namespace motion_tracks_test {

using Track = scene3d::crestor::TrackState;

// Makes a string argument straight from text, so a row can name a resource without first
// allocating a string in the machine's heap.
cell::String S(std::string_view text) { return cell::String{-1, core::VexlonString::from_raw(text)}; }

// Shared by both tests here; each picks the library its own rows are run through.
struct Row {
  const char* what;
  const char* function;
  std::vector<HllValue> args;
  const char* answer;
};

// Setters act only on a track that holds something, while getters answer for an empty one too. The
// rows build on each other, and the records are checked once at the end.
TEST(CrestorMotionTracks, StateFrameAndRangesOfTheTwoTracks) {
  CrestorFixture f;
  // Instances 0 and 1 exist. Number 2 is a free record and plugin 1 is missing, which gives the
  // rows three different kinds of nothing to address.
  f.put_plugin(0, 1, 2);
  // Instance 0 has both tracks in use; instance 1 has two empty tracks.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The states are written directly into the record because the script setter refuses to change
    // an empty track, so it could not start one without a loaded motion.
    p.instances[0]->motion.state = Track::kStop;
    p.instances[0]->motion.frame = 3.0f;
    p.instances[0]->next_motion.state = Track::kNoLoop;
  });
  // Script states 0, 1 and 2 are stopped, playing once and looping; 3 and -1 are refused. An empty
  // track also reads as 0, so a script cannot tell it from a stopped one by the getter, only by a
  // setter answering false.
  const Row rows[] = {
      {"a stopped track", "GetInstanceMotionState", {I(0), I(0)}, "Int(0)"},
      {"its frame", "GetInstanceMotionFrame", {I(0), I(0)}, "Float(3.0)"},
      {"loop", "SetInstanceMotionState", {I(0), I(0), I(2)}, "Bool(true)"},
      {"read back", "GetInstanceMotionState", {I(0), I(0)}, "Int(2)"},
      {"a state past loop is refused", "SetInstanceMotionState", {I(0), I(0), I(3)}, "Bool(false)"},
      {"so is the empty mark", "SetInstanceNextMotionState", {I(0), I(0), I(-1)}, "Bool(false)"},
      {"the next track plays", "SetInstanceNextMotionState", {I(0), I(0), I(1)}, "Bool(true)"},
      {"a frame is stored as given", "SetInstanceMotionFrame", {I(0), I(0), F(-7.5f)}, "Bool(true)"},
      {"read back", "GetInstanceMotionFrame", {I(0), I(0)}, "Float(-7.5)"},
      {"the next frame", "SetInstanceNextMotionFrame", {I(0), I(0), F(4)}, "Bool(true)"},
      {"a frame must be a float",
       "SetInstanceMotionFrame",
       {I(0), I(0), I(4)},
       "VM error: expected float HLL arg, got Int(4)"},
      {"range", "SetInstanceMotionFrameRange", {I(0), I(0), F(1), F(9)}, "Bool(true)"},
      {"loop range", "SetInstanceMotionLoopFrameRange", {I(0), I(0), F(2), F(8)}, "Bool(true)"},
      {"next range", "SetInstanceNextMotionFrameRange", {I(0), I(0), F(5), F(6)}, "Bool(true)"},
      {"next loop range", "SetInstanceNextMotionLoopFrameRange", {I(0), I(0), F(5.5f), F(5.75f)}, "Bool(true)"},
      {"a range needs four",
       "SetInstanceMotionFrameRange",
       {I(0), I(0), F(1)},
       "VM error: expected at least 4 HLL arguments"},
      {"an empty track reads as stopped", "GetInstanceMotionState", {I(0), I(1)}, "Int(0)"},
      {"and at frame 0", "GetInstanceMotionFrame", {I(0), I(1)}, "Float(0.0)"},
      {"an empty track takes no state", "SetInstanceMotionState", {I(0), I(1), I(1)}, "Bool(false)"},
      {"nor a frame", "SetInstanceNextMotionFrame", {I(0), I(1), F(1)}, "Bool(false)"},
      {"nor a range", "SetInstanceNextMotionLoopFrameRange", {I(0), I(1), F(1), F(2)}, "Bool(false)"},
      {"a free record", "GetInstanceMotionState", {I(0), I(2)}, "Int(0)"},
      {"no plugin", "GetInstanceMotionFrame", {I(1), I(0)}, "Float(0.0)"},
      {"no plugin for a range", "SetInstanceMotionFrameRange", {I(1), I(0), F(1), F(2)}, "Bool(false)"},
      {"a state needs three", "SetInstanceMotionState", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("OrvickEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    const auto& cur = p.instances[0]->motion;
    const auto& next = p.instances[0]->next_motion;
    // Set to 2 by the script; the refused 3 after it changed nothing.
    EXPECT_EQ(cur.state, Track::kLoop);
    // The frame lies outside the range 1 to 9 that was set afterwards: setting a range does not
    // pull the current frame into it.
    EXPECT_EQ(cur.frame, -7.5f);
    // Each range call fills one pair, so four distinct numbers show that begin and end, or playing
    // range and loop range, have not been mixed up. The call with a missing end failed and left 1
    // and 9 in place.
    EXPECT_EQ((std::array{cur.begin_frame, cur.end_frame, cur.loop_begin_frame, cur.loop_end_frame}),
              (std::array{1.0f, 9.0f, 2.0f, 8.0f}));
    EXPECT_EQ(next.state, Track::kNoLoop);
    EXPECT_EQ(next.frame, 4.0f);
    // The next track has its own numbers, so a setter that wrote to the wrong track would show up
    // in one of the two comparisons.
    EXPECT_EQ((std::array{next.begin_frame, next.end_frame, next.loop_begin_frame, next.loop_end_frame}),
              (std::array{5.0f, 6.0f, 5.5f, 5.75f}));
    // Answering false is not enough: the refused setters must also leave the track marked empty,
    // not stopped.
    EXPECT_EQ(p.instances[1]->motion.state, Track::kNone);
  });
}

// There are no resources to load here, so the rows cover what a failed load still changes: the
// instance's name and the state of its next track.
TEST(CrestorMotionTracks, LoadsByNameAndBuildModel) {
  CrestorFixture f;
  f.put_plugin(0, 2, 1);
  // The track is made to loop beforehand, since otherwise an empty track after the failed load
  // would prove nothing.
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) { p.instances[0]->next_motion.state = Track::kLoop; });
  // The instance has no type, so it gets no model, and both motion loads fail for lack of one.
  // BuildModel does not depend on a model: with a plugin present it answers true even for -100,
  // and without one it answers false.
  const Row rows[] = {
      {"an untyped instance loads nothing but keeps the name", "LoadInstance", {I(0), I(0), S("robo")}, "Bool(false)"},
      {"a motion needs a model", "LoadInstanceMotion", {I(0), I(0), S("walk")}, "Bool(false)"},
      {"so does the next one", "LoadInstanceNextMotion", {I(0), I(0), S("run")}, "Bool(false)"},
      {"the name must be a string",
       "LoadInstance",
       {I(0), I(0), I(5)},
       "VM error: expected string HLL arg, got Int(5)"},
      {"a load needs three", "LoadInstanceMotion", {I(0), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"no plugin", "LoadInstance", {I(1), I(0), S("robo")}, "Bool(false)"},
      {"no instance", "LoadInstanceMotion", {I(0), I(3), S("walk")}, "Bool(false)"},
      {"the time is handed on, negative too", "BuildModel", {I(0), I(-100)}, "Bool(true)"},
      {"no plugin to advance", "BuildModel", {I(1), I(16)}, "Bool(false)"},
      {"BuildModel needs two", "BuildModel", {I(0)}, "VM error: expected at least 2 HLL arguments"},
      {"the time must be an int", "BuildModel", {I(0), F(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.run("CrestorEngine", r.function, r.args), r.answer) << r.what;
  f.on_plugin(0, [](scene3d::crestor::CrPlugin& p) {
    // The name stays although the load answered false. The later call with 5 stops at the
    // argument's kind and does not replace it.
    EXPECT_EQ(p.instances[0]->name, std::optional<std::string>("robo"));
    // A failed load of the next motion leaves that track empty.
    EXPECT_EQ(p.instances[0]->next_motion.state, Track::kNone);
  });
}

}  // namespace motion_tracks_test
}  // namespace crestor_test
