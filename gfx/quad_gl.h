// The GL form of a part quad: the parts program with its shader texts, the
// upload of a quad's textures and the blend stage of a quad.
//
// draw_quad_gl (quad.h) draws with the program when the back end has one, and
// the CPU path is the reference it matches: the fragment stage computes the
// same colour and alpha as the CPU quad's general path before its blend, and
// the blend stage takes the factors and equations that select_blend gives
// (the four flash modes with formulas of their own, difference, invert,
// overlay and hard light, draw as normal alpha blending here, as GL has no
// such equation).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "gfx/gl_backend.h"
#include "gfx/texture.h"

namespace gfx::quad {

// The two version lines a program is tried with, the desktop one first. The
// ES line asks for high float precision: at medium precision a software
// rasteriser computes in half floats, and the colours then stray further from
// the CPU quad than two steps of a byte.
inline constexpr const char* kGlslDesktop = "#version 330 core\n";
inline constexpr const char* kGlslEs = "#version 300 es\nprecision highp float;\n";

// The parts program's linked GL program for one version line.
std::expected<gl::Name, std::string> link_parts_program(const GlBackend& gl, const char* version_line);
// The whole program: linked with either version line, its quad buffer and
// vertex array, and its uniform locations.
std::expected<PartsProgram, std::string> compile_parts_program(const GlBackend& gl);
// The back end's program, made on first use; null when it cannot be made
// (the first failure on the context is logged with GL's log).
const PartsProgram* parts_program(GlBackend& gl);

// A quad texture in GL: the texture to bind, and the temporary one to drop
// after the draw. A texture is drawn from its GPU copy in the back end's
// context, made on its first draw and kept (texture::source_on_gpu); only a
// texture whose copy lives in another context is uploaded for the one draw.
struct UploadedTexture {
  uint32_t bind = 0;
  gl::Name temporary;
};
std::expected<UploadedTexture, std::string> upload_texture_gl(const GlBackend& gl, const Texture& texture);

// Sets the blend equations and factors of the state (not its constant colour).
void apply_blend_gl(const GlBackend& gl, const BlendState& state);

}  // namespace gfx::quad
