// GPU copies of model textures, meshes and bone matrices on Mesa's software
// rasteriser: the image and layout they hold, reuse within a context, a new
// copy (and the old one deleted) for another context, and the failures the
// frames fall back on.
#include <gtest/gtest.h>

#include <vector>

#include "gl/functions.h"
#include "scene3d/gpu_copies.h"
#include "testing/gl_skip.h"

namespace gpu_copies_test {

using scene3d::CrMesh;
using scene3d::CrVertex;
using scene3d::crestor::CrInstance;
using scene3d::model::Texture3d;

Texture3d texture(int32_t w, int32_t h) {
  Texture3d t;
  t.width = w;
  t.height = h;
  t.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  return t;
}

// The texture's level 0 read back through a framebuffer.
std::vector<uint8_t> read_texture(const gl::ContextHandle& ctx, uint32_t id, int32_t w, int32_t h) {
  const gl::Functions& f = ctx->fn();
  GLuint fbo = 0;
  f.GenFramebuffers(1, &fbo);
  f.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
  std::vector<uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  f.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  f.DeleteFramebuffers(1, &fbo);
  return out;
}

CrMesh mesh(bool indexed) {
  CrMesh m;
  for (int i = 0; i < 3; ++i) {
    CrVertex v;
    v.position = {static_cast<float>(i), 1, 2};
    v.bone_index = {i, 0, 0, 0};
    m.vertices.push_back(v);
  }
  if (indexed) m.indices = {0, 1, 2};
  return m;
}

TEST(GpuCopies, TextureHoldsThePixelsAndIsKeptPerContext) {
  VEXLON_GL_CONTEXT_OR_SKIP(a);
  for (const bool mipmap : {false, true}) {
    Texture3d t = texture(5, 3);
    t.mipmap = mipmap;
    t.repeat = mipmap;
    // A frame binds a draw's textures unit by unit, making copies on the
    // way: the texture already bound on the active unit stays there.
    const gl::Functions& f = a->fn();
    Texture3d bound_first = texture(1, 1);
    auto first = scene3d::model::gpu_texture(bound_first, a);
    ASSERT_TRUE(first);
    f.ActiveTexture(GL_TEXTURE3);
    f.BindTexture(GL_TEXTURE_2D, *first);
    auto id = scene3d::model::gpu_texture(t, a);
    ASSERT_TRUE(id) << id.error().message;
    GLint bound = 0;
    f.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(*first));
    f.BindTexture(GL_TEXTURE_2D, 0);
    f.ActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(read_texture(a, *id, 5, 3), t.pixels) << "mipmap " << mipmap;
    EXPECT_EQ(a->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
    auto again = scene3d::model::gpu_texture(t, a);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *id);
    EXPECT_EQ(a->live_names(gl::NameKind::Texture), 2);
    // A copied record starts without a GPU copy; dropping the record deletes it.
    Texture3d copy = t;
    EXPECT_TRUE(copy.gpu.names_locked().empty());
  }
  EXPECT_EQ(a->live_names(), 0);

  // Alternating contexts makes a new copy each time and deletes the old one in its own context.
  VEXLON_GL_CONTEXT_OR_SKIP(b);
  Texture3d t = texture(2, 2);
  ASSERT_TRUE(scene3d::model::gpu_texture(t, a));
  auto on_b = scene3d::model::gpu_texture(t, b);
  ASSERT_TRUE(on_b);
  EXPECT_EQ(a->live_names(), 0);
  EXPECT_EQ(b->live_names(), 1);
  EXPECT_EQ(read_texture(b, *on_b, 2, 2), t.pixels);
  ASSERT_TRUE(scene3d::model::gpu_texture(t, a));
  EXPECT_EQ(a->live_names(), 1);
  EXPECT_EQ(b->live_names(), 0);

  // A released context's copy is dropped without GL calls and made anew elsewhere.
  a->release();
  ASSERT_TRUE(scene3d::model::gpu_texture(t, b));
  EXPECT_EQ(b->live_names(), 1);
}

TEST(GpuCopies, TextureFailuresAreErrors) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Texture3d too_wide = texture(1, 1);
  too_wide.width = ctx->max_texture_size() + 1;
  Texture3d short_pixels = texture(4, 4);
  short_pixels.pixels.resize(10);
  Texture3d empty = texture(1, 1);
  empty.width = 0;
  empty.pixels.clear();
  for (const Texture3d* t : {&too_wide, &short_pixels, &empty}) {
    EXPECT_FALSE(scene3d::model::gpu_texture(*t, ctx));
    EXPECT_TRUE(t->gpu.names_locked().empty());
  }
  EXPECT_EQ(ctx->live_names(), 0);
  EXPECT_EQ(ctx->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_FALSE(scene3d::model::gpu_texture(texture(2, 2), nullptr));
  ctx->release();
  EXPECT_FALSE(scene3d::model::gpu_texture(texture(2, 2), ctx));
}

TEST(GpuCopies, MeshBuffersWithAndWithoutIndices) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  const gl::Functions& f = ctx->fn();
  for (const bool indexed : {false, true}) {
    CrMesh m = mesh(indexed);
    auto vao = scene3d::model::gpu_mesh_buffers(m, ctx);
    ASSERT_TRUE(vao) << vao.error().message;
    EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ctx->live_names(gl::NameKind::VertexArray), 1);
    EXPECT_EQ(ctx->live_names(gl::NameKind::Buffer), indexed ? 2 : 1);
    EXPECT_EQ(scene3d::model::gpu_index_buffer(m) != 0, indexed);
    auto again = scene3d::model::gpu_mesh_buffers(m, ctx);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *vao);

    // The array carries the layout: ten attributes, the bone indices as integers,
    // the index buffer bound to it; the binding is left at 0.
    GLint bound = -1;
    f.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    f.BindVertexArray(*vao);
    GLint element = -1;
    f.GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    EXPECT_EQ(static_cast<uint32_t>(element), scene3d::model::gpu_index_buffer(m));
    f.BindVertexArray(0);
  }
  EXPECT_EQ(ctx->live_names(), 0);
  ctx->release();
  EXPECT_FALSE(scene3d::model::gpu_mesh_buffers(mesh(true), ctx));
}

TEST(GpuCopies, BoneBufferFollowsTheInstance) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  CrInstance instance;
  EXPECT_EQ(scene3d::renderer::upload_bones(instance, ctx), 0u);
  EXPECT_EQ(ctx->live_names(), 0);
  instance.bone_matrices.assign(2, std::array<float, 12>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
  const uint32_t id = scene3d::renderer::upload_bones(instance, ctx);
  EXPECT_NE(id, 0u);
  // More matrices than the buffer holds: the first 308 are written, without a GL error.
  instance.bone_matrices.resize(400);
  EXPECT_EQ(scene3d::renderer::upload_bones(instance, ctx), id);
  EXPECT_EQ(ctx->fn().GetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(ctx->live_names(gl::NameKind::Buffer), 1);
  ctx->release();
  EXPECT_EQ(scene3d::renderer::upload_bones(instance, ctx), 0u);
}

}  // namespace gpu_copies_test
