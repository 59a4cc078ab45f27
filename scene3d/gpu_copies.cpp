// GPU copies of model textures, meshes and bone matrices.
#include "scene3d/gpu_copies.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "gl/functions.h"

namespace scene3d {

namespace {

gl::GlError gl_failure(std::string text) { return gl::GlError{std::move(text)}; }

// Clears errors left by earlier calls, so a check after a step sees that step's.
void drain_errors(const gl::Functions& f) {
  // GL can hold more than one error flag, so one GetError may not empty it. The limit of 16 ends
  // the loop even if a context keeps reporting an error.
  for (int i = 0; i < 16 && f.GetError() != GL_NO_ERROR; ++i) {
  }
}

// The tests run left to right, so a null or dead context is never made current, and fn() is used
// only once the context is current.
gl::GlResult<void> ready(const gl::ContextHandle& context) {
  if (!context || !context->alive() || !context->make_current())
    return std::unexpected(gl_failure("the GL context is not available"));
  drain_errors(context->fn());
  return {};
}

// Deletes a copy made in another context, in that context (or drops it
// without a GL call when it is gone), before anything is made in the new one.
void drop(std::vector<gl::Name>& kept) {
  // The old names are destroyed when this local goes out of scope. clear() is needed because a
  // moved-from vector is not guaranteed to be empty, and callers push onto kept afterwards.
  std::vector<gl::Name> old = std::move(kept);
  kept.clear();
}

}  // namespace

namespace model {

gl::GlResult<uint32_t> gpu_texture(const Texture3d& texture, const gl::ContextHandle& context) {
  // Held to the end, so two threads asking for the same texture cannot both make a copy.
  std::lock_guard lock(texture.gpu.mutex());
  std::vector<gl::Name>& kept = texture.gpu.names_locked();
  // A kept copy is returned as it is: the context is not made current and the pixels are not read
  // again.
  if (texture.gpu.made_in_locked(context)) return kept.front().id();
  drop(kept);
  // Runs after drop, which may have had to work in another context.
  if (auto r = ready(context); !r) return std::unexpected(r.error());
  const int32_t w = texture.width;
  const int32_t h = texture.height;
  if (w < 1 || h < 1 || w > context->max_texture_size() || h > context->max_texture_size())
    return std::unexpected(gl_failure(fmt::format("a {}x{} texture cannot be a GL texture", w, h)));
  // TexImage2D reads w x h x 4 bytes from a bare pointer, so a shorter vector would be read past
  // its end. A 2x3 texture needs exactly 24. The product is taken in size_t because int32_t could
  // overflow.
  if (texture.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
    return std::unexpected(gl_failure("the texture's pixels do not fill its size"));
  auto name = gl::make_name(context, gl::NameKind::Texture);
  if (!name) return std::unexpected(name.error());
  const gl::Functions& f = context->fn();
  // The copy is made on the active unit, which a frame may have bound
  // already for this draw: its binding is put back afterwards.
  GLint bound = 0;
  f.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  f.BindTexture(GL_TEXTURE_2D, name->id());
  // Rows are packed without padding. Under an alignment of 8 left by other code, a 3-pixel row of
  // 12 bytes would be read as 16.
  f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture.pixels.data());
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (texture.mipmap) {
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    f.GenerateMipmap(GL_TEXTURE_2D);
  } else {
    // GL's default minifying filter expects mipmaps, so without this a texture with only level 0
    // would be incomplete.
    f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  const GLint wrap = texture.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // Put back before the error check, so a failed upload restores the binding too.
  f.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(gl_failure(fmt::format("model texture: GL error 0x{:04X}", err)));
  const uint32_t id = name->id();
  // Kept only after the error check: on failure the local name is released, kept stays empty and
  // the next call tries again.
  kept.push_back(std::move(*name));
  return id;
}

namespace {

struct AttributeLayout {
  uint32_t index;
  int32_t components;
  std::size_t offset;
};

// bone_index is absent because it is an integer attribute and needs a different pointer call.
constexpr AttributeLayout kFloatAttributes[] = {
    {kAttribPos, 3, offsetof(CrVertex, position)},          {kAttribNormal, 3, offsetof(CrVertex, normal)},
    {kAttribUv, 2, offsetof(CrVertex, uv)},                 {kAttribBoneWeight, 4, offsetof(CrVertex, bone_weight)},
    {kAttribLightUv, 2, offsetof(CrVertex, light_uv)},      {kAttribColor, 4, offsetof(CrVertex, color)},
    {kAttribTangent, 4, offsetof(CrVertex, tangent)},       {kAttribBlendWeight, 1, offsetof(CrVertex, blend_weight)},
    {kAttribBlendUv, 2, offsetof(CrVertex, blend_uv)},
};
// Pins the vertex layout without gaps: bone_index at 32 plus four 4-byte integers gives 48, four
// float weights give 64, and so on up to blend_uv at 108.
static_assert(offsetof(CrVertex, bone_index) == 32 && offsetof(CrVertex, bone_weight) == 48 &&
              offsetof(CrVertex, light_uv) == 64 && offsetof(CrVertex, color) == 72 &&
              offsetof(CrVertex, tangent) == 88 && offsetof(CrVertex, blend_weight) == 104 &&
              offsetof(CrVertex, blend_uv) == 108);

}  // namespace

// Returns the vertex array's id. The names are kept in a fixed order, vertex array, vertex buffer,
// index buffer, which gpu_index_buffer relies on.
gl::GlResult<uint32_t> gpu_mesh_buffers(const CrMesh& mesh, const gl::ContextHandle& context) {
  std::lock_guard lock(mesh.gpu.mutex());
  std::vector<gl::Name>& kept = mesh.gpu.names_locked();
  if (mesh.gpu.made_in_locked(context)) return kept.front().id();
  drop(kept);
  if (auto r = ready(context); !r) return std::unexpected(r.error());
  auto vao = gl::make_name(context, gl::NameKind::VertexArray);
  if (!vao) return std::unexpected(vao.error());
  auto vbo = gl::make_name(context, gl::NameKind::Buffer);
  if (!vbo) return std::unexpected(vbo.error());
  gl::Name ibo;
  if (!mesh.indices.empty()) {
    auto made = gl::make_name(context, gl::NameKind::Buffer);
    if (!made) return std::unexpected(made.error());
    ibo = std::move(*made);
  }
  const gl::Functions& f = context->fn();
  f.BindVertexArray(vao->id());
  f.BindBuffer(GL_ARRAY_BUFFER, vbo->id());
  f.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(CrVertex)),
               mesh.vertices.data(), GL_STATIC_DRAW);
  for (const AttributeLayout& a : kFloatAttributes) {
    f.EnableVertexAttribArray(a.index);
    // Records the buffer now bound to GL_ARRAY_BUFFER in the vertex array; the last argument is a
    // byte offset into it, not an address.
    f.VertexAttribPointer(a.index, a.components, GL_FLOAT, GL_FALSE, sizeof(CrVertex),
                          reinterpret_cast<const void*>(a.offset));
  }
  f.EnableVertexAttribArray(kAttribBoneIndex);
  f.VertexAttribIPointer(kAttribBoneIndex, 4, GL_INT, sizeof(CrVertex),
                         reinterpret_cast<const void*>(offsetof(CrVertex, bone_index)));
  if (ibo) {
    f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo.id());
    f.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(uint16_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
  }
  // The vertex array is unbound first because it stores the element buffer binding: clearing that
  // while it was bound would detach the indices.
  f.BindVertexArray(0);
  f.BindBuffer(GL_ARRAY_BUFFER, 0);
  f.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (const GLenum err = f.GetError(); err != GL_NO_ERROR)
    return std::unexpected(gl_failure(fmt::format("mesh buffers: GL error 0x{:04X}", err)));
  const uint32_t id = vao->id();
  kept.push_back(std::move(*vao));
  kept.push_back(std::move(*vbo));
  // Pushed even when empty, so a finished copy has three names whether or not the mesh has
  // indices.
  kept.push_back(std::move(ibo));
  return id;
}

// Makes nothing itself: the result is 0 until gpu_mesh_buffers has succeeded for this mesh.
uint32_t gpu_index_buffer(const CrMesh& mesh) {
  std::lock_guard lock(mesh.gpu.mutex());
  const std::vector<gl::Name>& kept = mesh.gpu.names_locked();
  return kept.size() == 3 ? kept[2].id() : 0;
}

}  // namespace model

