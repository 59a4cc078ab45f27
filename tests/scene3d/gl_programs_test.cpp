// The 3-D programs' build on Mesa's software rasteriser: the shader texts'
// headers and defines, the error texts of each failing stage, the depth-only
// program with its objects, and the model height map drawn with it against
// the CPU's picture.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "gl/functions.h"
#include "scene3d/gl_programs.h"
#include "scene3d/gpu_copies.h"
#include "testing/gl_skip.h"

namespace gl_programs_test {

using scene3d::CrMesh;
using scene3d::CrModel;
using scene3d::CrVertex;
namespace renderer = scene3d::renderer;

constexpr std::string_view kVertex = "in vec3 vertex_pos;\nvoid main() { gl_Position = vec4(vertex_pos, 1.0); }\n";
constexpr std::string_view kFragment = "out vec4 frag_color;\nvoid main() { frag_color = vec4(ENGINE); }\n";

TEST(GlPrograms, SourcesBuildAndEveryFailingStageIsNamed) {
  EXPECT_EQ(renderer::kGlslHeaderEs.size(), 60u);
  EXPECT_EQ(renderer::kGlslHeaderCore.size(), 18u);
  constexpr std::string_view kDefines =
      "#define CRESTOR_ENGINE 0\n#define GULVANE_ENGINE 1\n#define ORVICK_ENGINE 2\n#define ENGINE 2\n";
  EXPECT_EQ(renderer::shader_source(false, 2, "x"),
            fmt::format("#version 330 core\n{}#define WITH_SHADOW 1\n#define WITH_DISCARD 1\n"
                        "#define WITH_EXTRA_TEXTURES 1\n#define WITH_SPECULAR 1\n#define WITH_RIM 1\n"
                        "#define WITH_FOG 1\n#define WITH_VERTEX_COLOR 1\n#define WITH_DIFFUSE_LIGHT 1\n"
                        "#define WITH_TONE_MAP 1\n#define WITH_GRAYSCALE 1\n#define WITH_INSTANCE_COLOR 1\n"
                        "#define WITH_BONES 1\n#define WITH_FOUR_BONES 1\n#define EXACT_FEATURES 0\nx",
                        kDefines));
  // Each feature left out switches its own code off.
  EXPECT_EQ(renderer::shader_source(false, 2, "x", renderer::kWithDiscard | renderer::kWithFog),
            fmt::format("#version 330 core\n{}#define WITH_SHADOW 0\n#define WITH_DISCARD 1\n"
                        "#define WITH_EXTRA_TEXTURES 0\n#define WITH_SPECULAR 0\n#define WITH_RIM 0\n"
                        "#define WITH_FOG 1\n#define WITH_VERTEX_COLOR 0\n#define WITH_DIFFUSE_LIGHT 0\n"
                        "#define WITH_TONE_MAP 0\n#define WITH_GRAYSCALE 0\n#define WITH_INSTANCE_COLOR 0\n"
                        "#define WITH_BONES 0\n#define WITH_FOUR_BONES 0\n#define EXACT_FEATURES 1\nx",
                        kDefines));

  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  auto good = renderer::build_program(ctx, true, 1, kVertex, kFragment, "plain");
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(ctx->live_names(gl::NameKind::Shader), 0);  // shaders go once linked

  struct Case {
    std::string_view vertex, fragment, prefix;
  };
  const Case cases[] = {
      {"void main() { oops; }\n", kFragment, "broken VS: "},
      {kVertex, "void main() { oops; }\n", "broken FS: "},
      // The fragment stage reads a varying no vertex stage writes.
      {kVertex, "in vec2 missing;\nout vec4 frag_color;\nvoid main() { frag_color = vec4(missing, 0.0, 1.0); }\n",
       "broken link: "},
  };
  for (const Case& c : cases) {
    auto built = renderer::build_program(ctx, true, 0, c.vertex, c.fragment, "broken");
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message.rfind(c.prefix, 0), 0u) << built.error().message;
    EXPECT_GT(built.error().message.size(), c.prefix.size()) << "GL's log is part of the text";
  }
  EXPECT_EQ(ctx->live_names(), 1);  // only the good program
}

