// The GL frame of a dungeon view: programs, uploads, the two passes with the
// sky box between them, and the raster wave.
#include "dungeon/renderer_gl.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/try.h"
#include "dungeon/cell_elements.h"
#include "dungeon/context.h"
#include "gl/functions.h"

namespace dungeon {

namespace renderer {

const std::string_view kDungeonVertexShader = R"(
in vec3 vertex_pos;
in vec2 vertex_uv;
uniform mat4 local_transform;
uniform mat4 view_transform;
uniform mat4 proj_transform;
uniform vec2 uv_offset;
uniform vec2 uv_scale;
uniform bool use_lightmap;
uniform float alpha_mod;
uniform bool use_fog;
out vec2 tex_coord;
out float dist;
// The draw's switches and alpha, read here and handed on flat: the pixel
// stage of a rasteriser on the processor reloads each uniform on every pass
// of its body, and stores its state anew for a draw whose pixel-stage
// uniforms changed, where a flat input stays at hand.
flat out vec3 draw_flat;  // use_lightmap, use_fog (1 or 0), alpha_mod
void main() {
  vec4 pos = view_transform * local_transform * vec4(vertex_pos, 1.0);
  dist = abs(pos.z);
  gl_Position = proj_transform * pos;
  tex_coord = vertex_uv * uv_scale + uv_offset;
  draw_flat = vec3(use_lightmap ? 1.0 : 0.0, use_fog ? 1.0 : 0.0, alpha_mod);
}
)";

const std::string_view kDungeonFragmentShader = R"(
in vec2 tex_coord;
in float dist;
flat in vec3 draw_flat;  // use_lightmap, use_fog (1 or 0), alpha_mod
uniform sampler2D tex;
uniform sampler2D light_texture;
out vec4 frag_color;
const float FOG_MAX_DIST = 12.0;
const vec3 FOG_COLOR = vec3(0.0, 0.0, 0.0);
void main() {
  vec4 texel = texture(tex, tex_coord);
  float light_factor = draw_flat.x != 0.0 ? texture(light_texture, tex_coord).a : 1.0;
  float alpha_mod = draw_flat.z;
  if (draw_flat.y != 0.0) {
    float fog_factor = clamp((FOG_MAX_DIST - dist) / FOG_MAX_DIST, 0.3, 1.0);
    frag_color = vec4(mix(FOG_COLOR, texel.rgb * light_factor, fog_factor), texel.a * alpha_mod);
  } else {
    if (texel.a < 0.01) discard;
    frag_color = vec4(texel.rgb * light_factor, texel.a * alpha_mod);
  }
}
)";

const std::string_view kRasterVertexShader = R"(
in vec4 vertex_pos;
in vec2 vertex_uv;
uniform mat4 world_transform;
uniform mat4 view_transform;
out vec2 tex_coord;
void main() {
  gl_Position = view_transform * world_transform * vertex_pos;
  tex_coord = vertex_uv;
}
)";

const std::string_view kRasterFragmentShader = R"(
in vec2 tex_coord;
uniform sampler2D tex;
uniform float amp;
uniform float t;
out vec4 frag_color;
const float PI = 3.14159265;
void main() {
  float a = amp * cos((tex_coord.y + fract(t / 8.0)) * 16.0 * PI);
  float phase1 = 6.0 * tex_coord.y + 1.5;
  float phase2 = 4.0 * tex_coord.y + 2.0;
  float offset1 = cos(phase1 * 2.0 * PI) * a;
  float offset2 = cos(phase2 * 2.0 * PI) * a;
  frag_color = mix(texture(tex, vec2(tex_coord.x + offset1, tex_coord.y)),
                   texture(tex, vec2(tex_coord.x + offset2, tex_coord.y)), 0.5);
}
)";

// The sky is drawn face by face, each face's texture on its own two
// triangles with the coordinates the CPU's face mapping gives at the cube's
// corners (skybox::draw_gl): a fragment then samples its face alone, as the
// CPU sky does, where a cube map would filter across the faces' edges.
const std::string_view kSkyboxVertexShader = R"(
in vec3 vertex_pos;
in vec2 vertex_uv;
uniform mat4 view_transform;
uniform mat4 proj_transform;
out vec2 tex_coord;
void main() {
  vec4 pos = proj_transform * mat4(mat3(view_transform)) * vec4(vertex_pos, 1.0);
  gl_Position = pos.xyww;
  tex_coord = vertex_uv;
}
)";

const std::string_view kSkyboxFragmentShader = R"(
in vec2 tex_coord;
uniform sampler2D tex;
out vec4 frag_color;
void main() {
  frag_color = texture(tex, tex_coord);
}
)";

DungeonResult<gl::Name> compile_shader(const gl::ContextHandle& context, uint32_t kind, std::string_view header,
                                       std::string_view body) {
  auto shader = gl::compile_shader(context, kind, std::string(header) + std::string(body));
  if (!shader) return std::unexpected(DungeonError::gl(std::move(shader.error())));
  return std::move(*shader);
}

