// GLSL program builds, the depth-only program and the GL model height map.
#include "scene3d/gl_programs.h"

#include <fmt/format.h>

#include <string>
#include <tuple>
#include <vector>

#include "gl/functions.h"
#include "scene3d/gpu_copies.h"

namespace scene3d::renderer {
namespace {

// Every build_program call hands this one list to gl::link_shaders, so the main, depth-only and
// outline programs agree on their attributes. That agreement matters because one vertex array from
// gpu_mesh_buffers is drawn with all three kinds of program.
constexpr std::array<std::string_view, model::kAttribCount> kAttributeNames{
    "vertex_pos",      "vertex_normal", "vertex_uv",      "vertex_bone_index",   "vertex_bone_weight",
    "vertex_light_uv", "vertex_color",  "vertex_tangent", "vertex_blend_weight", "vertex_blend_uv",
};

// The skinning shared by the depth-only program and the others: the bone
// rows of the four slots, weighted; slots outside the block are skipped.
constexpr std::string_view kShadowVertex = R"(#define MAX_BONES 308
in vec3 vertex_pos;
in ivec4 vertex_bone_index;
in vec4 vertex_bone_weight;
uniform mat4 local_transform;
uniform mat4 view_transform;
uniform bool has_bones;
layout(std140) uniform BoneTransforms {
  mat3x4 bone_matrices[MAX_BONES];
};

mat4 position_matrix() {
  if (!has_bones) return local_transform;
  mat3x4 b = mat3x4(0.0);
  for (int i = 0; i < 4; ++i) {
    int k = vertex_bone_index[i];
    if (k >= 0 && k < MAX_BONES) b += bone_matrices[k] * vertex_bone_weight[i];
  }
  // b holds the three rows of the bone transform as its columns.
  return local_transform * transpose(mat4(b[0], b[1], b[2], vec4(0.0, 0.0, 0.0, 1.0)));
}

void main() {
  gl_Position = view_transform * position_matrix() * vec4(vertex_pos, 1.0);
}
)";

// Writes the window depth as a 16-bit integer into red, cut off rather than rounded: a depth of
// 0.5 gives 32767. The output is kept only while height_map_gl has an integer colour texture
// attached. In the shadow pass the draw buffer is GL_NONE, so the value is dropped and the depth
// buffer alone is filled.
constexpr std::string_view kShadowFragment = R"(out uvec4 frag_color;
void main() {
  frag_color = uvec4(uint(gl_FragCoord.z * 65535.0), 0u, 0u, 0u);
}
)";

gl::GlError failure(std::string text) { return gl::GlError{std::move(text)}; }

// Needs the context to be current already; build_program sees to that. A failed compile returns
// GL's own log as the error text, to which the caller adds the program's name and stage.
gl::GlResult<gl::Name> compile(const gl::ContextHandle& context, uint32_t type, const std::string& source) {
  auto shader = gl::make_shader(context, type);
  if (!shader) return std::unexpected(failure("Unable to create Shader object"));
  const gl::Functions& f = context->fn();
  const char* text = source.c_str();
  const GLint length = static_cast<GLint>(source.size());
  f.ShaderSource(shader->id(), 1, &text, &length);
  f.CompileShader(shader->id());
  GLint ok = GL_FALSE;
  f.GetShaderiv(shader->id(), GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) return std::unexpected(failure(gl::shader_log(f, shader->id())));
  return shader;
}

// GL answers -1 for a uniform that is not active in the linked program, which is normal when a
// switch has compiled its code out. That becomes nullopt, and the callers skip the upload.
// Location 0 is a valid one, hence the test for below zero.
std::optional<int32_t> location(const gl::Functions& f, uint32_t program, const char* name) {
  const GLint at = f.GetUniformLocation(program, name);
  return at < 0 ? std::nullopt : std::optional<int32_t>(at);
}

// Clears error flags raised by earlier calls, so that the GetError check at the end of a build or
// drawing step speaks only of that step. The bound of 16 keeps the loop finite where GetError goes
// on returning an error.
void drain_errors(const gl::Functions& f) {
  for (int i = 0; i < 16 && f.GetError() != GL_NO_ERROR; ++i) {
  }
}

#include "scene3d/crestor_glsl.inc"

}  // namespace

