// The particle system: random numbers, particle records, frame ranges, the
// update with its camera quake, position units, path points and particle
// matrices, and particle effects loaded into instances.
#include <gtest/gtest.h>

#include <cmath>

#include "model_fixtures.h"
#include "scene3d/instance_load.h"
#include "scene3d/motion.h"
#include "scene3d/particle.h"
#include "testing/log_capture.h"

namespace particle_test {

namespace {

using namespace scene3d;
using model3d::particle::ParticleEffect;
using model3d::particle::ParticleObject;
using model3d::particle::ParticlePos;
using model3d::particle::PosUnitKind;

// The effect is built directly in memory, without an archive. It is handed back as a shared
// pointer to const, so states made from it share one definition, and a test has to finish its
// objects before calling this.
std::shared_ptr<const particle::Effect> effect_of(std::vector<ParticleObject> objects) {
  auto e = std::make_shared<particle::Effect>();
  e->definition.name = "fx";
  e->definition.objects = std::move(objects);
  return e;
}

// Only these four fields are set; the rest keep the defaults of ParticleObject. Tests that depend
// on a frame range other than 0 to 30 must overwrite it after the call.
ParticleObject object(int32_t count, int32_t move_type = 1) {
  ParticleObject o;
  o.particle_count = count;
  o.move_type = move_type;
  o.begin_frame = 0;
  o.end_frame = 30;
  return o;
}

// Only unit 0 is filled in. The braces value-initialise the other units, and the expected offsets
// in the tests count on those adding nothing.
ParticlePos random_pos(float radius, PosUnitKind kind = PosUnitKind::RandomDirection) {
  ParticlePos p{};
  p[0].kind = kind;
  p[0].radius = radius;
  return p;
}

// With an empty table and both links at -1 no slot can reach an instance, so update_state can run
// in tests whose positions use no targets.
const crestor::TargetLinks no_links(std::span<const crestor::InstanceSlot>{}, {-1, -1});

TEST(ParticleRandom, MatchesAnIndependentFinaliser) {
  // Values worked out with python3 over the MurmurHash3 32-bit finaliser.
  struct Row {
    uint32_t x;
    double value;
  };
  const Row rows[] = {{0, 0.0},
                      {1, 0.317598819732666},
                      {0x12345678, 0.8886232972145081},
                      {0xFFFFFFFF, 0.5075902342796326},
                      {0x9E3779B9, 0.5733975768089294}};
  // The table holds doubles that are narrowed to float before an exact comparison, so a result one
  // bit off fails. Input 0 gives exactly 0 because the finaliser's shifts, xors and
  // multiplications leave zero unchanged.
  for (const auto& row : rows) EXPECT_EQ(particle::rand01(row.x), static_cast<float>(row.value)) << row.x;
}

TEST(ParticleState, TwoInstancesAreIdenticalAndOffsetsStayInTheCube) {
  auto o = object(50);
  o.pos[0] = random_pos(2.0f);
  o.pos[1] = random_pos(1.0f, PosUnitKind::RandomDirectionYPlus);
  // Counts of 0 and -3 stand next to a filled object. Both must yield an empty particle list while
  // keeping their place, so that state objects stay aligned with the definition's objects by
  // index.
  auto fx = effect_of({o, object(0), object(-3)});
  auto a = crestor::new_particle_state(fx, crestor::kParticleSeed);
  auto b = crestor::new_particle_state(fx, crestor::kParticleSeed);
  ASSERT_EQ(a.objects.size(), 3u);
  EXPECT_TRUE(a.camera_quake);
  EXPECT_TRUE(a.objects[1].particles.empty());
  EXPECT_TRUE(a.objects[2].particles.empty());
  ASSERT_EQ(a.objects[0].particles.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    const auto& pa = a.objects[0].particles[i];
    const auto& pb = b.objects[0].particles[i];
    EXPECT_EQ(pa.offset_a, pb.offset_a);
    EXPECT_EQ(pa.offset_b, pb.offset_b);
    // The bound holds for each component on its own, not for the vector's length: the three draws
    // are independent, so an offset may lie in a corner of the cube, further than 2 from the
    // centre.
    for (float v : pa.offset_a) EXPECT_LE(std::fabs(v), 2.0f);
    EXPECT_GE(pa.offset_b[1], 0.0f) << "Y+ keeps the upper half";
  }
  EXPECT_NE(a.objects[0].particles[0].offset_a, a.objects[0].particles[1].offset_a);
  // The first particle's offset is the counter sequence from the seed.
  const uint32_t G = particle::kCounterStep, h = crestor::kParticleSeed;
  // The first draw uses h + G, not the seed itself. Starting from h would shift each later value
  // by one step.
  float r1 = particle::rand01(h + G), r2 = particle::rand01(h + 2 * G), r3 = particle::rand01(h + 3 * G);
  // Each draw r in 0 to 1 is spread over -2 to 2 by 2 * (2r - 1); r = 0.25 gives -1, for example.
  // The comparison is exact, so the order of the draws matters as well as their range.
  EXPECT_EQ(a.objects[0].particles[0].offset_a, (math::Vec3{2 * (2 * r1 - 1), 2 * (2 * r2 - 1), 2 * (2 * r3 - 1)}));
}

TEST(ParticleState, RadialSpawnFrames) {
  auto o = object(4, 2);
  o.child_create_begin_frame = 10;
  o.child_create_end_frame = 20;
  o.child_frame = 5;
  auto s = crestor::new_particle_state(effect_of({o}), crestor::kParticleSeed);
  // Spawning is spread evenly over the window: (20 - 10) / 4 = 2.5 frames apart, starting at 10.
  // The window's end is not reached, so the last particle begins at 17.5 and, with a life of 5,
  // ends at 22.5.
  const float expect[] = {10, 12.5f, 15, 17.5f};
  for (int i = 0; i < 4; ++i) {
    const auto& p = s.objects[0].particles[i];
    EXPECT_FLOAT_EQ(p.begin_frame, expect[i]);
    EXPECT_FLOAT_EQ(p.end_frame, expect[i] + 5);
    EXPECT_GE(p.polar, 0.0f);
    EXPECT_LE(p.polar, 3.1415927f);
    EXPECT_GE(p.azimuth, 0.0f);
    EXPECT_LT(p.azimuth, 6.2831855f);
  }
  // An empty window makes the spacing zero, so the particles all appear together on frame 10.
  o.child_create_end_frame = 10;
  auto same = crestor::new_particle_state(effect_of({o}), crestor::kParticleSeed);
  for (const auto& p : same.objects[0].particles) EXPECT_EQ(p.begin_frame, 10);
}

TEST(ParticleState, FrameRange) {
  EXPECT_EQ(crestor::particle_frame_range(ParticleEffect{}), (std::pair<float, float>{0, 0}));
  auto a = object(1);
  a.begin_frame = 5;
  a.end_frame = 20;
  auto b = object(1, 2);
  b.begin_frame = 2;
  b.end_frame = 8;
  b.child_frame = 10;
  // A radial object's children can outlive its own end_frame: 15.7 + 10 = 25.7, which beats both 8
  // and the other object's 20. The begin is the smaller of 5 and 2.
  b.child_create_end_frame = 15.7f;  // 25.7 truncates to 25
  ParticleEffect e;
  e.objects = {a, b};
  EXPECT_EQ(crestor::particle_frame_range(e), (std::pair<float, float>{2, 25}));
  // A NaN in the child window must not spread into the range. The object's own end_frame of 8 then
  // decides the end.
  b.child_create_end_frame = std::numeric_limits<float>::quiet_NaN();
  e.objects = {b};
  EXPECT_EQ(crestor::particle_frame_range(e), (std::pair<float, float>{2, 8}));
}

TEST(ParticleUpdate, CameraQuakeAmplitudeByFrame) {
  // A quake needs no particles, hence the count of 0; its type and frame range are enough to drive
  // the camera.
  auto quake = object(0);
  quake.type = model3d::particle::kCameraQuake;
  quake.begin_frame = 10;
  quake.end_frame = 30;
  auto state = crestor::new_particle_state(effect_of({quake}), crestor::kParticleSeed);
  struct Row {
    float frame;
    bool set;
    float amplitude;
  };
  // The range is half open: frame 10 is set, though with amplitude 0, while frame 30 is already
  // out. The amplitude climbs by 0.25 a frame over the first four frames, holds at 1, and falls
  // the same way over the last four. At 28 two frames remain, giving 0.5.
  const Row rows[] = {{9, false, 0},           {10, true, 0},         {11, true, 0.25f},     {13, true, 0.75f},
                      {20, true, 1.0f},        {28, true, 0.5f},      {29.5f, true, 0.125f}, {30, false, 0},
                      {10.3f, true, 0.075f},   {12.7f, true, 0.675f}, {27.1f, true, 0.725f}, {11.9f, true, 0.475f},
                      {26.35f, true, 0.9125f}, {13.3f, true, 0.825f}};
  for (const auto& row : rows) {
    auto q = particle::update_state(state, no_links, row.frame);
    EXPECT_EQ(q.set, row.set) << row.frame;
    if (!row.set) continue;
    // The amplitude as the engine forms it, then the offsets bit for bit:
    // -8 a sin(1.1 t) and 12 a sin(1.7 t), the products taken left to right.
    const float d = row.frame - 10, rest = 20 - d;
    const float a = rest < 4 ? rest * 0.25f : d < 4 ? d * 0.25f : 1.0f;
    EXPECT_NEAR(a, row.amplitude, 1e-5) << row.frame;
    EXPECT_EQ(q.pitch, -8 * a * std::sin(1.1f * d)) << row.frame;
    EXPECT_EQ(q.yaw, 12 * a * std::sin(1.7f * d)) << row.frame;
  }
  // Frame 20 has full amplitude in the table above, so an unset result here can only come from the
  // switch on the state.
  state.camera_quake = false;
  EXPECT_FALSE(particle::update_state(state, no_links, 20).set);
}

TEST(ParticleUpdate, EffectInstanceShakesTheCamera) {
  auto quake = object(0);
  quake.type = model3d::particle::kCameraQuake;
  quake.end_frame = 30;
  crestor::CrPlugin p = crestor::new_plugin(0, nullptr);
  p.instances[0] = crestor::init_instance(0);
  auto& in = *p.instances[0];
  crestor::set_instance_type(in, 8);
  in.particle_state = crestor::new_particle_state(effect_of({quake}), crestor::kParticleSeed);
  // The state is assigned by hand instead of through load_instance, so the motion's play state and
  // range have to be filled in here too. Without a range reaching past 15, the update could not
  // arrive at the frame checked below.
  in.motion.state = crestor::TrackState::kLoop;
  in.motion.end_frame = in.motion.loop_end_frame = 30;
  crestor::update(p, 500);  // frame 15
  // Frame 15 lies well inside both four-frame ramps of a 0 to 30 quake, so the amplitude is 1 and
  // drops out of the product.
  EXPECT_EQ(p.camera.quake_pitch, -8 * std::sin(1.1f * 15));
  EXPECT_EQ(p.camera.quake_yaw, 12 * std::sin(1.7f * 15));
}

TEST(ParticlePositions, UnitsAndTargets) {
  std::vector<crestor::InstanceSlot> table(3);
  table[1] = crestor::init_instance(0);
  table[1]->pos = {10, 0, 0};
  table[1]->column_pos = {0, 1, 0};
  table[1]->column_radius = 2;
  table[1]->column_height = 3;
  table[1]->column_angle = 90;
  // Slot numbers in a position index this pair, not the table: slot 0 leads to record 1 and slot 1
  // to record 2. Only record 1 is occupied.
  crestor::TargetLinks links(table, {1, 2});

  ParticlePos pos{};
  pos[0].kind = PosUnitKind::Absolute;
  pos[0].offset = {1, 2, 3};
  pos[1].kind = PosUnitKind::Target;
  pos[1].slot = 0;
  pos[1].offset = {1, 1, 0};
  pos[2].kind = PosUnitKind::Bone;
  pos[2].slot = 0;
  pos[2].bone = "hand";
  pos[2].offset = {0, 0, 7};
  // The units are summed component by component, giving (11, 6, 12) here. The distinct numbers
  // make a unit that is dropped or counted twice show up in the total.
  auto v = particle::eval_pos(pos, links);
  // Target: angle 90 turns (r x, 0) to (0, r x) with s = sin(-90 deg) = -1:
  // (k r x + s r z, h y, -s r x + k r z) = (0, 3, 2); plus pos and column.
  // Bone: no model, so the offset itself.
  EXPECT_NEAR(v[0], 1 + 10 + 0 + 0, 1e-5);
  EXPECT_NEAR(v[1], 2 + 1 + 3 + 0, 1e-5);
  EXPECT_NEAR(v[2], 3 + 2 + 7, 1e-5);
  // Slot 1 names record 2, which is free; slot 2 does not exist: nothing added.
  pos[1].slot = 1;
  // Clearing the bone unit leaves the absolute offset (1, 2, 3) as the sole contribution, so
  // anything a dead target link added would be visible.
  pos[2] = {};
  EXPECT_EQ(particle::eval_pos(pos, links), (math::Vec3{1, 2, 3}));
  pos[1].slot = 2;
  EXPECT_EQ(particle::eval_pos(pos, links), (math::Vec3{1, 2, 3}));
  EXPECT_EQ(particle::eval_pos(std::nullopt, links), (math::Vec3{}));
}

TEST(ParticlePaths, CurvesRevolutionsAndArc) {
  particle::ParticleObjectState s;
  // The end points are written straight into the state, where update_state would otherwise put
  // them, so path_point is tested apart from position evaluation.
  s.pos_a = {0, 0, 0};
  s.pos_b = {10, 0, 0};
  particle::Particle p;
  auto o = object(1);
  o.move_curve = 0;
  EXPECT_EQ(particle::path_point(s, o, p, 0.2f).first, (math::Vec3{10, 0, 0})) << "curve 0 stays at B";
  o.move_curve = 1;
  EXPECT_EQ(particle::path_point(s, o, p, 0.25f).first, (math::Vec3{2.5f, 0, 0}));
  // The second value is the whole step from A to B, (10, 0, 0), even though the point has covered
  // only a quarter of it.
  EXPECT_EQ(particle::path_point(s, o, p, 0.25f).second, (math::Vec3{10, 0, 0}));
  o.move_curve = 2;
  // A positive curve is a power of the life fraction, a slow start: 0.5 squared is 0.25, so x is
  // 2.5. The negative curve below mirrors it, 1 - 0.5 squared = 0.75, so x is 7.5.
  EXPECT_NEAR(particle::path_point(s, o, p, 0.5f).first[0], 2.5f, 1e-5);
  o.move_curve = -2;
  EXPECT_NEAR(particle::path_point(s, o, p, 0.5f).first[0], 7.5f, 1e-5);
  o.move_curve = 1;
  o.curve_length = {0, 1, 0};
  EXPECT_NEAR(particle::path_point(s, o, p, 0.5f).first[1], 1.225f, 1e-5);
  // The arc is cleared so that the next checks measure the revolution alone.
  o.curve_length = {};
  // Begin and end are equal, so the life fraction has no effect on angle or distance. At 90
  // degrees about y, a distance of 2 falls wholly on x: the half-way point 5 becomes 7 and z stays
  // 0.
  o.revolution_begin = {0, 90, 0};
  o.revolution_end = {0, 90, 0};
  o.revolution_distance_begin = {0, 2, 0};
  o.revolution_distance_end = {0, 2, 0};
  auto q = particle::path_point(s, o, p, 0.5f).first;
  EXPECT_NEAR(q[0], 5 + 2, 1e-5);
  EXPECT_NEAR(q[2], 0, 1e-5);
}

TEST(ParticleMatrix, BillboardFacesTheCameraAndScales) {
  particle::ParticleObjectState s;
  s.pos_a = {1, 2, 3};
  particle::Particle p;
  p.begin_frame = 0;
  p.end_frame = 10;
  // Move type 0 keeps the particle at A, so only pos_a is set and it appears unchanged as the
  // matrix translation.
  auto o = object(1, 0);
  o.type = model3d::particle::kBillboard;
  // The two numbers are the sizes at birth and at death. Frame 5 of 10 gives 1 + (3 - 1) * 0.5 =
  // 2.
  o.size = {1, 3};
  auto m = particle::particle_matrix({0, 0, 10}, {0, 0, -1}, s, o, p, 5);
  // Size 2 at half life; the basis is the camera's: right, up, towards it.
  const math::Mat4 expect = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expect[i], 1e-6) << i;
  // Looking straight down the up vector still gives a finite basis.
  auto down = particle::particle_matrix({0, 10, 0}, {0, -1, 0}, s, o, p, 5);
  for (float v : down) EXPECT_TRUE(std::isfinite(v));
  // Offsets shift the quad in its own scaled plane.
  o.offset_x = 0.5f;
  auto shifted = particle::particle_matrix({0, 0, 10}, {0, 0, -1}, s, o, p, 5);
  // The offset is scaled by the size and taken against the camera's right axis: 0.5 * 2 = 1, which
  // moves x from 1 to 0.
  EXPECT_NEAR(shifted[12], 1 - 0.5f * 2, 1e-6);
}

TEST(ParticleMatrix, RotationIsZThenXThenY) {
  const float k = 0.017453292f;
  particle::ParticleObjectState s;
  particle::Particle p;
  p.end_frame = 10;
  auto o = object(1, 0);
  o.type = model3d::particle::kPolygon;
  o.size = {2, 2};
  o.rotation_begin = {10, 20, 30};
  o.rotation_end = {50, 60, 70};
  auto m = particle::particle_matrix({}, {0, 0, -1}, s, o, p, 5);
  // Half way (30, 40, 50): Rz(50) Rx(-30) Ry(-40), scaled by 2.
  auto want =
      math::multiply(math::rotation_z(50 * k), math::multiply(math::rotation_x(-30 * k), math::rotation_y(-40 * k)));
  for (int c = 0; c < 3; ++c) {
    // Matrices are stored by column, so column c starts at c * 4. Only the upper 3 by 3 part
    // carries rotation and size; the last element must remain 1, as checked after the loop.
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[c * 4 + r], 2 * want[c * 4 + r], 1e-5) << c << r;
  }
  EXPECT_EQ(m[15], 1);
}

