// GL frames on Mesa's software rasteriser against the CPU frames of the same
// scenes: the largest channel difference on pixels whose 3 x 3 neighbourhood
// lies in one triangle, and the PSNR over the whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "gfx/gl_backend.h"
#include "gl/functions.h"
#include "scene3d/camera.h"
#include "scene3d/draw_hook.h"
#include "scene3d/frame_gl.h"
#include "scene3d/gl_programs.h"
#include "testing/gl_compare.h"
#include "testing/log_capture.h"
#include "tests/scene3d/golden_scenes.h"
#include "tests/scene3d/scene_fixtures.h"

namespace frame_gl_test {

using namespace scene_fixtures;
namespace renderer = scene3d::renderer;

constexpr int32_t kWidth = 160, kHeight = 120;

// The triangle nearest the camera at each pixel centre (-1: none), from the
// instances' meshes as the frame places them.
std::vector<int64_t> triangle_ids(const CrPlugin& p, int32_t w, int32_t h) {
  std::vector<int64_t> ids(static_cast<std::size_t>(w) * h, -1);
  std::vector<float> depth(ids.size(), std::numeric_limits<float>::infinity());
  math::Mat4 projection = p.projection;
  projection[5] = -projection[5];
  const math::Mat4 vp = math::multiply(projection, camera_view_matrix(p.camera));
  int64_t next = 0;
  for (const auto& slot : p.instances) {
    if (!slot || !slot->model || !slot->draw) continue;
    const CrInstance& in = *slot;
    const bool bones = !in.model->bones.empty() && !in.bone_matrices.empty();
    for (const CrMesh& mesh : in.model->meshes) {
      std::vector<std::array<float, 3>> screen;
      for (const CrVertex& v : mesh.vertices) {
        math::Mat4 m = in.world_matrix;
        if (bones)
          m = renderer::skin_matrix(in.world_matrix, in.normal_matrix, in.bone_matrices.data(),
                                    static_cast<uint32_t>(in.bone_matrices.size()), v)
                  .m;
        const math::Vec4 c = math::transform(vp, math::transform(m, {v.position[0], v.position[1], v.position[2], 1}));
        screen.push_back({(c[0] / c[3] + 1) * 0.5f * static_cast<float>(w), (c[1] / c[3] + 1) * 0.5f * static_cast<float>(h),
                          c[2] / c[3]});
      }
      for (std::size_t t = 0; t + 3 <= screen.size(); t += 3, ++next) {
        const auto& a = screen[t];
        const auto& b = screen[t + 1];
        const auto& c = screen[t + 2];
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (area == 0) continue;
        const auto lo = [](float v0, float v1, float v2, int32_t size) {
          return std::clamp(static_cast<int32_t>(std::floor(std::min({v0, v1, v2}))) - 1, 0, size);
        };
        const auto hi = [](float v0, float v1, float v2, int32_t size) {
          return std::clamp(static_cast<int32_t>(std::ceil(std::max({v0, v1, v2}))) + 1, 0, size);
        };
        const int32_t x0 = lo(a[0], b[0], c[0], w), x1 = hi(a[0], b[0], c[0], w);
        const int32_t y0 = lo(a[1], b[1], c[1], h), y1 = hi(a[1], b[1], c[1], h);
        if (!(a[2] > -1 && b[2] > -1 && c[2] > -1)) continue;  // not all in front of the camera
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float w0 = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
            const float w1 = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const float z = w0 * a[2] + w1 * b[2] + w2 * c[2];
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            if (z < depth[i]) {
              depth[i] = z;
              ids[i] = next;
            }
          }
      }
    }
  }
  return ids;
}

// The scenes' models with textures sampled without mipmaps: where a texture
// is minified (the poles of the spheres) GL would read smaller levels, which
// the CPU frame never has.
void without_mipmaps(CrPlugin& p) {
  for (auto& slot : p.instances) {
    if (!slot || !slot->model) continue;
    const CrModel& old = *slot->model;
    auto model = std::make_shared<CrModel>();
    model->name = old.name;
    model->meshes = old.meshes;
    model->materials = old.materials;
    model->bones = old.bones;
    model->bbox_min = old.bbox_min;
    model->bbox_max = old.bbox_max;
    model->has_alpha = old.has_alpha;
    for (CrMaterial& m : model->materials)
      for (SharedTexture& t : m.textures) {
        model::Texture3d copy = *t;
        copy.mipmap = false;
        t = std::make_shared<const model::Texture3d>(std::move(copy));
      }
    slot->model = std::move(model);
  }
}

