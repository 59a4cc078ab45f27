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
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "gl/context.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/model.h"

namespace scene3d::renderer {

// The version headers: OpenGL ES 3.0 with high precision, or desktop 3.3 core.
inline constexpr std::string_view kGlslHeaderEs = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
inline constexpr std::string_view kGlslHeaderCore = "#version 330 core\n";

// Parts of the main program's pixel stage that a draw may not need. A
// program built for one set of them has the code of the others left out and
// the tests that choose its own left in place of true: it is used only for
// draws of exactly that set, which would skip the one and pass the other, so
// it draws the same picture as the full program at a fraction of the cost on
// a software rasteriser (which runs every branch of a pixel program, and
// tests depth late for a program that can discard). The bone bits choose the
// vertex stage's skinning the same way.
enum CrestorFeature : uint32_t {
  kWithShadow = 1u << 0,         // the shadow map taps
  kWithDiscard = 1u << 1,        // the alpha test and the alpha map test
  kWithExtraTextures = 1u << 2,  // blend, alpha, light, normal, specular and environment maps
  kWithSpecular = 1u << 3,
  kWithRim = 1u << 4,
  kWithFog = 1u << 5,
  kWithVertexColor = 1u << 6,   // some vertex colour is not opaque white (else white is a constant)
  kWithDiffuseLight = 1u << 7,  // the lights (and light map) scale the texel
  kWithToneMap = 1u << 8,
  kWithGrayscale = 1u << 9,
  kWithInstanceColor = 1u << 10,  // the ambient is not 0 or the diffuse factor not 1 (else both are constants)
  kWithBones = 1u << 11,          // the vertex stage skins, over the first two bone slots
  kWithFourBones = 1u << 12,      // and over the last two (some vertex has a bone in range there)
};
inline constexpr uint32_t kAllCrestorFeatures = (1u << 13) - 1;

// The full source of one shader: header, defines with the variant and the
// feature switches, text.
std::string shader_source(bool is_es, uint32_t variant, std::string_view text,
                          uint32_t features = kAllCrestorFeatures);

// Compiles both shaders, binds the ten attribute numbers and links. Errors:
// "<name> VS: <log>", "<name> FS: <log>", "<name> link: <log>", or GL's
// refusal to make the object.
gl::GlResult<gl::Name> build_program(const gl::ContextHandle& context, bool is_es, uint32_t variant,
                                     std::string_view vertex, std::string_view fragment, std::string_view name,
                                     uint32_t features = kAllCrestorFeatures);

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

// The uniforms of the program "crestor", in the renderer's order.
enum class CrestorUniform : uint8_t {
  kViewTransform,
  kTex,
  kLocalTransform,
  kProjTransform,
  kNormalTransform,
  kAlphaMod,
  kHasBones,
  kGlobalAmbient,
  kInstanceAmbient,
  kDiffuseMod,
  kDirLight0Dir,
  kDirLight0Diffuse,
  kDirLight0GlobeDiffuse,
  kDirLight1Dir,
  kDirLight1Diffuse,
  kDirLight1GlobeDiffuse,
  kDirLight2Dir,
  kDirLight2Diffuse,
  kDirLight2GlobeDiffuse,
  kSpecularLightDir,
  kSpecularColor,
  kSpecularShininess,
  kUseSpecularMap,
  kSpecularTexture,
  kRimExponent,
  kRimColor,
  kCameraPos,
  kDiffuseType,
  kLightTexture,
  kUseNormalMap,
  kNormalTexture,
  kShadowDarkness,
  kShadowTransform,
  kShadowTexture,
  kShadowBias,
  kFogType,
  kFogNear,
  kFogFar,
  kFogColor,
  kLsParams,
  kLsLightDir,
  kLsLightColor,
  kLsSunColor,
  kHemiLightDir,
  kHemiSkyColor,
  kHemiMidColor,
  kHemiGroundColor,
  kTonemapParam,
  kTonemapParam2,
  kNolighting,
  kGrayscaleRate,
  kAlphaMode,
  kAlphaTexture,
  kUvScroll,
  kUvTiling,
  kBlendTex,
  kUseBlendTexture,
  kTonemapWhite,
  kUseVertexColor,  // the full program's choice between the vertex colour and white
};
constexpr std::size_t kCrestorUniformCount = 59;
// Their names in the GLSL text, by CrestorUniform.
extern const std::array<const char*, kCrestorUniformCount> kCrestorUniformNames;

using CrestorUniforms = std::array<std::optional<int32_t>, kCrestorUniformCount>;  // none where the linker removed one

// A "crestor" program without some features, with its uniforms.
struct ReducedCrestor {
  gl::Name program;
  CrestorUniforms uniforms{};
  uint64_t frame = 0;  // the frame in which it last had the frame's shared uniforms
};

// The uniforms of the program "crestor_outline".
struct OutlineUniforms {
  std::optional<int32_t> local_transform, view_transform, proj_transform, normal_transform, has_bones, outline_color,
      outline_thickness;
};

// The programs of one context and variant with the fixed objects the frame
// passes share. Built whole or not at all; released whole (release_gl).
struct GlRenderer {
  CrestorUniforms uniforms{};  // of the full program
  gl::ContextHandle context;
  ShadowPass shadow;  // the depth-only program, its map and the default bone buffer
  OutlineUniforms outline_uniforms;
  gl::Name outline;  // none in variant 0
  uint32_t variant = 0;
  bool is_es = true;  // the GLSL flavour its programs were built in
  gl::Name depth_renderbuffer;  // given storage of the target's size by the frame
  int32_t depth_width = 0, depth_height = 0;
  gl::Name crestor;           // with every feature
  uint64_t crestor_frame = 0;  // as ReducedCrestor::frame
  uint64_t frames = 0;         // GL frames drawn with the renderer
  // Built when a draw first needs them, by features; none where the build
  // failed (those draws use the full program).
  std::map<uint32_t, std::optional<ReducedCrestor>> reduced;
  // Whether every alpha byte of a model texture is 255, by its serial
  // (textures do not change once made).
  std::unordered_map<uint64_t, bool> opaque_textures;
  // A test hook: every draw blends, the opaque ones too.
  bool blend_every_draw = false;
  gl::Name static_quad_array, static_quad_buffer;  // the effect quad
  gl::Name stream_quad_array, stream_quad_buffer;  // filled before each image billboard
  gl::Name white_texture;                          // 1 x 1 opaque white

