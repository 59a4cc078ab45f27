// The parts program and the GL way of the quad door.
#include "gfx/quad_gl.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "gfx/quad.h"
#include "gl/functions.h"

namespace gfx::quad {

namespace {

// clip_coord is the world position taken back through the clipper's matrix, so a point under the
// clipper quad lands in 0..1 on both axes. Without a clipper the fragment body never reads it.
const char* const kVertexBody = R"(in vec4 vertex_pos;
in vec2 vertex_uv;
uniform mat4 world_transform;
uniform mat4 view_transform;
uniform mat4 inv_clipper_transform;
out vec2 tex_coord;
out vec2 clip_coord;
void main() {
  vec4 world_pos = world_transform * vertex_pos;
  gl_Position = view_transform * world_pos;
  tex_coord = vertex_uv;
  clip_coord = (inv_clipper_transform * world_pos).xy;
}
)";

// The source rectangle is in texels, so its corners are divided by the texture size before the
// half-open test. Under multiply and screen the coverage is folded into the colour and alpha goes
// out as 1: colour 0.5 at alpha 0.5 gives 0.75 under multiply and 0.25 under screen, and alpha 0
// gives white or black. Other filters, add included, send plain colour and alpha and leave the
// rest to the blend state.
const char* const kFragmentBody = R"(in vec2 tex_coord;
in vec2 clip_coord;
uniform sampler2D tex;
uniform float blend_rate;
uniform vec2 bot_left;
uniform vec2 top_right;
uniform vec3 add_color;
uniform vec3 multiply_color;
uniform int draw_filter;
uniform int use_clipper;
uniform sampler2D clipper_tex;
out vec4 frag_color;
const int DRAW_FILTER_MULTIPLY = 2;
const int DRAW_FILTER_SCREEN = 3;
bool inside(vec2 p, vec2 bl, vec2 tr) {
  return all(greaterThanEqual(p, bl)) && all(lessThan(p, tr));
}
void main() {
  vec2 size = vec2(textureSize(tex, 0));
  if (!inside(tex_coord, bot_left / size, top_right / size)) discard;
  vec4 c = texture(tex, tex_coord);
  // Clamped before the filters, as the CPU quad clamps: a negative add colour
  // must not darken a multiply below its texel.
  vec3 color = clamp((c.rgb + add_color) * multiply_color, 0.0, 1.0);
  float alpha = c.a * blend_rate;
  if (use_clipper != 0) {
    if (!inside(clip_coord, vec2(0.0), vec2(1.0))) discard;
    alpha *= texture(clipper_tex, clip_coord).a;
  }
  if (draw_filter == DRAW_FILTER_MULTIPLY) {
    frag_color = vec4(vec3(1.0 - alpha) + color * alpha, 1.0);
  } else if (draw_filter == DRAW_FILTER_SCREEN) {
    frag_color = vec4(color * alpha, 1.0);
  } else {
    frag_color = vec4(color, alpha);
  }
}
)";

// The uniforms in the order of PartsProgram::uniforms.
enum Uniform : int {
  kWorld,
  kView,
  kInvClipper,
  kTex,
  kBlendRate,
  kBotLeft,
  kTopRight,
  kAddColor,
  kMultiplyColor,
  kDrawFilter,
  kUseClipper,
  kClipperTex,
};
// Must stay in step with the Uniform enum: locations are stored by position here and read by
// enumerator in draw_gl, so a swapped pair would send values to the wrong uniform. The count 12
// recurs in the lookup loop.
const char* const kUniformNames[12] = {
    "world_transform", "view_transform", "inv_clipper_transform", "tex",         "blend_rate",  "bot_left",
    "top_right",       "add_color",      "multiply_color",        "draw_filter", "use_clipper", "clipper_tex"};

}  // namespace

// The version line goes first because GLSL accepts #version only ahead of all other code. It is
// joined to the body directly, so it has to end in its own newline.
std::expected<gl::Name, std::string> link_parts_program(const GlBackend& gl, const char* version_line) {
  return gl_backend::link_program(gl, "parts", std::string(version_line) + kVertexBody,
                                  std::string(version_line) + kFragmentBody);
}