TEST(GlPrograms, RendererOfEachVariantBuildsAndReleasesWhole) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  using U = renderer::CrestorUniform;
  struct Case {
    uint32_t variant;
    bool outline;
    std::vector<U> present, absent;
  };
  const Case cases[] = {
      {0,
       false,
       {U::kRimColor, U::kGlobalAmbient, U::kDirLight2GlobeDiffuse, U::kFogNear, U::kLsParams},
       {U::kHemiSkyColor, U::kUvScroll, U::kTonemapParam}},
      {1, true, {U::kUvScroll, U::kDiffuseType}, {U::kSpecularColor, U::kRimColor, U::kGlobalAmbient, U::kLsParams}},
      {2,
       true,
       {U::kHemiLightDir, U::kHemiSkyColor, U::kHemiMidColor, U::kHemiGroundColor, U::kTonemapParam,
        U::kTonemapParam2, U::kTonemapWhite, U::kGrayscaleRate, U::kSpecularColor, U::kLsSunColor,
        U::kUseVertexColor},
       {U::kRimColor, U::kGlobalAmbient, U::kFogNear}},
  };
  for (const Case& c : cases) {
    auto built = renderer::build_gl_renderer(ctx, true, c.variant);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(static_cast<bool>(built->outline), c.outline) << c.variant;
    EXPECT_EQ(built->outline_uniforms.outline_thickness.has_value(), c.outline);
    EXPECT_EQ(ctx->live_names(gl::NameKind::Program), c.outline ? 3 : 2);
    for (const U u : c.present)
      EXPECT_TRUE(built->uniform(u)) << c.variant << " " << renderer::kCrestorUniformNames[static_cast<int>(u)];
    for (const U u : c.absent)
      EXPECT_FALSE(built->uniform(u)) << c.variant << " " << renderer::kCrestorUniformNames[static_cast<int>(u)];
    EXPECT_TRUE(built->uniform(U::kLocalTransform) && built->uniform(U::kTex) && built->uniform(U::kShadowTexture));
    EXPECT_TRUE(built->uniform(U::kLightTexture)) << c.variant << ": every variant samples a light map";
    EXPECT_EQ(ctx->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // A program for draws of neutral colour terms reads neither; one for
    // the others reads both.
    // Likewise a program for draws without bones has neither the bone
    // switch nor the bone block; one for skinned draws has both.
    constexpr uint32_t kLit = renderer::kWithDiffuseLight | renderer::kWithToneMap;
    EXPECT_TRUE(built->uniform(U::kHasBones));
    for (const uint32_t extra : {0u, uint32_t{renderer::kWithInstanceColor}, uint32_t{renderer::kWithBones},
                                 renderer::kWithBones | renderer::kWithFourBones}) {
      auto own = renderer::build_reduced_crestor(*built, kLit | extra);
      ASSERT_TRUE(own) << own.error().message;
      for (const U u : {U::kInstanceAmbient, U::kDiffuseMod})
        EXPECT_EQ(own->uniforms[static_cast<std::size_t>(u)].has_value(), extra == renderer::kWithInstanceColor)
            << c.variant << " " << renderer::kCrestorUniformNames[static_cast<int>(u)];
      const bool bones = (extra & renderer::kWithBones) != 0;
      EXPECT_EQ(own->uniforms[static_cast<std::size_t>(U::kHasBones)].has_value(), bones) << c.variant;
      EXPECT_EQ(ctx->fn().GetUniformBlockIndex(own->program.id(), "BoneTransforms") != GL_INVALID_INDEX, bones)
          << c.variant;
      // The vertex stage reads the hemisphere light and the tone curve for
      // the pixel stage: a lit tone-mapped program still has each of them.
      if (c.variant == 2) {
        for (const U u : {U::kHemiLightDir, U::kHemiSkyColor, U::kHemiMidColor, U::kHemiGroundColor,
                          U::kTonemapParam, U::kTonemapParam2, U::kTonemapWhite})
          EXPECT_TRUE(own->uniforms[static_cast<std::size_t>(u)].has_value())
              << renderer::kCrestorUniformNames[static_cast<int>(u)];
      }
    }
    renderer::release_gl(*built);
    EXPECT_EQ(ctx->live_names(), 0) << c.variant;
  }
  // The desktop header is refused by an ES context: the error names the program's stage.
  auto desktop = renderer::build_gl_renderer(ctx, false, 0);
  ASSERT_FALSE(desktop);
  EXPECT_EQ(desktop.error().message.rfind("crestor VS: ", 0), 0u) << desktop.error().message;
  EXPECT_EQ(ctx->live_names(), 0);
}

