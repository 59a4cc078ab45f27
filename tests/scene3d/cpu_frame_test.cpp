// Whole CPU frames: bands and thread counts, the clear, back CGs, shadows,
// draw order and pass choice, the frame signature and its identities, the
// render-size limit, the height map, the sprite hook, and the committed
// pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "core/file.h"
#include "formats/cg/png.h"
#include "gfx/pool.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/draw_hook.h"
#include "scene3d/operations.h"
#include "testing/log_capture.h"
#include "tests/scene3d/golden_scenes.h"

namespace cpu_frame_test {

using namespace scene_fixtures;
using namespace scene3d::renderer;

// Renders whole scenes on the CPU and compares bytes, return values or recorded draw states with
// what each setting should give. Picture tests build a plugin, then go either through
// draw_frame_cpu, which redraws unless the plugin is suspended, or through draw_frame, which
// compares a signature first and returns false when it keeps the old picture. The order, pass and
// input tests stop before rasterising and look at the submitted states. Height-map tests query a
// bare instance, which carries its map from one call to the next. The white fill here makes any
// pixel the frame fails to write show up.
std::vector<uint8_t> render(CrPlugin& p, gfx::WorkerPool* pool, int32_t workers) {
  gfx::Texture target = gfx::texture::new_filled(p.renderer.target.width, p.renderer.target.height, 0xFFFFFFFFu);
  draw_frame_cpu(p, target, pool, workers);
  return target.pixels;
}

// Slots can be empty and an instance can have no model, so both are tested before the name is
// read. Only the spheres get draw_param; the other instances keep their setting, which mixes both
// kinds of draw in one picture.
CrPlugin busy_scene(int32_t width, int32_t height) {
  ModelOptions o;
  o.skinned = true;
  CrPlugin p = lit_scene(2, width, height, 3, o, true);
  p.draw_option = 1;
  p.edge_length = 0.03f;
  for (auto& slot : p.instances)
    if (slot && slot->model && slot->model->name == "sphere") slot->draw_param = true;
  return p;
}

// The heights split differently: by the prepare_bands cases of the raster tests, 40 rows stay one
// band even for 8 workers, 100 rows with 16 workers make four bands of 25, and 101 rows with 3
// workers make bands of 34, 34 and 33. The same plugin is drawn again for each mix, so a frame
// must also leave nothing behind that alters the next one.
TEST(CpuFrame, ThreadCountAndBandsGiveIdenticalBytes) {
  gfx::WorkerPool one(1), two(2), eight(8);
  for (int32_t height : {40, 100, 101}) {
    CrPlugin p = busy_scene(72, height);
    const std::vector<uint8_t> reference = render(p, nullptr, 1);
    int drawn = 0;
    // The clear writes 0, 0, 0, 255, so alpha cannot tell a drawn pixel from a cleared one; red or
    // green above zero counts as drawn. At height 40 more than 720 of the 2880 pixels must count,
    // or the comparisons below would prove little.
    for (std::size_t i = 0; i < reference.size(); i += 4) drawn += reference[i] != 0 || reference[i + 1] != 0;
    EXPECT_GT(drawn, 72 * height / 4) << "the scene covers the picture";
    for (int32_t workers : {1, 3, 8, 16})
      for (gfx::WorkerPool* pool : {&one, &two, &eight})
        EXPECT_EQ(render(p, pool, workers), reference) << height << " " << workers << " " << pool->threads();
  }
}

TEST(CpuFrame, ClearBackCgsAndSuspension) {
  CrPlugin p = plugin(2, 200, 100);
  // The fill has no byte equal to the cleared value, so a pixel the clear skipped cannot pass by
  // chance.
  gfx::Texture target = gfx::texture::new_filled(200, 100, 0x12345678u);
  draw_frame_cpu(p, target, nullptr);
  for (std::size_t i = 0; i < target.pixels.size(); i += 4)
    ASSERT_EQ(std::memcmp(&target.pixels[i], "\0\0\0\xff", 4), 0) << i;
  // 1.0 is the far end of the depth range: after the clear, any surface nearer than that passes
  // the depth test.
  for (float d : p.renderer.cpu.depth) ASSERT_EQ(d, 1.0f);
  for (float d : p.renderer.cpu.shadow_map) ASSERT_EQ(d, 1.0f) << "shadows off: the map stays clear";
  EXPECT_TRUE(target.pixels.dirty);

  // Slot 0 (red, half size) at x = -3.7, slot 3 (green) over it.
  auto& a = p.back_cgs[0];
  // The lowest byte of the colour word is the first byte in memory, so 0xFF0000FF reads as red
  // 255, green 0, blue 0, alpha 255.
  a.texture = gfx::texture::new_filled(200, 100, 0xFF0000FFu);
  a.show = true;
  a.mag = 0.5f;
  // The position is cut towards zero, so -3.7 becomes -3 and the 100 columns run from -3 to 96.
  // Rounding down to -4 would end at 95 and fail the check at column 96.
  a.dest_x = -3.7f;
  auto& b = p.back_cgs[3];
  b.texture = gfx::texture::new_filled(10, 10, 0xFF00FF00u);
  b.show = true;
  b.dest_x = 50;
  b.dest_y = 20;
  draw_frame_cpu(p, target, nullptr);
  // The target is captured by reference and the pointer is worked out at each call, so the same
  // helper reads the picture of whichever frame was drawn last.
  const auto px = [&](int x, int y) { return target.row(y) + x * 4; };
  EXPECT_EQ(px(0, 0)[0], 255);
  EXPECT_EQ(px(96, 49)[0], 255) << "100 x 50 from x = -3";
  EXPECT_EQ(px(97, 49)[0], 0);
  EXPECT_EQ(px(96, 50)[0], 0);
  EXPECT_EQ(px(55, 25)[1], 255) << "slot 3 over slot 0";
  EXPECT_EQ(px(55, 25)[0], 0);

  // The pasted size is a single-precision product: 10 x 0.7 is 7 pixels,
  // where the double product of the same floats (6.9999998...) would give 6.
  for (auto& cg : p.back_cgs) cg.show = false;
  auto& c = p.back_cgs[5];
  c.texture = gfx::texture::new_filled(10, 10, 0xFFFF0000u);
  c.show = true;
  c.mag = 0.7f;
  draw_frame_cpu(p, target, nullptr);
  // Seven pixels from 0 end at 6, so (6, 6) is the last blue one, and its neighbours below and to
  // the right hold the cleared colour.
  EXPECT_EQ(px(6, 6)[2], 255);
  EXPECT_EQ(px(6, 7)[2], 0);
  EXPECT_EQ(px(7, 6)[2], 0);

  // A suspended plugin leaves the picture alone.
  p.suspended = true;
  // In memory this is 0x10, 0x20, 0x40, 0x80. Checking that alpha is still 0x80 shows that even
  // the clear was skipped, since the clear would have written 255.
  gfx::Texture kept = gfx::texture::new_filled(200, 100, 0x80402010u);
  draw_frame_cpu(p, kept, nullptr);
  EXPECT_EQ(kept.row(5)[0], 0x10);
  EXPECT_EQ(kept.row(5)[3], 0x80);
}

TEST(CpuFrame, ShadowsDarkenTheFloorAndOnlyWhenOn) {
  // The two scenes differ only in the last argument, the shadow switch, so any difference between
  // the pictures comes from shadows.
  CrPlugin lit = lit_scene(1, 80, 60, 1, {}, false);
  CrPlugin shaded = lit_scene(1, 80, 60, 1, {}, true);
  const auto a = render(lit, nullptr, 1), b = render(shaded, nullptr, 1);
  int darker = 0, lighter = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    // A shadow may only take light away: pixels outside it must keep their exact green byte, and a
    // single brighter pixel fails the test.
    darker += b[i + 1] < a[i + 1];
    lighter += b[i + 1] > a[i + 1];
    ASSERT_EQ(b[i + 3], 255);
  }
  EXPECT_GT(darker, 50);
  EXPECT_EQ(lighter, 0);
  // A caster whose draw flag is clear casts nothing.
  for (auto& slot : shaded.instances)
    if (slot && slot->model && slot->model->name == "sphere") slot->draw = false;
  lit = lit_scene(1, 80, 60, 1, {}, false);
  for (auto& slot : lit.instances)
    if (slot && slot->model && slot->model->name == "sphere") slot->draw = false;
  // With the sphere hidden in both scenes, shadows on and shadows off must agree to the byte. A
  // hidden sphere still drawn into the shadow map would leave a dark patch here.
  EXPECT_EQ(render(shaded, nullptr, 1), render(lit, nullptr, 1));
}