TEST(ParticleMatrix, SizeListsBetweenFrames) {
  particle::ParticleObjectState s;
  particle::Particle p;
  p.end_frame = 10;
  auto o = object(1, 0);
  o.type = model3d::particle::kPolygon;
  // This list is indexed by frame, not by life fraction. At frame 0.5 the size is midway between
  // entries 0 and 1, which is 2; a fraction of the 10-frame life would give only 1.1.
  o.size2 = {1, 3};
  // The x list multiplies the common size on one axis only, so m[0] is 4 while m[5] and m[10] stay
  // at 2.
  o.size_x = {2};
  auto m = particle::particle_matrix({}, {0, 0, -1}, s, o, p, 0.5f);
  EXPECT_NEAR(m[0], 2 * 2, 1e-6);  // (1 + 3) / 2 times size_x 2
  EXPECT_NEAR(m[5], 2, 1e-6);
  EXPECT_NEAR(m[10], 2, 1e-6);
  auto late = particle::particle_matrix({}, {0, 0, -1}, s, o, p, 5);
  EXPECT_NEAR(late[10], 3, 1e-6) << "an index past the list takes its last entry";
}

TEST(ParticleMatrix, RadialChildrenLeaveTheParentAlongTheCone) {
  auto o = object(8, 2);
  o.type = model3d::particle::kPolygon;
  o.child_length = 4;
  o.child_frame = 10;
  // A slope of -1 gives a polar angle of (-1 + 1) * pi / 2 = 0. The cone closes to a line, and the
  // random turn around it no longer affects the result.
  o.child_begin_slope = -1;
  o.child_end_slope = -1;  // every child along the object's direction
  o.pos[0] = ParticlePos{};
  o.pos[1] = ParticlePos{};
  (*o.pos[1])[0].kind = PosUnitKind::Absolute;
  (*o.pos[1])[0].offset = {0, 1, 0};
  auto state = crestor::new_particle_state(effect_of({o}), crestor::kParticleSeed);
  // The update must come before the matrix: it evaluates both positions and derives the object's
  // direction from A to B, which new_particle_state has not yet done.
  particle::update_state(state, no_links, 0);
  const auto& os = state.objects[0];
  EXPECT_EQ(os.direction, (math::Vec3{0, 1, 0}));
  const auto& child = os.particles[0];
  // Time is counted from the child's own spawn frame. Five of its ten frames are half its life, so
  // it has travelled 2 of the length 4, added to the parent's y of 1.
  auto m = particle::particle_matrix({}, {0, 0, -1}, os, o, child, child.begin_frame + 5);
  // The parent point is B (curve 0); half way out along (0, 1, 0) by 4.
  EXPECT_NEAR(m[12], 0, 1e-5);
  EXPECT_NEAR(m[13], 1 + 2, 1e-5);
  EXPECT_NEAR(m[14], 0, 1e-5);
}

