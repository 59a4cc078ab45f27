// Building the 3-D renderer's GLSL programs, and the depth-only program with
// the objects it draws into: the shadow map and the model height map.
//
// Each shader text is the version header of the context's GL flavour, the
// variant defines and the program's own text. Attributes get the same
// numbers in every program (model::VertexAttribute); a program with the
// bone block has it at binding point 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gl/context.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/model.h"

namespace scene3d::renderer {

// The version headers: OpenGL ES 3.0 with high precision, or desktop 3.3 core.
inline constexpr std::string_view kGlslHeaderEs = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
inline constexpr std::string_view kGlslHeaderCore = "#version 330 core\n";

// The full source of one shader: header, defines with the variant, text.
std::string shader_source(bool is_es, uint32_t variant, std::string_view text);

// Compiles both shaders, binds the ten attribute numbers and links. Errors:
// "<name> VS: <log>", "<name> FS: <log>", "<name> link: <log>", or GL's
// refusal to make the object.
gl::GlResult<gl::Name> build_program(const gl::ContextHandle& context, bool is_es, uint32_t variant,
                                     std::string_view vertex, std::string_view fragment, std::string_view name);

// The depth-only program "crestor_shadow", its 512 x 512 depth texture with
// the framebuffer that has it as depth attachment, and the all-zero bone
// buffer bound when an instance has no bone matrices of its own.
struct ShadowPass {
  gl::ContextHandle context;
  gl::Name program;
  std::optional<int32_t> local_transform, view_transform, has_bones;  // none when the linker removed one
  gl::Name framebuffer;
  gl::Name depth_texture;
  gl::Name default_bones;
};

gl::GlResult<ShadowPass> build_shadow_pass(const gl::ContextHandle& context, bool is_es, uint32_t variant);

// The model height map drawn with the depth-only program: the same picture
// and box as height_map(model), each value the window depth x 65535. An
// error (the caller draws on the CPU) when a GL object cannot be made, a
// mesh cannot be copied or has an index outside its vertices.
gl::GlResult<HeightMap> height_map_gl(const CrModel& model, ShadowPass& pass);

// The picture with GL when a pass is given and it succeeds, else on the CPU.
HeightMap height_map(const CrModel& model, ShadowPass* pass);

}  // namespace scene3d::renderer