TEST(CpuFrame, DrawOrderIsStableAndFollowsMovedInstances) {
  CrPlugin p = plugin(2, 32, 32);
  // Empty slots are passed over; the order holds the slot indices of live instances, not positions
  // in a packed list.
  std::vector<crestor::InstanceSlot> empty(4);
  EXPECT_TRUE(draw_order(empty, math::kIdentity).empty());
  auto model = sphere_model();
  add_model(p, model, {0, 0, -5});
  add_model(p, model, {0, 0, -5});
  add_model(p, model, {0, 0, -9});
  const math::Mat4 view = crestor::camera_view_matrix(p.camera);
  // Farthest comes first: the instance at z = -9 leads, and the two at -5 keep their slot order.
  // An unstable sort could swap equal depths between frames, and blended pictures would then
  // change with no change in the scene.
  EXPECT_EQ(draw_order(p.instances, view), (std::vector<uint32_t>{2, 0, 1}));
  p.instances[1]->pos = {0, 0, -20};
  // Writing pos alone does not announce the move; the flag goes with it so that the world matrix
  // is worked out again before depths are compared.
  p.instances[1]->transform_dirty = true;
  EXPECT_EQ(draw_order(p.instances, view), (std::vector<uint32_t>{1, 2, 0}));
}

// Draw states submitted for one instance in one pass.
std::size_t submitted(CrPlugin& p, const CrInstance& in, Pass pass) {
  CpuFrameLists lists;
  // Bands must be laid out before anything is submitted, because submission sorts triangles into
  // the band lists.
  prepare_bands(lists, 64, 64, 1);
  const math::Mat4 view = crestor::camera_view_matrix(p.camera);
  math::Mat4 projection = p.projection;
  // The rasteriser puts clip y = -1 on row 0, the top row. Negating the y scale turns the upward
  // axis of the scene into rows that count downwards.
  projection[5] = -projection[5];
  lists.view_proj = math::multiply(projection, view);
  const ShadingConstants k = shading_constants(p, view, projection, math::kIdentity);
  draw_instance_cpu(InstanceDrawContext{lists, k, p, view, 0}, in, pass);
  // Counts draw states, not triangles: one mesh gives one state however many triangles it has.
  return lists.draw_states.size();
}

