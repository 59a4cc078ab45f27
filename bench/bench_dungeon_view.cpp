// Dungeon and field frames at 1280 x 720 on the CPU rasteriser, on 1 and 2
// threads, the same dungeon and field frames drawn by the views' own GL path
// (on Mesa's llvmpipe where there is no GPU; set LP_NUM_THREADS to compare), the
// per-frame refresh of 256 unchanged field characters, and as an
// outside point the same dungeon triangles and textures drawn by Mesa's
// llvmpipe through EGL without a surface, with a GLES 3 shader that does the
// same lightmap and fog, sampling bilinearly, or mip-mapped as the view's GL
// path does, then with the view's CPU wave as well (run it with
// LP_NUM_THREADS=1 or 2).
//
// The two bars, each read in one run pinned to two cores with
// LP_NUM_THREADS=2: BM_DungeonFrameGl within 1.3 times
// BM_LlvmpipeDungeonFrame/2 (the same triangles, mip-mapped textures, read-back
// and CPU wave, with the fewest draws), and BM_FieldFrameGl within 1.3 times
// BM_FieldFrame/2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dungeon/context.h"
#include "dungeon/renderer_gl.h"
#include "gfx/gl_backend.h"
#include "gfx/pool.h"

#ifdef VEXLON_BENCH_EGL
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#endif

namespace {

using dungeon::Dgn;
using dungeon::DgnCell;
using dungeon::DungeonContext;
using dungeon::DungeonVersion;

constexpr int32_t kW = 1280, kH = 720;
constexpr int32_t kSide = 20;

gfx::Texture checker(int32_t size, uint32_t seed, bool alpha) {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const bool on = ((x / 8) + (y / 8)) % 2;
      px.push_back(static_cast<uint8_t>((seed * 53 + x * 3) & 0xff));
      px.push_back(static_cast<uint8_t>(on ? 200 : 90));
      px.push_back(static_cast<uint8_t>((seed * 97 + y * 5) & 0xff));
      px.push_back(alpha ? static_cast<uint8_t>(on ? 255 : 0) : 255);
    }
  return *gfx::texture::from_rgba(size, size, std::move(px), alpha);
}

gfx::Texture light_texture(int32_t size) {
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const uint8_t l = static_cast<uint8_t>(255 - (x + y) * 2);
      px.insert(px.end(), {l, l, l, l});
    }
  return *gfx::texture::from_rgba(size, size, std::move(px), true);
}

// Materials: two of each row, 64 x 64 images, lightmaps 32 x 32.
dungeon::DungeonRenderer renderer(DungeonVersion version) {
  dungeon::DungeonRenderer r;
  r.version = version;
  r.nr_dtx_columns = 2;
  r.materials.resize(dungeon::kMaterialRows * 2);
  for (std::size_t row = 0; row < 5; ++row)
    for (std::size_t c = 0; c < 2; ++c)
      r.materials[row * 2 + c] = dungeon::Material::make(checker(64, static_cast<uint32_t>(row * 2 + c), false), true);
  r.materials[5 * 2] = dungeon::Material::make(light_texture(32), false);
  r.wall_geometry = dungeon::renderer::wall_geometry();
  r.door_left_geometry = dungeon::renderer::door_left_geometry();
  r.door_right_geometry = dungeon::renderer::door_right_geometry();
  r.roof_geometry = dungeon::renderer::roof_geometry();
  r.stairs_geometry = dungeon::renderer::stairs_geometry();
  r.floating_marker_geometry = dungeon::renderer::floating_marker_geometry();
  return r;
}

