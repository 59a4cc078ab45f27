// GL frames on Mesa's software rasteriser against the CPU frames of the same
// scenes: the largest channel difference on pixels whose 3 x 3 neighbourhood
// lies in one triangle, and the PSNR over the whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include <fmt/format.h>

#include "formats/cg/cg.h"
#include "formats/model3d/pol.h"
#include "gfx/gl_backend.h"
#include "gl/functions.h"
#include "scene3d/camera.h"
#include "scene3d/draw_hook.h"
#include "scene3d/effect_loader.h"
#include "scene3d/frame_gl.h"
#include "scene3d/gl_programs.h"
#include "scene3d/instance_load.h"
#include "scene3d/particle.h"
#include "testing/gl_compare.h"
#include "testing/gl_skip.h"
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
        screen.push_back({(c[0] / c[3] + 1) * 0.5f * static_cast<float>(w),
                          (c[1] / c[3] + 1) * 0.5f * static_cast<float>(h), c[2] / c[3]});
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
// A model's copy for changing (models are shared and keep a lock).
std::shared_ptr<CrModel> copy_model(const CrModel& old) {
  auto model = std::make_shared<CrModel>();
  model->name = old.name;
  model->meshes = old.meshes;
  model->materials = old.materials;
  model->bones = old.bones;
  model->bbox_min = old.bbox_min;
  model->bbox_max = old.bbox_max;
  model->has_alpha = old.has_alpha;
  return model;
}