TEST(CpuFrame, PassChoicePerInstance) {
  CrPlugin p = plugin(2, 64, 64);
  CrInstance& solid = add_model(p, sphere_model(), {0, 0, 0});
  EXPECT_EQ(submitted(p, solid, Pass::kOpaque), 1u);
  EXPECT_EQ(submitted(p, solid, Pass::kBlended), 0u);
  solid.alpha = 0.5f;
  EXPECT_EQ(submitted(p, solid, Pass::kOpaque), 0u);
  EXPECT_EQ(submitted(p, solid, Pass::kBlended), 1u);
  // Material programs with mesh alpha: visited in both passes, the mesh in
  // the blended one when its track fades it.
  solid.alpha = 1;
  auto motion = std::make_shared<model3d::parser::CrMotion>();
  model3d::mpr::MprData mpr;
  mpr.has_mesh_alpha = true;
  model3d::mpr::MprTrackSet fade;
  // The instance alpha is 1 again, so the 0.5 from this track is the only thing that can move the
  // mesh to the blended pass.
  fade.mul_alpha = {{0, 0.5f}};
  mpr.mesh_tracks = {fade};
  motion->mpr = mpr;
  solid.motion.motion = motion;
  EXPECT_EQ(submitted(p, solid, Pass::kOpaque), 0u);
  EXPECT_EQ(submitted(p, solid, Pass::kBlended), 1u);
  // Out of view: nothing at all.
  solid.alpha = 1;
  solid.motion.motion = nullptr;
  solid.pos = {0, 0, 100};
  // The instance reaches the drawing code as const, so the draw cannot refresh a stale matrix.
  // Without this call the sphere would still be tested at its old place.
  crestor::compute_world_matrix(solid);
  EXPECT_EQ(submitted(p, solid, Pass::kOpaque), 0u);
  // An image billboard with an alpha picture belongs to the blended pass.
  CrInstance& quad = add_instance(p, static_cast<uint32_t>(InstanceType::kImageQuad));
  quad.draw = true;
  quad.images.push_back(checker(4, 2, {255, 255, 255, 128}, {0, 0, 0, 255}));
  EXPECT_EQ(submitted(p, quad, Pass::kOpaque), 0u);
  EXPECT_EQ(submitted(p, quad, Pass::kBlended), 1u);
  // The frame is cut to a whole number and used as an index: 1.5 gives 1, past a list that holds
  // only image 0. The quad is then left out instead of falling back to the last image.
  quad.motion.frame = 1.5f;  // image 1 does not exist
  EXPECT_EQ(submitted(p, quad, Pass::kBlended), 0u);
}

