// Effects on the CPU path: ".pae" particle billboards only in the blended
// pass with their fades and texture animation, and ".3de" polygon and
// billboard particles by pass, with their matrices by posture.
#include <gtest/gtest.h>

#include "scene3d/cpu_renderer.h"
#include "scene3d/particle.h"
#include "tests/scene3d/scene_fixtures.h"

namespace cpu_effects_test {

using namespace scene_fixtures;
using namespace scene3d::renderer;

// The draw states one instance submits in one pass.
std::vector<CpuDrawState> submitted(const CrPlugin& p, const CrInstance& in, Pass pass) {
  CpuFrameLists lists;
  prepare_bands(lists, 64, 64, 1);
  const math::Mat4 view = crestor::camera_view_matrix(p.camera);
  math::Mat4 projection = p.projection;
  projection[5] = -projection[5];
  lists.view_proj = math::multiply(projection, view);
  const ShadingConstants k = shading_constants(p, view, projection, math::kIdentity);
  draw_instance_cpu(InstanceDrawContext{lists, k, p, view, 0}, in, pass);
  return lists.draw_states;
}

struct PaeScene {
  CrPlugin p = plugin(1, 64, 64);
  std::shared_ptr<scene3d::particle::Effect> effect = std::make_shared<scene3d::particle::Effect>();
  CrInstance* in = nullptr;

  explicit PaeScene(float fade_in, float fade_out, int32_t begin, int32_t end, int textures = 1) {
    model3d::particle::ParticleObject o;
    o.particle_count = 1;
    o.begin_frame = begin;
    o.end_frame = end;
    o.size = {0.3f, 0.3f};
    o.alpha_fade_in_frame = fade_in;
    o.alpha_fade_out_frame = fade_out;
    for (int i = 0; i < textures; ++i) {
      o.textures.push_back("t" + std::to_string(i));
      effect->textures["t" + std::to_string(i)] =
          checker(4, 1, {static_cast<uint8_t>(i * 50), 0, 0, 255}, {0, 0, 0, 255});
    }
    effect->definition.objects.push_back(o);
    in = &add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
    in->draw = true;
    in->motion.state = TrackState::kLoop;
    in->particle_state = new_particle_state(effect, kParticleSeed);
  }
  std::vector<CpuDrawState> at(float frame, Pass pass = Pass::kBlended) {
    in->motion.frame = frame;
    return submitted(p, *in, pass);
  }
};

TEST(CpuEffects, ParticleEffectsDrawOnlyBlendedWithTheirFades) {
  PaeScene s(2, 4, 10, 16);
  EXPECT_TRUE(s.at(12, Pass::kOpaque).empty()) << "never in the opaque pass, even at full alpha";
  struct Row {
    float frame;
    std::optional<float> alpha;
  } rows[] = {{9.5f, std::nullopt}, {10, 0.0f}, {11, 0.5f}, {12, 1.0f}, {14, 0.5f}, {15, 0.25f}, {16, std::nullopt}};
  for (const Row& r : rows) {
    const auto states = s.at(r.frame);
    ASSERT_EQ(states.size(), r.alpha ? 1u : 0u) << r.frame;
    if (r.alpha) {
      EXPECT_FLOAT_EQ(states[0].alpha_mod, *r.alpha) << r.frame;
      EXPECT_FALSE(states[0].depth_write);
      EXPECT_EQ(states[0].diffuse_type, kDiffuseEmissive);
    }
  }
  // A particle whose death equals its birth is never drawn.
  PaeScene none(0, 0, 5, 5);
  EXPECT_TRUE(none.at(5).empty());
  // A fade-out longer than the whole life starts below 1.
  PaeScene long_fade(0, 10, 0, 4);
  EXPECT_FLOAT_EQ(long_fade.at(0)[0].alpha_mod, 0.4f);
}

TEST(CpuEffects, ParticleTextureAnimationWraps) {
  PaeScene s(0, 0, 0, 100, 3);
  // Age 4.2 with one frame per texture and three textures shows texture 1.
  const auto states = s.at(4.2f);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].diffuse, s.effect->textures["t1"].get());
  // Additive billboards whose texture has no alpha fade with the square.
  PaeScene add(10, 0, 0, 100);
  add.effect->definition.objects[0].blend_type = 1;
  const auto faded = add.at(5);
  ASSERT_EQ(faded.size(), 1u);
  EXPECT_FLOAT_EQ(faded[0].alpha_mod, 0.25f);
  EXPECT_TRUE(faded[0].additive);
}

TEST(CpuEffects, EffectObjectsByPassAndPosture) {
  CrPlugin p = plugin(2, 64, 64);
  auto effect = std::make_shared<scene3d::s3de::Effect>();
  model3d::s3de::S3deObject polygon, billboard;
  polygon.kind = 1;
  billboard.kind = 0;
  billboard.texture_name = "spark";
  effect->definition.objects = {polygon, billboard};
  effect->polygon_models = {sphere_model(), nullptr};
  effect->textures["spark"] = checker(4, 2, {255, 255, 255, 255}, {0, 0, 0, 255});
  CrInstance& in = add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
  in.draw = true;
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 5;
  scene3d::s3de::S3deEffectState state;
  state.effect = effect;
  state.objects.resize(2);
  for (auto& os : state.objects) {
    scene3d::s3de::S3deParticle particle;
    particle.birth_frame = 0;
    particle.death_frame = 10;
    particle.begin_size = particle.end_size = 0.5f;
    particle.begin_size_x = particle.end_size_x = 0.5f;
    particle.begin_size_y = particle.end_size_y = 0.5f;
    os.particles.push_back(particle);
  }
  in.effect_state = state;
  // Full-alpha polygon particles draw in the opaque pass, billboards only blended.
  const auto opaque = submitted(p, in, Pass::kOpaque);
  const auto blended = submitted(p, in, Pass::kBlended);
  ASSERT_EQ(opaque.size(), 1u);
  EXPECT_TRUE(opaque[0].depth_write);
  ASSERT_EQ(blended.size(), 1u);
  EXPECT_EQ(blended[0].diffuse, effect->textures["spark"].get());
  EXPECT_FALSE(blended[0].depth_write);
  // A translucent object moves its polygons to the blended pass.
  in.effect_state->objects[0].alpha = 0.5f;
  EXPECT_EQ(submitted(p, in, Pass::kOpaque).size(), 0u);
  EXPECT_EQ(submitted(p, in, Pass::kBlended).size(), 2u);
  // Posture 0 with an instance scale of 0 is a zero-size polygon.
  const auto m = effect_polygon_matrix(math::kIdentity, polygon, in.effect_state->objects[0],
                                       in.effect_state->objects[0].particles[0], math::kIdentity, 0, 5, {0, 0, 5});
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0], 0.0f);
  EXPECT_EQ((*m)[5], 0.0f);
  // Not alive: no matrix.
  EXPECT_FALSE(effect_billboard_matrix(math::kIdentity, billboard, in.effect_state->objects[1],
                                       in.effect_state->objects[1].particles[0], math::kIdentity, 1, 10, {}));
}

}  // namespace cpu_effects_test