  std::optional<int32_t> uniform(CrestorUniform u) const { return uniforms[static_cast<std::size_t>(u)]; }
};

// The four corners of the effect quad as a triangle strip: position, then uv.
extern const std::array<std::array<float, 5>, 4> kEffectQuad;

// Builds the three programs ("crestor", "crestor_shadow", and in variants 1
// and 2 "crestor_outline") and the fixed objects, in that order; the first
// failure is the result and nothing made so far is kept.
// `break_shaders` (a test hook) gives every shader text a syntax error.
gl::GlResult<GlRenderer> build_gl_renderer(const gl::ContextHandle& context, bool is_es, uint32_t variant,
                                           bool break_shaders = false);
// The "crestor" program with only the given features, for the renderer's
// context and variant.
gl::GlResult<ReducedCrestor> build_reduced_crestor(const GlRenderer& renderer, uint32_t features);
// The attribute set-up of a quad vertex array over its buffer (bound): the
// position and uv read from it, every other attribute a constant.
void setup_quad_attributes(const gl::ContextHandle& context, uint32_t buffer);
// Deletes every program and object of the renderer in its context (nothing
// but dropping when the context is gone).
void release_gl(GlRenderer& renderer);

// The model height map drawn with the depth-only program: the same picture
// and box as height_map(model), each value the window depth x 65535. An
// error (the caller draws on the CPU) when a GL object cannot be made, a
// mesh cannot be copied or has an index outside its vertices.
gl::GlResult<HeightMap> height_map_gl(const CrModel& model, ShadowPass& pass);

// The picture with GL when a pass is given and it succeeds, else on the CPU.
HeightMap height_map(const CrModel& model, ShadowPass* pass);

}  // namespace scene3d::renderer