TEST(CpuFrameSignature, SkipsUnchangedFramesOnly) {
  CrPlugin p = lit_scene(2, 48, 32, 2, {}, false);
  EXPECT_TRUE(draw_frame(p, nullptr));
  EXPECT_FALSE(draw_frame(p, nullptr)) << "nothing changed";
  // The two zeros differ in their sign bit, so a signature taken over raw bytes would cause a
  // needless redraw; zeros have to be made alike first.
  p.camera.pos[0] = -0.0f;
  EXPECT_FALSE(draw_frame(p, nullptr)) << "-0.0 and +0.0 are one value";
  p.camera.pos[0] = 0.01f;
  EXPECT_TRUE(draw_frame(p, nullptr));
  // A hidden instance may move freely.
  CrInstance* last = nullptr;
  for (auto& slot : p.instances)
    if (slot) last = &*slot;
  CrInstance& hidden = *last;
  // Hiding the instance changes the picture and costs one render. After that its position no
  // longer counts towards the signature.
  hidden.draw = false;
  EXPECT_TRUE(draw_frame(p, nullptr));
  hidden.pos[1] = 3;
  hidden.transform_dirty = true;
  EXPECT_FALSE(draw_frame(p, nullptr));
  // The picture is kept while skipped.
  p.renderer.target.pixels[0] = 99;
  EXPECT_FALSE(draw_frame(p, nullptr));
  EXPECT_EQ(p.renderer.target.pixels[0], 99);
  // A visible effect renders every frame; a hidden one does not.
  CrInstance& effect = add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
  effect.particle_state = scene3d::particle::ParticleEffectState{};
  effect.draw = true;
  // Nothing changes between these two calls, yet both render, so a visible effect overrides an
  // equal signature. Once it is hidden, one more frame removes it and skipping starts again.
  EXPECT_TRUE(draw_frame(p, nullptr));
  EXPECT_TRUE(draw_frame(p, nullptr));
  effect.draw = false;
  EXPECT_TRUE(draw_frame(p, nullptr));
  EXPECT_FALSE(draw_frame(p, nullptr));
  // A billboard's track frame picks its image: a new frame renders.
  CrInstance& quad = add_instance(p, static_cast<uint32_t>(InstanceType::kImageQuad));
  quad.draw = true;
  quad.images = {checker(4, 2, {255, 0, 0, 255}, {0, 0, 255, 255}), checker(4, 2, {0, 255, 0, 255}, {0, 0, 0, 255})};
  EXPECT_TRUE(draw_frame(p, nullptr));
  quad.motion.frame = 1;
  EXPECT_TRUE(draw_frame(p, nullptr));
  EXPECT_FALSE(draw_frame(p, nullptr));
}

TEST(CpuFrameSignature, ScrollingTexturesFollowTheClockFromVariantOne) {
  for (uint32_t variant : {0u, 1u, 2u}) {
    CrPlugin p = lit_scene(variant, 32, 32, 1, {}, false);
    for (auto& slot : p.instances)
      if (slot && slot->model && slot->model->name == "sphere") {
        // Instances hold their models as const and may share them, so the scroll speed goes into a
        // new model built from copies of the materials and meshes.
        auto model = std::make_shared<CrModel>();
        model->materials = slot->model->materials;
        model->meshes = slot->model->meshes;
        model->meshes[0].uv_scroll = {0.1f, 0};
        slot->model = model;
      }
    EXPECT_TRUE(draw_frame(p, nullptr));
    // At 0.1 per second, 16 ms move the texture by 0.0016. Variant 0 ignores scrolling, so the
    // clock alone must not make it render.
    p.renderer.last_update_ms += 16;
    EXPECT_EQ(draw_frame(p, nullptr), variant != 0) << variant;
  }
}

TEST(CpuFrameSignature, ANewModelAtAFreedAddressRenders) {
  CrPlugin p = plugin(2, 32, 32);
  CrInstance& in = add_model(p, sphere_model(), {0, 0, 0});
  EXPECT_TRUE(draw_frame(p, nullptr));
  // Release the model and make another until one lands at the same address.
  const CrModel* old_address = in.model.get();
  const uint64_t old_serial = in.model->serial;
  in.model.reset();
  std::vector<std::shared_ptr<const CrModel>> tries;
  // Every attempt stays alive in the list, so the allocator cannot hand back the same wrong block
  // twice. If no attempt in 64 lands on the old address, the test goes on with the last model, and
  // the failure message says which case ran.
  for (int i = 0; i < 64 && (tries.empty() || tries.back().get() != old_address); ++i) {
    ModelOptions o;
    o.colour_a = {10, 200, 10, 255};
    tries.push_back(sphere_model(o));
  }
  in.model = tries.back();
  // The serial tells models apart where the address cannot. A signature built from the pointer
  // would see the same scene and keep the old picture.
  EXPECT_NE(in.model->serial, old_serial);
  EXPECT_TRUE(draw_frame(p, nullptr)) << "same address: " << (in.model.get() == old_address);
}