// A 20 x 20 floor: walls round it and along every fourth row with a door in
// each, lightmaps on every face. The party's cell sees a corridor of cells
// through its visibility list.
Dgn floor_grid(bool corridor_pvs) {
  Dgn g(kSide, 1, kSide);
  for (DgnCell& c : g.cells) {
    c.floor = c.x % 2;
    c.ceiling = 0;
    c.lightmap_floor = c.lightmap_ceiling = 0;
    c.lightmap_north = c.lightmap_south = c.lightmap_east = c.lightmap_west = 0;
    if (c.x == 0) c.west_wall = 0;
    if (c.x == kSide - 1) c.east_wall = 1;
    if (c.z == 0) c.south_wall = 0;
    if (c.z == kSide - 1 || c.z % 4 == 3) c.north_wall = c.x == 10 ? -1 : 1;
    if (c.z % 4 == 3 && c.x == 10) {
      c.north_door = 0;
      c.north_door_angle = c.z % 8 == 3 ? 0.0f : 60.0f;
    }
  }
  if (corridor_pvs) {
    // Cell (10, 0, 1) sees the column x = 8..12 of every row ahead.
    std::vector<dungeon::PackedPvs> pvs(g.cells.size());
    dungeon::PackedPvs& p = pvs[static_cast<std::size_t>(10 + kSide * 1)];
    for (int32_t z = 0; z < kSide; ++z) p.run_lengths.push_back({z == 0 ? 8 : kSide - 5, 5});
    g.pvs = std::move(pvs);
  }
  return g;
}

std::unique_ptr<DungeonContext> dungeon_view() {
  auto ctx = std::make_unique<DungeonContext>(DungeonVersion::DrawDungeon1, 1, kW, kH);
  ctx->renderer = renderer(DungeonVersion::DrawDungeon1);
  ctx->renderer->raster_scroll = true;
  ctx->renderer->raster_amp = 8;
  ctx->install_dungeon(floor_grid(true), nullptr);
  ctx->loaded = ctx->draw_enabled = true;
  ctx->place_camera(20, 0, 2, 0, 0);
  return ctx;
}

std::unique_ptr<DungeonContext> field_view() {
  auto ctx = std::make_unique<DungeonContext>(DungeonVersion::DrawField, 1, kW, kH);
  ctx->renderer = renderer(DungeonVersion::DrawField);
  dungeon::Skybox sky;
  for (std::size_t i = 0; i < 6; ++i) sky.faces[i] = checker(128, static_cast<uint32_t>(20 + i), false);
  sky.make_texels();
  ctx->renderer->skybox = std::move(sky);
  Dgn g = floor_grid(false);
  for (DgnCell& c : g.cells) c.ceiling = -1;
  ctx->install_dungeon(std::move(g), nullptr);
  ctx->loaded = ctx->draw_enabled = true;
  ctx->place_camera(20, 1.2f, -1, 0, -5);
  const gfx::Texture sheet = checker(64, 40, true);
  for (int i = 0; i < 50; ++i) {
    dungeon::DrawFieldCharacter& c = (*ctx->characters)[static_cast<std::size_t>(i)];
    c.pos = {static_cast<float>(4 + (i % 10) * 3.5), 0, static_cast<float>(-4 - (i / 10) * 6)};
    c.sprite = 1;
    c.rows = c.cols = 2;
    c.cg_index = i % 4;
    c.show = true;
    c.cached_texture = sheet;
  }
  return ctx;
}