// A model over x 0..4, y 0..2, z 0..4: a slope, a floor and a shelf above
// part of it (two surfaces, the upper wins), and an indexed quad.
std::unique_ptr<CrModel> model() {
  auto made = std::make_unique<CrModel>();
  CrModel& m = *made;
  const auto v = [](float x, float y, float z) {
    CrVertex out;
    out.position = {x, y, z};
    return out;
  };
  CrMesh slope;
  slope.vertices = {v(0.13f, 0.2f, 0.21f), v(3.87f, 1.9f, 0.37f), v(0.29f, 1.1f, 1.73f)};
  CrMesh floor;
  floor.vertices = {v(0.07f, 0.05f, 2.11f), v(3.93f, 0.05f, 2.03f), v(1.97f, 0.05f, 3.91f)};
  CrMesh shelf;
  shelf.vertices = {v(1.03f, 1.5f, 2.41f), v(2.71f, 1.5f, 2.47f), v(1.91f, 1.7f, 3.33f), v(3.1f, 0.8f, 3.2f)};
  shelf.indices = {0, 1, 2, 1, 3, 2, 0};  // a trailing partial triple is not drawn
  m.meshes = {slope, floor, shelf};
  m.bbox_min = {0, 0, 0};
  m.bbox_max = {4, 2, 4};
  return made;
}

TEST(GlPrograms, HeightMapMatchesTheCpuPicture) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  auto pass = renderer::build_shadow_pass(ctx, true, 0);
  ASSERT_TRUE(pass) << pass.error().message;
  EXPECT_TRUE(pass->local_transform && pass->view_transform && pass->has_bones);

  const auto model_ptr = model();
  const CrModel& m = *model_ptr;
  auto gl_map = renderer::height_map_gl(m, *pass);
  ASSERT_TRUE(gl_map) << gl_map.error().message;
  const renderer::HeightMap cpu = renderer::height_map(m);
  EXPECT_EQ(gl_map->box, cpu.box);
  ASSERT_EQ(gl_map->values.size(), cpu.values.size());
  // Where a pixel centre lies on a triangle's outline the two rasterisers may
  // decide differently; anywhere else the coverage is the same.
  const auto on_outline = [&](int32_t x, int32_t y) {
    bool some = false, none = false;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = std::clamp(x + dx, 0, 511), ny = std::clamp(y + dy, 0, 511);
        (cpu.values[static_cast<std::size_t>(ny) * 512 + static_cast<std::size_t>(nx)] != 0 ? some : none) = true;
      }
    return some && none;
  };
  int64_t covered = 0, outline_differs = 0, worst = 0;
  for (std::size_t i = 0; i < cpu.values.size(); ++i) {
    const int a = gl_map->values[i], b = cpu.values[i];
    if ((a == 0) != (b == 0)) {
      const auto x = static_cast<int32_t>(i % 512), y = static_cast<int32_t>(i / 512);
      EXPECT_TRUE(on_outline(x, y)) << "coverage differs inside at " << x << ", " << y;
      ++outline_differs;
      continue;
    }
    if (a != 0) ++covered;
    worst = std::max<int64_t>(worst, std::abs(a - b));
  }
  EXPECT_GT(covered, 50000);
  EXPECT_LE(outline_differs, 8);
  EXPECT_LE(worst, 1);

  // The frame's state is left as it was found; the map's texture is gone.
  const gl::Functions& f = ctx->fn();
  GLint binding = -1;
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(binding, 0);
  f.GetIntegerv(GL_CURRENT_PROGRAM, &binding);
  EXPECT_EQ(binding, 0);
  EXPECT_FALSE(f.IsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ctx->live_names(gl::NameKind::Texture), 1);  // the shadow depth texture

  // The height lookup answers from the GL picture as from the CPU's.
  {
    scene3d::crestor::CrInstance by_gl, by_cpu;
    by_gl.model = model();
    by_cpu.model = by_gl.model;
    for (const auto& [x, z] : {std::pair{2.0f, 2.9f}, {0.5f, 0.6f}, {3.0f, 0.4f}, {1.4f, 2.2f}, {9.0f, 9.0f}}) {
      const float h_gl = renderer::instance_height(by_gl, x, z, &*pass);
      const float h_cpu = renderer::instance_height(by_cpu, x, z);
      EXPECT_NEAR(h_gl, h_cpu, 4.0f / 65535.0f * 2) << x << ", " << z;
    }
    EXPECT_GT(renderer::instance_height(by_gl, 2.0f, 2.9f, &*pass), 1.4f);  // the shelf, not the floor below it
  }

  // An index outside the mesh refuses the GL picture; height_map then draws on the CPU.
  const auto bad_ptr = model();
  CrModel& bad = *bad_ptr;
  bad.meshes[2].indices[1] = 40;
  EXPECT_FALSE(renderer::height_map_gl(bad, *pass));
  EXPECT_EQ(renderer::height_map(bad, &*pass).values, renderer::height_map(bad).values);
  ctx->release();
  EXPECT_EQ(renderer::height_map(m, &*pass).values, cpu.values);
}

}  // namespace gl_programs_test