TEST(ParticleLoad, EffectInstancesShareTheEffectAndTakeItsRange) {
  using namespace model_fixtures;
  auto fx = object(3);
  fx.begin_frame = 4;
  fx.end_frame = 40;
  ParticleEffect def;
  def.objects = {fx};
  // This object is one particle over the limit for a single object, which is the 65537 looked for
  // in the log.
  auto big = object(kMaxParticlesPerObject + 1);
  ParticleEffect huge;
  huge.objects = {big};
  ParticleEffect many;
  // Each of these objects is within the per-object limit, but together they hold 5 * 60000 =
  // 300000 particles, so only the limit on the whole effect can refuse them.
  for (int i = 0; i < 5; ++i) many.objects.push_back(object(60000));
  auto p = crestor::new_plugin(1, archive_of({{"spark\\spark.pae", bytes(testing_support::write_pae(def))},
                                              {"huge\\huge.pae", bytes(testing_support::write_pae(huge))},
                                              {"many\\many.pae", bytes(testing_support::write_pae(many))}}));
  p.encoding = kUtf8;
  for (int i = 0; i < 3; ++i) {
    p.instances[i] = crestor::init_instance(1);
    crestor::set_instance_type(*p.instances[i], 8);
  }
  // The name "spark" stands for both the folder and the file in the archive, spark\spark.pae.
  ASSERT_TRUE(crestor::load_instance(p, 0, "spark"));
  ASSERT_TRUE(crestor::load_instance(p, 1, "spark"));
  EXPECT_EQ(p.particle_effect_cache.size(), 1u);
  auto& a = *p.instances[0];
  ASSERT_TRUE(a.particle_state);
  // Comparing the pointers shows that the definition itself is shared, not merely equal; each
  // instance still has its own particle state.
  EXPECT_EQ(a.particle_state->effect, p.instances[1]->particle_state->effect);
  // Loading sets the motion's range from the effect, 4 to 40, but leaves it stopped, so playback
  // has to be started separately.
  EXPECT_EQ(a.motion.state, crestor::TrackState::kStop);
  EXPECT_EQ(a.motion.begin_frame, 4);
  EXPECT_EQ(a.motion.loop_end_frame, 40);

  // The capture begins after the successful loads, so the two lines expected below belong to the
  // two refusals, in call order.
  testing_support::LogCapture log;
  EXPECT_FALSE(crestor::load_instance(p, 2, "huge"));
  EXPECT_FALSE(crestor::load_instance(p, 2, "many"));
  EXPECT_FALSE(p.instances[2]->particle_state);
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("huge"), std::string::npos);
  EXPECT_NE(lines[0].find("65537"), std::string::npos);
  EXPECT_NE(lines[1].find("300000"), std::string::npos);
}