bool outside_clip_volume(std::span<const DungeonVertex> vertices, const Mat4& clip) {
  if (vertices.empty()) return false;
  // Bit 2k: below -w on axis k; bit 2k + 1: above w.
  uint32_t outside = 0x3f;
  for (const DungeonVertex& v : vertices) {
    const std::array<float, 4> c = math::transform(clip, v.x, v.y, v.z, 1.0f);
    const float w = c[3];
    uint32_t here = 0;
    for (int k = 0; k < 3; ++k) {
      // GL transforms in its own order; this far past a face no rounding reaches.
      const float margin = 1e-4f * (std::fabs(c[k]) + std::fabs(w)) + 1e-6f;
      if (c[k] + w < -margin) here |= 1u << (2 * k);
      if (w - c[k] < -margin) here |= 2u << (2 * k);
    }
    outside &= here;
    if (outside == 0) return false;
  }
  return true;
}

}  // namespace renderer

namespace {

// Attribute numbers bound before linking: the unit quad of the 2-D back end
// has its position at 0 and uv at 1, and the dungeon geometry follows it.
constexpr uint32_t kAttribPos = 0, kAttribUv = 1;
// The attributes' names, at their locations.
constexpr std::array<std::string_view, 2> kAttributeNames{"vertex_pos", "vertex_uv"};
// A rasteriser on the processor gets the frame's draws in parts this large
// (see GlCellSink): a new part costs it a new scene, so not many more.
// Timed on llvmpipe with two threads on two cores, steady field and dungeon
// frames take the same time with parts of 32 to 128 draws; parts of 16 take
// more processor time (each scene stores its draw states anew), parts of
// 256 or the whole frame in one part start its threads too late.
constexpr uint32_t kDrawsPerFlush = 64;
// A vertex of the dungeon geometry: x, y, z, u, v.
constexpr GLsizei kVertexStride = 5 * sizeof(float);
// The hook's broken statement: a declaration without its semicolon.
constexpr std::string_view kBrokenByHook = "\nfloat broken_by_test_hook = 1.0\n";

// Sky box cube: corners and the twelve triangles that face its inside.
constexpr std::array<float, 24> kCubeCorners = {-1, 1,  -1, -1, -1, -1, 1, -1, -1, 1, 1, -1,
                                                -1, -1, 1,  -1, 1,  1,  1, -1, 1,  1, 1, 1};
constexpr std::array<uint16_t, 36> kCubeIndices = {0, 1, 2, 2, 3, 0, 4, 1, 0, 0, 5, 4, 2, 6, 7, 7, 3, 2,
                                                   4, 5, 7, 7, 6, 4, 0, 3, 7, 7, 5, 0, 1, 4, 2, 2, 4, 6};
// The two triangles of kCubeIndices that lie on each sky box face: north
// (z = -1), west (x = -1), south (z = 1), east (x = 1), down (y = -1), up (y = 1).
constexpr std::array<std::array<std::size_t, 2>, 6> kFaceTriangles = {
    {{0, 1}, {2, 3}, {6, 7}, {4, 5}, {10, 11}, {8, 9}}};
// Each face has four corners of its own: x, y, z, u, v.
constexpr std::size_t kSkyVertexFloats = 5;
constexpr GLsizei kSkyVertexStride = kSkyVertexFloats * sizeof(float);

DungeonError gl_error(std::string text) { return DungeonError::gl(std::move(text)); }

GlLocation uniform(const gl::Functions& f, const gl::Name& program, const char* name) {
  const GLint at = f.GetUniformLocation(program.id(), name);
  return at >= 0 ? GlLocation(at) : std::nullopt;
}

GlLocation attribute(const gl::Functions& f, const gl::Name& program, const char* name) {
  const GLint at = f.GetAttribLocation(program.id(), name);
  return at >= 0 ? GlLocation(at) : std::nullopt;
}

// True when the part's objects were made in this context (which lives);
// a part from any other context is dropped.
template <typename T, typename Key>
bool current_part(GlPart<T>& part, const gl::ContextHandle& context, Key key) {
  if (!part) return false;
  if (key(*part).context() == context && context->alive()) return true;
  part.reset();
  return false;
}

// Compiles both texts (the back end's hook applied), binds the attribute
// numbers and links; `what` names the program in the link error.
DungeonResult<gl::Name> build_program(const gfx::GlBackend& backend, std::string_view vertex, std::string_view fragment,
                                      const char* what) {
  const gl::ContextHandle& context = backend.context;
  const std::string_view header = renderer::glsl_header(true);
  std::string vs_body(vertex), fs_body(fragment);
  if (backend.break_shaders) {
    vs_body += kBrokenByHook;
    fs_body += kBrokenByHook;
  }
  auto vs = renderer::compile_shader(context, GL_VERTEX_SHADER, header, vs_body);
  if (!vs) return std::unexpected(vs.error());
  auto fs = renderer::compile_shader(context, GL_FRAGMENT_SHADER, header, fs_body);
  if (!fs) return std::unexpected(fs.error());
  auto program = gl::make_name(context, gl::NameKind::Program);
  if (!program) return std::unexpected(gl_error(program.error().message));
  if (auto log = gl::link_shaders(context->fn(), program->id(), *vs, *fs, kAttributeNames))
    return std::unexpected(gl_error(fmt::format("{} link failed: {}", what, *log)));
  return std::move(*program);
}

// A program build that failed: noted on the back end (the first one logged)
// and on the renderer, so the context does not try it again.
DungeonError note_failure(gfx::GlBackend& backend, DungeonRenderer& r, const char* what, DungeonError error) {
  gfx::gl_backend::note_program_failure(backend, fmt::format("{}: {}", what, error.message()));
  r.gl_failed_context = backend.context;
  return error;
}

// A new program of the renderer's, unless one failed in this context before:
// `what` names it in the errors, `link_label` in a failed link.
DungeonResult<gl::Name> new_program(gfx::GlBackend& backend, DungeonRenderer& r, std::string_view vertex,
                                    std::string_view fragment, const char* link_label, const char* what) {
  if (r.gl_failed_context.lock() == backend.context)
    return std::unexpected(gl_error(fmt::format("{} failed before", what)));
  auto program = build_program(backend, vertex, fragment, link_label);
  if (!program) return std::unexpected(note_failure(backend, r, what, program.error()));
  return program;
}

DungeonResult<void> build_dungeon_program(gfx::GlBackend& backend, DungeonRenderer& r) {
  auto program = TRY(new_program(backend, r, renderer::kDungeonVertexShader, renderer::kDungeonFragmentShader,
                                 "dungeon shader", "dungeon program"));
  const gl::Functions& f = backend.context->fn();
  DungeonShaderGl s;
  s.program = std::move(program);
  s.local_transform = uniform(f, s.program, "local_transform");
  s.view_transform = uniform(f, s.program, "view_transform");
  s.proj_transform = uniform(f, s.program, "proj_transform");
  s.tex = uniform(f, s.program, "tex");
  s.light_texture = uniform(f, s.program, "light_texture");
  s.use_lightmap = uniform(f, s.program, "use_lightmap");
  s.alpha_mod = uniform(f, s.program, "alpha_mod");
  s.use_fog = uniform(f, s.program, "use_fog");
  s.uv_offset = uniform(f, s.program, "uv_offset");
  s.uv_scale = uniform(f, s.program, "uv_scale");
  s.vertex_pos = attribute(f, s.program, "vertex_pos");
  s.vertex_uv = attribute(f, s.program, "vertex_uv");
  f.UseProgram(s.program.id());
  if (s.use_fog) f.Uniform1i(*s.use_fog, r.version != DungeonVersion::DrawField ? 1 : 0);
  if (s.uv_offset) f.Uniform2f(*s.uv_offset, 0, 0);
  if (s.uv_scale) f.Uniform2f(*s.uv_scale, 1, 1);
  f.UseProgram(0);
  r.shader_gl.set(std::move(s));
  return {};
}

DungeonResult<void> build_raster_program(gfx::GlBackend& backend, DungeonRenderer& r) {
  auto program = TRY(new_program(backend, r, renderer::kRasterVertexShader, renderer::kRasterFragmentShader,
                                 "raster shader", "raster program"));
  const gl::Functions& f = backend.context->fn();
  RasterShaderGl s;
  s.program = std::move(program);
  s.world_transform = uniform(f, s.program, "world_transform");
  s.view_transform = uniform(f, s.program, "view_transform");
  s.tex = uniform(f, s.program, "tex");
  s.amp = uniform(f, s.program, "amp");
  s.t = uniform(f, s.program, "t");
  s.vertex_pos = attribute(f, s.program, "vertex_pos");
  s.vertex_uv = attribute(f, s.program, "vertex_uv");
  r.raster_gl.set(std::move(s));
  return {};
}

DungeonResult<void> upload_geometry_gl(Geometry& g, const gl::ContextHandle& context) {
  if (current_part(g.gpu, context, [](const GeometryGl& p) -> const gl::Name& { return p.vao; })) return {};
  auto vao = gl::make_name(context, gl::NameKind::VertexArray);
  if (!vao) return std::unexpected(gl_error(vao.error().message));
  auto vbo = gl::make_name(context, gl::NameKind::Buffer);
  if (!vbo) return std::unexpected(gl_error(vbo.error().message));
  const gl::Functions& f = context->fn();
  f.BindVertexArray(vao->id());
  f.BindBuffer(GL_ARRAY_BUFFER, vbo->id());
  f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.vertices.size() * sizeof(DungeonVertex)),
               g.vertices.empty() ? nullptr : g.vertices.data(), GL_STATIC_DRAW);
  f.EnableVertexAttribArray(kAttribPos);
  f.VertexAttribPointer(kAttribPos, 3, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(0));
  f.EnableVertexAttribArray(kAttribUv);
  f.VertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, kVertexStride, reinterpret_cast<const void*>(12));
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  g.gpu.set(GeometryGl{std::move(*vao), std::move(*vbo)});
  return {};
}