void without_mipmaps(CrPlugin& p) {
  for (auto& slot : p.instances) {
    if (!slot || !slot->model) continue;
    auto model = copy_model(*slot->model);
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

// The scene's model instances with colours of their own, by turns: an
// ambient with a diffuse factor partly above 1, and a diffuse factor below 1
// with a small ambient.
CrPlugin with_instance_colours(CrPlugin p) {
  int turn = 0;
  for (auto& slot : p.instances) {
    if (!slot || !slot->model) continue;
    if (turn++ % 2 == 0) {
      slot->ambient = {0.2f, 0.1f, 0.15f};
      slot->diffuse = {1.5f, 0.75f, 1.0f};
    } else {
      slot->ambient = {0.05f, 0.0f, 0.1f};
      slot->diffuse = {0.6f, 1.2f, 0.9f};
    }
  }
  return p;
}

std::vector<Scene> scenes() {
  return {
      {"variant0_instance_colours", [] { return with_instance_colours(lit_scene(0, kWidth, kHeight, 2, {}, false)); }},
      {"variant1_instance_colours", [] { return with_instance_colours(lit_scene(1, kWidth, kHeight, 2, {}, false)); }},
      {"variant2_instance_colours_tonemap",
       [] { return with_instance_colours(lit_scene(2, kWidth, kHeight, 2, {}, false)); }},
      {"variant2_instance_colours_unlit",
       [] {
         CrPlugin p = with_instance_colours(lit_scene(2, kWidth, kHeight, 2, {}, false));
         p.lighting = 0;
         return p;
       }},
      {"variant2_instance_colours_specular_blended",
       [] {
         ModelOptions o;
         o.alpha = true;
         o.colour_b = {250, 230, 200, 120};
         o.shininess = 8;
         o.specular_level = 0.5f;
         CrPlugin p = with_instance_colours(lit_scene(2, kWidth, kHeight, 2, o, false));
         enable(p, RenderMode::kSpecular);
         return p;
       }},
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
      {"variant2_back_cgs",
       [] {
         // Two back CGs under the instances: the frame's start is made on the CPU.
         CrPlugin p = lit_scene(2, kWidth, kHeight, 2, {}, false);
         auto& a = p.back_cgs[0];
         a.texture = gfx::texture::new_filled(kWidth, kHeight, 0xFF2080C0u);
         a.show = true;
         a.mag = 0.75f;
         auto& b = p.back_cgs[2];
         b.texture = gfx::texture::new_filled(40, 30, 0x8000FF40u);
         b.show = true;
         b.dest_x = 30;
         b.dest_y = 20;
         b.blend_rate = 0.6f;
         return p;
       }},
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

// The scenes above and the golden scenes.
std::vector<Scene> scenes_with_golden() {
  std::vector<Scene> all = scenes();
  for (const auto& golden : golden_scenes::golden_scenes()) all.push_back({golden.name, golden.build});
  return all;
}

// A scene built with every texture's mipmaps left out.
CrPlugin built_without_mipmaps(const Scene& scene) {
  CrPlugin p = scene.build();
  without_mipmaps(p);
  return p;
}

// With VEXLON_GL_DUMP naming a folder, both frames of a scene go there as PPM
// pictures to look at.
void dump_frames(const std::string& name, const std::vector<uint8_t>& gl_pixels,
                 const std::vector<uint8_t>& cpu_pixels) {
  const char* dump = std::getenv("VEXLON_GL_DUMP");
  if (!dump) return;
  for (const auto& [suffix, bytes] : {std::pair{"gl", &gl_pixels}, {"cpu", &cpu_pixels}}) {
    FILE* out = std::fopen(fmt::format("{}/{}_{}.ppm", dump, name, suffix).c_str(), "wb");
    std::fprintf(out, "P6 %d %d 255\n", kWidth, kHeight);
    for (std::size_t i = 0; i < bytes->size(); i += 4) std::fwrite(bytes->data() + i, 1, 3, out);
    std::fclose(out);
  }
}

// A GL frame against the CPU frame of the same scene: at most 2 apart inside
// the triangles (with shadows: few pixels more than 2 apart, where the two
// place a shadow's edge differently), at least 40 dB, most pixels inside.
void expect_matches_the_cpu_frame(const std::string& name, const std::vector<uint8_t>& gl_pixels, const CrPlugin& cpu) {
  const std::vector<int64_t> ids = triangle_ids(cpu, kWidth, kHeight);
  const auto diff = testing_support::compare_pictures(
      gl_pixels, cpu.renderer.target.pixels, kWidth, kHeight,
      [&](int32_t x, int32_t y) { return ids[static_cast<std::size_t>(y) * kWidth + x]; });
  dump_frames(name, gl_pixels, cpu.renderer.target.pixels.bytes());
  if (cpu.render_modes[static_cast<std::size_t>(RenderMode::kShadow)] != 0)
    EXPECT_LE(pixels_over(gl_pixels, cpu.renderer.target.pixels, 2), kShadowEdgePixels) << diff.describe();
  else
    EXPECT_LE(diff.max_interior, 2) << diff.describe();
  EXPECT_GE(diff.psnr, 40.0) << diff.describe();
  EXPECT_GT(diff.kept, kWidth * kHeight / 2) << diff.describe();
}

TEST(FrameGl, ScenesMatchTheCpuFrames) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  const std::vector<Scene> all = scenes_with_golden();
  // The scenes of one variant share a renderer: its programs are built once.
  std::map<uint32_t, std::shared_ptr<renderer::GlRenderer>> renderers;
  for (const Scene& scene : all) {
    SCOPED_TRACE(scene.name);
    CrPlugin cpu = built_without_mipmaps(scene);
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
    CrPlugin glp = built_without_mipmaps(scene);
    auto& kept = renderers[glp.version];
    glp.renderer.gl = kept;
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    ASSERT_TRUE(glp.renderer.gl) << "the frame fell back to the CPU";
    if (kept) {
      EXPECT_EQ(glp.renderer.gl, kept) << "the renderer was built again";
    }
    kept = glp.renderer.gl;
    EXPECT_TRUE(glp.renderer.target.gpu_dirty);
    const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
    expect_matches_the_cpu_frame(scene.name, gl_pixels, cpu);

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

// A renderer of the back end's context for the variant whose every draw
// uses the full program (the build of each reduced one refused), made
// without drawing a frame, so that no reduced program is built for it.
std::shared_ptr<renderer::GlRenderer> full_program_renderer(const gfx::GlBackend& backend, uint32_t variant) {
  auto built = renderer::build_gl_renderer(backend.context, true, variant);
  if (!built) return nullptr;
  auto out = std::make_shared<renderer::GlRenderer>(std::move(*built));
  for (uint32_t features = 0; features < renderer::kAllCrestorFeatures; ++features)
    out->reduced[features] = std::nullopt;
  return out;
}

// Each draw uses a main program built without the pixel-stage code it
// skips; with every such build refused, every draw uses the full program.
// Both draw the same picture, also as the second frame into a target whose
// GPU copy holds the first (which is not read back but drawn over).
TEST(FrameGl, ReducedProgramsDrawWhatTheFullProgramDraws) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  const std::vector<Scene> all = scenes_with_golden();
  // One renderer of each kind per variant: their programs are built once.
  std::map<uint32_t, std::shared_ptr<renderer::GlRenderer>> full_renderers, reduced_renderers;
  bool some_reduced = false;
  for (const Scene& scene : all) {
    SCOPED_TRACE(scene.name);
    CrPlugin full = scene.build();
    auto& full_kept = full_renderers[full.version];
    if (!full_kept) full_kept = full_program_renderer(*backend, full.version);
    ASSERT_TRUE(full_kept) << "the full program did not build";
    full.renderer.gl = full_kept;
    renderer::draw_frame_gl(full, full.renderer.target, &*backend, nullptr);
    ASSERT_EQ(full.renderer.gl, full_kept) << "the frame fell back to the CPU or built another renderer";
    const std::vector<uint8_t> expected = gfx::texture::pixels_synced(full.renderer.target);

    // The target's GPU copy starts as a picture of its own, newer than its bytes.
    CrPlugin reduced = scene.build();
    auto& reduced_kept = reduced_renderers[reduced.version];
    reduced.renderer.gl = reduced_kept;
    gfx::Texture& target = reduced.renderer.target;
    std::fill(target.pixels.begin(), target.pixels.end(), uint8_t{0x5A});
    target.pixels.dirty = true;
    ASSERT_TRUE(gfx::texture::ensure_gpu(target, *context));
    std::fill(target.pixels.begin(), target.pixels.end(), uint8_t{0xA5});
    target.gpu_dirty = true;
    for (int frame = 0; frame < 2; ++frame) {
      renderer::draw_frame_gl(reduced, reduced.renderer.target, &*backend, nullptr);
      ASSERT_TRUE(reduced.renderer.target.gpu_dirty) << frame;
    }
    ASSERT_TRUE(reduced.renderer.gl) << "the frame fell back to the CPU";
    reduced_kept = reduced.renderer.gl;
    for (const auto& [features, built] : reduced.renderer.gl->reduced) some_reduced = some_reduced || built;
    const std::vector<uint8_t>& got = gfx::texture::pixels_synced(reduced.renderer.target);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(pixels_over(got, expected, 0), 0);
    int alpha_differs = 0;
    for (std::size_t i = 3; i < got.size(); i += 4) alpha_differs += got[i] != expected[i];
    EXPECT_EQ(alpha_differs, 0);
  }
  EXPECT_TRUE(some_reduced) << "no draw used a reduced program";
}

// A scene of random placements and looks: variant, lighting, specular and
// rim, shadows, texture and instance alphas, vertex colours (opaque or not),
// grayscale and, with `instance_colours`, instance ambient and diffuse
// colours; the same for the same seed.
CrPlugin random_scene(uint32_t seed, bool instance_colours = false) {
  std::mt19937 rng(seed);
  const auto pick = [&](uint32_t n) { return rng() % n; };
  const auto unit = [&] { return static_cast<float>(rng() % 1000) / 1000.0f; };
  ModelOptions o;
  o.skinned = pick(2) == 0;
  o.rings = 6 + static_cast<int>(pick(8));
  o.segments = 10 + static_cast<int>(pick(12));
  if (pick(3) == 0) o.colour_b[3] = static_cast<uint8_t>(40 + pick(200));
  o.alpha = pick(4) == 0;
  if (pick(2) == 0) {
    o.shininess = 4 + 8 * unit();
    o.specular_level = 0.2f + 0.6f * unit();
  }
  if (pick(3) == 0) {
    o.rim_exponent = 1 + 2 * unit();
    o.rim_color = {0.3f, 0.2f, 0.1f};
  }
  const auto variant = pick(3);
  CrPlugin p = lit_scene(variant, kWidth, kHeight, 1 + static_cast<int>(pick(4)), o, pick(3) == 0);
  if (pick(4) == 0) p.lighting = 0;
  if (pick(2) == 0) enable(p, RenderMode::kSpecular);
  for (auto& slot : p.instances) {
    if (!slot || !slot->model) continue;
    CrInstance& in = *slot;
    in.pos = {in.pos[0] + unit() - 0.5f, in.pos[1] + 0.5f * unit(), in.pos[2] + unit() - 0.5f};
    in.yaw = 360 * unit();
    if (pick(4) == 0) in.alpha = 0.4f + 0.5f * unit();
    if (variant == 2 && pick(3) == 0) in.grayscale_rate = unit();
    if (instance_colours && pick(4) == 0) in.ambient = {0.2f * unit(), 0.1f * unit(), 0.15f * unit()};
    if (instance_colours && pick(4) == 0) in.diffuse = {0.5f + unit(), 0.5f + 0.5f * unit(), 1};
    if (pick(3) == 0) {
      auto model = copy_model(*in.model);
      const bool translucent = pick(2) == 0;
      for (CrMesh& mesh : model->meshes)
        for (CrVertex& v : mesh.vertices)
          v.color = {0.5f + 0.5f * unit(), 0.5f + 0.5f * unit(), 1, translucent ? 0.6f + 0.4f * unit() : 1.0f};
      in.model = std::move(model);
    }
    in.transform_dirty = true;
    compute_world_matrix(in);
  }
  return p;
}

// Draws `own` with the renderer kept for its variant (each draw's own
// program; a new renderer the first time, kept for the next scene) and gives
// its bytes, which must be `expected`; nothing when the frame fell back to
// the CPU.
std::vector<uint8_t> draw_own_programs(CrPlugin& own, std::shared_ptr<renderer::GlRenderer>& kept,
                                       gfx::GlBackend& backend, const std::vector<uint8_t>& expected) {
  own.renderer.gl = kept;
  renderer::draw_frame_gl(own, own.renderer.target, &backend, nullptr);
  EXPECT_TRUE(own.renderer.gl) << "the frame fell back to the CPU";
  if (!own.renderer.gl) return {};
  kept = own.renderer.gl;
  std::vector<uint8_t> got = gfx::texture::pixels_synced(own.renderer.target);
  EXPECT_EQ(got.size(), expected.size());
  if (got.size() != expected.size()) return {};
  int64_t differ = 0;
  for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != expected[i];
  EXPECT_EQ(differ, 0);
  return got;
}

// Random scenes drawn with every draw's own program and without blending
// for the draws whose fragments are all opaque, and drawn with the full
// program blending every draw, give the same bytes, alpha included, with
// neutral or own instance colours. Without
// mipmaps, the own programs' frames match the CPU frames as the fixed scenes
// do: the random looks reach the hemisphere light and the tone map, white or
// coloured vertices and the instance colours, with values of their own.
TEST(FrameGl, OwnProgramsAndUnblendedOpaqueDrawsDrawTheFullBlendedProgramsBytesAndMatchTheCpu) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  // One renderer of each kind per variant: their programs are built once.
  std::map<uint32_t, std::shared_ptr<renderer::GlRenderer>> full_renderers, own_renderers;
  int opaque_textures_seen = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    // Instance colours in every eighth scene only: each look of them
    // is a program of its own to build.
    const bool instance_colours = seed % 8 == 0;
    CrPlugin full = random_scene(seed, instance_colours);
    auto& full_kept = full_renderers[full.version];
    if (!full_kept) {
      full_kept = full_program_renderer(*backend, full.version);
      ASSERT_TRUE(full_kept) << "the full program did not build";
      full_kept->blend_every_draw = true;
    }
    full.renderer.gl = full_kept;
    renderer::draw_frame_gl(full, full.renderer.target, &*backend, nullptr);
    ASSERT_EQ(full.renderer.gl, full_kept) << "the frame fell back to the CPU or built another renderer";
    const std::vector<uint8_t> expected = gfx::texture::pixels_synced(full.renderer.target);

    CrPlugin own = random_scene(seed, instance_colours);
    auto& own_kept = own_renderers[own.version];
    if (draw_own_programs(own, own_kept, *backend, expected).empty()) return;
    for (const auto& [serial, opaque] : own_kept->opaque_textures) opaque_textures_seen += opaque ? 1 : 0;

    CrPlugin cpu = random_scene(seed, instance_colours);
    without_mipmaps(cpu);
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
    CrPlugin glp = random_scene(seed, instance_colours);
    without_mipmaps(glp);
    glp.renderer.gl = own_kept;
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    ASSERT_EQ(glp.renderer.gl, own_kept) << "the frame fell back to the CPU or built another renderer";
    const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
    expect_matches_the_cpu_frame(fmt::format("random_{}", seed), gl_pixels, cpu);
  }
  EXPECT_GT(opaque_textures_seen, 0) << "no draw could go without blending";
}

// Skinned and unskinned draws with every draw's own program give the full
// program's bytes: an own program leaves out the skinning of a draw without
// bones, and the last two bone slots of a mesh whose every vertex has no
// bone in range there (negative, or past the bone block). Bones the instance
// does not hold (the block reads zeros there) are in range, so they keep the
// slot.
TEST(FrameGl, OwnProgramsWithoutBonesOrTheLastBoneSlotsDrawTheFullProgramsBytes) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  enum class Far { kNone, kOneVertex, kOutOfRange, kNotHeld, kRandom };
  struct Case {
    const char* name;
    bool skinned;
    Far far;
    bool four_slots;  // the own program of the spheres skins over four slots
  };
  const Case cases[] = {
      {"unskinned", false, Far::kNone, false},
      {"two slots", true, Far::kNone, false},
      {"third slot of one vertex", true, Far::kOneVertex, true},
      {"last slots out of range", true, Far::kOutOfRange, false},
      {"last slots past the held bones", true, Far::kNotHeld, true},
      {"random slots", true, Far::kRandom, true},
  };
  std::map<uint32_t, std::shared_ptr<renderer::GlRenderer>> full_renderers, own_renderers;
  for (const Case& c : cases) {
    for (uint32_t variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(fmt::format("{}, variant {}", c.name, variant));
      const auto build = [&] {
        ModelOptions o;
        o.skinned = c.skinned;
        CrPlugin p = lit_scene(variant, kWidth, kHeight, 2, o, variant == 1);
        std::mt19937 rng(variant * 7 + static_cast<uint32_t>(c.far));
        const auto unit = [&] { return static_cast<float>(rng() % 1000) / 1000.0f; };
        for (auto& slot : p.instances) {
          if (!slot || !slot->model || slot->model->bones.empty()) continue;
          slot->bone_matrices = {bend_rows(-20, 0.3f), bend_rows(30, 0)};
          auto model = copy_model(*slot->model);
          for (CrMesh& mesh : model->meshes)
            for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
              CrVertex& v = mesh.vertices[i];
              const std::array<int32_t, 6> out_of_range{-1, -7, 308, 309, 5000, std::numeric_limits<int32_t>::min()};
              switch (c.far) {
                case Far::kNone:
                  break;
                case Far::kOneVertex:
                  if (i == mesh.vertices.size() / 2) {
                    v.bone_index[2] = 1;
                    v.bone_weight[2] = 0.5f;
                  }
                  break;
                case Far::kOutOfRange:
                  v.bone_index[2] = out_of_range[rng() % out_of_range.size()];
                  v.bone_index[3] = out_of_range[rng() % out_of_range.size()];
                  v.bone_weight[2] = unit();
                  v.bone_weight[3] = unit();
                  break;
                case Far::kNotHeld:
                  v.bone_index[3] = 2 + static_cast<int32_t>(rng() % 300);
                  v.bone_weight[3] = unit();
                  break;
                case Far::kRandom:
                  for (int k = 0; k < 4; ++k) {
                    v.bone_index[k] = static_cast<int32_t>(rng() % 5) - 1;
                    v.bone_weight[k] = unit();
                  }
                  break;
              }
            }
          slot->model = std::move(model);
        }
        return p;
      };
      CrPlugin full = build();
      auto& full_kept = full_renderers[variant];
      if (!full_kept) full_kept = full_program_renderer(*backend, variant);
      ASSERT_TRUE(full_kept) << "the full program did not build";
      full.renderer.gl = full_kept;
      renderer::draw_frame_gl(full, full.renderer.target, &*backend, nullptr);
      ASSERT_EQ(full.renderer.gl, full_kept) << "the frame fell back to the CPU or built another renderer";
      const std::vector<uint8_t> expected = gfx::texture::pixels_synced(full.renderer.target);

      CrPlugin own = build();
      auto& own_kept = own_renderers[variant];
      const std::vector<uint8_t> got = draw_own_programs(own, own_kept, *backend, expected);
      if (got.empty()) return;
      int64_t lit = 0;
      for (std::size_t i = 0; i < got.size(); i += 4) lit += got[i] != 0 || got[i + 1] != 0 || got[i + 2] != 0;
      EXPECT_GT(lit, static_cast<int64_t>(got.size() / 4 / 20)) << "the scene drew next to nothing";
      // The floor draws without bones; the spheres with the bones they use.
      bool boneless = false, two = false, four = false;
      for (const auto& [features, built] : own_kept->reduced) {
        if (!built) continue;
        boneless = boneless || !(features & renderer::kWithBones);
        two = two || ((features & renderer::kWithBones) && !(features & renderer::kWithFourBones));
        four = four || ((features & renderer::kWithBones) && (features & renderer::kWithFourBones));
      }
      EXPECT_TRUE(boneless);
      if (c.skinned) {
        EXPECT_TRUE(c.four_slots ? four : two);
      }
    }
  }
  // Every case of the skinned spheres went through the own programs of its kind.
  for (const auto& [variant, kept] : own_renderers) {
    bool two = false, four = false;
    for (const auto& [features, built] : kept->reduced) {
      if (!built || !(features & renderer::kWithBones)) continue;
      ((features & renderer::kWithFourBones) != 0 ? four : two) = true;
    }
    EXPECT_TRUE(two && four) << variant;
  }
}

