// The operations behind the 3-D script functions, as rows of arguments and
// the fields and answers they give: plugin addressing, binding, viewport and
// clock, camera and projection, instances and their placement, motion
// tracks, lights, paths and picking, and the data file queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gfx/sprite_ops.h"
#include "model_fixtures.h"
#include "scene3d/instance_load.h"
#include "scene3d/operations.h"
#include "testing/floor_grids.h"

namespace operations_test {

namespace {

using namespace scene3d;
using namespace scene3d::crestor;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Slot 1 stays empty, so plugin 1 is a valid number without a plugin.
CrPluginTable table_with(uint32_t version, std::shared_ptr<const archive::Archive> archive = nullptr) {
  CrPluginTable t;
  t.slots[0] = std::make_shared<LockedPlugin>();
  t.slots[0]->plugin = new_plugin(version, std::move(archive));
  return t;
}

// Gives the stored fields directly. Script calls convert on the way in and out, for example by
// negating z, so the tests check both sides.
CrPlugin& plugin0(CrPluginTable& t) { return t.slots[0]->plugin; }

void expect_vec(const std::optional<math::Vec3>& got, math::Vec3 want, const char* what) {
  // A failed ASSERT leaves just this helper, not the calling test; it guards the dereference in
  // the next line.
  ASSERT_TRUE(got) << what;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], want[i], 1e-6) << what << " [" << i << "]";
}

TEST(Operations, PluginNumbersOutOfRangeAreAbsent) {
  CrPluginTable t = table_with(2);
  // -1 arrives as the largest unsigned number, 2 is the first number past the slots, and 1 is a
  // slot with no plugin. For such numbers the setters answer false, the float getters 0 and the
  // rest no value.
  for (uint32_t n : {static_cast<uint32_t>(-1), 2u, 0x7FFFFFFFu, 1u}) {
    EXPECT_FALSE(set_camera_pos(t, n, 1, 2, 3)) << n;
    EXPECT_FALSE(camera_pos(t, n)) << n;
    EXPECT_FALSE(set_light_param(t, n, 0, 1)) << n;
    EXPECT_EQ(light_param(t, n, 0), 0.0f) << n;
    EXPECT_FALSE(is_suspended(t, n)) << n;
    EXPECT_FALSE(transform_pos_to_view_pos(t, n, 0, 0, 0)) << n;
    EXPECT_EQ(instance_height_at(t, n, 0, 0, 0), 0.0f) << n;
    EXPECT_FALSE(path_line(t, n, false)) << n;
  }
  // The same call succeeds on plugin 0, so the refusals above come from the number and not from
  // the arguments.
  EXPECT_TRUE(set_camera_pos(t, 0, 1, 2, 3));
}

TEST(Operations, CameraRows) {
  CrPluginTable t = table_with(2);
  ASSERT_TRUE(set_camera_pos(t, 0, 1, 2, 3));
  // The script's z axis points the other way from the engine's, so z changes sign when stored and
  // again when read.
  EXPECT_EQ(plugin0(t).camera.pos, (math::Vec3{1, 2, -3}));
  expect_vec(camera_pos(t, 0), {1, 2, 3}, "position back");
  expect_vec(camera_z_vector(t, 0), {0, 0, 1}, "z at rest");
  expect_vec(camera_x_vector(t, 0), {1, 0, 0}, "x at rest");
  expect_vec(camera_y_vector(t, 0), {0, 1, 0}, "y at rest");
  set_camera_yaw(t, 0, 90);
  // With z = (-cp sy, sp, cp cy), yaw 90 leaves -sy = -1 in x; pitch 90 below leaves sp = 1 in y.
  expect_vec(camera_z_vector(t, 0), {-1, 0, 0}, "heading 90");
  set_camera_yaw(t, 0, 0);
  set_camera_pitch(t, 0, 90);
  expect_vec(camera_z_vector(t, 0), {0, 1, 0}, "pitch 90");
  plugin0(t).camera.override_active = true;
  plugin0(t).camera.override_yaw = 90;
  // The plain pitch is still 90 here, yet the result is level: an active override replaces the
  // angles as a set and does not add to them.
  expect_vec(camera_z_vector(t, 0), {-1, 0, 0}, "the override's angles");
  EXPECT_EQ(camera_yaw(t, 0), 0.0f) << "the getters answer the plain angles";
  EXPECT_EQ(camera_pitch(t, 0), 90.0f);
  set_camera_roll(t, 0, 5);
  EXPECT_EQ(camera_roll(t, 0), 5.0f);
}