// Needs the context current, which parts_program sees to. Desktop GLSL is tried first, then ES
// with the same bodies; when both fail, the error returned is the ES one.
std::expected<PartsProgram, std::string> compile_parts_program(const GlBackend& gl) {
  auto program = link_parts_program(gl, kGlslDesktop);
  if (!program) program = link_parts_program(gl, kGlslEs);
  if (!program) return std::unexpected(program.error());
  auto vao = gl::make_name(gl.context, gl::NameKind::VertexArray);
  if (!vao) return std::unexpected(fmt::format("create_vertex_array failed: {}", vao.error().message));
  auto vbo = gl::make_name(gl.context, gl::NameKind::Buffer);
  if (!vbo) return std::unexpected(fmt::format("create_buffer failed: {}", vbo.error().message));
  const gl::Functions& f = gl.context->fn();
  // The vertex array records the attribute setup, and each VertexAttribPointer call captures the
  // buffer bound at that moment, so both must be bound before the attributes are described.
  f.BindVertexArray(vao->id());
  f.BindBuffer(GL_ARRAY_BUFFER, vbo->id());
  f.BufferData(GL_ARRAY_BUFFER, sizeof(kUnitQuad), kUnitQuad.data(), GL_STATIC_DRAW);
  if (const GLint pos = f.GetAttribLocation(program->id(), "vertex_pos"); pos >= 0) {
    f.EnableVertexAttribArray(static_cast<GLuint>(pos));
    // A vertex is six floats, 24 bytes: four of position at byte 0, then two of texture coordinate
    // at byte 16.
    f.VertexAttribPointer(static_cast<GLuint>(pos), 4, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
  }
  if (const GLint uv = f.GetAttribLocation(program->id(), "vertex_uv"); uv >= 0) {
    f.EnableVertexAttribArray(static_cast<GLuint>(uv));
    f.VertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
  }
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  PartsProgram p;
  // A uniform the linker dropped gets -1 here, which is why draw_gl tests each location before
  // setting it.
  for (int i = 0; i < 12; ++i)
    p.uniforms[static_cast<std::size_t>(i)] = f.GetUniformLocation(program->id(), kUniformNames[i]);
  // The moves come last because the calls above still read the ids from the local names.
  p.program = std::move(*program);
  p.vertex_array = std::move(*vao);
  p.vertex_buffer = std::move(*vbo);
  return p;
}

// Compiles on first use and keeps the result in gl; the returned pointer refers to that stored
// program and must not outlive it. Null makes draw_gl give up, and the quad goes to the CPU.
const PartsProgram* parts_program(GlBackend& gl) {
  if (gl.parts_program) return &*gl.parts_program;
  if (!gl.context || !gl.context->make_current()) return nullptr;
  auto made = compile_parts_program(gl);
  if (!made) {
    gl_backend::note_program_failure(gl, made.error());
    return nullptr;
  }
  gl.parts_program = std::move(*made);
  return &*gl.parts_program;
}

// The result's bind is the id to draw with; temporary is filled only when a texture was made for
// this draw, so the caller must hold the result until the draw call has been issued.
std::expected<UploadedTexture, std::string> upload_texture_gl(const GlBackend& gl, const Texture& texture) {
  UploadedTexture out;
  // The texture keeps its GPU copy in this context from one draw to the next.
  const GpuCopy* copy = texture.gpu.get();
  // The texture's own copy is used when there is none yet, when it is already in this context, or
  // when its context has died and holds nothing worth keeping.
  if (copy == nullptr || copy->texture.context() == gl.context || !copy->texture.context()->alive()) {
    auto made = texture::source_on_gpu(texture, gl.context);
    if (!made) return std::unexpected(made.error().message());
    out.bind = *made;
    return out;
  }
  // A copy in another context lives on there; this draw uploads for itself,
  // from that copy's pixels when a GL draw made them newer.
  const std::optional<Texture> fresh = texture::newer_from_gpu(texture);
  // fresh has to stay in scope until create_texture returns, as pixels may refer to it.
  const Texture& pixels = fresh ? *fresh : texture;
  auto made = gl_backend::create_texture(gl.context, pixels.width, pixels.height, pixels.pixels.data());
  if (!made) return std::unexpected(made.error().message());
  out.bind = made->first.id();
  out.temporary = std::move(made->first);
  return out;  // the framebuffer made with it goes at once
}

void apply_blend_gl(const GlBackend& gl, const BlendState& s) {
  const gl::Functions& f = gl.context->fn();
  f.BlendEquationSeparate(gl_value(s.eq_rgb), gl_value(s.eq_alpha));
  f.BlendFuncSeparate(gl_value(s.src_rgb), gl_value(s.dst_rgb), gl_value(s.src_alpha), gl_value(s.dst_alpha));
}

namespace {

// The GL way of one quad; false (nothing drawn) sends the quad to the CPU.
bool draw_gl(Texture& target, const Texture& source, const Quad& q, const PartClipper* clipper,
             const std::optional<PixelRect>& clip, GlBackend& gl) {
  // Everything that can fail runs before the draw call, so a false return never leaves a
  // half-drawn quad for the CPU to draw over.
  const PartsProgram* program = parts_program(gl);
  if (program == nullptr) return false;
  if (!texture::ensure_gpu(target, gl.context)) return false;  // "dst ensure_gpu failed"
  if (!target.gpu || !target.gpu->framebuffer) return false;   // "missing dst FBO"
  auto src = upload_texture_gl(gl, source);
  if (!src) return false;
  std::optional<UploadedTexture> clip_tex;
  if (clipper != nullptr) {
    if (clipper->texture == nullptr || clipper->texture->empty()) return false;
    auto made = upload_texture_gl(gl, *clipper->texture);
    if (!made) return false;
    clip_tex = std::move(*made);
  }
  const CpuBlend blend = select_blend(q.blend);
  const gl::Functions& f = gl.context->fn();
  const auto& u = program->uniforms;
  f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.Viewport(0, 0, target.width, target.height);
  f.UseProgram(program->program.id());
  f.Enable(GL_BLEND);
  apply_blend_gl(gl, blend.state);
  f.ActiveTexture(GL_TEXTURE0);
  f.BindTexture(GL_TEXTURE_2D, src->bind);
  const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
  // Column by column, this maps target pixels to clip space: x becomes 2x / w - 1, so x = 50 on a
  // width of 200 gives -0.5. y is not flipped, which keeps texture row 0 at GL row 0, and z = 0
  // lands on the near plane at -1.
  const Mat4 view{2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, 1, 0, -1, -1, -1, 1};
  if (u[kTex] >= 0) f.Uniform1i(u[kTex], 0);
  if (u[kWorld] >= 0) f.UniformMatrix4fv(u[kWorld], 1, GL_FALSE, q.matrix.data());
  if (u[kView] >= 0) f.UniformMatrix4fv(u[kView], 1, GL_FALSE, view.data());
  if (u[kBlendRate] >= 0) f.Uniform1f(u[kBlendRate], q.blend_rate);
  const auto& r = q.source_rect;
  if (u[kBotLeft] >= 0) f.Uniform2f(u[kBotLeft], static_cast<float>(r[0]), static_cast<float>(r[1]));
  // The rectangle is corner and size; the sum is taken in 64 bits so that a large corner plus a
  // large size cannot overflow.
  if (u[kTopRight] >= 0)
    f.Uniform2f(u[kTopRight], static_cast<float>(int64_t{r[0]} + r[2]), static_cast<float>(int64_t{r[1]} + r[3]));
  if (u[kAddColor] >= 0) f.Uniform3f(u[kAddColor], q.add[0], q.add[1], q.add[2]);
  if (u[kMultiplyColor] >= 0) f.Uniform3f(u[kMultiplyColor], q.multiply[0], q.multiply[1], q.multiply[2]);
  if (u[kDrawFilter] >= 0) f.Uniform1i(u[kDrawFilter], static_cast<GLint>(blend.draw_filter));
  // The clipper's texture sits on unit 1. Unit 0 is made active again so that the unbinding after
  // the draw reaches the source texture.
  if (clip_tex) {
    f.ActiveTexture(GL_TEXTURE1);
    f.BindTexture(GL_TEXTURE_2D, clip_tex->bind);
    f.ActiveTexture(GL_TEXTURE0);
    if (u[kUseClipper] >= 0) f.Uniform1i(u[kUseClipper], 1);
    if (u[kClipperTex] >= 0) f.Uniform1i(u[kClipperTex], 1);
    if (u[kInvClipper] >= 0) f.UniformMatrix4fv(u[kInvClipper], 1, GL_FALSE, clipper->inverse.data());
  } else if (u[kUseClipper] >= 0) {
    // Uniforms keep their values in the program between draws, so without this a quad after a
    // clipped one would still be clipped.
    f.Uniform1i(u[kUseClipper], 0);
  }
  if (clip) {
    f.Enable(GL_SCISSOR_TEST);
    // GL rejects a negative scissor size, so an inverted rectangle becomes an empty one: x0 = 10
    // with x1 = 6 gives width 0 and draws nothing.
    f.Scissor(clip->x0, clip->y0, std::max(clip->x1 - clip->x0, 0), std::max(clip->y1 - clip->y0, 0));
  }
  f.BindVertexArray(program->vertex_array.id());
  f.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  f.BindVertexArray(0);
  if (clip) f.Disable(GL_SCISSOR_TEST);
  if (clip_tex) {
    f.ActiveTexture(GL_TEXTURE1);
    f.BindTexture(GL_TEXTURE_2D, 0);
    f.ActiveTexture(GL_TEXTURE0);
  }
  f.BindTexture(GL_TEXTURE_2D, 0);
  f.UseProgram(0);
  f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Blend functions belong to the context, not the program, so the default is put back for
  // whatever draws next.
  apply_blend_gl(gl, blend::kDefault);
  // From here the GPU copy is the newer one; make_rows_opaque reads gpu_dirty to choose which side
  // to change.
  target.pixels.dirty = false;
  target.gpu_dirty = true;
  return true;
}

}  // namespace

// Sets alpha to 255 on rows y0 up to but not including y1 and leaves colour alone. y0 is clamped
// first because it is the lower bound for y1: on a height of 100, rows -5 to 300 become 0 to 100,
// and a y1 below y0 gives an empty band.
void make_rows_opaque(Texture& target, int32_t y0, int32_t y1) {
  y0 = std::clamp(y0, 0, target.height);
  y1 = std::clamp(y1, y0, target.height);
  if (y0 == y1 || target.pixels.empty()) return;
  // When the newest pixels are on the GPU, the band is cleared there, which spares a read back.
  if (target.gpu_dirty && target.gpu && target.gpu->framebuffer) {
    const gl::ContextHandle& ctx = target.gpu->framebuffer.context();
    if (ctx->alive() && ctx->make_current()) {
      // GL row y is the texture's row y: the copy was specified row 0 first.
      const gl::Functions& f = ctx->fn();
      const GLfloat opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.gpu->framebuffer.id());
      f.Enable(GL_SCISSOR_TEST);
      f.Scissor(0, y0, target.width, y1 - y0);
      // Clears obey both scissor and colour mask, so only alpha within the band is written and the
      // zeros in opaque never reach the colour. The mask must be reopened afterwards, or later
      // draws would write alpha alone.
      f.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
      f.ClearBufferfv(GL_COLOR, 0, opaque);
      f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      f.Disable(GL_SCISSOR_TEST);
      f.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      return;
    }
  }
  // Pixels drawn by GL have to be brought back before the bytes are edited, or the edit would go
  // onto stale rows.
  texture::sync_from_gpu(target);
  // Bands that run at once all mark the target: the flag is written only
  // while it is clear.
  if (!target.pixels.dirty) target.pixels.dirty = true;
  const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
  const std::size_t end = std::min(static_cast<std::size_t>(y1) * stride, target.pixels.size());
  uint8_t* px = target.pixels.data();
  // Starts at the first row's alpha byte and steps one pixel at a time: with width 10 and y0 = 2,
  // the first index is 2 * 40 + 3 = 83.
  for (std::size_t i = static_cast<std::size_t>(y0) * stride + 3; i < end; i += 4) px[i] = 255;
}

// A software rasteriser counts as no GL here, so its quads take the CPU path.
bool draws_quads(const GlBackend* gl) { return gl != nullptr && !gl->software_rasteriser; }

// Tries GL first and hands the same quad to draw_quad_cpu whenever GL is ruled out or draw_gl
// returns false. The pool serves the CPU path only.
void draw_quad_gl(Texture& target, const Texture& source, const Quad& quad, const PartClipper* clipper,
                  const std::optional<PixelRect>& clip, WorkerPool* pool, GlBackend* gl) {
  if (target.empty() || target.pixels.empty() || source.empty() || source.pixels.empty()) return;
  if (quad.source_rect[2] <= 0 || quad.source_rect[3] <= 0) return;
  if (draws_quads(gl) && draw_gl(target, source, quad, clipper, clip, *gl)) return;
  draw_quad_cpu(target, source, quad, clipper, clip, pool);
}

}  // namespace gfx::quad