// A texture the GL path can hold: not empty and no side beyond the context's largest.
DungeonResult<void> check_size(const gl::ContextHandle& context, int32_t w, int32_t h) {
  if (w < 1 || h < 1) return std::unexpected(gl_error("an empty texture has no GL form"));
  if (w > context->max_texture_size() || h > context->max_texture_size())
    return std::unexpected(gl_error(fmt::format("{}x{} is larger than the largest GL texture", w, h)));
  return {};
}

DungeonResult<void> upload_material_gl(Material& m, const gl::ContextHandle& context) {
  if (current_part(m.gpu, context, [](const GlMipTexture& p) -> const gl::Name& { return p.handle; })) return {};
  const gfx::Texture& t = m.texture;
  if (auto ok = check_size(context, t.width, t.height); !ok) return ok;
  auto tex = gl::make_name(context, gl::NameKind::Texture);
  if (!tex) return std::unexpected(gl_error(tex.error().message));
  const gl::Functions& f = context->fn();
  while (f.GetError() != GL_NO_ERROR) {
  }
  f.BindTexture(GL_TEXTURE_2D, tex->id());
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.pixels.data());
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  f.GenerateMipmap(GL_TEXTURE_2D);
  f.BindTexture(GL_TEXTURE_2D, 0);
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(gl_error(fmt::format("material texture: GL error 0x{:04X}", err)));
  m.gpu.set(GlMipTexture{std::move(*tex)});
  return {};
}

