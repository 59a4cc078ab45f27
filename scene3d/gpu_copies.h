// The GPU copies the GL frames draw from: model textures, mesh vertex and
// index buffers, and each instance's bone matrices in a uniform buffer.
//
// A copy is kept in its record and reused while frames come from the same
// context; a frame with another context makes a new one, and the old names
// are deleted in their own context. Calls run on the thread the context is
// current on.
#pragma once

#include <cstdint>

#include "gl/context.h"
#include "scene3d/model.h"
#include "scene3d/plugin.h"

namespace scene3d {

namespace model {

// The vertex attribute numbers every 3-D program binds.
enum VertexAttribute : uint32_t {
  kAttribPos = 0,
  kAttribNormal = 1,
  kAttribUv = 2,
  kAttribBoneIndex = 3,
  kAttribBoneWeight = 4,
  kAttribLightUv = 5,
  kAttribColor = 6,
  kAttribTangent = 7,
  kAttribBlendWeight = 8,
  kAttribBlendUv = 9,
};
constexpr uint32_t kAttribCount = 10;

// The GL texture of a model texture in the context: RGBA8 from its pixels,
// linear magnification, trilinear minification with mipmaps when the texture
// asks for them (else linear), repeating or clamped wrapping as it says. An
// error when the context is gone, the size is beyond the context's largest
// texture, the pixels do not fill the size or GL refuses (the frame then
// draws with the white texture). The active unit's binding is left as it was.
gl::GlResult<uint32_t> gpu_texture(const Texture3d& texture, const gl::ContextHandle& context);

// The vertex array of a mesh in the context: its 116-byte vertex records in
// a vertex buffer with the ten attributes, and its u16 indices (when it has
// any) in an index buffer bound to the array. An error when the context is
// gone or a GL object cannot be made (the frame then skips the mesh).
gl::GlResult<uint32_t> gpu_mesh_buffers(const CrMesh& mesh, const gl::ContextHandle& context);
// The index buffer of the mesh's copy, 0 when it has none (call after gpu_mesh_buffers).
uint32_t gpu_index_buffer(const CrMesh& mesh);

}  // namespace model

namespace renderer {

// Matrices the bone uniform buffer holds, 48 bytes each (three rows of four floats).
constexpr std::size_t kBoneBufferMatrices = 308;
constexpr std::size_t kBoneBufferBytes = kBoneBufferMatrices * 48;

// The instance's bone uniform buffer in the context with its first 308 bone
// matrices written; 0 when the instance has none or the buffer cannot be made.
uint32_t upload_bones(crestor::CrInstance& instance, const gl::ContextHandle& context);

}  // namespace renderer
}  // namespace scene3d