TEST(FrameGl, BrokenShadersDrawTheCpuFrameAndWarnOnce) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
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
  VEXLON_SKIP_WITHOUT_GL(context);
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

TEST(FrameGl, FrameEntryWithABackEndDrawsEveryFrameWithGlAndMatchesTheCpu) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  CrPlugin cpu = lit_scene(2, 64, 48, 1, {}, false);
  without_mipmaps(cpu);
  ASSERT_TRUE(renderer::draw_frame(cpu, nullptr));
  CrPlugin glp = lit_scene(2, 64, 48, 1, {}, false);
  without_mipmaps(glp);
  glp.renderer.render_width = glp.renderer.render_height = 0;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(renderer::draw_frame(glp, nullptr, &*backend)) << "no signature stands for a GL picture";
    ASSERT_TRUE(glp.renderer.gl) << "the frame fell back to the CPU";
    EXPECT_TRUE(glp.renderer.target.gpu_dirty);
    EXPECT_EQ(glp.renderer.last_signature, 0u);
    EXPECT_EQ(glp.renderer.render_width, 64);
    EXPECT_EQ(glp.renderer.render_height, 48);
  }
  EXPECT_EQ(pixels_over(gfx::texture::pixels_synced(glp.renderer.target), cpu.renderer.target.pixels, 2), 0);
  glp.suspended = true;
  glp.renderer.target.pixels[0] = 77;
  EXPECT_FALSE(renderer::draw_frame(glp, nullptr, &*backend));
  EXPECT_EQ(glp.renderer.target.pixels[0], 77) << "a suspended plugin keeps its picture";
}