TEST(CpuFrame, RenderSizeOverTheLimitLeavesNoTargetAndWarnsOnce) {
  testing_support::LogCapture log;
  CrPlugin p = plugin(2, 8, 8);
  crestor::set_render_size(p, 20000, 4000);
  // The same refused size is set again on purpose: the single log line expected below covers both
  // calls.
  crestor::set_render_size(p, 20000, 4000);
  EXPECT_TRUE(p.renderer.target.empty());
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_FALSE(draw_frame(p, nullptr));
  crestor::set_render_size(p, 16, 8);
  EXPECT_EQ(p.renderer.target.width, 16);
  EXPECT_TRUE(draw_frame(p, nullptr));
}

TEST(CpuHeightMap, TopSurfaceAndNeighbours) {
  auto model = std::make_shared<CrModel>();
  CrMesh low = floor_mesh(2), high = floor_mesh(1);
  for (auto& v : high.vertices) v.position[1] = 3;
  model->meshes = {low, high};
  // The box is set by hand because the map takes its extent from the model box, not from the
  // vertices.
  model->bbox_min = {-2, 0, -2};
  model->bbox_max = {2, 3, 2};
  CrInstance in;
  in.model = model;
  // The upper of two surfaces wins; the lower shows where it alone is.
  EXPECT_NEAR(instance_height(in, 0, 0), 3.0f, 6.0f / 65535 * 2);
  // The raised quad reaches only from -1 to 1, so (1.5, -1.5) lies over the floor alone. The
  // tolerance allows for heights stored in 65535 steps over the height of the box.
  EXPECT_NEAR(instance_height(in, 1.5f, -1.5f), 0.0f, 6.0f / 65535 * 2);
  ASSERT_TRUE(in.height_list);
  // The model box with one unit added below and above: y from 0 to 3 becomes -1 to 4, while x and
  // z stay as they are.
  EXPECT_EQ(in.height_box, (std::array<float, 6>{-2, -1, -2, 2, 4, 2}));
  // Just outside the box the neighbours inside answer; far outside nothing.
  EXPECT_NEAR(instance_height(in, 2.3f, 0), 0.0f, 0.001f);
  // Where no height is found the answer is 0, the same number that a floor at 0 gives.
  EXPECT_EQ(instance_height(in, 9, 9), 0.0f);
}

// The map's columns follow x from the left and its rows z from the far edge:
// a raised quad in one quarter of the box answers only in that quarter.
TEST(CpuHeightMap, ColumnsRunAlongXAndRowsDownZ) {
  auto model = std::make_shared<CrModel>();
  CrMesh low = floor_mesh(2);
  CrMesh high;
  const auto v = [](float x, float y, float z) {
    CrVertex o;
    o.position = {x, y, z};
    return o;
  };
  high.vertices = {v(0.2f, 3, 0.2f), v(1.8f, 3, 0.2f), v(0.2f, 3, 1.8f),
                   v(1.8f, 3, 0.2f), v(1.8f, 3, 1.8f), v(0.2f, 3, 1.8f)};
  model->meshes = {low, high};
  model->bbox_min = {-2, 0, -2};
  model->bbox_max = {2, 3, 2};
  CrInstance in;
  in.model = model;
  EXPECT_NEAR(instance_height(in, 1, 1), 3.0f, 0.001f);
  EXPECT_NEAR(instance_height(in, -1, -1), 0.0f, 0.001f);
  EXPECT_NEAR(instance_height(in, 1, -1), 0.0f, 0.001f);
  EXPECT_NEAR(instance_height(in, -1, 1), 0.0f, 0.001f);
  // Row 0 is the far edge in z: the quad lies in the upper rows, at the right.
  ASSERT_TRUE(in.height_list);
  // The map is 512 entries wide over 4 units. Column 400 is x = -2 + 400 / 128 = 1.125 and row 64
  // is z = 2 - 64 / 128 = 1.5, inside the quad. Row 448 is z = -1.5, where columns 400 and 100
  // both see only the floor.
  EXPECT_NE((*in.height_list)[64 * 512 + 400], 0);
  EXPECT_NEAR((*in.height_list)[448 * 512 + 400], (*in.height_list)[448 * 512 + 100], 1) << "only the floor there";
}