struct Scene {
  std::string name;
  std::function<CrPlugin()> build;
};

// With shadows, a pixel whose nine shadow-map taps straddle a caster's
// outline in the map may see one tap differ (the two rasterisers cover
// different texels there, as on screen), and outline hulls are not in the
// triangle mask: a few such pixels may exceed the interior tolerance.
constexpr int64_t kShadowEdgePixels = kWidth * kHeight / 500;

int64_t pixels_over(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int limit) {
  int64_t n = 0;
  for (std::size_t i = 0; i + 4 <= a.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int{a[i + c]} - int{b[i + c]}) > limit) {
        ++n;
        break;
      }
  return n;
}

std::vector<Scene> scenes() {
  return {
      {"unlit_textured",
       [] {
         CrPlugin p = lit_scene(0, kWidth, kHeight, 2, {}, false);
         p.lighting = 0;
         return p;
       }},
      {"variant0_lit_textured", [] { return lit_scene(0, kWidth, kHeight, 2, {}, false); }},
      {"variant2_lit_tonemap", [] { return lit_scene(2, kWidth, kHeight, 2, {}, false); }},
      {"variant0_alpha_test",
       [] {
         ModelOptions o;
         o.colour_b = {250, 230, 200, 40};
         return lit_scene(0, kWidth, kHeight, 2, o, false);
       }},
      {"variant0_blended",
       [] {
         ModelOptions o;
         o.alpha = true;
         o.colour_b = {250, 230, 200, 120};
         return lit_scene(0, kWidth, kHeight, 2, o, false);
       }},
      {"variant1_skinned",
       [] {
         ModelOptions o;
         o.skinned = true;
         return lit_scene(1, kWidth, kHeight, 2, o, false);
       }},
      {"variant0_shadows", [] { return lit_scene(0, kWidth, kHeight, 2, {}, true); }},
      {"variant0_light_scattering",
       [] {
         CrPlugin p = lit_scene(0, kWidth, kHeight, 2, {}, false);
         enable(p, RenderMode::kFog);
         p.fog_type = 2;
         p.ls_beta_r = 0.6f;
         p.ls_beta_m = 0.3f;
         p.ls_g = 0.4f;
         p.ls_distance = 12;
         p.ls_light_dir = {0.3f, 0.5f, -0.8f};
         p.ls_light_color = {1.0f, 0.9f, 0.8f};
         p.ls_sun_color = {0.9f, 0.6f, 0.3f};
         return p;
       }},
  };
}

