// Motion playback and the per-frame update: track advance rows, bone
// sampling and blending, skinning matrices, world matrices, bounding spheres,
// bone world positions and the debug sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene3d/motion.h"

namespace motion_test {

namespace {

using namespace scene3d;
using namespace scene3d::crestor;
using model3d::parser::CrMotion;
using model3d::parser::CrMotionBone;
using model3d::parser::CrMotionKey;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A two-bone model: a root and a child one unit up the root's y axis.
std::shared_ptr<const CrModel> two_bones() {
  // The model holds the parent link and the box. Where the arm sits in a pose comes from the
  // motion keys, for example (0, 1, 0) in skinned().
  auto m = std::make_shared<CrModel>();
  m->name = "rig";
  CrBone root;
  root.name = "root";
  CrBone arm;
  arm.name = "arm";
  // An index into bones, not a file id; the parent stands before its child in the list.
  arm.parent = 0;
  m->bones = {root, arm};
  m->bbox_min = {-1, 0, -1};
  m->bbox_max = {1, 2, 1};
  return m;
}

// The rotation is a quaternion in the order x, y, z, w, so {0, 0, 0, 1} means no turn.
CrMotionKey key(std::array<float, 4> q, std::array<float, 3> p) {
  CrMotionKey k;
  k.rotation = q;
  k.position = p;
  return k;
}

// Per bone, its keys; every bone the same number of frames.
SharedMotion motion_of(std::vector<std::vector<CrMotionKey>> bones, std::string name = "walk") {
  auto m = std::make_shared<CrMotion>();
  m->name = std::move(name);
  // The count is taken from the first bone, which is why the bones need equal key lists; an empty
  // list gives 0 instead of reading bones[0].
  m->frame_count = bones.empty() ? 0 : static_cast<uint32_t>(bones[0].size());
  for (auto& keys : bones) {
    CrMotionBone b;
    b.keys = std::move(keys);
    m->bones.push_back(std::move(b));
  }
  return m;
}

// The motion has a single key while the rows use end frames up to 100, so the advance is steered
// by the range passed in here and not by the motion's length.
CrMotionTrack track(TrackState state, float frame, float begin, float end, float loop_begin, float loop_end) {
  CrMotionTrack t;
  t.motion = motion_of({{key({0, 0, 0, 1}, {0, 0, 0})}});
  t.state = state;
  t.frame = frame;
  t.begin_frame = begin;
  t.end_frame = end;
  t.loop_begin_frame = loop_begin;
  t.loop_end_frame = loop_end;
  return t;
}

// Sine and cosine of 45 degrees alike. A quaternion holds the half angle, so (0, 0, kSin45,
// kSin45) is a turn of 90 degrees about z.
const float kSin45 = std::sqrt(0.5f);

// The step is fps times seconds times the plugin's speed, and the track's state then decides what
// happens at the limits. Each row runs one update from a given start.
TEST(MotionUpdate, TrackAdvanceRows) {
  struct Row {
    const char* what;
    float fps;
    int32_t ms;
    bool use_mag;
    int32_t mag;
    CrMotionTrack start;
    // The frame and state expected after the update; the starting values are inside start.
    float frame;
    TrackState state;
  };
  // Worked rows: the loop with a remainder goes 9 + 4 = 13, which is 3 past the loop end 10, so it
  // lands on 5 + 3 = 8. The row below begin goes 9 - 30 = -21 and is raised to 4, where it stays
  // although the loop begins at 5.
  const Row rows[] = {
      {"30 fps for 100 ms is 3 frames", 30, 100, true, 1, track(TrackState::kLoop, 0, 0, 100, 0, 100), 3,
       TrackState::kLoop},
      {"the plugin's speed doubles it", 30, 100, true, 2, track(TrackState::kLoop, 0, 0, 100, 0, 100), 6,
       TrackState::kLoop},
      {"without mag speed the multiplier is ignored", 30, 100, false, 2, track(TrackState::kLoop, 0, 0, 100, 0, 100), 3,
       TrackState::kLoop},
      {"play once stops at its end", 30, 100, true, 1, track(TrackState::kNoLoop, 9, 0, 10, 0, 10), 10,
       TrackState::kStop},
      {"a loop keeps the remainder", 40, 100, true, 1, track(TrackState::kLoop, 9, 0, 20, 5, 10), 8, TrackState::kLoop},
      {"equal loop bounds hold the frame", 30, 100, true, 1, track(TrackState::kLoop, 9, 0, 20, 5, 5), 5,
       TrackState::kLoop},
      {"a frame below begin is raised first", 30, -1000, true, 1, track(TrackState::kLoop, 9, 4, 20, 5, 10), 4,
       TrackState::kLoop},
      {"negative time moves back", 30, -100, true, 1, track(TrackState::kNoLoop, 9, 0, 20, 0, 20), 6,
       TrackState::kNoLoop},
      {"a stopped track keeps its frame", 30, 100, true, 1, track(TrackState::kStop, 9, 0, 20, 0, 20), 9,
       TrackState::kStop},
  };
  for (const auto& row : rows) {
    // A new plugin per row, so neither speed nor track state carries over.
    CrPlugin p = new_plugin(2, nullptr);
    // The speed belongs to the plugin, while the choice to follow it belongs to the instance
    // (use_mag_speed).
    p.mag_speed = row.mag;
    p.instances[0] = init_instance(2);
    auto& in = *p.instances[0];
    in.fps = row.fps;
    in.use_mag_speed = row.use_mag;
    in.motion = row.start;
    EXPECT_TRUE(update(p, row.ms));
    EXPECT_FLOAT_EQ(in.motion.frame, row.frame) << row.what;
    EXPECT_EQ(in.motion.state, row.state) << row.what;
  }
}

TEST(MotionUpdate, PlayOnceDoesNotMoveAfterStopping) {
  CrPlugin p = new_plugin(2, nullptr);
  p.instances[0] = init_instance(2);
  auto& in = *p.instances[0];
  in.motion = track(TrackState::kNoLoop, 9, 0, 10, 0, 10);
  // At the default 30 fps this goes from 9 to 12 and is cut to the end frame 10, which also stops
  // the track. The second call then finds a stopped track and must not move it.
  update(p, 100);
  update(p, 100);
  EXPECT_EQ(in.motion.frame, 10);
  EXPECT_EQ(in.motion.state, TrackState::kStop);
}

// Bad rates reach the frame number, and converting a NaN or an oversized float to an integer index
// is undefined in C++. The update and the sampler therefore have to settle the frame before using
// it as an index. 1e30 covers a finite step that is still far beyond any index.
TEST(MotionUpdate, NonFiniteTimesNeverCrash) {
  for (float fps : {kNaN, kInf, -kInf, 1e30f}) {
    CrPlugin p = new_plugin(2, nullptr);
    p.instances[0] = init_instance(2);
    auto& in = *p.instances[0];
    in.type = static_cast<uint32_t>(InstanceType::kSkinnedModel);
    in.fps = fps;
    in.model = two_bones();
    in.motion = track(TrackState::kLoop, 0, 0, 10, 0, 10);
    in.motion.motion =
        motion_of({{key({0, 0, 0, 1}, {}), key({0, 0, 0, 1}, {})}, {key({0, 0, 0, 1}, {}), key({0, 0, 0, 1}, {})}});
    // texture_frames is filled so that the update also has to turn the frame into an index of this
    // list. A copy is edited and put in place of the motion built above.
    auto frames = std::make_shared<CrMotion>(*in.motion.motion);
    frames->texture_frames = {7, 8};
    in.motion.motion = frames;
    update(p, std::numeric_limits<int32_t>::max());
    // Runs on whatever frame the largest time left behind, so a bad value that was stored would
    // show up here.
    update(p, std::numeric_limits<int32_t>::min());
    // One matrix per bone of the model, even when the time was unusable.
    EXPECT_EQ(in.bone_matrices.size(), 2u);
    auto [q, pos] = sample_motion_bone(in.motion, 0);
    (void)pos;
    EXPECT_TRUE(std::isfinite(q[3]));
  }
}

TEST(MotionUpdate, TextureFrameFollowsTheFrame) {
  CrPlugin p = new_plugin(2, nullptr);
  p.instances[0] = init_instance(2);
  auto& in = *p.instances[0];
  // Frame 0 lies below the begin frame 2. The advance comes first, 0 + 3 = 3, and only then would
  // a frame still below 2 be raised; the other order would give 5.
  in.motion = track(TrackState::kNoLoop, 0, 2, 10, 2, 10);
  auto m = std::make_shared<CrMotion>(*in.motion.motion);
  // The list is indexed from frame 2, not from 0, so its three entries cover frames 2, 3 and 4.
  m->texture_frames = {40, 41, 42};
  in.motion.motion = m;
  update(p, 100);  // frame 3: index 1
  EXPECT_EQ(in.motion.texture_frame, 41);
  // The update also hands the texture number on to the instance.
  EXPECT_EQ(in.anime_frame, 41);
  update(p, 1000);  // frame 10: past the list
  // The track stops at frame 10, which is index 8 of a list of three; past the list the number is
  // 0.
  EXPECT_EQ(in.motion.texture_frame, 0);
}

TEST(MotionSample, InterpolatesRotationAndPosition) {
  // Key 0: identity; key 1: 90 degrees about z. Half way is 45 degrees.
  CrMotionTrack t;
  t.motion = motion_of({{key({0, 0, 0, 1}, {0, 0, 0}), key({0, 0, kSin45, kSin45}, {2, 4, 6})}});
  t.state = TrackState::kStop;
  // Half way between keys 0 and 1. The sampler reads the frame whatever the state, so a stopped
  // track can be sampled without an update.
  t.frame = 0.5f;
  auto [q, p] = sample_motion_bone(t, 0);
  // The normalised mean of the two quaternions, worked out by hand.
  double x = 0.5 * kSin45, w = 0.5 + 0.5 * kSin45;
  // About 0.354 and 0.854 with length 0.924, which gives 0.383 and 0.924: the sine and cosine of
  // 22.5 degrees, so a turn of 45.
  double len = std::sqrt(x * x + w * w);
  EXPECT_NEAR(q[2], x / len, 1e-6);
  EXPECT_NEAR(q[3], w / len, 1e-6);
  // Positions are mixed linearly: half of (2, 4, 6) is (1, 2, 3).
  EXPECT_NEAR(p[0], 1, 1e-6);
  EXPECT_NEAR(p[2], 3, 1e-6);

  // The second key given with the opposite sign takes the same short arc.
  t.motion = motion_of({{key({0, 0, 0, 1}, {}), key({0, 0, -kSin45, -kSin45}, {})}});
  // A quaternion and its negative are the same rotation. The dot product of these keys is
  // negative, so one must be negated before mixing; the plain mean would turn the long way round.
  auto [q2, p2] = sample_motion_bone(t, 0);
  (void)p2;
  EXPECT_NEAR(q2[2], x / len, 1e-6);
  EXPECT_NEAR(q2[3], w / len, 1e-6);

  // Past the last key, and past frame_count: the last key unchanged.
  t.frame = 7.25f;
  auto [q3, p3] = sample_motion_bone(t, 0);
  // Compared exactly: the last key comes back with its own sign, neither mixed nor normalised.
  EXPECT_EQ(q3, (Quat{0, 0, -kSin45, -kSin45}));
  // No such bone, or no motion: the identity.
  EXPECT_EQ(sample_motion_bone(t, 5).first, (Quat{0, 0, 0, 1}));
  // A negative frame must not become an index. The answer is the identity, which is also the value
  // of key 0 here.
  t.frame = -3;
  EXPECT_EQ(sample_motion_bone(t, 0).first, (Quat{0, 0, 0, 1}));
}

// Both tracks are stopped and have one key per bone, so the pose depends on blend_rate alone, and
// an update does not move it.
CrInstance skinned(float blend_rate) {
  CrInstance in = init_instance(2);
  in.type = static_cast<uint32_t>(InstanceType::kSkinnedModel);
  in.model = two_bones();
  in.bone_matrices.assign(2, {});
  in.motion.motion = motion_of({{key({0, 0, 0, 1}, {0, 0, 0})}, {key({0, 0, 0, 1}, {0, 1, 0})}}, "stand");
  in.motion.state = TrackState::kStop;
  // The next motion turns the root 90 degrees about z and lifts the arm by 2.
  in.next_motion.motion = motion_of({{key({0, 0, kSin45, kSin45}, {0, 0, 0})}, {key({0, 0, 0, 1}, {0, 2, 0})}}, "turn");
  in.next_motion.state = TrackState::kStop;
  in.motion_blend = true;
  in.motion_blend_rate = blend_rate;
  in.transform_dirty = true;
  return in;
}

TEST(MotionSkinning, BlendZeroAndOneGiveEachMotion) {
  CrInstance a = skinned(0.0f);
  compute_bone_matrices(a);
  // Blend 0: the current pose; the arm sits at (0, 1, 0).
  EXPECT_EQ(a.bone_matrices[1], (std::array<float, 12>{1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0}));
  // Bone matrices are three rows of four, with the translation in elements 3, 7 and 11.
  CrInstance b = skinned(1.0f);
  compute_bone_matrices(b);
  // Blend 1: the next pose; the arm at 2 up the turned root's y axis, (-2, 0, 0).
  const auto& m = b.bone_matrices[1];
  // The arm's offset is turned by its parent: (0, 2, 0) rotated 90 degrees about z is (-2, 0, 0).
  EXPECT_NEAR(m[3], -2, 1e-6);
  EXPECT_NEAR(m[7], 0, 1e-6);
  EXPECT_NEAR(m[0], 0, 1e-6);
  EXPECT_NEAR(m[4], 1, 1e-6);  // x axis turned onto y
  CrInstance c = skinned(1.0f);
  // With the switch off, the rate of 1 has no effect and the current motion alone gives the pose.
  c.motion_blend = false;
  compute_bone_matrices(c);
  EXPECT_EQ(c.bone_matrices, a.bone_matrices) << "blending off";
}

TEST(MotionSkinning, StoppedTrackStillPosesAndSphereFollows) {
  CrPlugin p = new_plugin(2, nullptr);
  p.instances[0] = skinned(0.0f);
  auto& in = *p.instances[0];
  in.pos = {10, 0, 0};
  in.scale = {2, 2, 2};
  in.shadow_volume_bone_radius = 0.5f;
  // Cleared so that the two matrices found after the update must have been made by it, although
  // the track is stopped.
  in.bone_matrices.clear();
  // The debug sphere must exist before the update, which then places it.
  ASSERT_TRUE(set_debug_shadow_volume(in, 1));
  update(p, 16);
  ASSERT_EQ(in.bone_matrices.size(), 2u);
  // Bone origins (0, 0, 0) and (0, 1, 0): centre (0, 0.5, 0), radius 0.5.
  EXPECT_NEAR(in.bounding_sphere[0], 10, 1e-5);
  // The centre goes through the instance's placement: 0.5 times scale 2 is 1, and x moves to 10.
  EXPECT_NEAR(in.bounding_sphere[1], 1, 1e-5);
  // The scale applies to the spread of the bones, not to the bone radius added after it: 0.5 * 2 +
  // 0.5 = 1.5.
  EXPECT_NEAR(in.bounding_sphere[3], 0.5f * 2 + 0.5f, 1e-5);
  ASSERT_TRUE(in.shadow_volume_debug);
  EXPECT_TRUE(in.shadow_volume_debug->draw);
  EXPECT_EQ(in.shadow_volume_debug->pos, (math::Vec3{in.bounding_sphere[0], in.bounding_sphere[1], 0}));
  // The sphere model has radius 1, so its scale is the radius itself.
  EXPECT_FLOAT_EQ(in.shadow_volume_debug->scale[0], in.bounding_sphere[3]);
  EXPECT_FLOAT_EQ(in.shadow_volume_debug->world_matrix[12], 10);
  ASSERT_TRUE(set_debug_shadow_volume(in, 0));
  // Switching off keeps the sphere and just stops drawing it.
  EXPECT_FALSE(in.shadow_volume_debug->draw);
  CrInstance plain = init_instance(2);
  EXPECT_TRUE(set_debug_shadow_volume(plain, 0));
  EXPECT_FALSE(plain.shadow_volume_debug) << "switching off makes no sphere";
}

TEST(MotionWorld, MatrixIsTheComposedPlacement) {
  CrInstance in = init_instance(2);
  in.pos = {1, 2, 3};
  // Three different angles and three different scales, so a swapped order of the factors changes
  // the result.
  in.pitch = 30;
  in.yaw = -45;
  in.roll = 60;
  in.scale = {2, 3, 4};
  in.transform_dirty = true;
  compute_world_matrix(in);
  EXPECT_FALSE(in.transform_dirty);
  const float k = 0.017453292f;
  math::Mat4 t = math::kIdentity;
  t[12] = 1;
  t[13] = 2;
  t[14] = 3;
  math::Mat4 s = math::kIdentity;
  s[0] = 2;
  s[5] = 3;
  s[10] = 4;
  // Read from the right: scale, then roll about z, yaw about y, pitch about x, and the translation
  // last.
  math::Mat4 expect = math::multiply(
      t, math::multiply(math::rotation_x(30 * k),
                        math::multiply(math::rotation_y(-45 * k), math::multiply(math::rotation_z(60 * k), s))));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(in.world_matrix[i], expect[i], 1e-5) << i;
  // The normal matrix undoes the scale: normal x upper 3x3 transposed is the identity.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      // normal_matrix is read by rows and world_matrix by columns. A product equal to the identity
      // means normal_matrix is the inverse; read by columns, the same nine numbers are the inverse
      // transpose that normals need.
      for (int i = 0; i < 3; ++i) sum += in.normal_matrix[r * 3 + i] * in.world_matrix[c * 4 + i];
      EXPECT_NEAR(sum, r == c ? 1 : 0, 1e-5);
    }
  }
  // A zero scale is singular: the normals stay as they are.
  in.scale = {0, 1, 1};
  compute_world_matrix(in);
  // The earlier call left another matrix here, so the identity has to be written, not merely kept.
  EXPECT_EQ(in.normal_matrix, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(MotionWorld, BoundingSphereOfAModelWithoutBones) {
  CrInstance in = init_instance(2);
  auto model = std::make_shared<CrModel>();
  model->bbox_min = {0, 0, 0};
  model->bbox_max = {2, 2, 1};
  in.model = model;
  in.pos = {5, 0, 0};
  // The largest factor counts by absolute value: -3 gives 3. A negative factor must not shrink the
  // radius or make it negative.
  in.scale = {1, -3, 2};
  compute_world_matrix(in);
  EXPECT_NEAR(in.bounding_sphere[0], 5 + 1, 1e-5);
  // Half the box is (1, 1, 0.5), whose length is 1.5; times 3 plus 0.1 gives 4.6.
  EXPECT_NEAR(in.bounding_sphere[3], 3 * 1.5f + 0.1f, 1e-5);
  // A NaN factor is passed over, wherever it stands.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so a running maximum can get stuck on it depending on the
  // order. NaN therefore stands in each of the three places, and -3 stays the largest factor left.
  for (const math::Vec3 scale : {math::Vec3{nan, -3, 2}, math::Vec3{1, nan, -3}, math::Vec3{-3, 2, nan}}) {
    in.scale = scale;
    compute_world_matrix(in);
    EXPECT_NEAR(in.bounding_sphere[3], 3 * 1.5f + 0.1f, 1e-5) << scale[0] << " " << scale[1] << " " << scale[2];
  }
}

TEST(MotionWorld, BoneWorldPositionIsTheMatrixTimesTheOffset) {
  CrInstance in = skinned(0.0f);
  compute_bone_matrices(in);
  in.pos = {0, 0, 5};
  in.yaw = 90;
  in.transform_dirty = true;  // computed on the spot, not stored
  auto m = bone_world_matrix(in, 1);
  ASSERT_TRUE(m);
  // The query works out the placement without touching the instance, so the next update still sees
  // the change.
  EXPECT_TRUE(in.transform_dirty);
  auto p = bone_local_to_world(in, 1, {1, 0, 0});
  ASSERT_TRUE(p);
  math::Vec3 expect = math::transform_point(*m, {1, 0, 0});
  // Exactly equal, since both queries go through the same matrix.
  EXPECT_EQ(*p, expect);
  // Arm origin (0, 1, 0) plus (1, 0, 0), turned 90 degrees about y, moved by (0, 0, 5).
  EXPECT_NEAR((*p)[0], 0, 1e-5);
  EXPECT_NEAR((*p)[1], 1, 1e-5);
  // Before placement the point is (1, 1, 0). The turn about y takes x to -z, giving (0, 1, -1),
  // and the move makes it (0, 1, 4).
  EXPECT_NEAR((*p)[2], 4, 1e-5);
  EXPECT_FALSE(bone_world_matrix(in, -1));
  EXPECT_FALSE(bone_world_matrix(in, 2));
  CrInstance bare = init_instance(2);
  // An instance without a model has no bones, so even index 0 gives nothing.
  EXPECT_FALSE(bone_local_to_world(bare, 0, {}));
}

// A script has to set the quake and the override again before every update that should show them.
TEST(MotionUpdate, CameraQuakeAndOverrideLastOneUpdate) {
  CrPlugin p = new_plugin(2, nullptr);
  p.camera.quake_pitch = 3;
  p.camera.quake_yaw = 4;
  p.camera.override_active = true;
  update(p, 16);
  EXPECT_EQ(p.camera.quake_pitch, 0);
  EXPECT_EQ(p.camera.quake_yaw, 0);
  EXPECT_FALSE(p.camera.override_active);
}

TEST(MotionSphere, SphereModelClosesAndCarriesItsColour) {
  auto m = build_sphere_model(255, 0, 0, 64);
  ASSERT_EQ(m->meshes.size(), 1u);
  const auto& mesh = m->meshes[0];
  EXPECT_EQ(mesh.vertices.size() % 3, 0u);
  // 16 by 16 patches of two triangles, with three vertices written out per triangle and none
  // shared.
  EXPECT_EQ(mesh.vertices.size(), 16u * 16u * 6u);
  EXPECT_FLOAT_EQ(mesh.edge_size, 0.003f);
  EXPECT_NEAR(m->bbox_max[1], 1, 1e-6);
  EXPECT_NEAR(m->bbox_min[1], -1, 1e-6);
  ASSERT_EQ(m->materials.size(), 1u);
  // The colour is carried by one RGBA pixel.
  EXPECT_EQ(m->materials[0].textures[0]->pixels, (std::vector<uint8_t>{255, 0, 0, 64}));
  EXPECT_TRUE(m->materials[0].textures[0]->has_alpha);
  // Alpha 255 is opaque, so the texture is not marked as having alpha.
  EXPECT_FALSE(build_sphere_model(1, 2, 3, 255)->materials[0].textures[0]->has_alpha);
}

}  // namespace

}  // namespace motion_test