// The three axes handed to scripts, bit for bit: built step by step from
// R = (cy, 0, -sy), U = (sp sy, cp, sp cy) and F2 = (cp sy, -sp, cp cy), the
// right axis cr R + sr U and the up axis cr U - sr R, with z negated for the
// script and the viewing direction -F2.
TEST(Operations, CameraAxesFollowTheViewsSteps) {
  CrPluginTable t = table_with(2);
  const float angles[][3] = {{30, 40, 50}, {-12.5f, 200, 7}, {89, -33, 161}, {5, 5, 5}, {-71, 123.4f, -48}};
  for (const auto& a : angles) {
    set_camera_pitch(t, 0, a[0]);
    set_camera_yaw(t, 0, a[1]);
    set_camera_roll(t, 0, a[2]);
    // The comparisons below are exact, so the constant, the 32-bit type and the grouping of each
    // product must match the engine's. Tidying these formulas can change the last bit and break
    // the test.
    const float d = 0.017453292f;
    const float sp = std::sin(a[0] * d), cp = std::cos(a[0] * d), sy = std::sin(a[1] * d), cy = std::cos(a[1] * d);
    const float sr = std::sin(a[2] * d), cr = std::cos(a[2] * d);
    // R has no y part, so the second component is sr cp alone. The outer minus is the change to
    // the script's z.
    const math::Vec3 x = {cr * cy + sr * (sp * sy), sr * cp, -(cr * -sy + sr * (sp * cy))};
    const math::Vec3 y = {cr * (sp * sy) - sr * cy, cr * cp, -(cr * (sp * cy) - sr * -sy)};
    // The viewing direction -F2 has z = -cp cy, which the script's sign turns into cp cy.
    const math::Vec3 z = {-(cp * sy), sp, cp * cy};
    EXPECT_EQ(camera_x_vector(t, 0), x) << a[0] << " " << a[1] << " " << a[2];
    EXPECT_EQ(camera_y_vector(t, 0), y) << a[0] << " " << a[1] << " " << a[2];
    EXPECT_EQ(camera_z_vector(t, 0), z) << a[0] << " " << a[1] << " " << a[2];
  }
}