// One effect at the per-effect cap may be given to four instances; a fifth
// would pass the plug-in's budget and is refused with a log line, until an
// instance lets go of its particles. An instance that takes an effect again
// counts only once.
TEST(ParticleLoad, ThePluginsParticlesStayInsideItsBudget) {
  using namespace model_fixtures;
  ParticleEffect full;
  // Objects at the per-object limit are added until their sum reaches the effect's limit. One
  // larger object would be refused before the plug-in's budget came into play.
  for (int64_t n = 0; n < kMaxParticlesPerEffect; n += kMaxParticlesPerObject)
    full.objects.push_back(object(static_cast<int32_t>(kMaxParticlesPerObject)));
  ParticleEffect one;
  one.objects = {object(1)};
  auto p = crestor::new_plugin(1, archive_of({{"full\\full.pae", bytes(testing_support::write_pae(full))},
                                              {"one\\one.pae", bytes(testing_support::write_pae(one))}}));
  p.encoding = kUtf8;
  constexpr int kFits = static_cast<int>(kMaxParticlesPerPlugin / kMaxParticlesPerEffect);
  // The loop runs to kFits inclusive, which creates one instance more than the budget can fill.
  for (int i = 0; i <= kFits; ++i) {
    p.instances[i] = crestor::init_instance(1);
    crestor::set_instance_type(*p.instances[i], 8);
  }
  for (int i = 0; i < kFits; ++i) ASSERT_TRUE(crestor::load_instance(p, i, "full")) << i;
  // The budget is already full at this point. The load succeeds only if the particles instance 0
  // holds are left out of the sum before the new ones are added.
  ASSERT_TRUE(crestor::load_instance(p, 0, "full")) << "loaded again in place";

  testing_support::LogCapture log;
  EXPECT_FALSE(crestor::load_instance(p, kFits, "full"));
  // Even a single particle is too many now, which shows that the four full effects use up the
  // budget exactly.
  EXPECT_FALSE(crestor::load_instance(p, kFits, "one"));
  EXPECT_FALSE(p.instances[kFits]->particle_state);
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("full"), std::string::npos);
  // The log reports the total that would have resulted, what is in use plus what was asked for,
  // not the size of the refused effect alone.
  EXPECT_NE(lines[0].find(std::to_string(kMaxParticlesPerPlugin + kMaxParticlesPerEffect)), std::string::npos);
  EXPECT_NE(lines[1].find(std::to_string(kMaxParticlesPerPlugin + 1)), std::string::npos);

  ASSERT_TRUE(crestor::load_instance(p, 1, "")) << "unloading frees its particles";
  // Instance 1 gave back exactly one full effect's share, so the instance refused before now fits.
  EXPECT_TRUE(crestor::load_instance(p, kFits, "full"));
}