namespace renderer {

// The buffer is made once per context, but its contents are rewritten on every call. 0 means
// either no matrices or a failure.
uint32_t upload_bones(crestor::CrInstance& instance, const gl::ContextHandle& context) {
  if (instance.bone_matrices.empty()) return 0;
  std::lock_guard lock(instance.bone_buffer.mutex());
  std::vector<gl::Name>& kept = instance.bone_buffer.names_locked();
  if (!instance.bone_buffer.made_in_locked(context)) {
    drop(kept);
    if (!ready(context)) return 0;
    auto made = gl::make_name(context, gl::NameKind::Buffer);
    if (!made) return 0;
    const gl::Functions& f = context->fn();
    f.BindBuffer(GL_UNIFORM_BUFFER, made->id());
    f.BufferData(GL_UNIFORM_BUFFER, kBoneBufferBytes, nullptr, GL_DYNAMIC_DRAW);
    f.BindBuffer(GL_UNIFORM_BUFFER, 0);
    if (f.GetError() != GL_NO_ERROR) return 0;
    kept.push_back(std::move(*made));
  } else if (!context->make_current()) {
    return 0;
  }
  const gl::Functions& f = context->fn();
  // Slots past the instance's matrices read zeros: a bone index beyond them
  // adds nothing, as on the CPU.
  const std::size_t count = std::min(instance.bone_matrices.size(), kBoneBufferMatrices);
  static_assert(sizeof(instance.bone_matrices[0]) == 48);
  // Starts as zeros and is uploaded whole, so nothing stays from a longer earlier set. With 3
  // matrices, bytes 0 to 143 hold them and the rest are 0.
  std::vector<std::array<float, 12>> rows(kBoneBufferMatrices);
  std::copy_n(instance.bone_matrices.begin(), count, rows.begin());
  f.BindBuffer(GL_UNIFORM_BUFFER, kept.front().id());
  f.BufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(kBoneBufferBytes), rows.data());
  f.BindBuffer(GL_UNIFORM_BUFFER, 0);
  return kept.front().id();
}

}  // namespace renderer
}  // namespace scene3d