TEST(Operations, ProjectionAndPixels) {
  CrPluginTable t = table_with(2);
  CrPlugin& p = plugin0(t);
  // Height 0 would divide by zero in the aspect ratio. The call still answers true, because that
  // answer tells that the plugin exists and not that the matrix changed.
  EXPECT_TRUE(set_projection(p, 640, 0, 1, 100, 60));
  EXPECT_EQ(p.projection, math::kIdentity) << "height 0 keeps the projection";
  ASSERT_TRUE(set_projection(p, 640, 480, 1, 100, 60));
  // The field of view is the horizontal one: x is scaled by 1 / t and y by aspect / t, so their
  // ratio is 640 / 480.
  EXPECT_NEAR(p.projection[5] / p.projection[0], 1.3333334f, 1e-6);
  // Every element in 32-bit floats, in the order the engine forms it: with
  // t = tan(fov / 2), (1 / t) / aspect * aspect, aspect / t, (near + far) g
  // and 2 near far g with g = 1 / (near - far).
  for (float fov : {50.0f, 45.0f, 60.0f, 33.0f, 71.0f, 12.5f, 90.0f}) {
    for (auto [w, h] : {std::pair{640.0f, 480.0f}, {800.0f, 600.0f}, {1280.0f, 720.0f}, {333.0f, 777.0f}}) {
      ASSERT_TRUE(set_projection(p, w, h, 0.5f, 300, fov));
      const float tan_half = std::tan(fov * 0.017453292f * 0.5f), aspect = w / h, g = 1 / (0.5f - 300.0f);
      math::Mat4 want{};
      // Dividing by aspect and multiplying again is not a no-op in floats: it can change the last
      // bit, and the comparison is exact.
      want[0] = (1 / tan_half) / aspect * aspect;
      want[5] = aspect / tan_half;
      want[10] = (0.5f + 300.0f) * g;
      // With -1 here, w becomes -z, so points in front of the camera, at negative engine z, get a
      // positive w.
      want[11] = -1;
      want[14] = 2 * 0.5f * 300.0f * g;
      EXPECT_EQ(p.projection, want) << w << " x " << h << ", " << fov << " degrees";
    }
  }
  ASSERT_TRUE(set_projection(p, 640, 480, 1, 100, 60));
  p.renderer.render_width = 640;
  p.renderer.render_height = 480;
  // Script z 10 is engine z -10, straight ahead, and lands in the middle of 640 x 480.
  EXPECT_EQ(transform_pos_to_view_pos(t, 0, 0, 0, 10), (std::array<int32_t, 2>{320, 240})) << "on the viewing axis";
  // Without a render size the viewport's size is used, and the middle moves to (400, 300).
  p.renderer.render_width = p.renderer.render_height = 0;
  p.viewport = {0, 0, 800, 600};
  EXPECT_EQ(transform_pos_to_view_pos(t, 0, 0, 0, 10), (std::array<int32_t, 2>{400, 300}));

  // Degenerate projections are stored as they come out; nothing that reads
  // them crashes: pixels saturate, picking and path views find nothing.
  const float rows[][5] = {{kNaN, 480, 1, 100, 60}, {640, 480, 5, 5, 60}, {640, 480, 1, 100, 0}};
  for (const auto& r : rows) {
    ASSERT_TRUE(set_projection(p, r[0], r[1], r[2], r[3], r[4]));
    auto px = transform_pos_to_view_pos(t, 0, 1, 2, 3);
    if (px) {
      // Widened to 64 bits first, because the absolute value of the smallest 32-bit integer does
      // not fit in 32 bits.
      for (int32_t v : *px) EXPECT_TRUE(v == 0 || std::abs(static_cast<int64_t>(v)) <= 0x7FFFFFFF);
    }
    EXPECT_FALSE(find_path(t, 0, 0, 0, 0, 1, 0, 1));
    EXPECT_FALSE(intersect_eye_vec(t, 0, 0, 10, 10));
  }
  p.projection = {kNaN, 0, 0, 0, 0, kNaN, 0, 0, 0, 0, kNaN, -1, 0, 0, kNaN, 0};
  EXPECT_EQ(transform_pos_to_view_pos(t, 0, 0, 0, 10), (std::array<int32_t, 2>{0, 0})) << "NaN gives 0";
  // Here w is 10 and x and y are 5e30, so the pixels lie far outside the integer range. Pixel rows
  // count downwards, which is why a point above the axis saturates at the minimum in y and at the
  // maximum in x.
  p.projection = {1e30f, 0, 0, 0, 0, 1e30f, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  auto huge = transform_pos_to_view_pos(t, 0, 5, 5, 10);
  ASSERT_TRUE(huge);
  EXPECT_EQ((*huge)[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ((*huge)[1], std::numeric_limits<int32_t>::min());
}

TEST(Operations, InstanceTableRows) {
  CrPluginTable t = table_with(1);
  CrPlugin& p = plugin0(t);
  EXPECT_EQ(create_instance(p), 0);
  EXPECT_EQ(create_instance(p), 1);
  EXPECT_EQ(create_instance(p), 2);
  EXPECT_TRUE(p.instances[1]->draw_param) << "variant 1 draws with its parameter";
  EXPECT_TRUE(release_instance(p, 1));
  EXPECT_FALSE(release_instance(p, 1));
  // A new instance takes the lowest free number, so a number kept after its release may come to
  // mean another instance.
  EXPECT_EQ(create_instance(p), 1);
  for (int i = 3; i < 16; ++i) create_instance(p);
  // Numbers 0 to 15 are taken by now, so this one needs record 16, and the table then has 32
  // records.
  EXPECT_EQ(create_instance(p), 16);
  EXPECT_EQ(p.instances.size(), 32u);
  EXPECT_FALSE(release_instance(p, -1));
  // 32 is one past the last record.
  EXPECT_FALSE(release_instance(p, 32));
  // The limit itself is already too large; the highest number allowed is one below it.
  EXPECT_FALSE(init_instance_slot(p, static_cast<int64_t>(kMaxInstances)));
}

TEST(Operations, PlacementRows) {
  CrPluginTable t = table_with(2);
  CrPlugin& p = plugin0(t);
  create_instance(p);
  CrInstance& in = *p.instances[0];
  ASSERT_TRUE(set_instance_pos(t, 0, 0, 1, 2, 3));
  EXPECT_EQ(in.pos, (math::Vec3{1, 2, -3}));
  EXPECT_TRUE(in.transform_dirty);
  expect_vec(instance_pos(t, 0, 0), {1, 2, 3}, "position");
  ASSERT_TRUE(set_instance_yaw(t, 0, 0, 30));
  // Yaw changes sign like z does, while pitch and roll are stored as given.
  EXPECT_EQ(in.yaw, -30);
  EXPECT_EQ(instance_yaw(t, 0, 0), 30.0f);
  set_instance_pitch(t, 0, 0, 30);
  EXPECT_EQ(in.pitch, 30);
  EXPECT_EQ(instance_pitch(t, 0, 0), 30.0f);
  set_instance_roll(t, 0, 0, -7);
  EXPECT_EQ(instance_roll(t, 0, 0), -7.0f);
  // Cleared by hand, so the check further down can tell whether setting the vector marks the
  // placement as changed.
  in.transform_dirty = false;
  set_instance_vector(t, 0, 0, 0, 0, 0);
  // A zero vector stays zero; normalising it would divide by a length of 0.
  EXPECT_EQ(in.vector, (math::Vec3{0, 0, 0}));
  set_instance_vector(t, 0, 0, 0, 0, 2);
  // Normalised and changed to the engine's z: (0, 0, 2) becomes (0, 0, -1).
  EXPECT_EQ(in.vector, (math::Vec3{0, 0, -1}));
  EXPECT_FALSE(in.transform_dirty) << "the vector is not placement";
  set_instance_column_pos(t, 0, 0, 4, 5, 6);
  EXPECT_EQ(in.column_pos, (math::Vec3{4, 5, -6}));
  expect_vec(instance_column_pos(t, 0, 0), {4, 5, 6}, "column");
  EXPECT_FALSE(set_instance_pos(t, 0, 1, 0, 0, 0)) << "a free record";
  EXPECT_FALSE(instance_pos(t, 0, -1));
  // Draw parameters answer to the variant without its lowest bit.
  EXPECT_FALSE(set_instance_draw_param(t, 0, 0, 0, 1));
  // The plugin is variant 2, so parameters for 2 are taken, while those for 0 and 3 are refused.
  EXPECT_TRUE(set_instance_draw_param(t, 0, 0, 2, 1));
  EXPECT_EQ(instance_draw_param(t, 0, 0, 2), true);
  EXPECT_FALSE(instance_draw_param(t, 0, 0, 3));
}

TEST(Operations, MeshesBonesAndBoneWorldPositions) {
  auto model = std::make_shared<CrModel>();
  CrMesh body;
  body.name = "body(alpha)";
  model->meshes = {body};
  CrBone root;
  root.name = "Root";
  model->bones = {root};
  CrPluginTable t = table_with(2);
  CrPlugin& p = plugin0(t);
  create_instance(p);
  create_instance(p);
  attach_model(*p.instances[0], model);
  attach_model(*p.instances[1], model);
  EXPECT_TRUE(set_instance_mesh_show(*p.instances[0], "body(alpha)", false));
  // Both instances point at one model, so hiding a mesh through the first hides it in the second
  // as well.
  EXPECT_TRUE(p.instances[1]->model->meshes[0].hidden) << "the shared model";
  // The name must match in full, including the part in brackets.
  EXPECT_FALSE(set_instance_mesh_show(*p.instances[0], "body", true));
  EXPECT_EQ(instance_bone_index(*p.instances[0], "Root"), 0);
  // Bone names are compared with their case, and -1 means not found.
  EXPECT_EQ(instance_bone_index(*p.instances[0], "root"), -1);
  // Rows of four: a bone matrix that moves by 1 in x. It can be written here because attach_model
  // has made room for one matrix per bone.
  p.instances[0]->bone_matrices[0] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0};
  set_instance_pos(t, 0, 0, 0, 0, 5);
  // Bone-local (0, 0, 2) in script space: bone moves it by x 1, the instance by z 5.
  expect_vec(local_pos_to_world_by_bone(t, 0, 0, 0, 0, 0, 2), {1, 0, 7}, "bone 0");
  // This call brings the stored world matrix up to date and clears the flag. On the engine's side
  // the point is (1, 0, -2) and then (1, 0, -7), which reads as z 7 in the script.
  EXPECT_FALSE(p.instances[0]->transform_dirty);
  EXPECT_FALSE(local_pos_to_world_by_bone(t, 0, 0, -1, 0, 0, 0));
  EXPECT_FALSE(local_pos_to_world_by_bone(t, 0, 0, 1, 0, 0, 0));
}

TEST(Operations, MotionTrackRows) {
  CrPluginTable t = table_with(0);
  CrPlugin& p = plugin0(t);
  create_instance(p);
  CrInstance& in = *p.instances[0];
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 4;
  // The two tracks trade places: frame 4 moves to the next track, and the empty next track becomes
  // the current one.
  EXPECT_TRUE(swap_instance_motion(p, 0));
  EXPECT_EQ(in.motion.state, TrackState::kNone);
  EXPECT_EQ(in.next_motion.frame, 4);
  EXPECT_TRUE(free_instance_next_motion(p, 0));
  // The first call left the next track empty, so there is nothing more to free.
  EXPECT_FALSE(free_instance_next_motion(p, 0));
  EXPECT_FALSE(set_motion_frame_range(p, 0, true, 1, 2, nullptr)) << "no next motion";
  EXPECT_FALSE(swap_instance_motion(p, 3));

  // A type-3 quad of variant 0 prepares frames begin to end - 1 by CG number.
  set_instance_type(in, 3);
  ASSERT_EQ(in.motion.state, TrackState::kStop);
  // Null textures are enough, because what counts is that the number is in the map. 10 to 12 are
  // known, and 13 is not.
  p.renderer.cg_textures[10] = p.renderer.cg_textures[11] = p.renderer.cg_textures[12] = nullptr;
  // The end is not included: 10 to 13 needs 10, 11 and 12.
  EXPECT_TRUE(set_motion_frame_range(p, 0, false, 10, 13, nullptr));
  EXPECT_FALSE(set_motion_loop_frame_range(p, 0, false, 11, 14, nullptr)) << "CG 13 is missing";
  // The range is stored before the pictures are checked, so a false answer does not mean that the
  // old range is still there.
  EXPECT_EQ(in.motion.loop_end_frame, 14) << "the range is stored all the same";
  // Fractions are cut off: 5.9 to 6.5 becomes 5 to 6, which is frame 5 alone.
  EXPECT_FALSE(set_motion_frame_range(p, 0, false, 5.9f, 6.5f, nullptr)) << "prepares frame 5 only, which is missing";
  // 12.9 and 12.5 both become 12, so there is no frame to prepare and nothing that could be
  // missing.
  EXPECT_TRUE(set_motion_frame_range(p, 0, false, 12.9f, 12.5f, nullptr)) << "begin not below end";
  p.version = 2;
  EXPECT_TRUE(set_motion_frame_range(p, 0, false, 0, 100, nullptr)) << "variant 2 only stores";
}

TEST(Operations, LightRows) {
  CrPluginTable t = table_with(2);
  struct Row {
    uint64_t index;
    bool stored;
  };
  // 40 is the last valid index, so there are 41 parameters. A negative script number arrives as a
  // huge unsigned one and is refused like 41.
  for (Row r : {Row{40, true}, Row{41, false}, Row{static_cast<uint64_t>(-1), false}, Row{0, true}}) {
    EXPECT_EQ(set_light_param(t, 0, r.index, 7.5f), r.stored) << r.index;
    // Reading a refused index answers 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(light_param(t, 0, r.index), r.stored ? 7.5f : 0.0f) << r.index;
  }
  set_light_param(t, 0, 23, 0);
  reset_light_params(plugin0(t));
  // The reset restores a default of its own for this parameter rather than clearing it to 0.
  EXPECT_EQ(light_param(t, 0, 23), 140.0f);
  create_instance(plugin0(t));
  create_instance(plugin0(t));
  // Instances of type 4 carry light parameters; instance 0 was given no type and is refused below.
  set_instance_type(*plugin0(t).instances[1], 4);
  EXPECT_FALSE(load_instance_light_params(t, 0, 0)) << "not a light";
  plugin0(t).instances[1]->light_params[3] = 9;
  // The copy runs from the instance to the plugin: the 9 written to the instance is then read from
  // the plugin.
  EXPECT_TRUE(store_instance_light_params(t, 0, 1));
  EXPECT_EQ(light_param(t, 0, 3), 9.0f);
  expect_vec(shadow_light_vector(t, 0), {0, -1, 0}, "shadow default");
  set_ls_light_dir(t, 0, 0, 0, -5);
  expect_vec(ls_light_dir(t, 0), {0, 0, -1}, "normalised");
  set_ls_light_dir(t, 0, 0, 0, 0);
  // A zero direction is stored as zero, without dividing by its length.
  expect_vec(ls_light_dir(t, 0), {0, 0, 0}, "zero");
  set_shadow_light_dir(t, 0, 3, 0, 0);
  expect_vec(shadow_light_vector(t, 0), {1, 0, 0}, "shadow set");
}

TEST(Operations, BindingViewportAndClock) {
  CrPluginTable t = table_with(2);
  t.slots[1] = std::make_shared<LockedPlugin>();
  t.slots[1]->plugin = new_plugin(2, nullptr);
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  for (uint32_t n : {5u, 6u})
    gfx::scene::create_sprite(gfx::scene::get_or_create_sprite(sprites, n), scene, 64, 32, 0, 0, 0, 255);
  EXPECT_FALSE(bind_plugin(t, 0, 9, sprites, 0)) << "no sprite 9";
  // A failed bind must leave the plugin unbound.
  EXPECT_FALSE(plugin0(t).bound);
  ASSERT_TRUE(bind_plugin(t, 0, 5, sprites, 1000));
  // On binding, the picture takes the sprite's size.
  EXPECT_EQ(plugin0(t).renderer.target.width, 64);
  ASSERT_TRUE(bind_plugin(t, 0, 6, sprites, 1000));
  // Binding to sprite 6 does not release sprite 5, so two sprites refer to the plugin at once.
  EXPECT_TRUE(sprites[5].plugin) << "the first sprite keeps its hook";
  EXPECT_TRUE(sprites[6].plugin);
  EXPECT_EQ(plugin0(t).sprite, 6);

  // Bound: the sprite is remade at the viewport's size.
  ASSERT_TRUE(set_viewport(t, 0, 10, 20, 100, 50, sprites, scene));
  EXPECT_EQ(sprites[6].width, 100);
  EXPECT_EQ(sprites[6].x, 10);
  EXPECT_EQ(plugin0(t).renderer.target.height, 50);
  // Unbound: only stored; sizes of 0 or less give an empty picture.
  ASSERT_TRUE(unbind_plugin(t, 0, &sprites));
  // Unbinding takes the hook off the sprite bound last, number 6.
  EXPECT_FALSE(sprites[6].plugin);
  EXPECT_FALSE(unbind_plugin(t, 0, &sprites));
  ASSERT_TRUE(set_viewport(t, 0, 1, 2, -3, 40, sprites, scene));
  // The viewport keeps the numbers as given, -3 included; just the sizes derived from it fall to
  // 0.
  EXPECT_EQ(plugin0(t).viewport, (std::array<int32_t, 4>{1, 2, -3, 40}));
  EXPECT_EQ(plugin0(t).renderer.render_width, 0);
  EXPECT_EQ(plugin0(t).renderer.target.width, 0);
  // A size past the image limit is stored but makes no picture.
  ASSERT_TRUE(set_viewport(t, 0, 0, 0, 100000, 100000, sprites, scene));
  EXPECT_EQ(plugin0(t).renderer.target.width, 0);

  // The clock: a bound plugin advances by the wrapped difference.
  plugin0(t).bound = true;
  create_instance(plugin0(t));
  auto& in = *plugin0(t).instances[0];
  in.motion.state = TrackState::kLoop;
  // An end far away, so the loop does not wrap and the frame shows the elapsed time directly.
  in.motion.end_frame = in.motion.loop_end_frame = 1000;
  plugin0(t).renderer.last_update_ms = 0xFFFFFF9Cu;  // 100 ms before the wrap
  // The unsigned difference of 100 and 0xFFFFFF9C is 200 ms, and 200 ms at 30 fps are 6 frames.
  update_plugins(t, 100);
  EXPECT_FLOAT_EQ(in.motion.frame, 6) << "200 ms across the wrap";
  // 50 - 100 wraps to a huge unsigned number, which is -50 when read as signed. Taken as elapsed
  // time it would be about 49 days.
  update_plugins(t, 50);
  EXPECT_FLOAT_EQ(in.motion.frame, 6) << "a time before the last stores it and advances nothing";
  EXPECT_EQ(plugin0(t).renderer.last_update_ms, 50u);
  ASSERT_TRUE(suspend(t, 0, &sprites, &scene));
  EXPECT_TRUE(is_suspended(t, 0));
  // While suspended, the plugin neither moves nor stores the time, so its last update stays at 50.
  update_plugins(t, 1050);
  EXPECT_FLOAT_EQ(in.motion.frame, 6);
  resume(t, 0, &sprites, &scene);
  update_plugins(t, 1050);
  // The time spent suspended is caught up after resuming: 1050 - 50 = 1000 ms are 30 frames, and 6
  // + 30 = 36.
  EXPECT_FLOAT_EQ(in.motion.frame, 36);
  // This call takes no plugin number.
  set_mag_speed(t, 3);
  EXPECT_EQ(t.slots[1]->plugin.mag_speed, 3) << "both plugins change";

  EXPECT_EQ(plugin_count(t), 2);
  EXPECT_TRUE(release_plugin(t, 1, &sprites));
  EXPECT_FALSE(release_plugin(t, 1, &sprites));
  EXPECT_EQ(plugin_count(t), 1);
}

TEST(Operations, PathsAndPicking) {
  CrPluginTable t = table_with(2);
  create_instance(plugin0(t));
  EXPECT_FALSE(path_line(t, 0, false)) << "no floor anywhere";
  EXPECT_FALSE(find_instance_path(t, 0, 0, 0, 0, 0, 1, 0, 1)) << "no model";
  // A search that fails for want of a model leaves no floor behind.
  EXPECT_FALSE(plugin0(t).instances[0]->floor);
  EXPECT_FALSE(instance_path_line(t, 0, 0));
  EXPECT_FALSE(intersect_eye_vec(t, 0, 0, 5, 5));
  EXPECT_EQ(instance_height_at(t, 0, 0, 1, 1), 0.0f);
  auto model = std::make_shared<CrModel>();
  model->collision = collision::CrFloorMesh{};
  attach_model(*plugin0(t).instances[0], model);
  auto empty = instance_path_line(t, 0, 0);
  // No floor gives no value, while a floor without a search gives a value with empty lists.
  // Callers can tell the two apart.
  ASSERT_TRUE(empty) << "a floor never searched: empty lists";
  EXPECT_TRUE(empty->x.empty());
}

TEST(Operations, DegenerateProjectionsFindNoPath) {
  CrPluginTable t = table_with(2);
  CrPlugin& p = plugin0(t);
  auto model = std::make_shared<CrModel>();
  auto grid = testing_support::make_grid_floor({.cols = 2, .rows = 2});
  model->collision = collision::build_floor_mesh({grid.positions, grid.triangles});
  create_instance(p);
  set_instance_type(*p.instances[0], 1);
  attach_model(*p.instances[0], model);
  // A projection that sees the whole floor from the camera at the origin.
  p.projection = math::kIdentity;
  // With the identity w stays 1, and at a scale of 0.001 the small floor falls well within the
  // view.
  p.projection[0] = p.projection[5] = p.projection[10] = 1e-3f;
  // The same search must succeed first; otherwise the failures below could be due to the floor or
  // the points and not to the projection. The script's negative z is positive on the engine's
  // side, where the grid lies.
  ASSERT_TRUE(find_path(t, 0, 0.5f, 0, -0.5f, 1.5f, 0, -1.5f));
  auto line = path_line(t, 0, false);
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->x.empty());
  const float rows[][5] = {{kNaN, 480, 1, 100, 60}, {640, 480, 5, 5, 60}, {640, 480, 1, 100, 0}};
  for (const auto& r : rows) {
    // The projection is accepted and stored although it is useless, so the refusal has to come
    // from the search itself.
    ASSERT_TRUE(set_projection(p, r[0], r[1], r[2], r[3], r[4]));
    EXPECT_FALSE(find_path(t, 0, 0.5f, 0, -0.5f, 1.5f, 0, -1.5f)) << r[0] << " " << r[2] << " " << r[4];
    EXPECT_FALSE(intersect_eye_vec(t, 0, 0, 10, 10));
  }
}

TEST(Operations, DataFileQueries) {
  using namespace model_fixtures;
  // The contents are not valid files. These queries go by entry names and do not parse anything.
  auto archive = archive_of({{"chara\\hero\\hero.POL", bytes("x")},
                             {"ParticleEffect\\fire\\fire.txtex", bytes("x")},
                             {"fx\\fx.3de", bytes("x")},
                             {"Chara\\Hero\\Walk.MOT", bytes("x")},
                             {"Chara\\Hero\\run.mot", bytes("x")},
                             {"top.mot", bytes("x")}});
  CrPluginTable t = table_with(2, archive);
  struct Row {
    const char* name;
    int32_t kind;
    bool exists;
  };
  // Kinds 1, 2 and 8 take a folder name and look inside it for a file with the folder's own base
  // name, so "fx" with kind 8 finds fx\fx.3de. Kinds 0 and 7 are given the full entry name. Either
  // slash is accepted.
  const Row rows[] = {{"chara/hero", 1, true},
                      {"chara\\hero", 2, true},
                      {"ParticleEffect\\fire", 2, true},
                      {"ParticleEffect\\ice", 2, false},
                      {"ParticleEffect\\fire", 8, true},
                      {"fx", 8, true},
                      {"fx", 1, false},
                      {"fx\\fx.3de", 0, true},
                      {"fx\\fx.3de", 7, true},
                      {"nothing", 1, false}};
  for (const auto& r : rows) EXPECT_EQ(file_exists_3d(t, r.name, r.kind), r.exists) << r.name << " " << r.kind;

  CrPlugin& p = plugin0(t);
  create_instance(p);
  set_instance_type(*p.instances[0], 1);
  EXPECT_TRUE(instance_data_exists(p, 0, "chara\\hero"));
  // The folder chara exists, but it holds no file named after itself.
  EXPECT_FALSE(instance_data_exists(p, 0, "chara"));
  EXPECT_FALSE(instance_data_exists(p, 1, "chara\\hero")) << "a free record";

  // The extension matches as .MOT or .mot, and the names come back without it in the case the
  // archive uses.
  EXPECT_EQ(motion_name_list(t, "chara\\hero\\"), (std::vector<std::string>{"Walk", "run"}));
  // Folder case, slash style and a separator at the end make no difference to the lookup.
  EXPECT_EQ(motion_name_list(t, "CHARA/HERO"), (std::vector<std::string>{"Walk", "run"}));
  EXPECT_TRUE(motion_name_list(t, "fx").empty());
  EXPECT_TRUE(poly_motion_exists(t, "Chara\\Hero"));
  EXPECT_FALSE(poly_motion_exists(t, ""));
  // The queries above built this index and left it in the table.
  ASSERT_TRUE(t.motion_name_index);
  // The one entry is the folder Chara\Hero: different spellings of it, and the question about fx,
  // add no further entries.
  EXPECT_EQ(t.motion_name_index->size(), 1u) << "top-level motions are not indexed";
}

}  // namespace

}  // namespace operations_test