DungeonResult<void> upload_materials(std::vector<std::optional<Material>>& list, const gl::ContextHandle& context) {
  for (auto& m : list)
    if (m) {
      if (auto ok = upload_material_gl(*m, context); !ok) return ok;
    }
  return {};
}

// Where on its face's image the CPU sky samples a direction of that face:
// the face coordinates over the major value, each mapped from [-1, 1] to
// [0, 1] (the CPU's sky box, face by face).
std::array<float, 2> face_uv(std::size_t face, float x, float y, float z) {
  float sc = 0, tc = 0, m = 1;
  switch (face) {
    case 0: sc = x, tc = -y, m = std::fabs(z); break;   // north, -z
    case 1: sc = -z, tc = -y, m = std::fabs(x); break;  // west, -x
    case 2: sc = -x, tc = -y, m = std::fabs(z); break;  // south, +z
    case 3: sc = z, tc = -y, m = std::fabs(x); break;   // east, +x
    case 4: sc = x, tc = z, m = std::fabs(y); break;    // down, -y
    default: sc = x, tc = -z, m = std::fabs(y); break;  // up, +y
  }
  return {(sc / m + 1) / 2, (tc / m + 1) / 2};
}

// The sky box's program, its cube with four corners of each face (their
// face image coordinates beside them) and the six faces' textures. An absent
// face is a 1 x 1 texture of opaque black; the faces need not share a size.
DungeonResult<void> build_skybox(gfx::GlBackend& backend, DungeonRenderer& r, Skybox& sky) {
  const gl::ContextHandle& context = backend.context;
  if (current_part(sky.gpu, context, [](const SkyboxGl& p) -> const gl::Name& { return p.program; })) return {};
  for (const auto& face : sky.faces)
    if (face) {
      if (auto ok = check_size(context, face->width, face->height); !ok) return ok;
    }
  auto program = TRY(new_program(backend, r, renderer::kSkyboxVertexShader, renderer::kSkyboxFragmentShader, "skybox",
                                 "sky box program"));
  const gl::Functions& f = context->fn();
  SkyboxGl s;
  s.program = std::move(program);
  s.view_transform = uniform(f, s.program, "view_transform");
  s.proj_transform = uniform(f, s.program, "proj_transform");
  s.tex = uniform(f, s.program, "tex");
  s.vertex_pos = attribute(f, s.program, "vertex_pos");
  s.vertex_uv = attribute(f, s.program, "vertex_uv");
  auto vao = gl::make_name(context, gl::NameKind::VertexArray);
  if (!vao) return std::unexpected(gl_error(vao.error().message));
  auto vbo = gl::make_name(context, gl::NameKind::Buffer);
  if (!vbo) return std::unexpected(gl_error(vbo.error().message));
  auto ibo = gl::make_name(context, gl::NameKind::Buffer);
  if (!ibo) return std::unexpected(gl_error(ibo.error().message));
  for (gl::Name& face : s.faces) {
    auto tex = gl::make_name(context, gl::NameKind::Texture);
    if (!tex) return std::unexpected(gl_error(tex.error().message));
    face = std::move(*tex);
  }
  // Face n's corners are vertices 4n .. 4n + 3 and its triangles indices 6n .. 6n + 5.
  std::array<float, 6 * 4 * kSkyVertexFloats> vertices{};
  std::array<uint16_t, kCubeIndices.size()> indices{};
  for (std::size_t n = 0; n < 6; ++n) {
    std::array<uint16_t, 4> corners{};
    std::size_t count = 0;
    for (std::size_t k = 0; k < 6; ++k) {
      const uint16_t corner = kCubeIndices[kFaceTriangles[n][k / 3] * 3 + k % 3];
      std::size_t at = 0;
      while (at < count && corners[at] != corner) ++at;
      if (at == count) corners[count++] = corner;
      indices[n * 6 + k] = static_cast<uint16_t>(n * 4 + at);
    }
    for (std::size_t at = 0; at < 4; ++at) {
      const float* c = &kCubeCorners[corners[at] * 3];
      const auto uv = face_uv(n, c[0], c[1], c[2]);
      float* v = &vertices[(n * 4 + at) * kSkyVertexFloats];
      v[0] = c[0], v[1] = c[1], v[2] = c[2], v[3] = uv[0], v[4] = uv[1];
    }
  }
  while (f.GetError() != GL_NO_ERROR) {
  }
  f.BindVertexArray(vao->id());
  f.BindBuffer(GL_ARRAY_BUFFER, vbo->id());
  f.BufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices.data(), GL_STATIC_DRAW);
  f.EnableVertexAttribArray(kAttribPos);
  f.VertexAttribPointer(kAttribPos, 3, GL_FLOAT, GL_FALSE, kSkyVertexStride, reinterpret_cast<const void*>(0));
  f.EnableVertexAttribArray(kAttribUv);
  f.VertexAttribPointer(kAttribUv, 2, GL_FLOAT, GL_FALSE, kSkyVertexStride, reinterpret_cast<const void*>(12));
  f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->id());
  f.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices.data(), GL_STATIC_DRAW);
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  constexpr std::array<uint8_t, 4> kBlack = {0, 0, 0, 255};
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (std::size_t i = 0; i < 6; ++i) {
    f.BindTexture(GL_TEXTURE_2D, s.faces[i].id());
    if (const auto& face = sky.faces[i])
      f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, face->width, face->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   face->pixels.bytes().data());
    else
      f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBlack.data());
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  f.BindTexture(GL_TEXTURE_2D, 0);
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(gl_error(fmt::format("sky box: GL error 0x{:04X}", err)));
  s.vertex_array = std::move(*vao);
  s.vertex_buffer = std::move(*vbo);
  s.index_buffer = std::move(*ibo);
  sky.gpu.set(std::move(s));
  return {};
}

