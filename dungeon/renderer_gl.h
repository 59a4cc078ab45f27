// The GL frames of a dungeon view: the same picture as the CPU frame, drawn
// into the render target's GPU copy by the dungeon program, with the sky box
// face by face and the raster wave by the raster program (where GL
// draws on a GPU; on a rasteriser that runs on the processor the CPU draws
// the wave over the read-back target, which costs less than a GL pass).
//
// GlFrame joins a frame through GlFrameHooks. Everything that can fail (the
// programs, uploads of geometry and textures, the sky box's faces, the
// target's framebuffer, the depth renderbuffer) is made before the first GL
// draw, so a failure leaves no half-drawn frame: the hook answers false and
// the CPU draws the frame. A program that fails to build is noted on the back
// end (its first failure is logged with GL's log) and not built again on that
// context. Objects are kept with the renderer data and the view (GlPart) and
// reused by the next frame from the same context; parts from another or a
// released context are dropped first, the latter without GL calls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dungeon/error.h"
#include "dungeon/renderer.h"
#include "gfx/gl_backend.h"
#include "gl/context.h"

namespace dungeon {

namespace renderer {

// The version headers: OpenGL ES 3.0 with high precision, or desktop 3.3 core.
inline constexpr std::string_view kGlslHeaderEs = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
inline constexpr std::string_view kGlslHeaderCore = "#version 330 core\n";
inline std::string_view glsl_header(bool is_es) { return is_es ? kGlslHeaderEs : kGlslHeaderCore; }

// A compiled shader of the kind (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) from
// the header followed directly by the body; a failure is the Gl error with
// GL's compile log, and no shader is left alive.
DungeonResult<gl::Name> compile_shader(const gl::ContextHandle& context, uint32_t kind, std::string_view header,
                                       std::string_view body);

// The three programs' texts, bodies only (each after a version header).
extern const std::string_view kDungeonVertexShader, kDungeonFragmentShader;
extern const std::string_view kRasterVertexShader, kRasterFragmentShader;
extern const std::string_view kSkyboxVertexShader, kSkyboxFragmentShader;

// True when the vertices under `clip` (projection x view x local) all lie
// outside one face of the clip volume (-w <= x, y, z <= w): a draw of them
// could not touch a pixel. A vertex on a face, or outside it by no more than
// rounding could account for, is inside; no vertices is never outside.
bool outside_clip_volume(std::span<const DungeonVertex> vertices, const Mat4& clip);

}  // namespace renderer

namespace skybox {
// Draws the sky box's cube (its GL part made) at the far plane, where the
// depth buffer still holds the cleared depth, each face with its own 2-D
// texture; depth function LESS afterwards.
void draw_gl(const gl::Functions& f, const SkyboxGl& sky, const Mat4& view, const Mat4& proj);
}  // namespace skybox

class DungeonContext;

// How a GL frame binds each draw's texture, vertex array and lightmap:
// only where they change, or all of them for every draw and unbound after
// it. Both give every draw the same state, so the same picture; the second
// serves as the reference for the first.
enum class GlBinds : uint8_t { WhenChanged, EveryDraw };

class GlFrame final : public GlFrameHooks {
 public:
  explicit GlFrame(gfx::GlBackend& backend, GlBinds binds = GlBinds::WhenChanged)
      : m_backend(backend), m_binds(binds) {}
  // The frame into the render target's GPU copy (afterwards the newer one).
  bool render_frame(DungeonContext& ctx, std::span<const uint32_t> cells, const Mat4& view, uint32_t t) override;
  // The raster wave into the output's GPU copy, the target left on the GPU.
  // Without the wave, or where GL draws on the processor, false: the target
  // is read back and the CPU flips it or draws the wave over it.
  bool finish_frame(DungeonContext& ctx, uint32_t t) override;

 private:
  gfx::GlBackend& m_backend;
  GlBinds m_binds;
};

// Drops every GL object of the view: programs, geometry and texture copies,
// the sky box, the depth renderbuffer and the targets' GPU copies (the
// pictures are read back first). Deleted in their context while it lives.
void release_gl(DungeonContext& ctx);

}  // namespace dungeon
