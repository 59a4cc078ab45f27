// GL textures and framebuffers, the blend stage and the unit quad.
#include "gfx/gl_backend.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"

#include "gl/functions.h"

namespace gfx {

// Row order inside a vertex is x, y, z, w, u, v, and the bytes go to GL unchanged, so the
// attribute offsets in create depend on it. With w at 1 and u, v equal to x, y, a shader can take
// the corner as both position and texture coordinate.
const std::array<GfxVertex, 4> kUnitQuad{{
    {0, 0, 0, 1, 0, 0},
    {1, 0, 0, 1, 1, 0},
    {0, 1, 0, 1, 0, 1},
    {1, 1, 0, 1, 1, 1},
}};
// Both triangles wind the same way: 0, 1, 2 is (0,0), (1,0), (0,1) and 2, 1, 3 is (0,1), (1,0),
// (1,1). They share the edge between corners 1 and 2.
const std::array<uint16_t, 6> kUnitQuadIndices{0, 1, 2, 2, 1, 3};

namespace {

GfxError gl_error(std::string text) { return GfxError::of(GfxError::Kind::Gl, std::move(text)); }

// Only the message crosses over; the kind becomes Gl.
GfxError from(const gl::GlError& e) { return gl_error(e.message); }

}  // namespace

namespace gl_backend {

GfxResult<GlBackend> create(const gl::ContextHandle& context) {
  GlBackend b;
  b.context = context;
  auto vao = gl::make_name(context, gl::NameKind::VertexArray);
  if (!vao) return std::unexpected(from(vao.error()));
  auto vbo = gl::make_name(context, gl::NameKind::Buffer);
  if (!vbo) return std::unexpected(from(vbo.error()));
  auto ibo = gl::make_name(context, gl::NameKind::Buffer);
  if (!ibo) return std::unexpected(from(ibo.error()));
  const gl::Functions& f = context->fn();
  f.BindVertexArray(vao->id());
  f.BindBuffer(GL_ARRAY_BUFFER, vbo->id());
  f.BufferData(GL_ARRAY_BUFFER, sizeof(kUnitQuad), kUnitQuad.data(), GL_STATIC_DRAW);
  f.EnableVertexAttribArray(0);
  f.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), reinterpret_cast<const void*>(0));
  f.EnableVertexAttribArray(1);
  // u and v start after the four position floats, 4 x 4 = 16 bytes into each 24-byte vertex.
  f.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(GfxVertex), reinterpret_cast<const void*>(16));
  // The index buffer binding is recorded in the bound vertex array, which is why draw_unit_quad
  // binds no buffer itself.
  f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->id());
  f.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kUnitQuadIndices), kUnitQuadIndices.data(), GL_STATIC_DRAW);
  // The vertex array must be unbound before the index buffer: the other way round, binding 0 would
  // be recorded in it and the quad would lose its indices.
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(gl_error(fmt::format("unit quad: GL error 0x{:04X}", err)));
  b.vertex_array = std::move(*vao);
  b.quad_buffer = std::move(*vbo);
  b.quad_indices = std::move(*ibo);
  b.software_rasteriser = is_software_rasteriser(context->renderer_name());
  return b;
}