TEST(CpuHeightMap, ASwappedModelDrawsItsOwnMap) {
  const auto flat_model = [](float height) {
    auto model = std::make_shared<CrModel>();
    CrMesh mesh = floor_mesh(2);
    for (auto& v : mesh.vertices) v.position[1] = height;
    model->meshes = {mesh};
    // A flat model has a box of no height. The unit added on each side gives the map a range of 2
    // to scale by, so there is no division by zero.
    model->bbox_min = {-2, height, -2};
    model->bbox_max = {2, height, 2};
    return model;
  };
  CrInstance in;
  in.model = flat_model(3);
  EXPECT_NEAR(instance_height(in, 0, 0), 3.0f, 4.0f / 65535 * 2);
  // Another model in the same slot answers with its own surface and box.
  in.model = flat_model(-5);
  // A map kept without regard to its model would still answer 3 here.
  EXPECT_NEAR(instance_height(in, 0, 0), -5.0f, 4.0f / 65535 * 2);
  EXPECT_EQ(in.height_box, (std::array<float, 6>{-2, -6, -2, 2, -4, 2}));
  // Without a model the kept map still answers.
  in.model.reset();
  EXPECT_NEAR(instance_height(in, 0, 0), -5.0f, 4.0f / 65535 * 2);
}

TEST(CpuFrame, BoundPluginDrawsInItsSpriteRectangle) {
  auto shared = std::make_shared<crestor::LockedPlugin>();
  shared->plugin = lit_scene(2, 40, 30, 1, {}, false);
  // The viewport, the picture and the sprite rectangle are all 40 x 30, so pixels are copied one
  // to one and can be compared without scaling.
  shared->plugin.viewport = {0, 0, 40, 30};
  crestor::CrestorDrawPlugin hook(shared);
  gfx::Texture screen = gfx::texture::new_filled(100, 80, 0xFFFFFFFFu);
  hook.draw(screen, nullptr, 30, 20, 40, 30, nullptr);
  const auto& picture = shared->plugin.renderer.target;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const uint8_t* s = screen.row(y) + x * 4;
      const bool inside = x >= 30 && x < 70 && y >= 20 && y < 50;
      // Screen pixel (30, 20) is picture pixel (0, 0). Outside the rectangle no pointer is formed,
      // since y - 20 or x - 30 would leave the picture.
      const uint8_t* want = inside ? picture.row(y - 20) + (x - 30) * 4 : nullptr;
      if (inside) {
        ASSERT_EQ(std::memcmp(s, want, 3), 0) << x << "," << y;
      } else {
        ASSERT_EQ(s[0], 255) << x << "," << y;
      }
    }
}

TEST(CpuFrame, GoldenPicturesOnTwoThreads) {
  gfx::WorkerPool pool(2);
  for (const auto& scene : golden_scenes::golden_scenes()) {
    CrPlugin p = scene.build();
    ASSERT_TRUE(draw_frame(p, &pool)) << scene.name;
    const auto bytes =
        core::file::read_all(std::string(VEXLON_SOURCE_DIR) + "/tests/data/scene3d/" + scene.name + ".png");
    ASSERT_TRUE(bytes) << scene.name;
    const auto png = cg::decode_png(*bytes);
    ASSERT_TRUE(png) << scene.name;
    const gfx::Texture& t = p.renderer.target;
    // Sizes are compared before bytes, because two pictures of different shape can hold equally
    // many bytes.
    ASSERT_EQ(png->width, t.width);
    ASSERT_EQ(png->height, t.height);
    ASSERT_TRUE(png->pixels);
    // The match is exact, with no tolerance. A difference is reported by scene name and the loop
    // goes on, whereas the assertions around it end the whole test.
    EXPECT_TRUE(*png->pixels == t.pixels) << scene.name;
    for (std::size_t i = 3; i < t.pixels.size(); i += 4) ASSERT_EQ(t.pixels[i], 255) << scene.name;
  }
}

