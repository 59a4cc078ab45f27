// The GL objects a dungeon view keeps for its GL frames: the three programs,
// geometry vertex arrays, mip-mapped material textures, the sky box's face
// textures and the depth renderbuffer.
//
// Each object is made on first GL use and kept next to the data it copies
// (GlPart). Every name holds a handle of the context it was made in, so a
// part is deleted in that context when dropped, and dropped without any GL
// call once that context is released. A copied part starts empty: two
// copies of renderer data never share GL objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "gl/context.h"

namespace dungeon {

template <typename T>
class GlPart {
 public:
  GlPart() = default;
  GlPart(const GlPart&) {}
  GlPart& operator=(const GlPart& other) {
    if (this != &other) m_part.reset();
    return *this;
  }
  GlPart(GlPart&&) noexcept = default;
  GlPart& operator=(GlPart&&) noexcept = default;

  T* get() const { return m_part.get(); }
  T* operator->() const { return m_part.get(); }
  T& operator*() const { return *m_part; }
  explicit operator bool() const { return m_part != nullptr; }
  void set(T part) { m_part = std::make_unique<T>(std::move(part)); }
  void reset() { m_part.reset(); }

 private:
  std::unique_ptr<T> m_part;
};

// A uniform or attribute location; none where the linked program lacks it.
using GlLocation = std::optional<int32_t>;

struct GeometryGl {
  gl::Name vao;
  gl::Name vbo;
};

struct GlMipTexture {
  gl::Name handle;
};

struct DepthRenderbufferGl {
  gl::Name rbo;
  int32_t width = 0;
  int32_t height = 0;
};

struct DungeonShaderGl {
  gl::Name program;
  GlLocation local_transform, view_transform, proj_transform, tex, light_texture, use_lightmap, alpha_mod, use_fog,
      uv_offset, uv_scale;
  GlLocation vertex_pos, vertex_uv;
};

struct RasterShaderGl {
  gl::Name program;
  GlLocation world_transform, view_transform, tex, amp, t;
  GlLocation vertex_pos, vertex_uv;
};

// The sky is drawn face by face, each face a 2-D texture on its own two
// triangles (see skybox::draw_gl), so `faces` takes the place of one cube map
// and `tex` is a 2-D sampler.
struct SkyboxGl {
  gl::Name program;
  std::array<gl::Name, 6> faces;  // by sky box face number; absent faces opaque black
  gl::Name vertex_array, vertex_buffer, index_buffer;
  GlLocation view_transform, proj_transform, tex;
  GlLocation vertex_pos, vertex_uv;
};

}  // namespace dungeon