TEST(FrameGl, ARendererThatFailsToBuildLeavesTheKeptOneInPlace) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  CrPlugin p = lit_scene(2, 64, 48, 1, {}, false);
  renderer::draw_frame_gl(p, p.renderer.target, &*backend, nullptr);
  ASSERT_TRUE(p.renderer.gl);
  const std::shared_ptr<renderer::GlRenderer> kept = p.renderer.gl;
  // Another variant whose programs do not build: that frame is the CPU's,
  // and the renderer of variant 2 stays for the frames that are still its own.
  backend->break_shaders = true;
  p.version = 0;
  renderer::draw_frame_gl(p, p.renderer.target, &*backend, nullptr);
  EXPECT_FALSE(p.renderer.target.gpu_dirty) << "drawn on the CPU";
  EXPECT_EQ(p.renderer.gl, kept);
  p.version = 2;
  renderer::draw_frame_gl(p, p.renderer.target, &*backend, nullptr);
  EXPECT_TRUE(p.renderer.target.gpu_dirty) << "drawn with the kept renderer";
  EXPECT_EQ(p.renderer.gl, kept);
  EXPECT_EQ(backend->program_failures, 1);
}

TEST(FrameGl, SkinnedInstancesUploadTheirBonesOnceAFrameAndUnloadingReleasesThem) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  ModelOptions o;
  o.skinned = true;
  CrPlugin p = lit_scene(1, 64, 48, 2, o, true);
  // The shadow pass and the outline pass draw the skinned instances too.
  p.draw_option = 1;
  std::vector<std::size_t> skinned;
  for (std::size_t i = 0; i < p.instances.size(); ++i)
    if (p.instances[i] && !p.instances[i]->bone_matrices.empty()) skinned.push_back(i);
  ASSERT_EQ(skinned.size(), 2u);
  const int64_t before = (*context)->live_names();
  renderer::draw_frame_gl(p, p.renderer.target, &*backend, nullptr);
  ASSERT_TRUE(p.renderer.gl);
  std::vector<uint32_t> buffers;
  for (std::size_t i : skinned) {
    const CrInstance& in = *p.instances[i];
    std::lock_guard lock(in.bone_buffer.mutex());
    ASSERT_TRUE(in.bone_buffer.made_in_locked(*context)) << "instance " << i << " has its own bone buffer";
    buffers.push_back(in.bone_buffer.names_locked().front().id());
  }
  EXPECT_NE(buffers[0], buffers[1]);
  // The next frame writes into the same buffers and makes no new GL names.
  const int64_t after_first = (*context)->live_names();
  EXPECT_GT(after_first, before);
  renderer::draw_frame_gl(p, p.renderer.target, &*backend, nullptr);
  EXPECT_EQ((*context)->live_names(), after_first);
  for (std::size_t k = 0; k < skinned.size(); ++k) {
    const CrInstance& in = *p.instances[skinned[k]];
    std::lock_guard lock(in.bone_buffer.mutex());
    EXPECT_EQ(in.bone_buffer.names_locked().front().id(), buffers[k]);
  }
  // Unloading lets go of the GPU copy with the matrices.
  CrInstance& first = *p.instances[skinned[0]];
  const auto model = first.model;  // its mesh copies stay: only the bone buffer goes
  scene3d::crestor::unload_instance(first);
  {
    std::lock_guard lock(first.bone_buffer.mutex());
    EXPECT_TRUE(first.bone_buffer.names_locked().empty());
  }
  EXPECT_EQ((*context)->live_names(), after_first - 1);
  EXPECT_EQ((*context)->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- maps and effects ----

// A copy of a texture sampled at its full size only (no mipmaps).
SharedTexture full_size(const SharedTexture& t) {
  model::Texture3d copy = *t;
  copy.mipmap = false;
  return std::make_shared<const model::Texture3d>(std::move(copy));
}

SharedTexture map_texture(int32_t side, int32_t cells, std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
  return full_size(checker(side, cells, a, b));
}

// Gives every instance's model named `name` a copy whose materials and
// meshes `edit` changed.
void edit_models(CrPlugin& p, const std::string& name, const std::function<void(CrMaterial&, CrMesh&)>& edit) {
  for (auto& slot : p.instances) {
    if (!slot || !slot->model || slot->model->name != name) continue;
    auto model = copy_model(*slot->model);
    for (CrMesh& mesh : model->meshes) {
      edit(model->materials[static_cast<std::size_t>(mesh.material)], mesh);
    }
    slot->model = std::move(model);
  }
}

// Which draws cover each pixel centre, taken from the draws the frame
// itself hands out: the nearest triangle of the opaque pass, combined with
// every triangle of the blended pass that covers the pixel. Pixels with the
// same value see the same triangles.
class CoverSink final : public renderer::DrawSink {
 public:
  CoverSink(const math::Mat4& view_proj, int32_t w, int32_t h)
      : m_vp(view_proj),
        m_w(w),
        m_h(h),
        m_opaque(static_cast<std::size_t>(w) * h, -1),
        m_blended(m_opaque.size(), 0),
        m_depth(m_opaque.size(), std::numeric_limits<float>::infinity()) {}

  bool blended_pass = false;

  void mesh(const renderer::CpuDrawState& s, const CrMesh& mesh) override {
    const auto vertex = [&](std::size_t i) -> const CrVertex& {
      return mesh.vertices[mesh.indices.empty() ? i : mesh.indices[i]];
    };
    const std::size_t n = mesh.indices.empty() ? mesh.vertices.size() : mesh.indices.size();
    for (std::size_t t = 0; t + 3 <= n; t += 3) triangle(s, {&vertex(t), &vertex(t + 1), &vertex(t + 2)});
  }
  void quad(const renderer::CpuDrawState& s, const std::array<CrVertex, 4>& q) override {
    triangle(s, {&q[0], &q[1], &q[2]});
    triangle(s, {&q[2], &q[1], &q[3]});
  }
  int64_t region(int32_t x, int32_t y) const {
    const std::size_t i = static_cast<std::size_t>(y) * m_w + x;
    return m_opaque[i] * 1000003 + m_blended[i];
  }

 private:
  void triangle(const renderer::CpuDrawState& s, std::array<const CrVertex*, 3> v) {
    const int64_t id = ++m_next;
    std::array<std::array<float, 3>, 3> p{};
    for (int k = 0; k < 3; ++k) {
      const math::Mat4 m =
          s.bones ? renderer::skin_matrix(s.world, s.normal_matrix, s.bones, s.bone_count, *v[k]).m : s.world;
      const auto& pos = v[k]->position;
      const math::Vec4 c = math::transform(m_vp, math::transform(m, {pos[0], pos[1], pos[2], 1}));
      if (!(c[3] > 0)) return;  // behind the camera: none of the scenes has such a triangle
      p[k] = {(c[0] / c[3] + 1) * 0.5f * static_cast<float>(m_w), (c[1] / c[3] + 1) * 0.5f * static_cast<float>(m_h),
              c[2] / c[3]};
    }
    const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
    if (area == 0) return;
    const auto span = [](float a, float b, float c, int32_t size) {
      return std::pair{std::clamp(static_cast<int32_t>(std::floor(std::min({a, b, c}))) - 1, 0, size),
                       std::clamp(static_cast<int32_t>(std::ceil(std::max({a, b, c}))) + 1, 0, size)};
    };
    const auto [x0, x1] = span(p[0][0], p[1][0], p[2][0], m_w);
    const auto [y0, y1] = span(p[0][1], p[1][1], p[2][1], m_h);
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float w0 = ((p[1][0] - px) * (p[2][1] - py) - (p[1][1] - py) * (p[2][0] - px)) / area;
        const float w1 = ((p[2][0] - px) * (p[0][1] - py) - (p[2][1] - py) * (p[0][0] - px)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const std::size_t i = static_cast<std::size_t>(y) * m_w + x;
        if (blended_pass) {
          m_blended[i] = m_blended[i] * 1000003 + id;
          continue;
        }
        const float z = w0 * p[0][2] + w1 * p[1][2] + w2 * p[2][2];
        if (z < m_depth[i]) {
          m_depth[i] = z;
          m_opaque[i] = id;
        }
      }
  }

  math::Mat4 m_vp;
  int32_t m_w, m_h;
  std::vector<int64_t> m_opaque, m_blended;
  std::vector<float> m_depth;
  int64_t m_next = 0;
};

// The frame's draws, in its order, through a CoverSink.
CoverSink cover(CrPlugin& p, int32_t w, int32_t h) {
  const math::Mat4 view = camera_view_matrix(p.camera);
  math::Mat4 projection = p.projection;
  projection[5] = -projection[5];
  const std::vector<uint32_t> order = renderer::draw_order(p.instances, view);
  const renderer::ShadingConstants k = renderer::shading_constants(p, view, projection, math::kIdentity);
  renderer::CpuFrameLists lists;
  lists.view_proj = math::multiply(projection, view);
  CoverSink sink(lists.view_proj, w, h);
  const renderer::InstanceDrawContext ctx{lists, k, p, view, p.renderer.last_update_ms, &sink};
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (const auto& slot = p.instances[*it]) renderer::draw_instance_cpu(ctx, *slot, renderer::Pass::kOpaque);
  sink.blended_pass = true;
  for (uint32_t index : order)
    if (const auto& slot = p.instances[index]) renderer::draw_instance_cpu(ctx, *slot, renderer::Pass::kBlended);
  return sink;
}

CrPlugin normal_mapped(uint32_t variant) {
  CrPlugin p = lit_scene(variant, kWidth, kHeight, 2, {}, false);
  enable(p, RenderMode::kBump);
  // Tangent-space normals: straight out, and leaning along the tangent and
  // the bitangent, unnormalised as the maps hold them.
  const SharedTexture normals = map_texture(32, 4, {128, 128, 255, 255}, {200, 90, 210, 255});
  edit_models(p, "sphere", [&](CrMaterial& m, CrMesh&) { m.normal_map = normals; });
  for (auto& slot : p.instances)
    if (slot && slot->model && slot->model->name == "sphere") slot->draw_bump = true;
  return p;
}

CrPlugin specular_mapped(uint32_t variant, float level) {
  ModelOptions o;
  o.shininess = 12;
  o.specular_level = level;
  CrPlugin p = lit_scene(variant, kWidth, kHeight, 2, o, false);
  enable(p, RenderMode::kSpecular);
  const SharedTexture levels = map_texture(16, 4, {255, 0, 0, 255}, {90, 0, 0, 255});
  edit_models(p, "sphere", [&](CrMaterial& m, CrMesh&) { m.specular_map = levels; });
  return p;
}

// The scene with light UVs on every mesh, the light-map render mode on and a
// light map in every material (by default a checker of white and blue-grey).
CrPlugin light_mapped(CrPlugin p,
                      const SharedTexture& light = map_texture(16, 2, {255, 255, 255, 255}, {110, 140, 220, 255})) {
  enable(p, RenderMode::kLightMap);
  const auto light_uv = [&](float scale) {
    return [&light, scale](CrMaterial& m, CrMesh& mesh) {
      m.light_map = light;
      mesh.flags |= model3d::parser::kMeshHasLightUv;
      for (CrVertex& v : mesh.vertices) v.light_uv = {v.uv[0] * scale, 1 - v.uv[1] * scale};
    };
  };
  edit_models(p, "sphere", light_uv(1));
  edit_models(p, "floor", light_uv(0.25f));
  return p;
}

// A ".pae" effect over the lit scene: additive and blended billboards, and
// small spheres as polygon particles.
CrPlugin particle_effect_scene() {
  CrPlugin p = lit_scene(1, kWidth, kHeight, 2, {}, false);
  auto effect = std::make_shared<scene3d::particle::Effect>();
  model3d::particle::ParticleObject o;
  o.particle_count = 6;
  o.begin_frame = 0;
  o.end_frame = 100;
  o.size = {0.35f, 0.35f};
  o.textures = {"spark"};
  for (int32_t blend = 0; blend < 2; ++blend) {
    o.blend_type = blend;
    effect->definition.objects.push_back(o);
    effect->polygon_models.push_back(nullptr);
  }
  o.type = 1;
  o.blend_type = 0;
  o.size = {0.25f, 0.25f};
  o.textures.clear();
  effect->definition.objects.push_back(o);
  ModelOptions small;
  small.colour_a = {60, 200, 240, 255};
  small.colour_b = {240, 240, 60, 255};
  auto model = copy_model(*sphere_model(small));
  for (CrMaterial& m : model->materials)
    for (SharedTexture& t : m.textures) t = full_size(t);
  effect->polygon_models.push_back(std::move(model));
  effect->textures["spark"] = map_texture(8, 2, {255, 220, 120, 255}, {255, 120, 40, 160});
  CrInstance& in = add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
  in.draw = true;
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 10;
  in.particle_state = new_particle_state(effect, kParticleSeed);
  for (std::size_t k = 0; k < in.particle_state->objects.size(); ++k) {
    uint32_t h = 7 + static_cast<uint32_t>(k) * 101;
    for (auto& particle : in.particle_state->objects[k].particles) {
      const math::Vec3 at{scene3d::particle::rand01(h) * 5 - 2.5f, scene3d::particle::rand01(h + 1) * 2 - 0.2f,
                          scene3d::particle::rand01(h + 2) * 2 + 0.5f};
      h += 3;
      particle.offset_a = particle.offset_b = at;
    }
  }
  return p;
}

// A ".3de" effect: polygon particles (opaque, and translucent in a faded
// object) and billboards coloured by their object, in front of the scene.
CrPlugin effect3d_scene() {
  CrPlugin p = lit_scene(2, kWidth, kHeight, 2, {}, false);
  auto effect = std::make_shared<scene3d::s3de::Effect>();
  model3d::s3de::S3deObject polygon, billboard;
  polygon.kind = 1;
  billboard.kind = 0;
  billboard.texture_name = "spark";
  effect->definition.objects = {polygon, polygon, billboard, billboard};
  effect->definition.objects[3].blend_type = 1;
  ModelOptions small;
  small.colour_a = {60, 200, 240, 255};
  auto model = copy_model(*sphere_model(small));
  for (CrMaterial& m : model->materials)
    for (SharedTexture& t : m.textures) t = full_size(t);
  effect->polygon_models = {model, model, nullptr, nullptr};
  effect->textures["spark"] = map_texture(8, 2, {255, 255, 255, 255}, {80, 160, 255, 200});
  CrInstance& in = add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
  in.draw = true;
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 5;
  in.pos = {0, 0.4f, 1.5f};
  in.transform_dirty = true;
  compute_world_matrix(in);
  scene3d::s3de::S3deEffectState state;
  state.effect = effect;
  state.objects.resize(4);
  const math::Vec3 starts[4] = {{-1.6f, 0.2f, 0}, {1.5f, 0.6f, 0.2f}, {-0.4f, 0.9f, 0.4f}, {0.6f, -0.2f, 0.5f}};
  for (std::size_t k = 0; k < 4; ++k) {
    scene3d::s3de::S3deParticle particle;
    particle.birth_frame = 0;
    particle.death_frame = 10;
    particle.start_position = starts[k];
    particle.begin_size = particle.end_size = k < 2 ? 0.35f : 0.3f;
    particle.begin_size_x = particle.end_size_x = 1;
    particle.begin_size_y = particle.end_size_y = 1;
    particle.begin_rot = {10, 20, 30};
    particle.end_rot = {10, 60, 30};
    state.objects[k].particles.push_back(particle);
    state.objects[k].mul_color = {1, 0.8f, 0.7f};
    state.objects[k].add_color = {0.05f, 0.1f, 0};
  }
  state.objects[1].alpha = 0.6f;
  in.effect_state = std::move(state);
  return p;
}

std::vector<Scene> map_and_effect_scenes() {
  return {
      {"variant0_normal_map", [] { return normal_mapped(0); }},
      {"variant2_normal_map", [] { return normal_mapped(2); }},
      {"variant0_specular_map", [] { return specular_mapped(0, 0.8f); }},
      // A dimmer highlight: where a saturated one meets a dark cell of the
      // diffuse checker, a few pixels change by 80 steps each, and the
      // rasterisers' sub-texel difference in where they sample (GL weighs
      // texels in 1/256 steps) shows as 3 steps, up and down by turns.
      {"variant2_specular_normal_map",
       [] {
         CrPlugin p = specular_mapped(2, 0.4f);
         enable(p, RenderMode::kBump);
         const SharedTexture normals = map_texture(32, 4, {128, 128, 255, 255}, {90, 170, 220, 255});
         edit_models(p, "sphere", [&](CrMaterial& m, CrMesh&) { m.normal_map = normals; });
         for (auto& slot : p.instances)
           if (slot && slot->model && slot->model->name == "sphere") slot->draw_bump = true;
         return p;
       }},
      {"variant0_light_map", [] { return light_mapped(lit_scene(0, kWidth, kHeight, 2, {}, false)); }},
      {"variant1_light_map", [] { return light_mapped(lit_scene(1, kWidth, kHeight, 2, {}, false)); }},
      {"variant2_light_map", [] { return light_mapped(lit_scene(2, kWidth, kHeight, 2, {}, false)); }},
      {"variant1_blend_map_uv_scroll",
       [] {
         CrPlugin p = lit_scene(1, kWidth, kHeight, 2, {}, false);
         p.renderer.last_update_ms = 1500;
         const SharedTexture blend = map_texture(32, 4, {40, 60, 230, 255}, {240, 220, 40, 255});
         edit_models(p, "sphere", [&](CrMaterial& m, CrMesh& mesh) {
           m.blend_texture = blend;
           m.blend_uv_tiling = {2, 1};
           mesh.uv_scroll = {0.1f, 0.04f};
           for (CrVertex& v : mesh.vertices) {
             v.blend_weight = std::clamp(v.position[1] * 0.5f + 0.5f, 0.0f, 1.0f);
             v.blend_uv = {v.uv[0], v.uv[1]};
           }
         });
         return p;
       }},
      {"variant0_env_map",
       [] {
         ModelOptions o;
         o.mesh_flags = model3d::parser::kMeshEnvMap;
         return lit_scene(0, kWidth, kHeight, 2, o, false);
       }},
      // The map's levels in every channel: opaque and, in the blended sphere,
      // see-through cells.
      {"variant0_alpha_map",
       [] {
         ModelOptions o;
         o.alpha = true;
         CrPlugin p = lit_scene(0, kWidth, kHeight, 1, {}, false);
         add_model(p, sphere_model(o), {1.6f, 0.2f, 0.5f}, 30, 0.9f);
         const SharedTexture levels = map_texture(16, 4, {255, 255, 255, 255}, {90, 90, 90, 90});
         edit_models(p, "sphere", [&](CrMaterial& m, CrMesh&) { m.alpha_map = levels; });
         return p;
       }},
      // Unlit meshes of variant 2 keep the light scattering (not the tone
      // map), and grey out by their instance's rate.
      {"variant2_scatter_unlit_grayscale",
       [] {
         ModelOptions o;
         o.mesh_flags = model3d::parser::kMeshNoLighting;
         CrPlugin p = lit_scene(2, kWidth, kHeight, 2, o, false);
         enable(p, RenderMode::kFog);
         p.fog_type = 2;
         p.light_params[20] = 0.6f;
         p.light_params[21] = 0.3f;
         p.light_params[22] = 0.4f;
         p.light_params[23] = 12;
         for (auto& slot : p.instances)
           if (slot && slot->model && slot->model->name == "sphere") slot->grayscale_rate = 0.6f;
         return p;
       }},
      // Light maps scroll with the mesh's texture in variant 1.
      {"variant1_light_map_uv_scroll",
       [] {
         CrPlugin p = light_mapped(lit_scene(1, kWidth, kHeight, 2, {}, false));
         p.renderer.last_update_ms = 1500;
         edit_models(p, "sphere", [&](CrMaterial&, CrMesh& mesh) { mesh.uv_scroll = {0.1f, 0.04f}; });
         return p;
       }},
      {"variant1_particle_effect", particle_effect_scene},
      {"variant2_effect3d", effect3d_scene},
  };
}

TEST(FrameGl, MapsAndEffectsMatchTheCpuFrames) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  // The scenes of one variant share a renderer: its programs are built once.
  std::map<uint32_t, std::shared_ptr<renderer::GlRenderer>> renderers;
  for (const Scene& scene : map_and_effect_scenes()) {
    SCOPED_TRACE(scene.name);
    CrPlugin cpu = built_without_mipmaps(scene);
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
    CrPlugin glp = built_without_mipmaps(scene);
    auto& kept = renderers[glp.version];
    glp.renderer.gl = kept;
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    ASSERT_TRUE(glp.renderer.gl) << "the frame fell back to the CPU";
    if (kept) {
      EXPECT_EQ(glp.renderer.gl, kept) << "the renderer was built again";
    }
    kept = glp.renderer.gl;
    const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
    const CoverSink covered = cover(cpu, kWidth, kHeight);
    const auto diff = testing_support::compare_pictures(gl_pixels, cpu.renderer.target.pixels, kWidth, kHeight,
                                                        [&](int32_t x, int32_t y) { return covered.region(x, y); });
    dump_frames(scene.name, gl_pixels, cpu.renderer.target.pixels.bytes());
    EXPECT_LE(diff.max_interior, 2) << diff.describe();
    EXPECT_GE(diff.psnr, 40.0) << diff.describe();
    EXPECT_GT(diff.kept, kWidth * kHeight / 2) << diff.describe();
    EXPECT_EQ((*context)->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A light map multiplies the diffuse factor in every variant, on the CPU and
// with GL. With white textures and a factor of 1 without the map (variant 0:
// one light whose two colours are white; variant 1: always; variant 2: a
// white hemisphere), a light map of 128 leaves 128 / 255 = 0.502 of white on
// every pixel the sphere covers; variant 2 then tone-maps that value.
TEST(FrameGl, LightMapHalvesTheDiffuseInEveryVariantAndMatchesTheCpu) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  const SharedTexture half = map_texture(4, 1, {128, 128, 128, 255}, {128, 128, 128, 255});
  for (uint32_t variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    const auto build = [&] {
      CrPlugin p = plugin(variant, kWidth, kHeight);
      p.global_ambient = {0, 0, 0};
      if (variant == 0) add_light(p, {0, -1, 0}, {1, 1, 1}, {1, 1, 1});
      for (int i = 11; i <= 19; ++i) p.light_params[static_cast<std::size_t>(i)] = 1;
      ModelOptions white;
      white.colour_a = white.colour_b = {255, 255, 255, 255};
      add_model(p, sphere_model(white), {0, 0.5f, 0});
      without_mipmaps(p);
      return light_mapped(std::move(p), half);
    };
    CrPlugin cpu = build();
    renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
    CrPlugin glp = build();
    renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
    ASSERT_TRUE(glp.renderer.gl) << "the frame fell back to the CPU";
    const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
    const std::vector<uint8_t>& cpu_pixels = cpu.renderer.target.pixels.bytes();
    const float f = 128.0f / 255.0f;
    float value = f;
    if (variant == 2) {
      const auto h = [&](float v) {
        const auto& t = glp.light_params;
        return (v * (t[2] * v + t[4] * t[3]) + t[5] * t[6]) / (v * (t[2] * v + t[3]) + t[5] * t[7]) - t[6] / t[7];
      };
      value = h(f * glp.light_params[0]) / h(glp.light_params[1]);
    }
    const int expected = static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f);
    // The sphere's centre and a ring of pixels around it.
    int64_t checked = 0;
    for (int32_t y = kHeight / 2 - 20; y < kHeight / 2 + 10; y += 3)
      for (int32_t x = kWidth / 2 - 15; x < kWidth / 2 + 15; x += 3) {
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
        if (cpu_pixels[i + 3] != 255 || cpu_pixels[i] == 0) continue;
        ++checked;
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(int{cpu_pixels[i + c]}, expected) << x << "," << y;
          EXPECT_NEAR(int{gl_pixels[i + c]}, expected, 1) << x << "," << y;
        }
      }
    EXPECT_GT(checked, 50);
    EXPECT_EQ((*context)->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A model texture taller than the largest GL texture (a side may pass it
// now that pictures are bound by their pixels): the frame draws on the CPU
// and is the CPU's picture, never one with that texture left white.
TEST(FrameGl, ATextureTallerThanTheLargestGlTextureDrawsTheCpuFrame) {
  auto context = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(context);
  auto backend = gfx::gl_backend::create(*context);
  ASSERT_TRUE(backend);
  const int32_t tall = (*context)->max_texture_size() + 1;
  std::vector<uint8_t> px(std::size_t{2} * tall * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 40, px[i + 2] = 40, px[i + 3] = 255;
  cg::CgImage image = cg::image_from_rgba(2, tall, std::move(px)).value();
  const SharedTexture red = full_size(std::make_shared<const model::Texture3d>(model::texture_from_image(image, true)));
  const auto scene = [&] {
    CrPlugin p = lit_scene(0, kWidth, kHeight, 2, {}, false);
    p.lighting = 0;
    without_mipmaps(p);
    std::size_t replaced = 0;
    for (auto& slot : p.instances) {
      if (!slot || !slot->model) continue;
      auto model = copy_model(*slot->model);
      for (CrMaterial& m : model->materials)
        if (!m.textures.empty()) m.textures[0] = red, ++replaced;
      slot->model = std::move(model);
    }
    EXPECT_GT(replaced, 0u);
    return p;
  };
  CrPlugin cpu = scene();
  renderer::draw_frame_cpu(cpu, cpu.renderer.target, nullptr, 1);
  CrPlugin glp = scene();
  renderer::draw_frame_gl(glp, glp.renderer.target, &*backend, nullptr);
  const std::vector<uint8_t>& gl_pixels = gfx::texture::pixels_synced(glp.renderer.target);
  const std::vector<uint8_t>& cpu_pixels = cpu.renderer.target.pixels.bytes();
  ASSERT_EQ(gl_pixels.size(), cpu_pixels.size());
  EXPECT_TRUE(gl_pixels == cpu_pixels);
  // The texture's red reaches the picture.
  std::size_t red_pixels = 0;
  for (std::size_t i = 0; i < cpu_pixels.size(); i += 4)
    if (cpu_pixels[i] > cpu_pixels[i + 1] + 100) ++red_pixels;
  EXPECT_GT(red_pixels, 0u);
}

}  // namespace frame_gl_test
