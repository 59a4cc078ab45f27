// The 2-D side of the GL back end: GL textures with their framebuffers, the
// blend stage set from a BlendState, and the unit quad.
//
// A GlBackend belongs to one run and holds the run's GL context with the
// objects every GL pass shares: a vertex array over the unit quad (four
// GfxVertex corners (0, 0) .. (1, 1), u and v equal to x and y) and its six
// indices. The 2-D drawing programs of the draw, effect, blit and fill kinds
// are not built: every 2-D path draws on the CPU, and only the parts quads,
// the 3-D frames and the dungeon views have GL forms. All calls run on the
// thread the context is current on, under the owner's lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <expected>

#include "gfx/blend.h"
#include "gfx/error.h"
#include "gl/context.h"

namespace gfx {

// A vertex of the back end's quads: a position of four floats, then u and v.
struct GfxVertex {
  float x = 0, y = 0, z = 0, w = 1;
  float u = 0, v = 0;
};
static_assert(sizeof(GfxVertex) == 24);

// The unit quad's corners in the order its indices use.
extern const std::array<GfxVertex, 4> kUnitQuad;
extern const std::array<uint16_t, 6> kUnitQuadIndices;

// The parts program (gfx/quad_gl.h): the quad shader that draws part images.
struct PartsProgram {
  // world_transform, view_transform, inv_clipper_transform, tex, blend_rate,
  // bot_left, top_right, add_color, multiply_color, draw_filter, use_clipper,
  // clipper_tex; -1 where the linked program lacks the uniform.
  std::array<int32_t, 12> uniforms{};
  gl::Name program;
  gl::Name vertex_array;
  gl::Name vertex_buffer;
};

struct GlBackend {
  gl::ContextHandle context;
  gl::Name vertex_array;  // the unit quad's attributes: location 0 position, location 1 uv
  gl::Name quad_buffer;   // the four corners
  gl::Name quad_indices;  // two triangles, six u16 indices
  // Made by the first GL quad; while it is missing quads draw on the CPU.
  std::optional<PartsProgram> parts_program;
  // Program builds that failed on this context: the first is logged with GL's log.
  int32_t program_failures = 0;
  // Test hook: every shader text this back end compiles gets a syntax error,
  // so that every GL path must fall back to the CPU.
  bool break_shaders = false;
  // GL draws on the processor (Mesa's llvmpipe or softpipe, SwiftShader):
  // a pass over a whole picture then costs about what the CPU paths spend on
  // it, so a pass those do as well as GL is left to them. Set by create from
  // the context's renderer name.
  bool software_rasteriser = false;
};

namespace gl_backend {

// The back end of a context (made current): its unit quad; a Gl error when a
// GL object cannot be made.
GfxResult<GlBackend> create(const gl::ContextHandle& context);
// Whether a GL_RENDERER string names a rasteriser that runs on the processor.
bool is_software_rasteriser(std::string_view renderer);

// A GL_TEXTURE_2D of width x height with linear filtering and clamp-to-edge
// wrapping, specified as RGBA8 from the pixels (none: undefined contents),
// and a framebuffer with it as colour attachment 0; for an empty size no
// image and no framebuffer. A size beyond the context's largest texture, an
// incomplete framebuffer or a GL error is a Gl error.
GfxResult<std::pair<gl::Name, gl::Name>> create_texture(const gl::ContextHandle& context, int32_t width, int32_t height,
                                                        const uint8_t* pixels);
// Specifies the whole image of the texture again (nothing for an empty size).
void upload_pixels(const gl::ContextHandle& context, uint32_t texture, int32_t width, int32_t height,
                   const uint8_t* pixels);

// Enables blending with the state's equations, factors and constant colour.
void set_blend(const GlBackend& backend, const BlendState& state);
// set_blend with the default state (plain alpha blending writing the source alpha).
void reset_blend(const GlBackend& backend);

// Compiles and links one program from its two texts (the back end's shader
// hook applied). The error text names the stage ("<name>.v.glsl compile
// error: <log>", "<name>.f.glsl compile error: <log>", "<name> shader link
// error: <log>").
std::expected<gl::Name, std::string> link_program(const GlBackend& backend, const std::string& name,
                                                  const std::string& vertex, const std::string& fragment);
// Records a failed program build: the first on the back end's context is
// logged as a warning with its text; the later ones only count.
void note_program_failure(GlBackend& backend, const std::string& text);

// Draws the unit quad as two triangles with the program in use.
void draw_unit_quad(const GlBackend& backend);

}  // namespace gl_backend
}  // namespace gfx