TEST(FrameGl, ScenesMatchTheCpuFrames) {
  auto context = gl::Context::create();
  ASSERT_TRUE(context) << context.error().message;
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  std::vector<Scene> all = scenes();
  for (const auto& golden : golden_scenes::golden_scenes()) all.push_back({golden.name, golden.build});
  for (const Scene& scene : all) {
    SCOPED_TRACE(scene.name);
    CrPlugin cpu = scene.build();
    without_mipmaps(cpu);
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
    CrPlugin glp = scene.build();
    without_mipmaps(glp);
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    ASSERT_TRUE(glp.renderer.gl) << "the frame fell back to the CPU";
    EXPECT_TRUE(glp.renderer.target.gpu_dirty);
    const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
    const std::vector<int64_t> ids = triangle_ids(cpu, kWidth, kHeight);
    const auto diff = testing_support::compare_pictures(
        gl_pixels, cpu.renderer.target.pixels, kWidth, kHeight,
        [&](int32_t x, int32_t y) { return ids[static_cast<std::size_t>(y) * kWidth + x]; });
    if (const char* dump = std::getenv("VEXLON_GL_DUMP")) {
      for (const auto& [suffix, bytes] : {std::pair{"gl", &gl_pixels}, {"cpu", &cpu.renderer.target.pixels}}) {
        FILE* out = std::fopen(fmt::format("{}/{}_{}.ppm", dump, scene.name, suffix).c_str(), "wb");
        std::fprintf(out, "P6 %d %d 255\n", kWidth, kHeight);
        for (std::size_t i = 0; i < bytes->size(); i += 4) std::fwrite(bytes->data() + i, 1, 3, out);
        std::fclose(out);
      }
    }
    if (cpu.render_modes[static_cast<std::size_t>(RenderMode::kShadow)] != 0)
      EXPECT_LE(pixels_over(gl_pixels, cpu.renderer.target.pixels, 2), kShadowEdgePixels) << diff.describe();
    else
      EXPECT_LE(diff.max_interior, 2) << diff.describe();
    EXPECT_GE(diff.psnr, 40.0) << diff.describe();
    EXPECT_GT(diff.kept, kWidth * kHeight / 2) << diff.describe();

    const gl::Functions& f = (*context)->fn();
    GLint binding = -1;
    f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(binding, 0);
    f.GetIntegerv(GL_CURRENT_PROGRAM, &binding);
    EXPECT_EQ(binding, 0);
    EXPECT_FALSE(f.IsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(f.IsEnabled(GL_CULL_FACE));
    EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST(FrameGl, BrokenShadersDrawTheCpuFrameAndWarnOnce) {
  auto context = gl::Context::create();
  ASSERT_TRUE(context) << context.error().message;
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  backend->break_shaders = true;
  testing_support::LogCapture log;
  CrPlugin cpu = lit_scene(2, 64, 48, 1, {}, false);
  renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr);
  CrPlugin glp = lit_scene(2, 64, 48, 1, {}, false);
  for (int frame = 0; frame < 2; ++frame) {
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    EXPECT_FALSE(glp.renderer.gl);
    EXPECT_FALSE(glp.renderer.target.gpu_dirty);
    EXPECT_EQ(glp.renderer.target.pixels, cpu.renderer.target.pixels);
  }
  EXPECT_EQ(backend->program_failures, 1);  // not built again for the same context and variant
  const auto lines = log.leveled_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("crestor VS: "), std::string::npos) << lines[0];
  EXPECT_EQ((*context)->live_names(), 3);  // the back end's quad only
}

TEST(FrameGl, DrawHookDrawsWithGlAndReleasesEverything) {
  auto context = gl::Context::create();
  ASSERT_TRUE(context) << context.error().message;
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  const int64_t backend_names = (*context)->live_names();
  {
    auto shared = std::make_shared<LockedPlugin>();
    shared->plugin = lit_scene(2, 64, 48, 1, {}, false);
    without_mipmaps(shared->plugin);
    CrPlugin cpu = lit_scene(2, 64, 48, 1, {}, false);
    without_mipmaps(cpu);
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr);
    CrestorDrawPlugin hook(shared);
    gfx::Texture sprite_target = gfx::texture::new_filled(64, 48, 0xFF00FF00u);
    hook.draw(sprite_target, nullptr, 0, 0, 64, 48, &*backend);
    ASSERT_TRUE(shared->plugin.renderer.gl);
    const renderer::GlRenderer* built = shared->plugin.renderer.gl.get();
    // The picture was read back for the sprite's scene.
    EXPECT_FALSE(shared->plugin.renderer.target.gpu_dirty);
    EXPECT_EQ(sprite_target.pixels, shared->plugin.renderer.target.pixels);
    EXPECT_EQ(pixels_over(sprite_target.pixels, cpu.renderer.target.pixels, 2), 0);

    // The next frame reuses the renderer; a variant switch builds a new one once.
    hook.draw(sprite_target, nullptr, 0, 0, 64, 48, &*backend);
    EXPECT_EQ(shared->plugin.renderer.gl.get(), built);
    shared->plugin.version = 0;
    hook.draw(sprite_target, nullptr, 0, 0, 64, 48, &*backend);
    const renderer::GlRenderer* rebuilt = shared->plugin.renderer.gl.get();
    EXPECT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->outline);
    hook.draw(sprite_target, nullptr, 0, 0, 64, 48, &*backend);
    EXPECT_EQ(shared->plugin.renderer.gl.get(), rebuilt);
    EXPECT_GT((*context)->live_names(), backend_names);
  }
  // The plugin, its models and its picture are gone, and every GL name with them.
  EXPECT_EQ((*context)->live_names(), backend_names);
  EXPECT_EQ((*context)->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace frame_gl_test
