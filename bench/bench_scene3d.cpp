// The CPU 3-D renderer at 1280 x 720: five skinned, lit, textured spheres of
// 1,024 triangles with one blended sphere, shadows on and off, on pools of 1
// and 2 threads; 10,000 particle billboards; a still frame that costs only the
// signature. For comparison in the same run, Mesa's llvmpipe draws the same
// meshes with a plain lit, textured GLES 3 program through surfaceless EGL,
// with LP_NUM_THREADS set before its context is made and the picture read
// back, since our frame also ends in memory. And our own GL frame, the
// programs and passes the engine draws with when it has a GL context, on
// llvmpipe (standing in for a GPU) at 0 (the calling thread), 1 and 2
// rasteriser threads, the picture read back as well; the billboards too.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "gfx/gl_backend.h"
#include "gfx/pool.h"
#include "gl/context.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/frame_gl.h"
#include "scene3d/particle.h"
#include "tests/scene3d/scene_fixtures.h"

namespace {

using namespace scene_fixtures;

constexpr int32_t kWidth = 1280, kHeight = 720;

// CPU time of every thread of the process in milliseconds. On a machine
// whose cores are busy with other work the wall time of a frame mostly
// measures the wait for a core; this measures the work, ours and llvmpipe's
// alike (its threads are the process's too).
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

CrPlugin frame_scene(bool shadows) {
  ModelOptions o;
  o.skinned = true;
  o.rings = 16;
  o.segments = 32;  // 2 x 16 x 32 = 1,024 triangles
  CrPlugin p = lit_scene(2, kWidth, kHeight, 5, o, shadows);
  ModelOptions glass = o;
  glass.alpha = true;
  CrInstance& blended = add_model(p, sphere_model(glass), {0.3f, 0.4f, 1.2f}, 0, 0.8f);
  blended.alpha = 0.5f;
  return p;
}

void BM_Frame(benchmark::State& state) {
  CrPlugin p = frame_scene(state.range(1) != 0);
  gfx::WorkerPool pool(static_cast<int>(state.range(0)));
  gfx::Texture target = gfx::texture::new_filled(kWidth, kHeight, 0xFF000000u);
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    scene3d::renderer::draw_frame_cpu(p, target, &pool);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
  state.SetLabel(state.range(1) ? "shadows" : "no shadows");
}
BENCHMARK(BM_Frame)->ArgsProduct({{1, 2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

CrPlugin particle_scene(int32_t count) {
  CrPlugin p = plugin(1, kWidth, kHeight);
  auto effect = std::make_shared<scene3d::particle::Effect>();
  model3d::particle::ParticleObject o;
  o.type = 0;
  o.particle_count = count;
  o.begin_frame = 0;
  o.end_frame = 100;
  o.size = {0.04f, 0.04f};
  o.textures = {"spark"};
  o.blend_type = 1;
  effect->definition.objects.push_back(o);
  effect->textures["spark"] = checker(8, 2, {255, 220, 120, 255}, {255, 120, 40, 200}, false);
  CrInstance& in = add_instance(p, static_cast<uint32_t>(InstanceType::kEffect));
  in.draw = true;
  in.motion.state = TrackState::kLoop;
  in.motion.frame = 10;
  in.particle_state = new_particle_state(effect, kParticleSeed);
  uint32_t h = 1;
  for (auto& particle : in.particle_state->objects[0].particles) {
    const math::Vec3 at{scene3d::particle::rand01(h) * 6 - 3, scene3d::particle::rand01(h + 1) * 3 - 1,
                        scene3d::particle::rand01(h + 2) * 4 - 2};
    h += 3;
    particle.offset_a = particle.offset_b = at;
  }
  return p;
}

void BM_Particles(benchmark::State& state) {
  CrPlugin p = particle_scene(10000);
  gfx::WorkerPool pool(static_cast<int>(state.range(0)));
  gfx::Texture target = gfx::texture::new_filled(kWidth, kHeight, 0xFF000000u);
  for (auto _ : state) {
    scene3d::renderer::draw_frame_cpu(p, target, &pool);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  state.counters["triangles"] = static_cast<double>(p.renderer.cpu.triangles.size());
}
BENCHMARK(BM_Particles)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StillFrame(benchmark::State& state) {
  CrPlugin p = frame_scene(true);
  gfx::WorkerPool pool(2);
  scene3d::renderer::draw_frame(p, &pool);
  for (auto _ : state) benchmark::DoNotOptimize(scene3d::renderer::draw_frame(p, &pool));
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMicrosecond);

// llvmpipe reads LP_NUM_THREADS when its display is initialised: the GL
// rows end theirs so that the next row's thread count holds.
void terminate_display() {
  if (auto get_display =
          reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"))) {
    if (EGLDisplay d = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr); d != EGL_NO_DISPLAY)
      eglTerminate(d);
  }
}

// Our GL frames of a scene on llvmpipe with the given rasteriser threads.
// llvmpipe reads LP_NUM_THREADS when its display is initialised, so the
// display is terminated after each run (the engine's contexts leave it
// initialised for the life of the process). The first frame, untimed,
// builds the programs and the GPU copies.
void gl_frames(benchmark::State& state, int64_t lp_threads, CrPlugin p, const std::string& label) {
  setenv("LP_NUM_THREADS", std::to_string(lp_threads).c_str(), 1);
  {
    auto context = gl::Context::create();
    if (!context) {
      state.SkipWithError("no GL context");
      return;
    }
    auto backend = gfx::gl_backend::create(*context);
    if (!backend) {
      state.SkipWithError("no GL back end");
      return;
    }
    gfx::Texture target = gfx::texture::new_filled(kWidth, kHeight, 0xFF000000u);
    scene3d::renderer::draw_frame_gl(p, target, &*backend, nullptr);
    if (!p.renderer.gl || !target.gpu_dirty) {
      state.SkipWithError("the frame fell back to the CPU");
      return;
    }
    benchmark::DoNotOptimize(gfx::texture::pixels_synced(target).data());
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
      scene3d::renderer::draw_frame_gl(p, target, &*backend, nullptr);
      benchmark::DoNotOptimize(gfx::texture::pixels_synced(target).data());
    }
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
    state.SetLabel(label + (*context)->renderer_name());
  }
  terminate_display();
}

// Our GL frame of the same scene.
void BM_FrameGl(benchmark::State& state) {
  const bool shadows = state.range(1) != 0;
  gl_frames(state, state.range(0), frame_scene(shadows), shadows ? "shadows, " : "no shadows, ");
}
BENCHMARK(BM_FrameGl)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"lp_threads", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 10,000 billboards of BM_Particles drawn by our GL frame, each one a
// quad of its own, as the CPU frame draws them.
void BM_ParticlesGl(benchmark::State& state) { gl_frames(state, state.range(0), particle_scene(10000), ""); }
BENCHMARK(BM_ParticlesGl)->ArgName("lp_threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the GLES 3 reference on llvmpipe ----

const char* kVertexShader = R"(#version 300 es
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 mvp;
uniform mat3 nmat;
out vec3 v_normal;
out vec2 v_uv;
void main() {
  v_normal = nmat * normal;
  v_uv = uv;
  gl_Position = mvp * vec4(pos, 1.0);
})";

const char* kFragmentShader = R"(#version 300 es
precision highp float;
in vec3 v_normal;
in vec2 v_uv;
uniform sampler2D tex;
uniform vec3 light_dir;
uniform float alpha;
uniform float lit;
uniform vec4 flat_color;
out vec4 color;
void main() {
  if (flat_color.a > 0.0) {
    color = flat_color;
    return;
  }
  vec4 t = texture(tex, v_uv);
  float d = mix(1.0, dot(normalize(v_normal), -light_dir) * 0.5 + 0.5, lit);
  color = vec4(t.rgb * d, t.a * alpha);
})";

struct GlMesh {
  GLuint vao = 0, vbo = 0;
  GLsizei count = 0;
};

// One EGL display and context on llvmpipe with its own thread count, an
// offscreen 1280 x 720 colour and depth target, and the program above.
class GlesReference {
 public:
  bool open(int threads) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return false;
    m_display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    // Surfaceless displays may offer no configs at all; a context without
    // one draws into framebuffer objects just as well.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint n = 0;
    if (!eglChooseConfig(m_display, config_attribs, &config, 1, &n) || n < 1) config = EGL_NO_CONFIG_KHR;
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, context_attribs);
    if (m_context == EGL_NO_CONTEXT || !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
      return false;
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glGenRenderbuffers(2, m_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, m_rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, m_rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_rb[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    m_program = program();
    renderer_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return m_program != 0;
  }
  void close() {
    if (m_display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    eglTerminate(m_display);
    m_display = EGL_NO_DISPLAY;
  }
  GlMesh upload(const CrMesh& mesh) {
    std::vector<float> data;
    for (const CrVertex& v : mesh.vertices) {
      data.insert(data.end(), v.position.begin(), v.position.end());
      data.insert(data.end(), v.normal.begin(), v.normal.end());
      data.insert(data.end(), v.uv.begin(), v.uv.end());
    }
    GlMesh m;
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(), GL_STATIC_DRAW);
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    m.count = static_cast<GLsizei>(mesh.vertices.size());
    return m;
  }
  GLuint texture(const scene3d::model::Texture3d& t) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    return id;
  }
  // Draws every instance of the plugin that has a model, opaque ones first,
  // then the translucent ones blended; reads the picture back.
  // With `ids`, every instance is drawn in a flat colour of its own (its
  // table index + 1 in red), for telling triangle edges from insides.
  void draw(const CrPlugin& p, bool lit, std::vector<uint8_t>& out, bool ids = false) {
    const math::Mat4 view = scene3d::crestor::camera_view_matrix(p.camera);
    math::Mat4 projection = p.projection;
    const math::Mat4 vp = math::multiply(projection, view);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glUseProgram(m_program);
    glUniform3f(glGetUniformLocation(m_program, "light_dir"), 0.4f, -0.8f, -0.45f);
    glUniform1f(glGetUniformLocation(m_program, "lit"), lit ? 1.0f : 0.0f);
    for (int blended = 0; blended < 2; ++blended) {
      if (blended) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      } else {
        glDisable(GL_BLEND);
      }
      for (std::size_t index = 0; index < p.instances.size(); ++index) {
        const auto& slot = p.instances[index];
        if (!slot || !slot->model || !slot->draw) continue;
        glUniform4f(glGetUniformLocation(m_program, "flat_color"), static_cast<float>(index + 1) / 255.0f, 0, 0,
                    ids ? 1.0f : 0.0f);
        if ((slot->alpha < 1) != (blended != 0)) continue;
        const auto& key = slot->model.get();
        auto found = m_meshes.find(key);
        if (found == m_meshes.end()) {
          found = m_meshes.emplace(key, upload(slot->model->meshes[0])).first;
          m_textures[key] = texture(*slot->model->materials[0].textures[0]);
        }
        const math::Mat4 mvp = math::multiply(vp, slot->world_matrix);
        glUniformMatrix4fv(glGetUniformLocation(m_program, "mvp"), 1, GL_FALSE, mvp.data());
        glUniformMatrix3fv(glGetUniformLocation(m_program, "nmat"), 1, GL_FALSE, slot->normal_matrix.data());
        glUniform1f(glGetUniformLocation(m_program, "alpha"), slot->alpha);
        glBindTexture(GL_TEXTURE_2D, m_textures[key]);
        glBindVertexArray(found->second.vao);
        glDrawArrays(GL_TRIANGLES, 0, found->second.count);
      }
    }
    glFinish();
    out.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  }
  std::string renderer_name;

 private:
  GLuint shader(GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    return ok ? s : 0;
  }
  GLuint program() {
    const GLuint vs = shader(GL_VERTEX_SHADER, kVertexShader), fs = shader(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return 0;
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    return ok ? p : 0;
  }
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
  GLuint m_fbo = 0, m_rb[2] = {}, m_program = 0;
  std::map<const CrModel*, GlMesh> m_meshes;
  std::map<const CrModel*, GLuint> m_textures;
};

void BM_Llvmpipe(benchmark::State& state) {
  GlesReference gl;
  if (!gl.open(static_cast<int>(state.range(0)))) {
    gl.close();
    state.SkipWithError("no surfaceless EGL with GLES 3 on llvmpipe");
    return;
  }
  // The skinned pose is the same every frame: the reference draws the
  // meshes as they stand, which only favours it.
  CrPlugin p = frame_scene(false);
  std::vector<uint8_t> pixels;
  gl.draw(p, true, pixels);  // compiles the program's code before timing
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    gl.draw(p, true, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations());
  state.SetLabel(gl.renderer_name);
  gl.close();
}
BENCHMARK(BM_Llvmpipe)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The outside check: an unlit, textured scene (variant 1 draws the texel as
// it is) drawn by llvmpipe with the program above and by the CPU renderer
// must agree within two steps per channel wherever a pixel's 3 x 3
// neighbourhood lies inside one object; edges are left out, since the two
// cover edge pixels by different rules. Reports the largest difference.
void BM_LlvmpipeAgreement(benchmark::State& state) {
  GlesReference gl;
  if (!gl.open(2)) {
    gl.close();
    state.SkipWithError("no surfaceless EGL with GLES 3 on llvmpipe");
    return;
  }
  ModelOptions o;
  o.rings = 16;
  o.segments = 32;
  CrPlugin p = lit_scene(1, kWidth, kHeight, 5, o, false);
  std::vector<uint8_t> reference, ids;
  gl.draw(p, false, ids, true);
  gl.draw(p, false, reference);
  gfx::WorkerPool pool(2);
  gfx::Texture ours = gfx::texture::new_filled(kWidth, kHeight, 0xFF000000u);
  int max_diff = 0;
  int64_t compared = 0;
  for (auto _ : state) {
    scene3d::renderer::draw_frame_cpu(p, ours, &pool);
    max_diff = 0;
    compared = 0;
    // GL rows run bottom to top.
    const auto gl_at = [&](const std::vector<uint8_t>& v, int x, int y) {
      return &v[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + static_cast<std::size_t>(x)) * 4];
    };
    for (int y = 1; y + 1 < kHeight; ++y)
      for (int x = 1; x + 1 < kWidth; ++x) {
        const uint8_t id = gl_at(ids, x, y)[0];
        bool inside = id != 0;
        for (int dy = -1; dy <= 1 && inside; ++dy)
          for (int dx = -1; dx <= 1 && inside; ++dx) inside = gl_at(ids, x + dx, y + dy)[0] == id;
        if (!inside) continue;
        ++compared;
        const uint8_t* a = gl_at(reference, x, y);
        const uint8_t* b = ours.row(y) + x * 4;
        for (int c = 0; c < 3; ++c) max_diff = std::max(max_diff, std::abs(int{a[c]} - int{b[c]}));
      }
  }
  state.counters["max_diff"] = max_diff;
  state.counters["compared_pixels"] = static_cast<double>(compared);
  if (max_diff > 2) state.SkipWithError("the pictures differ by more than two steps inside objects");
  gl.close();
}
BENCHMARK(BM_LlvmpipeAgreement)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