bool any_face(const Skybox& sky) {
  return std::any_of(sky.faces.begin(), sky.faces.end(), [](const auto& f) { return f.has_value(); });
}

// Drops the renderer's programs when made in any context but this one (the
// per-object checks of the uploads drop the rest).
void drop_foreign_programs(DungeonRenderer& r, const gl::ContextHandle& context) {
  const auto program = [](const auto& p) -> const gl::Name& { return p.program; };
  current_part(r.shader_gl, context, program);
  current_part(r.raster_gl, context, program);
}

// Everything a GL frame needs, made before anything is drawn.
DungeonResult<void> prepare(gfx::GlBackend& backend, DungeonContext& ctx) {
  const gl::ContextHandle& context = backend.context;
  DungeonRenderer& r = *ctx.renderer;
  drop_foreign_programs(r, context);
  if (!r.shader_gl) {
    if (auto ok = build_dungeon_program(backend, r); !ok) return ok;
  }
  for (Geometry* g : {&r.wall_geometry, &r.door_left_geometry, &r.door_right_geometry, &r.roof_geometry,
                      &r.stairs_geometry, &r.floating_marker_geometry})
    if (auto ok = upload_geometry_gl(*g, context); !ok) return ok;
  for (auto& o : r.polyobjs)
    if (o)
      for (Mesh3d& mesh : o->meshes)
        if (auto ok = upload_geometry_gl(mesh.geometry, context); !ok) return ok;
  if (auto ok = upload_materials(r.materials, context); !ok) return ok;
  if (auto ok = upload_materials(r.event_textures, context); !ok) return ok;
  if (auto ok = upload_materials(r.polyobj_materials, context); !ok) return ok;
  if (r.skybox && any_face(*r.skybox)) {
    if (auto ok = build_skybox(backend, r, *r.skybox); !ok) return ok;
  }

  gfx::Texture& target = ctx.texture;
  auto made = gfx::texture::ensure_gpu(target, context);
  // Dropping a copy made in another context makes that one current.
  if (made && !context->make_current()) return std::unexpected(gl_error("the GL context is not available"));
  if (!made) return std::unexpected(DungeonError(made.error()));
  if (!target.gpu || !target.gpu->framebuffer) return std::unexpected(gl_error("destination texture lacks FBO"));

  const gl::Functions& f = context->fn();
  const int32_t w = std::max(target.width, 1), h = std::max(target.height, 1);
  const bool reuse =
      current_part(ctx.gl_depth, context, [](const DepthRenderbufferGl& d) -> const gl::Name& { return d.rbo; }) &&
      ctx.gl_depth->width == w && ctx.gl_depth->height == h;
  if (!reuse) {
    auto rbo = gl::make_name(context, gl::NameKind::Renderbuffer);
    if (!rbo) return std::unexpected(gl_error(rbo.error().message));
    f.BindRenderbuffer(GL_RENDERBUFFER, rbo->id());
    f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    f.BindRenderbuffer(GL_RENDERBUFFER, 0);
    ctx.gl_depth.set(DepthRenderbufferGl{std::move(*rbo), w, h});
  }
  // The target with its depth attachment must be complete before anything is drawn.
  f.BindFramebuffer(GL_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ctx.gl_depth->rbo.id());
  const GLenum status = f.CheckFramebufferStatus(GL_FRAMEBUFFER);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return std::unexpected(gl_error(fmt::format("render target framebuffer incomplete: 0x{:04X}", status)));
  return {};
}

// The dungeon program's draws and state changes for walk_cell (the GL form
// of a cell's draw): a lightmap is bound on unit 1 around its element.
//
// A bind is sent only when it changes what the next draw sees: the texture
// on unit 0, the vertex array, the lightmap on unit 1 (none for an element
// without one) and use_lightmap. A rasteriser on the processor revalidates
// its samplers and vertex input for every bind, so binding the same objects
// again and again, and unbinding them between draws, costs it set-up work
// per draw for no change in the picture. Each draw still finds exactly the
// state it would find with every bind sent (GlBinds::EveryDraw, kept to
// show that both give the same frame); release() unbinds all before other
// programs draw and at the end of the frame.
struct GlCellSink {
  const gl::Functions& f;
  const DungeonShaderGl& s;
  bool lightmaps;  // enable_lightmap
  // Projection x view: a draw wholly outside the view under it is not sent,
  // as it would touch no pixel and only cost the rasteriser its set-up.
  Mat4 to_clip;
  // Where GL draws on the processor, the draws sent so far are handed to the
  // rasteriser after every this many (0: never before the frame is read):
  // its threads then fill the first ones while the later ones are still
  // being sent, instead of waiting for the whole frame's commands.
  uint32_t flush_every = 0;
  GlBinds binds = GlBinds::WhenChanged;
  uint32_t sent = 0;
  // What is bound now (0: nothing, kUnknown: whatever was bound before the
  // program was put in use, so the first draw binds its own).
  static constexpr uint32_t kUnknown = ~0u;
  uint32_t bound_texture = kUnknown, bound_vao = kUnknown, bound_light = kUnknown;
  bool light_on = false;