// Position is meaning here: crestor_uniforms stores the location of name i at index i, and
// Frame::uniform reads it back by the CrestorUniform value. A name added, removed or moved must be
// matched in that enum, or values go to the wrong uniform without any error. Too few names would
// leave null pointers at the end, which would then reach GetUniformLocation. Struct members are
// listed one by one because GL looks them up by their full path.
const std::array<const char*, kCrestorUniformCount> kCrestorUniformNames{
    "view_transform",
    "tex",
    "local_transform",
    "proj_transform",
    "normal_transform",
    "alpha_mod",
    "has_bones",
    "global_ambient",
    "instance_ambient",
    "diffuse_mod",
    "dir_lights[0].dir",
    "dir_lights[0].diffuse",
    "dir_lights[0].globe_diffuse",
    "dir_lights[1].dir",
    "dir_lights[1].diffuse",
    "dir_lights[1].globe_diffuse",
    "dir_lights[2].dir",
    "dir_lights[2].diffuse",
    "dir_lights[2].globe_diffuse",
    "specular_light_dir",
    "specular_color",
    "specular_shininess",
    "use_specular_map",
    "specular_texture",
    "rim_exponent",
    "rim_color",
    "camera_pos",
    "diffuse_type",
    "light_texture",
    "use_normal_map",
    "normal_texture",
    "shadow_darkness",
    "shadow_transform",
    "shadow_texture",
    "shadow_bias",
    "fog_type",
    "fog_near",
    "fog_far",
    "fog_color",
    "ls_params",
    "ls_light_dir",
    "ls_light_color",
    "ls_sun_color",
    "hemi_light_dir",
    "hemi_sky_color",
    "hemi_mid_color",
    "hemi_ground_color",
    "tonemap_param",
    "tonemap_param2",
    "nolighting",
    "grayscale_rate",
    "alpha_mode",
    "alpha_texture",
    "uv_scroll",
    "uv_tiling",
    "blend_tex",
    "use_blend_texture",
    "tonemap_white",
    "use_vertex_color",
};

// Each row is x, y, z, u, v, the 20-byte layout that setup_quad_attributes describes. The corners
// run top left, bottom left, top right, bottom right, which is triangle strip order: the first
// three make one triangle and the last three the other. v is 0 at the top edge, where y is 1.
const std::array<std::array<float, 5>, 4> kEffectQuad{{
    {-1, 1, 0, 0, 0},
    {-1, -1, 0, 0, 1},
    {1, 1, 0, 1, 0},
    {1, -1, 0, 1, 1},
}};

// Puts the header first, then the defines, then the shader text, since the text can only test
// names defined above it. With features equal to kWithFog alone, WITH_FOG becomes 1, the other
// WITH_ names 0 and EXACT_FEATURES 1.
std::string shader_source(bool is_es, uint32_t variant, std::string_view text, uint32_t features) {
  std::string out(is_es ? kGlslHeaderEs : kGlslHeaderCore);
  // The variant number becomes ENGINE as it is, so it has to be one of the three values named
  // here: variant 2 makes ENGINE equal to ORVICK_ENGINE.
  out += fmt::format(
      "#define CRESTOR_ENGINE 0\n#define GULVANE_ENGINE 1\n#define ORVICK_ENGINE 2\n#define ENGINE {}\n", variant);
  constexpr std::pair<uint32_t, std::string_view> kSwitches[] = {{kWithShadow, "WITH_SHADOW"},
                                                                 {kWithDiscard, "WITH_DISCARD"},
                                                                 {kWithExtraTextures, "WITH_EXTRA_TEXTURES"},
                                                                 {kWithSpecular, "WITH_SPECULAR"},
                                                                 {kWithRim, "WITH_RIM"},
                                                                 {kWithFog, "WITH_FOG"},
                                                                 {kWithVertexColor, "WITH_VERTEX_COLOR"},
                                                                 {kWithDiffuseLight, "WITH_DIFFUSE_LIGHT"},
                                                                 {kWithToneMap, "WITH_TONE_MAP"},
                                                                 {kWithGrayscale, "WITH_GRAYSCALE"},
                                                                 {kWithInstanceColor, "WITH_INSTANCE_COLOR"},
                                                                 {kWithBones, "WITH_BONES"},
                                                                 {kWithFourBones, "WITH_FOUR_BONES"}};
  // A switch that is off is still defined, as 0. Unlike C, GLSL does not take an undefined name in
  // an #if as 0 but reports an error.
  for (const auto& [bit, name] : kSwitches) out += fmt::format("#define {} {}\n", name, (features & bit) ? 1 : 0);
  // Frame::use_program_for looks up a reduced program by its exact feature set, so under 1 the
  // text can count on every switched-on feature being used by the draw. The full program also
  // serves draws that lack some features, and has to go by the uniforms.
  out += fmt::format("#define EXACT_FEATURES {}\n", features == kAllCrestorFeatures ? 0 : 1);
  out += text;
  return out;
}