// The per-draw inputs of model meshes as the instance drawing hands them
// out: lighting, fog, light maps, specular, shadow, scrolling, passes and the
// raster switches, each from the mesh, its material and the plugin.
namespace {
// Takes the place of the triangle lists: each mesh or quad handed out is kept as a copy of its
// draw state, and the geometry is ignored.
struct Rec : DrawSink {
  std::vector<CpuDrawState> states;
  void mesh(const CpuDrawState& s, const CrMesh&) override { states.push_back(s); }
  void quad(const CpuDrawState& s, const std::array<CrVertex, 4>&) override { states.push_back(s); }
};
// Instances are visited in slot order, without the depth sort, so results line up with the slots.
// No bands are prepared because the sink receives the draws, and the clock comes from the plugin
// so that scrolling can be tested.
std::vector<CpuDrawState> draws(CrPlugin& p, Pass pass) {
  Rec rec;
  CpuFrameLists lists;
  const math::Mat4 view = camera_view_matrix(p.camera);
  const auto k = shading_constants(p, view, math::kIdentity, math::kIdentity);
  const InstanceDrawContext ctx{lists, k, p, view, p.renderer.last_update_ms, &rec};
  for (auto& s : p.instances)
    if (s) draw_instance_cpu(ctx, *s, pass);
  return rec.states;
}
// One triangle with one default material. The model is returned non-const so that a test can
// change the single field it is about.
std::shared_ptr<CrModel> one_mesh(uint32_t flags) {
  auto m = std::make_shared<CrModel>();
  m->materials.resize(1);
  CrMesh mesh;
  mesh.flags = flags;
  mesh.vertices.resize(3);
  mesh.vertices[1].position = {1, 0, 0};
  mesh.vertices[2].position = {0, 1, 0};
  mesh.bbox_max = {1, 1, 0};
  m->meshes.push_back(mesh);
  m->bbox_min = {0, 0, -1};
  m->bbox_max = {1, 1, 0};
  return m;
}
// The camera stands in front of the triangle and the model goes into slot 0, which the tests reach
// as p.instances[0] to change it between draws.
CrPlugin plugin_with(uint32_t v, std::shared_ptr<CrModel> m) {
  CrPlugin p = new_plugin(v, nullptr);
  p.camera.pos = {0.5f, 0.5f, 5};
  create_instance(p);
  set_instance_type(*p.instances[0], 1);
  p.instances[0]->draw = true;
  p.instances[0]->model = m;
  return p;
}
}  // namespace