void BM_DungeonFrame(benchmark::State& state) {
  gfx::WorkerPool pool(static_cast<int>(state.range(0)));
  auto ctx = dungeon_view();
  uint32_t t = 0;
  for (auto _ : state) {
    dungeon::render(*ctx, t, &pool);
    t += 16;
  }
  state.counters["triangles"] = static_cast<double>(ctx->recorded.triangles.size());
}
BENCHMARK(BM_DungeonFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A view's frames through its GL path, the finished picture read back every
// frame as the plug-in does for the scene, with a pool of two threads for the
// CPU's share of the frame as the plug-in has one. One untimed frame first
// builds the programs, copies the geometry and textures and lets llvmpipe
// compile its shader variants, so the rows time steady frames. The CPU
// column is the process's: llvmpipe draws on threads of its own.
void gl_frames(benchmark::State& state, DungeonContext& ctx) {
  auto context = gl::Context::create();
  if (!context) {
    state.SkipWithError(context.error().message.c_str());
    return;
  }
  auto backend = gfx::gl_backend::create(*context);
  if (!backend) {
    state.SkipWithError("no GL back end");
    return;
  }
  gfx::WorkerPool pool(2);
  dungeon::GlFrame frame(*backend);
  uint32_t t = 0;
  dungeon::render(ctx, t += 16, &pool, &frame);
  benchmark::DoNotOptimize(gfx::texture::pixels_synced(ctx.output_texture).data());
  if (!ctx.renderer->shader_gl || !ctx.texture.gpu) {
    state.SkipWithError("the frame fell back to the CPU");
    return;
  }
  for (auto _ : state) {
    dungeon::render(ctx, t += 16, &pool, &frame);
    benchmark::DoNotOptimize(gfx::texture::pixels_synced(ctx.output_texture).data());
  }
}

void BM_DungeonFrameGl(benchmark::State& state) {
  auto ctx = dungeon_view();
  gl_frames(state, *ctx);
}
BENCHMARK(BM_DungeonFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_FieldFrame(benchmark::State& state) {
  gfx::WorkerPool pool(static_cast<int>(state.range(0)));
  auto ctx = field_view();
  uint32_t t = 0;
  for (auto _ : state) {
    dungeon::render(*ctx, t, &pool);
    t += 16;
  }
  state.counters["triangles"] = static_cast<double>(ctx->recorded.triangles.size());
}
BENCHMARK(BM_FieldFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The field frame through the view's GL path, beside the CPU rows above.
void BM_FieldFrameGl(benchmark::State& state) {
  auto ctx = field_view();
  gl_frames(state, *ctx);
}
BENCHMARK(BM_FieldFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The raster wave alone over a finished 1280 x 720 dungeon picture (the CPU
// frame's), with the pool of 1 or 2 threads: the CPU's share of a GL frame
// on a rasteriser that runs on the processor.
void BM_RasterWave(benchmark::State& state) {
  gfx::WorkerPool pool(static_cast<int>(state.range(0)));
  auto ctx = dungeon_view();
  dungeon::render(*ctx, 0, &pool);
  gfx::Texture output = gfx::texture::new_opaque(kW, kH, 0);
  uint32_t t = 0;
  for (auto _ : state) {
    dungeon::renderer::finish_frame(*ctx->renderer, ctx->texture, output, t += 16, &pool);
    benchmark::DoNotOptimize(output.pixels.data());
  }
}
BENCHMARK(BM_RasterWave)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh before every frame with 256 shown characters whose 64 x 64
// sprite images did not change.
void BM_RefreshUnchangedCharacters(benchmark::State& state) {
  gfx::SpriteTable sprites;
  gfx::Scene scene;
  dungeon::DungeonViews views;
  gfx::Sprite& view_sprite = gfx::scene::get_or_create_sprite(sprites, 1000);
  view_sprite.width = 64;
  view_sprite.height = 64;
  dungeon::init_view(views, DungeonVersion::DrawField, 1000, sprites, scene, nullptr);
  auto& ctx = views.at(1000)->ctx;
  for (int i = 0; i < 256; ++i) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(sprites, static_cast<uint32_t>(1 + i));
    s.texture = checker(64, static_cast<uint32_t>(i), true);
    (*ctx.characters)[static_cast<std::size_t>(i)].sprite = 1 + i;
    (*ctx.characters)[static_cast<std::size_t>(i)].show = true;
  }
  dungeon::field::refresh_character_sprites(views, sprites);
  for (auto _ : state) dungeon::field::refresh_character_sprites(views, sprites);
}
BENCHMARK(BM_RefreshUnchangedCharacters)->Unit(benchmark::kMicrosecond);

#ifdef VEXLON_BENCH_EGL

// The same draws as the CPU frame, gathered by walking the visible cells the
// way the renderer does: floors, ceilings, walls and doors with lightmaps.
struct GlDraw {
  std::vector<float> vertices;  // x, y, z, u, v in world space
  std::size_t texture = 0;      // material index
  bool lit = false;
};

void emit(GlDraw& d, const dungeon::Geometry& g, const dungeon::Mat4& m) {
  std::vector<dungeon::DungeonVertex> tri;
  const auto& v = g.vertices;
  for (std::size_t i = 0; i + 2 < v.size(); ++i) {
    const auto add = [&](const dungeon::DungeonVertex& p) {
      const auto w = dungeon::math::transform(m, p.x, p.y, p.z, 1);
      d.vertices.insert(d.vertices.end(), {w[0], w[1], w[2], p.u, p.v});
    };
    if (i % 2 == 0) {
      add(v[i]), add(v[i + 1]), add(v[i + 2]);
    } else {
      add(v[i + 1]), add(v[i]), add(v[i + 2]);
    }
  }
}

std::vector<GlDraw> gather(DungeonContext& ctx) {
  const dungeon::DungeonRenderer& r = *ctx.renderer;
  std::vector<GlDraw> draws(r.materials.size());
  for (std::size_t i = 0; i < draws.size(); ++i) draws[i].texture = i;
  Dgn& g = *ctx.dgn;
  const auto cells = g.visible_cells(ctx.player_pos[0], ctx.player_pos[1], ctx.player_pos[2]);
  using dungeon::math::from_columns;
  for (uint32_t i : cells) {
    const DgnCell& c = g.cells[i];
    const float X = 2.0f * c.x, Y = 2.0f * c.y, Z = -2.0f * c.z;
    const auto put = [&](std::size_t row, int32_t n, const dungeon::Geometry& geo, const dungeon::Mat4& m) {
      if (n < 0) return;
      GlDraw& d = draws[row * r.nr_dtx_columns + static_cast<std::size_t>(n)];
      d.lit = row != 4;
      emit(d, geo, m);
    };
    put(1, c.floor, r.wall_geometry, from_columns({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {X, Y - 1, Z}));
    put(2, c.ceiling, r.wall_geometry, from_columns({-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {X, Y + 1, Z}));
    const auto north = from_columns({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {X, Y, Z - 1});
    put(0, c.north_wall, r.wall_geometry, north);
    put(0, c.south_wall, r.wall_geometry, from_columns({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {X, Y, Z + 1}));
    put(0, c.east_wall, r.wall_geometry, from_columns({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {X + 1, Y, Z}));
    put(0, c.west_wall, r.wall_geometry, from_columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {X - 1, Y, Z}));
    if (c.north_door >= 0) {
      if (c.north_door_angle == 0) {
        put(4, c.north_door, r.wall_geometry, north);
      } else {
        const float phi = c.north_door_angle * dungeon::kDegToRad;
        using dungeon::math::mat4_mul;
        put(4, c.north_door, r.door_left_geometry,
            mat4_mul(mat4_mul(north, dungeon::math::translation(-1, 0, 0)), dungeon::math::rotation_y(phi)));
        put(4, c.north_door, r.door_right_geometry,
            mat4_mul(mat4_mul(north, dungeon::math::translation(1, 0, 0)), dungeon::math::rotation_y(-phi)));
      }
    }
  }
  return draws;
}

const char* kVertex = R"(#version 300 es
precision highp float;
in vec3 vertex_pos; in vec2 vertex_uv;
uniform mat4 view_transform; uniform mat4 proj_transform;
out vec2 tex_coord; out float dist;
void main() {
  vec4 pos = view_transform * vec4(vertex_pos, 1.0);
  dist = abs(pos.z);
  gl_Position = proj_transform * pos;
  tex_coord = vertex_uv;
})";

const char* kFragment = R"(#version 300 es
precision highp float;
in vec2 tex_coord; in float dist;
uniform sampler2D tex; uniform sampler2D light_texture; uniform bool use_lightmap;
out vec4 frag;
void main() {
  vec4 texel = texture(tex, tex_coord);
  float light = use_lightmap ? texture(light_texture, tex_coord).a : 1.0;
  float f = clamp((12.0 - dist) / 12.0, 0.3, 1.0);
  frag = vec4(texel.rgb * light * f, texel.a);
})";

struct Gl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  bool ok = false;

  Gl() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return;
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (context == EGL_NO_CONTEXT) return;
    ok = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  }
  ~Gl() {
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (display != EGL_NO_DISPLAY) eglTerminate(display);
  }
};

GLuint shader(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

GLuint upload(const gfx::Texture& t, bool mipmaps) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return id;
}

// One frame: clear, every draw with depth test and back-face culling, then
// the pixels read back (the CPU frame ends with its pixels in memory too).
// Argument 0 samples the textures bilinearly; 1 samples them as the view's
// GL path does, mip-mapped with linear-mipmap-linear minification; 2 does
// that and then the view's CPU raster wave over the read-back pixels with a
// pool of two threads, as the view's GL path does on llvmpipe.
void BM_LlvmpipeDungeonFrame(benchmark::State& state) {
  const bool mipmaps = state.range(0) >= 1, wave = state.range(0) == 2;
  Gl gl;
  if (!gl.ok) {
    state.SkipWithError("no EGL surfaceless GLES 3 context");
    return;
  }
  auto ctx = dungeon_view();
  const auto draws = gather(*ctx);
  GLuint fbo = 0, colour = 0, depth = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kW, kH);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  GLuint program = glCreateProgram();
  glAttachShader(program, shader(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, shader(GL_FRAGMENT_SHADER, kFragment));
  glLinkProgram(program);
  glUseProgram(program);
  const dungeon::Mat4 view = ctx->view_matrix();
  glUniformMatrix4fv(glGetUniformLocation(program, "view_transform"), 1, GL_FALSE, view.data());
  glUniformMatrix4fv(glGetUniformLocation(program, "proj_transform"), 1, GL_FALSE, ctx->proj_transform.data());
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  glUniform1i(glGetUniformLocation(program, "light_texture"), 1);
  const GLint use_light = glGetUniformLocation(program, "use_lightmap");
  std::vector<GLuint> textures;
  for (const auto& m : ctx->renderer->materials) textures.push_back(m ? upload(m->texture, mipmaps) : 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textures[10]);
  glActiveTexture(GL_TEXTURE0);
  struct Batch {
    GLuint vao, vbo, texture;
    GLsizei count;
    bool lit;
  };
  std::vector<Batch> batches;
  std::size_t triangles = 0;
  for (const GlDraw& d : draws) {
    if (d.vertices.empty()) continue;
    Batch b{0, 0, textures[d.texture], static_cast<GLsizei>(d.vertices.size() / 5), d.lit};
    glGenVertexArrays(1, &b.vao);
    glBindVertexArray(b.vao);
    glGenBuffers(1, &b.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * 4), d.vertices.data(), GL_STATIC_DRAW);
    const GLint pos = glGetAttribLocation(program, "vertex_pos"), uv = glGetAttribLocation(program, "vertex_uv");
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(uv));
    glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    batches.push_back(b);
    triangles += static_cast<std::size_t>(b.count) / 3;
  }
  glViewport(0, 0, kW, kH);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // The picture with row 0 at the bottom, as the view's read-back target.
  gfx::Texture picture = gfx::texture::new_opaque(kW, kH, 0), output = gfx::texture::new_opaque(kW, kH, 0);
  gfx::WorkerPool pool(2);
  uint32_t t = 0;
  const auto draw_frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Batch& b : batches) {
      glUniform1i(use_light, b.lit ? 1 : 0);
      glBindTexture(GL_TEXTURE_2D, b.texture);
      glBindVertexArray(b.vao);
      glDrawArrays(GL_TRIANGLES, 0, b.count);
    }
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
    benchmark::DoNotOptimize(picture.pixels.data());
    if (wave) {
      dungeon::renderer::finish_frame(*ctx->renderer, picture, output, t += 16, &pool);
      benchmark::DoNotOptimize(output.pixels.data());
    }
  };
  // One untimed frame: llvmpipe compiles its shader variants at the first draw.
  draw_frame();
  for (auto _ : state) draw_frame();
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_LlvmpipeDungeonFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

#endif

}  // namespace