// Makes the context current itself, so callers need not. Both stages get the same variant and
// features, which keeps what the vertex stage passes on in step with what the fragment stage
// takes. Errors carry the program's name and the step, as in "crestor VS: ...", because the
// message is what ends up being reported.
gl::GlResult<gl::Name> build_program(const gl::ContextHandle& context, bool is_es, uint32_t variant,
                                     std::string_view vertex, std::string_view fragment, std::string_view name,
                                     uint32_t features) {
  if (!context || !context->make_current()) return std::unexpected(failure("the GL context is not available"));
  auto vs = compile(context, GL_VERTEX_SHADER, shader_source(is_es, variant, vertex, features));
  if (!vs) return std::unexpected(failure(fmt::format("{} VS: {}", name, vs.error().message)));
  auto fs = compile(context, GL_FRAGMENT_SHADER, shader_source(is_es, variant, fragment, features));
  if (!fs) return std::unexpected(failure(fmt::format("{} FS: {}", name, fs.error().message)));
  auto program = gl::make_name(context, gl::NameKind::Program);
  if (!program) return std::unexpected(failure("Unable to create Program object"));
  const gl::Functions& f = context->fn();
  // The test reads the other way round from the ones above: link_shaders gives back a log only
  // when linking failed.
  if (auto log = gl::link_shaders(f, program->id(), *vs, *fs, kAttributeNames))
    return std::unexpected(failure(fmt::format("{} link: {}", name, *log)));
  // Binding point 0 is where Frame::bind_bones and height_map_gl put the bone buffer, so the
  // numbers must change together. A program without the block yields GL_INVALID_INDEX, and passing
  // that on would raise a GL error that a later check would pick up.
  if (const GLuint block = f.GetUniformBlockIndex(program->id(), "BoneTransforms"); block != GL_INVALID_INDEX)
    f.UniformBlockBinding(program->id(), block, 0);
  return program;
}

namespace {

// Passes no feature set, since neither of these two sources tests a WITH_ switch.
gl::GlResult<gl::Name> build_shadow_program(const gl::ContextHandle& context, bool is_es, uint32_t variant) {
  return build_program(context, is_es, variant, kShadowVertex, kShadowFragment, "crestor_shadow");
}

// The depth map, its framebuffer and the default bone buffer around a built
// depth-only program.
gl::GlResult<ShadowPass> shadow_pass_around(const gl::ContextHandle& context, gl::GlResult<gl::Name> program) {
  // The program arrives as a result so that a caller can hand over a build directly; its error is
  // passed on before any GL call is made.
  if (!program) return std::unexpected(program.error());
  const gl::Functions& f = context->fn();
  drain_errors(f);
  ShadowPass pass;
  pass.context = context;
  auto fbo = gl::make_name(context, gl::NameKind::Framebuffer);
  if (!fbo) return std::unexpected(failure("Unable to create Framebuffer object"));
  auto depth = gl::make_name(context, gl::NameKind::Texture);
  if (!depth) return std::unexpected(failure("Unable to create Texture object"));
  f.BindTexture(GL_TEXTURE_2D, depth->id());
  // Storage only, without data: draw_shadow_map and height_map_gl each clear the depth before they
  // draw into it.
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, kShadowMapSide, kShadowMapSide, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_SHORT, nullptr);
  // A depth texture read without a compare mode has to be sampled with nearest filtering in GL ES
  // 3; linear filtering would make it incomplete.
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A lookup past the edge of the map reads the nearest edge texel instead of wrapping round to
  // the shadows on the opposite side.
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  f.BindFramebuffer(GL_FRAMEBUFFER, fbo->id());
  f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth->id(), 0);
  // The framebuffer has no colour attachment, so drawing and reading colour are both turned off.
  // These settings belong to the framebuffer object, which is why they are set once here and why
  // height_map_gl has to put them back after changing them.
  const GLenum none = GL_NONE;
  f.DrawBuffers(1, &none);
  f.ReadBuffer(GL_NONE);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  f.BindTexture(GL_TEXTURE_2D, 0);
  pass.local_transform = location(f, program->id(), "local_transform");
  pass.view_transform = location(f, program->id(), "view_transform");
  pass.has_bones = location(f, program->id(), "has_bones");
  auto bones = gl::make_name(context, gl::NameKind::Buffer);
  if (!bones) return std::unexpected(failure("Unable to create Buffer object"));
  // The bone block needs a buffer behind it even for draws without bones. In std140 a mat3x4 takes
  // three vec4 columns, 48 bytes, so 308 of them span 14784 bytes, and the bound buffer has to
  // cover them all. If an instance's own upload failed, the depth-only program reads these zeros:
  // every vertex lands on the instance's origin and its triangles cover nothing.
  const std::vector<uint8_t> zeros(kBoneBufferBytes, 0);
  f.BindBuffer(GL_UNIFORM_BUFFER, bones->id());
  f.BufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(zeros.size()), zeros.data(), GL_STATIC_DRAW);
  f.BindBuffer(GL_UNIFORM_BUFFER, 0);
  // One check covers all GL calls since drain_errors. The names are moved into the pass only after
  // it, so the ids used above stay valid until then.
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(failure(fmt::format("crestor_shadow objects: GL error 0x{:04X}", err)));
  pass.program = std::move(*program);
  pass.framebuffer = std::move(*fbo);
  pass.depth_texture = std::move(*depth);
  pass.default_bones = std::move(bones.value());
  return pass;
}

}  // namespace