bool is_software_rasteriser(std::string_view renderer) {
  // A case-sensitive substring match, since the renderer string usually carries more than the
  // name, as in "llvmpipe (LLVM, 256 bits)".
  for (const std::string_view name : {"llvmpipe", "softpipe", "SwiftShader"})
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

GfxResult<std::pair<gl::Name, gl::Name>> create_texture(const gl::ContextHandle& context, int32_t width, int32_t height,
                                                        const uint8_t* pixels) {
  if (!context || !context->make_current()) return std::unexpected(gl_error("the GL context is not available"));
  const int32_t max = context->max_texture_size();
  if (width > max || height > max)
    return std::unexpected(
        gl_error(fmt::format("{}x{} is larger than the largest GL texture ({})", width, height, max)));
  const gl::Functions& f = context->fn();
  // GL keeps errors until they are read. Draining the earlier ones makes the check after
  // TexImage2D report only calls made here.
  while (f.GetError() != GL_NO_ERROR) {
  }
  auto tex = gl::make_name(context, gl::NameKind::Texture);
  if (!tex) return std::unexpected(from(tex.error()));
  f.BindTexture(GL_TEXTURE_2D, tex->id());
  // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
  // incomplete, so the filter has to be set.
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Stays an empty name when either dimension is zero or negative; the texture name is still
  // returned.
  gl::Name fbo;
  if (width > 0 && height > 0) {
    f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Null pixels only allocate storage, so no bytes are counted. The product is taken in 64 bits:
    // 32768 x 32768 x 4 is 2^32, one past the 32-bit range.
    if (pixels)
      context->count_pixel_bytes_sent(uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
    f.BindTexture(GL_TEXTURE_2D, 0);
    if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
      return std::unexpected(gl_error(fmt::format("texture image: GL error 0x{:04X}", err)));
    auto made = gl::make_name(context, gl::NameKind::Framebuffer);
    if (!made) return std::unexpected(from(made.error()));
    fbo = std::move(*made);
    f.BindFramebuffer(GL_FRAMEBUFFER, fbo.id());
    f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->id(), 0);
    const GLenum status = f.CheckFramebufferStatus(GL_FRAMEBUFFER);
    // Unbound before the status is judged, so the error return leaves no framebuffer bound either.
    f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
      return std::unexpected(gl_error(fmt::format("framebuffer incomplete: 0x{:04X}", status)));
  } else {
    f.BindTexture(GL_TEXTURE_2D, 0);
  }
  return std::pair{std::move(*tex), std::move(fbo)};
}

void upload_pixels(const gl::ContextHandle& context, uint32_t texture, int32_t width, int32_t height,
                   const uint8_t* pixels) {
  // Gives up silently, so a caller learns nothing of an unavailable context.
  if (width <= 0 || height <= 0 || !context || !context->make_current()) return;
  const gl::Functions& f = context->fn();
  f.BindTexture(GL_TEXTURE_2D, texture);
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The image is respecified under the same texture name, so a framebuffer attached to it stays
  // attached and the size may differ from the previous one.
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  context->count_pixel_bytes_sent(uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
  f.BindTexture(GL_TEXTURE_2D, 0);
}

// Writes equations, factors and constant together, so nothing of the previous blend state carries
// over. The state stays in the context until the next call.
void set_blend(const GlBackend& backend, const BlendState& s) {
  const gl::Functions& f = backend.context->fn();
  f.Enable(GL_BLEND);
  f.BlendEquationSeparate(gl_value(s.eq_rgb), gl_value(s.eq_alpha));
  f.BlendFuncSeparate(gl_value(s.src_rgb), gl_value(s.dst_rgb), gl_value(s.src_alpha), gl_value(s.dst_alpha));
  f.BlendColor(s.constant[0], s.constant[1], s.constant[2], s.constant[3]);
}

void reset_blend(const GlBackend& backend) { set_blend(backend, blend::kDefault); }

std::expected<gl::Name, std::string> link_program(const GlBackend& backend, const std::string& name,
                                                  const std::string& vertex, const std::string& fragment) {
  // The hook leaves a statement without its semicolon at the end of the text.
  const std::string broken = backend.break_shaders ? "\nfloat broken_by_test_hook = 1.0\n" : "";
  // The stages are built in order and the first failure returns. With the test hook on, the vertex
  // text already fails, so the error names the .v.glsl stage.
  auto vs = gl::compile_shader(backend.context, GL_VERTEX_SHADER, vertex + broken);
  if (!vs) return std::unexpected(fmt::format("{}.v.glsl compile error: {}", name, vs.error()));
  auto fs = gl::compile_shader(backend.context, GL_FRAGMENT_SHADER, fragment + broken);
  if (!fs) return std::unexpected(fmt::format("{}.f.glsl compile error: {}", name, fs.error()));
  auto program = gl::make_name(backend.context, gl::NameKind::Program);
  if (!program) return std::unexpected(program.error().message);
  // A returned log means the link failed; an empty optional means success.
  if (auto log = gl::link_shaders(backend.context->fn(), program->id(), *vs, *fs))
    return std::unexpected(fmt::format("{} shader link error: {}", name, *log));
  // The move takes the name out of an expected with another error type, handing its ownership to
  // the caller.
  return std::move(*program);
}

void note_program_failure(GlBackend& backend, const std::string& text) {
  // The increment yields the old count: the first failure sees 0 and logs, the second sees 1 and
  // only counts.
  if (backend.program_failures++ == 0) core::logging::warn("GL program build failed, drawing on the CPU: {}", text);
}

void draw_unit_quad(const GlBackend& backend) {
  const gl::Functions& f = backend.context->fn();
  f.BindVertexArray(backend.vertex_array.id());
  // The count and type must match kUnitQuadIndices, six 16-bit values. The null pointer is byte
  // offset 0 in the index buffer, not client memory.
  f.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  f.BindVertexArray(0);
}

}  // namespace gl_backend
}  // namespace gfx