TEST(CpuInstanceDraw, PerDrawInputsFollowTheMeshMaterialAndPlugin) {
  namespace pol = model3d::parser;
  // unlit variant 0: emissive, no fog
  {
    CrPlugin p = plugin_with(0, one_mesh(pol::kMeshNoLighting));
    enable(p, RenderMode::kFog);
    p.fog_type = 1;
    auto d = draws(p, Pass::kOpaque);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].diffuse_type, kDiffuseEmissive);
    EXPECT_TRUE(d[0].nolighting);
    EXPECT_EQ(d[0].fog_type, 0);
    EXPECT_EQ(d[0].alpha_mode, kAlphaTest);
  }
  {
    // The same unlit mesh keeps its fog here; only variant 0 drops it.
    CrPlugin p = plugin_with(2, one_mesh(pol::kMeshNoLighting));
    enable(p, RenderMode::kFog);
    p.fog_type = 2;
    auto d = draws(p, Pass::kOpaque);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].fog_type, 2);
  }
  // env-map flag wins over no-lighting and light map
  {
    auto m = one_mesh(pol::kMeshNoLighting | pol::kMeshEnvMap | pol::kMeshHasLightUv);
    m->materials[0].light_map = std::make_shared<model::Texture3d>();
    CrPlugin p = plugin_with(0, m);
    enable(p, RenderMode::kLightMap);
    auto d = draws(p, Pass::kOpaque);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].diffuse_type, kDiffuseEnvMap);
  }
  // light map needs all three
  for (uint32_t v = 0; v < 3; ++v) {
    // The three conditions are light coordinates on the mesh, a light map on its material and the
    // render mode. The first draw lacks only the mode and falls back to normal lighting.
    auto m = one_mesh(pol::kMeshHasLightUv);
    m->materials[0].light_map = std::make_shared<model::Texture3d>();
    CrPlugin p = plugin_with(v, m);
    auto d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].diffuse_type, kDiffuseNormal);
    enable(p, RenderMode::kLightMap);
    d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].diffuse_type, kDiffuseLightMap) << v;
    EXPECT_TRUE(d[0].light);
  }
  // specular
  {
    // Power and colour are chosen separately: the mesh supplies the power 7 in place of the
    // material's 0, while the colour still comes from the material level, 0.4 in each channel.
    auto m = one_mesh(pol::kMeshOwnSpecularPower);
    m->meshes[0].specular_power = 7;
    m->materials[0].shininess = 0;
    m->materials[0].specular_level = 0.4f;
    CrPlugin p = plugin_with(0, m);
    auto d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].specular_color, (math::Vec3{0, 0, 0}));
    enable(p, RenderMode::kSpecular);
    d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].specular_color, (math::Vec3{0.4f, 0.4f, 0.4f}));
    EXPECT_EQ(d[0].specular_shininess, 7.0f);
  }
  {
    auto m = one_mesh(pol::kMeshOwnSpecularColor);
    m->meshes[0].specular_color = {0.1f, 0.2f, 0.3f};
    m->materials[0].shininess = 3;
    CrPlugin p = plugin_with(2, m);
    enable(p, RenderMode::kSpecular);
    auto d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].specular_color, (math::Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(d[0].specular_shininess, 3.0f);
    // Turning off the plugin's lighting outranks the specular mode, which is still enabled: the
    // colour drops to zero and the mesh is drawn as emissive.
    p.lighting = 0;
    d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].specular_color, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(d[0].diffuse_type, kDiffuseEmissive);
  }
  // shadow darkness
  {
    auto m = one_mesh(0);
    m->materials[0].shadow_darkness = 0.6f;
    CrPlugin p = plugin_with(0, m);
    enable(p, RenderMode::kShadow);
    auto d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].shadow_darkness, 0.0f) << "no draw_shadow";
    p.instances[0]->draw_shadow = true;
    d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].shadow_darkness, 0.6f);
    // Any one of these flags is enough to refuse the shadow, though the render mode, draw_shadow
    // and the material darkness all ask for it. The mesh itself must still be drawn.
    for (uint32_t f : {pol::kMeshBothSides, pol::kMeshSprite, pol::kMeshNoShadowReceive}) {
      auto mm = one_mesh(f);
      mm->materials[0].shadow_darkness = 0.6f;
      p.instances[0]->model = mm;
      d = draws(p, Pass::kOpaque);
      ASSERT_EQ(d.size(), 1u) << f;
      EXPECT_EQ(d[0].shadow_darkness, 0.0f) << f;
    }
    auto mm = one_mesh(0);
    mm->materials[0].flags = 1;
    p.instances[0]->model = mm;
    d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].shadow_darkness, 0.0f);
  }
  // uv scroll: speed x clock / 1000
  {
    auto m = one_mesh(0);
    m->meshes[0].uv_scroll = {0.5f, -2};
    CrPlugin p = plugin_with(1, m);
    // 1500 ms are 1.5 s: 0.5 x 1.5 = 0.75 and -2 x 1.5 = -3. The offset is not wrapped into 0 to 1
    // at this stage.
    p.renderer.last_update_ms = 1500;
    auto d = draws(p, Pass::kOpaque);
    EXPECT_EQ(d[0].uv_scroll[0], 0.75f);
    EXPECT_EQ(d[0].uv_scroll[1], -3.0f);
  }
  // passes: mesh alpha -> blended only; instance alpha < 1 -> blended
  {
    auto m = one_mesh(0);
    m->meshes[0].alpha = true;
    m->has_alpha = true;
    CrPlugin p = plugin_with(0, m);
    EXPECT_EQ(draws(p, Pass::kOpaque).size(), 0u);
    auto d = draws(p, Pass::kBlended);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].alpha_mode, kAlphaBlend);
    auto m2 = one_mesh(0);
    p.instances[0]->model = m2;
    p.instances[0]->alpha = 0.5f;
    EXPECT_EQ(draws(p, Pass::kOpaque).size(), 0u);
    d = draws(p, Pass::kBlended);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].alpha_mod, 0.5f);
    p.instances[0]->alpha = 1;
    EXPECT_EQ(draws(p, Pass::kBlended).size(), 0u);
    // At alpha 0 the instance is dropped from the blended pass instead of being drawn invisibly.
    p.instances[0]->alpha = 0;
    EXPECT_EQ(draws(p, Pass::kBlended).size(), 0u);
  }
  // additive, two-sided, depth-write-off
  {
    // The additive flag alone does not move a mesh to the blended pass; it is still drawn with the
    // opaque ones.
    CrPlugin p = plugin_with(0, one_mesh(pol::kMeshAdditive | pol::kMeshBothSides | pol::kMeshNoDepthWrite));
    auto d = draws(p, Pass::kOpaque);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].additive);
    EXPECT_FALSE(d[0].cull);
    EXPECT_FALSE(d[0].depth_write);
  }
  // hidden mesh
  {
    auto m = one_mesh(0);
    m->meshes[0].hidden = true;
    CrPlugin p = plugin_with(0, m);
    EXPECT_EQ(draws(p, Pass::kOpaque).size(), 0u);
  }
}

}  // namespace cpu_frame_test