gl::GlResult<ShadowPass> build_shadow_pass(const gl::ContextHandle& context, bool is_es, uint32_t variant) {
  return shadow_pass_around(context, build_shadow_program(context, is_es, variant));
}

// Draws the model unskinned with the depth-only program into an integer texture and reads the
// depths back. It borrows the pass's framebuffer, so the shadow map's depth is overwritten;
// draw_shadow_map clears it before each use. GL draws only where all attachments overlap, so
// kDepthMapSide must not exceed kShadowMapSide.
gl::GlResult<HeightMap> height_map_gl(const CrModel& model, ShadowPass& pass) {
  const gl::ContextHandle& context = pass.context;
  if (!context || !context->alive() || !pass.program || !context->make_current())
    return std::unexpected(failure("the GL context is not available"));
  // Runs before any GL object is made. The error sends height_map to its other way of getting the
  // map.
  for (const CrMesh& mesh : model.meshes)
    for (const uint16_t i : mesh.indices)
      if (i >= mesh.vertices.size()) return std::unexpected(failure("a mesh index lies outside its vertices"));
  // All vertex arrays are fetched before the framebuffer is touched, so a failed upload can return
  // without anything to undo. arrays[m] belongs to model.meshes[m], and the drawing loop relies on
  // that.
  std::vector<uint32_t> arrays;
  for (const CrMesh& mesh : model.meshes) {
    auto vao = model::gpu_mesh_buffers(mesh, context);
    if (!vao) return std::unexpected(vao.error());
    arrays.push_back(*vao);
  }
  const HeightMapView view = height_map_view(model);
  const gl::Functions& f = context->fn();
  drain_errors(f);
  auto target = gl::make_name(context, gl::NameKind::Texture);
  if (!target) return std::unexpected(failure("Unable to create Texture object"));
  f.BindTexture(GL_TEXTURE_2D, target->id());
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, kDepthMapSide, kDepthMapSide, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
               nullptr);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  f.BindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer.id());
  f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->id(), 0);
  // The pass's framebuffer normally discards colour. Without this switch the depths written by
  // kShadowFragment would go nowhere.
  const GLenum colour = GL_COLOR_ATTACHMENT0;
  f.DrawBuffers(1, &colour);
  f.ReadBuffer(GL_COLOR_ATTACHMENT0);
  std::vector<uint32_t> read;
  const GLenum status = f.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    f.Viewport(0, 0, kDepthMapSide, kDepthMapSide);
    const GLuint zero[4] = {0, 0, 0, 0};
    // An integer colour buffer cannot be cleared through ClearColor and Clear, so the typed call
    // is used. Pixels that no triangle covers keep this 0.
    f.ClearBufferuiv(GL_COLOR, 0, zero);
    // Clear leaves the depth buffer alone while depth writes are masked, so the mask has to be
    // opened first.
    f.DepthMask(GL_TRUE);
    f.ClearDepthf(1.0f);
    f.Clear(GL_DEPTH_BUFFER_BIT);
    f.UseProgram(pass.program.id());
    // The shader multiplies view_transform by local_transform, so the vertices are rotated first
    // and projected second. With has_bones at 0, position_matrix returns local_transform alone.
    if (pass.local_transform) f.UniformMatrix4fv(*pass.local_transform, 1, GL_FALSE, view.rotation.data());
    if (pass.view_transform) f.UniformMatrix4fv(*pass.view_transform, 1, GL_FALSE, view.projection.data());
    if (pass.has_bones) f.Uniform1i(*pass.has_bones, 0);
    f.BindBufferBase(GL_UNIFORM_BUFFER, 0, pass.default_bones.id());
    f.Enable(GL_DEPTH_TEST);
    // Starting from a depth of 1.0, the nearest surface wins each pixel, and its depth is the
    // number that stays in the colour buffer. A fragment at exactly 1.0 fails the test and leaves
    // the cleared 0.
    f.DepthFunc(GL_LESS);
    // Surfaces count whichever way their triangles are wound.
    f.Disable(GL_CULL_FACE);
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
      const CrMesh& mesh = model.meshes[m];
      f.BindVertexArray(arrays[m]);
      // The count is rounded down to whole triangles: 8 indices draw 6. The null offset means the
      // start of the index buffer recorded in the bound vertex array.
      if (!mesh.indices.empty())
        f.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size() / 3 * 3), GL_UNSIGNED_SHORT, nullptr);
      else
        f.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.vertices.size() / 3 * 3));
    }
    f.BindVertexArray(0);
    // Unsigned integer pictures are always readable as RGBA unsigned ints.
    read.resize(kDepthMapSize * 4);
    f.PixelStorei(GL_PACK_ALIGNMENT, 4);
    f.ReadPixels(0, 0, kDepthMapSide, kDepthMapSide, GL_RGBA_INTEGER, GL_UNSIGNED_INT, read.data());
    f.Disable(GL_DEPTH_TEST);
    f.UseProgram(0);
    f.BindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  }
  // Runs whether or not the framebuffer was complete, and the status is turned into an error only
  // afterwards. The pass therefore always gets back the state that draw_shadow_map expects: no
  // colour attachment and no draw buffer.
  const GLenum none = GL_NONE;
  f.DrawBuffers(1, &none);
  f.ReadBuffer(GL_NONE);
  f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  f.BindTexture(GL_TEXTURE_2D, 0);
  target->reset();
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return std::unexpected(failure(fmt::format("height map framebuffer incomplete: 0x{:04X}", status)));
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(failure(fmt::format("height map: GL error 0x{:04X}", err)));
  HeightMap out;
  out.box = view.box;
  // The pixels were read as four values each with red first, so pixel 5 comes from read[20]. The
  // clamp keeps a larger number from wrapping round when it is narrowed to 16 bits.
  out.values.resize(kDepthMapSize);
  // Window row 0 is the picture's row 0 (the model's largest z).
  for (std::size_t i = 0; i < kDepthMapSize; ++i) out.values[i] = static_cast<uint16_t>(std::min(read[i * 4], 65535u));
  return out;
}