// Creation draws its counters in a fixed order: a radial particle's tilt,
// then its turn, then three per random unit of the first position and of
// the second, carried on from particle to particle and object to object.
TEST(ParticleState, RadialAnglesAndOffsetsTakeTheCountersInTurn) {
  using model3d::particle::ParticleObject;
  using model3d::particle::PosUnitKind;
  // The step is written out as a number instead of taken from kCounterStep, so a change to that
  // constant makes this test fail.
  const uint32_t G = 0x9E3779B9u;
  ParticleObject o;
  o.particle_count = 2;
  o.move_type = 2;
  o.child_begin_slope = 0.5f;
  o.child_end_slope = 3.0f;
  o.child_create_begin_frame = 4;
  o.child_create_end_frame = 8;
  o.child_frame = 6;
  model3d::particle::ParticlePos pp{};
  pp[0].kind = PosUnitKind::RandomDirectionYPlus;
  pp[0].radius = 2;
  // The absolute unit sits between two random ones on purpose: if it drew numbers, the values of
  // the third unit would shift.
  pp[1].kind = PosUnitKind::Absolute;
  pp[2].kind = PosUnitKind::RandomDirection;
  pp[2].radius = 1;
  o.pos[0] = pp;
  ParticleObject f;  // fixed: its particle continues the counter
  f.particle_count = 1;
  f.move_type = 0;
  f.begin_frame = 3;
  f.end_frame = 9;
  // The radial object fills only its first position and this one only its second, so both offsets
  // are tested, and offset_b of the radial particles must stay zero.
  f.pos[1] = pp;
  auto e = std::make_shared<particle::Effect>();
  e->definition.objects = {o, f};
  auto st = crestor::new_particle_state(e, 7);
  uint32_t h = 7;
  using particle::rand01;
  // The Y+ unit of radius 2, the absolute unit (no draw), the unit of radius 1.
  const auto offsets = [&] {
    // Offsets of the random units are summed. Each call moves h on by six steps, three per unit,
    // so it has to be called exactly once per particle and in creation order.
    math::Vec3 off{};
    for (const float radius : {2.0f, 1.0f}) {
      const float r1 = rand01(h + G), r2 = rand01(h + 2 * G);
      h += 3 * G;
      const float r3 = rand01(h);
      off[0] += radius * (2 * r1 - 1);
      // The radius serves as the mark for the Y+ unit: there y runs from 0 to 2 instead of -2 to
      // 2. The draw is still taken, so the count per unit stays at three.
      off[1] += radius == 2.0f ? radius * r2 : radius * (2 * r2 - 1);
      off[2] += radius * (2 * r3 - 1);
    }
    return off;
  };
  for (int j = 0; j < 2; ++j) {
    float tilt = rand01(h + G) * (3.0f - 0.5f) + 0.5f;
    // Slopes above 1 are folded back between 0.5 and 1; a tilt of 2 becomes 0.5 / 2 + 0.5 = 0.75.
    // This keeps the polar angle, (tilt + 1) * pi / 2, from going past pi.
    if (tilt > 1.0f) tilt = 0.5f / tilt + 0.5f;
    h += 2 * G;
    const float a = rand01(h);
    const auto& p = st.objects[0].particles[j];
    // With a window of 4 to 8 and two particles the begins are 4 and 6, and the life of 6 puts the
    // ends at 10 and 12.
    EXPECT_EQ(p.begin_frame, (8.0f - 4.0f) * (static_cast<float>(j) / 2.0f) + 4.0f);
    EXPECT_EQ(p.end_frame, p.begin_frame + 6);
    EXPECT_EQ(p.polar, (tilt + 1) * 1.5707964f);
    EXPECT_EQ(p.azimuth, a * 6.2831855f);
    EXPECT_EQ(p.offset_a, offsets()) << j;
    EXPECT_EQ(p.offset_b, (math::Vec3{0, 0, 0}));
  }
  const auto& q = st.objects[1].particles[0];
  EXPECT_EQ(q.begin_frame, 3.0f);
  // The two radial particles took eight draws each, so this one starts with the seventeenth. It is
  // not radial and draws no tilt or turn first.
  EXPECT_EQ(q.offset_b, offsets());
  EXPECT_EQ(st.objects[1].object_index, 1u);
  EXPECT_TRUE(st.camera_quake);
}

}  // namespace

}  // namespace particle_test