  // The program was (again) put in use with use_lightmap 0.
  void program_used() {
    bound_texture = bound_vao = bound_light = kUnknown;
    light_on = false;
  }
  // Unbinds what the draws left bound; active texture unit 0.
  void release() {
    if (bound_vao != 0) f.BindVertexArray(0);
    if (bound_light != 0) {
      f.ActiveTexture(GL_TEXTURE1);
      f.BindTexture(GL_TEXTURE_2D, 0);
      f.ActiveTexture(GL_TEXTURE0);
    }
    if (bound_texture != 0) f.BindTexture(GL_TEXTURE_2D, 0);
    bound_texture = bound_vao = bound_light = 0;
  }

  bool shows(const Geometry& g, const Mat4& local) const {
    return g.gpu && !g.vertices.empty() && !renderer::outside_clip_volume(g.vertices, math::mat4_mul(to_clip, local));
  }
  // draw_geometry_gl: the geometry with the texture on unit 0.
  void draw_geometry_gl(const Geometry& g, uint32_t texture, const Mat4& local) {
    if (!shows(g, local)) return;
    if (s.local_transform) f.UniformMatrix4fv(*s.local_transform, 1, GL_FALSE, local.data());
    const uint32_t vao = g.gpu->vao.id();
    if (binds == GlBinds::EveryDraw) {
      f.ActiveTexture(GL_TEXTURE0);
      f.BindTexture(GL_TEXTURE_2D, texture);
      if (s.tex) f.Uniform1i(*s.tex, 0);
      f.BindVertexArray(vao);
    } else {
      if (bound_texture != texture) f.BindTexture(GL_TEXTURE_2D, texture);
      if (bound_vao != vao) f.BindVertexArray(vao);
      bound_texture = texture;
      bound_vao = vao;
    }
    f.DrawArrays(g.mode == GeometryMode::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, 0,
                 static_cast<GLsizei>(g.vertices.size()));
    if (binds == GlBinds::EveryDraw) {
      f.BindVertexArray(0);
      f.BindTexture(GL_TEXTURE_2D, 0);
    }
    if (flush_every != 0 && ++sent % flush_every == 0) f.Flush();
  }
  void draw(const Geometry& g, const Material& m, const Material* light, const Mat4& local) {
    if (!m.gpu || !shows(g, local)) return;
    const bool lit = lightmaps && light && light->gpu;
    if (binds == GlBinds::EveryDraw) {
      if (lit) {
        if (s.use_lightmap) f.Uniform1i(*s.use_lightmap, 1);
        f.ActiveTexture(GL_TEXTURE1);
        f.BindTexture(GL_TEXTURE_2D, light->gpu->handle.id());
        if (s.light_texture) f.Uniform1i(*s.light_texture, 1);
      }
      draw_geometry_gl(g, m.gpu->handle.id(), local);
      if (lit) {
        if (s.use_lightmap) f.Uniform1i(*s.use_lightmap, 0);
        f.ActiveTexture(GL_TEXTURE1);
        f.BindTexture(GL_TEXTURE_2D, 0);
        f.ActiveTexture(GL_TEXTURE0);
      }
      return;
    }
    const uint32_t light_id = lit ? light->gpu->handle.id() : 0;
    if (light_on != lit && s.use_lightmap) f.Uniform1i(*s.use_lightmap, lit ? 1 : 0);
    light_on = lit;
    if (bound_light != light_id) {
      f.ActiveTexture(GL_TEXTURE1);
      f.BindTexture(GL_TEXTURE_2D, light_id);
      f.ActiveTexture(GL_TEXTURE0);
      bound_light = light_id;
    }
    draw_geometry_gl(g, m.gpu->handle.id(), local);
  }
  void cull(CullMode mode) const {
    if (mode == CullMode::None) {
      f.Disable(GL_CULL_FACE);
      return;
    }
    f.Enable(GL_CULL_FACE);
    f.CullFace(mode == CullMode::Front ? GL_FRONT : GL_BACK);
  }
  void decal(bool on) const {
    if (on) {
      f.DepthFunc(GL_LEQUAL);
      f.Enable(GL_POLYGON_OFFSET_FILL);
      f.PolygonOffset(-1.0f, -2.0f);
    } else {
      f.Disable(GL_POLYGON_OFFSET_FILL);
      f.DepthFunc(GL_LESS);
    }
  }
  void alpha_mod(float a) const {
    if (s.alpha_mod) f.Uniform1f(*s.alpha_mod, a);
  }
};

}  // namespace