namespace {

CrestorUniforms crestor_uniforms(const gl::Functions& f, uint32_t program) {
  CrestorUniforms out{};
  for (std::size_t i = 0; i < kCrestorUniformCount; ++i) out[i] = location(f, program, kCrestorUniformNames[i]);
  return out;
}

}  // namespace

// Compiles the same sources as the full program with other switches. GL assigns locations per
// program, so each reduced program needs its own table. On failure Frame::use_program_for leaves
// the entry for that set empty, draws with the full program and does not try the set again.
gl::GlResult<ReducedCrestor> build_reduced_crestor(const GlRenderer& renderer, uint32_t features) {
  const gl::ContextHandle& context = renderer.context;
  auto program = build_program(context, renderer.is_es, renderer.variant, kCrestorVertex, kCrestorFragment,
                               "crestor", features);
  if (!program) return std::unexpected(program.error());
  ReducedCrestor out;
  // The locations are looked up before the move, while the result still holds the program.
  out.uniforms = crestor_uniforms(context->fn(), program->id());
  out.program = std::move(*program);
  return out;
}

// The caller must have bound the vertex array to be set up, as the enables and pointers are
// recorded in whichever one is bound. The constants given by the VertexAttrib calls are different:
// they are state of the context, set here once, so any other code that changes them for the same
// attributes changes what the quads are drawn with.
void setup_quad_attributes(const gl::ContextHandle& context, uint32_t buffer) {
  const gl::Functions& f = context->fn();
  f.BindBuffer(GL_ARRAY_BUFFER, buffer);
  // Five floats of 4 bytes make 20; the texture coordinates start after three of them, at byte 12.
  constexpr GLsizei kStride = 20;
  f.EnableVertexAttribArray(model::kAttribPos);
  f.VertexAttribPointer(model::kAttribPos, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
  f.EnableVertexAttribArray(model::kAttribUv);
  f.VertexAttribPointer(model::kAttribUv, 2, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(12));
  // With its array disabled, an attribute takes the context's constant value for every vertex.
  for (const uint32_t a : {model::kAttribNormal, model::kAttribLightUv, model::kAttribColor, model::kAttribTangent,
                           model::kAttribBoneIndex, model::kAttribBoneWeight, model::kAttribBlendWeight,
                           model::kAttribBlendUv})
    f.DisableVertexAttribArray(a);
  f.VertexAttrib4f(model::kAttribNormal, 0, 0, 1, 1);
  f.VertexAttrib4f(model::kAttribLightUv, 0, 0, 0, 1);
  // GlSink::quad passes a default DrawShape, which claims uncoloured vertices with alpha 1. This
  // constant has to stay opaque white for that to hold.
  f.VertexAttrib4f(model::kAttribColor, 1, 1, 1, 1);
  f.VertexAttrib4f(model::kAttribTangent, 1, 0, 0, 1);
  // The shader declares the bone index as an integer vector, which needs the integer form of the
  // call.
  f.VertexAttribI4i(model::kAttribBoneIndex, 0, 0, 0, 0);
  f.VertexAttrib4f(model::kAttribBoneWeight, 0, 0, 0, 0);
  f.VertexAttrib4f(model::kAttribBlendWeight, 0, 0, 0, 1);
  f.VertexAttrib4f(model::kAttribBlendUv, 0, 0, 0, 1);
}

// Gives back a renderer only when every program and object was made; any failure returns at once
// with its message. renderer_for then remembers the context and variant, so a failing build is not
// repeated each frame.
gl::GlResult<GlRenderer> build_gl_renderer(const gl::ContextHandle& context, bool is_es, uint32_t variant,
                                           bool break_shaders) {
  // The extra line makes the vertex stage fail to compile, which lets break_shaders exercise the
  // failure path. The string is a local of its own because build_program gets only a view of it.
  const std::string broken = std::string(kCrestorVertex) + "\nthis is not GLSL\n";
  auto crestor = build_program(context, is_es, variant, break_shaders ? std::string_view(broken) : kCrestorVertex,
                               kCrestorFragment, "crestor");
  if (!crestor) return std::unexpected(crestor.error());
  // The three programs first, then the objects around them.
  auto shadow_program = build_shadow_program(context, is_es, variant);
  if (!shadow_program) return std::unexpected(shadow_program.error());
  GlRenderer r;
  // For variant 0 r.outline stays empty, and draw_gl tests it before calling draw_outlines.
  if (variant != 0) {
    auto outline = build_program(context, is_es, variant, kOutlineVertex, kOutlineFragment, "crestor_outline");
    if (!outline) return std::unexpected(outline.error());
    r.outline = std::move(*outline);
  }
  auto shadow = shadow_pass_around(context, std::move(shadow_program));
  if (!shadow) return std::unexpected(shadow.error());
  const gl::Functions& f = context->fn();
  drain_errors(f);
  r.context = context;
  r.variant = variant;
  r.is_es = is_es;
  r.shadow = std::move(*shadow);
  if (r.outline) {
    const uint32_t o = r.outline.id();
    // Filled by position, so the order must follow the members of OutlineUniforms. All the values
    // have the same type, so the compiler would not notice two being swapped.
    r.outline_uniforms = {location(f, o, "local_transform"),  location(f, o, "view_transform"),
                          location(f, o, "proj_transform"),   location(f, o, "normal_transform"),
                          location(f, o, "has_bones"),        location(f, o, "outline_color"),
                          location(f, o, "outline_thickness")};
  }
  const auto make = [&](gl::NameKind kind, const char* what, gl::Name& into) -> gl::GlResult<void> {
    auto made = gl::make_name(context, kind);
    if (!made) return std::unexpected(failure(fmt::format("Unable to create {} object", what)));
    into = std::move(*made);
    return {};
  };
  // The renderbuffer gets a name but no storage yet: draw_gl allocates it once the target's size
  // is known, and again whenever that size changes.
  for (auto [kind, what, into] : {std::tuple{gl::NameKind::Renderbuffer, "Renderbuffer", &r.depth_renderbuffer},
                                  {gl::NameKind::Buffer, "Buffer", &r.static_quad_buffer},
                                  {gl::NameKind::Buffer, "Buffer", &r.stream_quad_buffer},
                                  {gl::NameKind::VertexArray, "VertexArray", &r.static_quad_array},
                                  {gl::NameKind::VertexArray, "VertexArray", &r.stream_quad_array},
                                  {gl::NameKind::Texture, "Texture", &r.white_texture}})
    if (auto made = make(kind, what, *into); !made) return std::unexpected(made.error());
  f.BindBuffer(GL_ARRAY_BUFFER, r.static_quad_buffer.id());
  f.BufferData(GL_ARRAY_BUFFER, sizeof(kEffectQuad), kEffectQuad.data(), GL_STATIC_DRAW);
  f.BindBuffer(GL_ARRAY_BUFFER, r.stream_quad_buffer.id());
  // Reserves 4 * 5 * 4 = 80 bytes without content. GlSink::quad replaces the storage for each
  // billboard, but the buffer keeps its name, so the vertex array set up below stays valid.
  f.BufferData(GL_ARRAY_BUFFER, sizeof(kEffectQuad), nullptr, GL_STREAM_DRAW);
  f.BindVertexArray(r.static_quad_array.id());
  setup_quad_attributes(context, r.static_quad_buffer.id());
  f.BindVertexArray(r.stream_quad_array.id());
  setup_quad_attributes(context, r.stream_quad_buffer.id());
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  // Frame::bind_texture binds this texel wherever a draw has no texture or its copy cannot be
  // made. Frame::opaque_texture counts a missing texture as opaque, which depends on the alpha
  // here being 255.
  const uint8_t white[4] = {255, 255, 255, 255};
  f.BindTexture(GL_TEXTURE_2D, r.white_texture.id());
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // The default minifying filter wants mipmaps. With only level 0 present the texture would be
  // incomplete and would not sample as white.
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  f.BindTexture(GL_TEXTURE_2D, 0);
  r.uniforms = crestor_uniforms(f, crestor->id());
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(failure(fmt::format("3-D renderer objects: GL error 0x{:04X}", err)));
  r.crestor = std::move(*crestor);
  return r;
}

// Empties the renderer but leaves the struct itself in place. Afterwards height_map_gl finds no
// program in the pass and returns an error. The stored uniform locations are not cleared and mean
// nothing without their programs.
void release_gl(GlRenderer& r) {
  r.crestor.reset();
  r.reduced.clear();
  r.shadow.program.reset();
  r.depth_renderbuffer.reset();
  r.shadow.depth_texture.reset();
  r.shadow.framebuffer.reset();
  r.outline.reset();
  r.static_quad_array.reset();
  r.stream_quad_array.reset();
  r.static_quad_buffer.reset();
  r.stream_quad_buffer.reset();
  r.white_texture.reset();
  r.shadow.default_bones.reset();
  // No target that reaches draw_gl has a side of 0, so a size of zero forces new depth storage
  // before the next use.
  r.depth_width = r.depth_height = 0;
}

// Tries GL when a pass is given and drops its error: a null pass and any GL failure both end in
// the one-argument overload, so the caller gets a map either way and is not told which path made
// it.
HeightMap height_map(const CrModel& model, ShadowPass* pass) {
  if (pass) {
    if (auto drawn = height_map_gl(model, *pass)) return std::move(*drawn);
  }
  return height_map(model);
}

}  // namespace scene3d::renderer