namespace skybox {

void draw_gl(const gl::Functions& f, const SkyboxGl& sky, const Mat4& view, const Mat4& proj) {
  f.DepthFunc(GL_LEQUAL);
  f.UseProgram(sky.program.id());
  if (sky.view_transform) f.UniformMatrix4fv(*sky.view_transform, 1, GL_FALSE, view.data());
  if (sky.proj_transform) f.UniformMatrix4fv(*sky.proj_transform, 1, GL_FALSE, proj.data());
  f.BindVertexArray(sky.vertex_array.id());
  f.ActiveTexture(GL_TEXTURE0);
  if (sky.tex) f.Uniform1i(*sky.tex, 0);
  for (std::size_t n = 0; n < sky.faces.size(); ++n) {
    f.BindTexture(GL_TEXTURE_2D, sky.faces[n].id());
    f.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(n * 6 * sizeof(uint16_t)));
  }
  f.BindTexture(GL_TEXTURE_2D, 0);
  f.BindVertexArray(0);
  f.DepthFunc(GL_LESS);
}

}  // namespace skybox

namespace {

bool usable_context(const gl::ContextHandle& context) { return context && context->alive() && context->make_current(); }

bool fits(const gl::ContextHandle& context, const gfx::Texture& t) {
  return t.width >= 1 && t.height >= 1 && t.width <= context->max_texture_size() &&
         t.height <= context->max_texture_size();
}

}  // namespace

bool GlFrame::render_frame(DungeonContext& ctx, std::span<const uint32_t> cells, const Mat4& view, uint32_t t) {
  const gl::ContextHandle& context = m_backend.context;
  if (!usable_context(context) || !ctx.renderer || !ctx.dgn || !fits(context, ctx.texture)) return false;
  if (!prepare(m_backend, ctx)) return false;
  DungeonRenderer& r = *ctx.renderer;
  const Dgn& grid = *ctx.dgn;
  gfx::Texture& target = ctx.texture;
  const gl::Functions& f = context->fn();
  const DungeonShaderGl& s = *r.shader_gl;

  // Characters with their sheets on the GPU, in the CPU frame's order.
  std::vector<std::pair<const DrawFieldCharacter*, uint32_t>> characters;
  if (ctx.characters) {
    for (const std::size_t i : renderer::character_order(*ctx.characters, view)) {
      DrawFieldCharacter& c = (*ctx.characters)[i];
      if (!c.cached_texture || !fits(context, *c.cached_texture)) continue;
      auto id = gfx::texture::ensure_gpu(*c.cached_texture, context);
      if (id) characters.emplace_back(&c, *id);
    }
  }

  // Dropping a copy made in another context makes that one current.
  if (!context->make_current()) return false;
  f.BindFramebuffer(GL_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ctx.gl_depth->rbo.id());
  f.Viewport(0, 0, target.width, target.height);
  f.ClearColor(static_cast<float>(std::clamp(grid.back_color_r, 0, 255)) / 255.0f,
               static_cast<float>(std::clamp(grid.back_color_g, 0, 255)) / 255.0f,
               static_cast<float>(std::clamp(grid.back_color_b, 0, 255)) / 255.0f, 1.0f);
  f.DepthMask(GL_TRUE);
  f.ClearDepthf(1.0f);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  f.ClearColor(0, 0, 0, 1);
  f.Enable(GL_DEPTH_TEST);
  f.DepthFunc(GL_LESS);
  f.Enable(GL_CULL_FACE);
  f.CullFace(GL_BACK);
  f.FrontFace(GL_CCW);

  GlCellSink sink{f,
                  s,
                  r.enable_lightmap,
                  math::mat4_mul(ctx.proj_transform, view),
                  m_backend.software_rasteriser ? kDrawsPerFlush : 0,
                  m_binds};
  const auto use_program = [&] {
    f.UseProgram(s.program.id());
    if (s.view_transform) f.UniformMatrix4fv(*s.view_transform, 1, GL_FALSE, view.data());
    if (s.proj_transform) f.UniformMatrix4fv(*s.proj_transform, 1, GL_FALSE, ctx.proj_transform.data());
    if (s.alpha_mod) f.Uniform1f(*s.alpha_mod, 1.0f);
    if (s.tex) f.Uniform1i(*s.tex, 0);
    // The lightmap's unit, whether or not a draw binds one (the reference
    // sets it with each lightmap it binds).
    if (s.light_texture && m_binds == GlBinds::WhenChanged) f.Uniform1i(*s.light_texture, 1);
    if (s.use_lightmap) f.Uniform1i(*s.use_lightmap, 0);
    if (s.use_fog) f.Uniform1i(*s.use_fog, r.version != DungeonVersion::DrawField ? 1 : 0);
    f.ActiveTexture(GL_TEXTURE0);
    sink.program_used();
  };
  use_program();
  f.Disable(GL_BLEND);
  for (const uint32_t i : cells)
    if (i < grid.cells.size()) renderer::walk_cell(r, sink, grid.cells[i], true, t, view);
  sink.release();
  if (r.skybox && r.skybox->gpu) skybox::draw_gl(f, *r.skybox->gpu, view, ctx.proj_transform);

  use_program();
  f.Enable(GL_BLEND);
  f.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  f.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const auto& [c, texture] : characters) {
    const auto [offset, scale] = renderer::character_cell(*c);
    if (s.uv_offset) f.Uniform2f(*s.uv_offset, offset[0], offset[1]);
    if (s.uv_scale) f.Uniform2f(*s.uv_scale, scale[0], scale[1]);
    sink.draw_geometry_gl(r.wall_geometry, texture, renderer::billboard(view, 1.0f, c->pos[0], c->pos[1], c->pos[2]));
  }
  if (s.uv_offset) f.Uniform2f(*s.uv_offset, 0, 0);
  if (s.uv_scale) f.Uniform2f(*s.uv_scale, 1, 1);
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (*it < grid.cells.size()) renderer::walk_cell(r, sink, grid.cells[*it], false, t, view);
  sink.release();

  // Back to the defaults the other GL paths expect.
  f.UseProgram(0);
  f.Disable(GL_DEPTH_TEST);
  f.Disable(GL_CULL_FACE);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx::gl_backend::reset_blend(m_backend);
  target.pixels.dirty = false;
  target.gpu_dirty = true;
  return true;
}

bool GlFrame::finish_frame(DungeonContext& ctx, uint32_t t) {
  // Without the wave the CPU flips the picture, read back from the GPU.
  const gl::ContextHandle& context = m_backend.context;
  if (!ctx.renderer || !ctx.renderer->raster_scroll || !usable_context(context)) return false;
  // A rasteriser on the processor spends a whole pass over the picture on
  // the wave, more than the CPU wave over the read-back target; the picture
  // is read back for the scene either way, only before the wave instead of
  // after it.
  if (m_backend.software_rasteriser) return false;
  DungeonRenderer& r = *ctx.renderer;
  gfx::Texture& src = ctx.texture;
  gfx::Texture& dst = ctx.output_texture;
  // The wave covers the output exactly when both have one size; any other
  // output takes the CPU wave, which keeps to the common part.
  if (!fits(context, src) || dst.width != src.width || dst.height != src.height) return false;
  const auto program = [](const RasterShaderGl& p) -> const gl::Name& { return p.program; };
  if (!current_part(r.raster_gl, context, program) && !build_raster_program(m_backend, r)) return false;
  auto src_id = gfx::texture::ensure_gpu(src, context);
  if (!src_id) return false;
  if (!gfx::texture::ensure_gpu(dst, context) || !dst.gpu || !dst.gpu->framebuffer) return false;
  // Dropping a copy made in another context makes that one current.
  if (!context->make_current()) return false;

  const gl::Functions& f = context->fn();
  const RasterShaderGl& s = *r.raster_gl;
  const float W = static_cast<float>(src.width), H = static_cast<float>(src.height);
  const Mat4 world = {W, 0, 0, 0, 0, -H, 0, 0, 0, 0, 1, 0, 0, H, 0, 1};
  const Mat4 to_device = {2 / W, 0, 0, 0, 0, 2 / H, 0, 0, 0, 0, 1, 0, -1, -1, -1, 1};
  f.BindFramebuffer(GL_FRAMEBUFFER, dst.gpu->framebuffer.id());
  f.Viewport(0, 0, dst.width, dst.height);
  // Every output byte is the wave's, as on the CPU: the samples replace the
  // old picture rather than blend over it.
  gfx::BlendState replace = gfx::blend::kDefault;
  replace.src_rgb = replace.src_alpha = gfx::BlendFactor::One;
  replace.dst_rgb = replace.dst_alpha = gfx::BlendFactor::Zero;
  gfx::gl_backend::set_blend(m_backend, replace);
  f.UseProgram(s.program.id());
  if (s.world_transform) f.UniformMatrix4fv(*s.world_transform, 1, GL_FALSE, world.data());
  if (s.view_transform) f.UniformMatrix4fv(*s.view_transform, 1, GL_FALSE, to_device.data());
  f.ActiveTexture(GL_TEXTURE0);
  f.BindTexture(GL_TEXTURE_2D, *src_id);
  if (s.tex) f.Uniform1i(*s.tex, 0);
  if (s.amp) f.Uniform1f(*s.amp, r.raster_amp / std::max(W, 1.0f));
  if (s.t) f.Uniform1f(*s.t, static_cast<float>(t) / 1000.0f);
  gfx::gl_backend::draw_unit_quad(m_backend);
  f.BindTexture(GL_TEXTURE_2D, 0);
  f.UseProgram(0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx::gl_backend::reset_blend(m_backend);
  dst.pixels.dirty = false;
  dst.gpu_dirty = true;
  return true;
}

void release_gl(DungeonContext& ctx) {
  gfx::texture::sync_from_gpu(ctx.texture);
  gfx::texture::sync_from_gpu(ctx.output_texture);
  ctx.texture.gpu.reset();
  ctx.output_texture.gpu.reset();
  ctx.gl_depth.reset();
  if (ctx.characters)
    for (DrawFieldCharacter& c : *ctx.characters)
      if (c.cached_texture) c.cached_texture->gpu.reset();
  if (!ctx.renderer) return;
  DungeonRenderer& r = *ctx.renderer;
  r.shader_gl.reset();
  r.raster_gl.reset();
  for (Geometry* g : {&r.wall_geometry, &r.door_left_geometry, &r.door_right_geometry, &r.roof_geometry,
                      &r.stairs_geometry, &r.floating_marker_geometry})
    g->gpu.reset();
  for (auto& o : r.polyobjs)
    if (o)
      for (Mesh3d& mesh : o->meshes) mesh.geometry.gpu.reset();
  for (auto* list : {&r.materials, &r.event_textures, &r.polyobj_materials})
    for (auto& m : *list)
      if (m) m->gpu.reset();
  if (r.skybox) r.skybox->gpu.reset();
}

}  // namespace dungeon
