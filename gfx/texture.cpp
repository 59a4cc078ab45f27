// Texture constructors, conversions and pixel reads.
#include "gfx/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/numeric.h"
#include "core/try.h"
#include "formats/cg/cg.h"
#include "gfx/gl_backend.h"
#include "gl/functions.h"

namespace gfx::texture {

namespace {

constexpr std::array<float, 256> make_byte_table() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return t;
}

// A size as stored: below 1 is 0, and over the image limit the whole texture
// is empty (with one warning) rather than a giant allocation.
std::pair<int32_t, int32_t> checked_size(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!core::image_size_ok(width, height)) {
    core::logging::warn("texture of {} x {} is over the image size limit; an empty texture is used", width, height);
    return {0, 0};
  }
  return {width, height};
}

std::size_t byte_count(int32_t width, int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Whether a byte count is exactly width * height * 4, without overflowing the product.
bool is_rgba_count(std::size_t count, int32_t width, int32_t height) {
  return count % 4 == 0 && count / 4 == static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

Texture filled(int32_t width, int32_t height, uint32_t rgba) {
  Texture t;
  std::tie(t.width, t.height) = checked_size(width, height);
  const std::size_t n = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  t.pixels.resize(n * 4);
  const uint8_t b[4] = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                        static_cast<uint8_t>(rgba >> 24)};
  if (n == 0) return t;
  if (b[0] == b[1] && b[1] == b[2] && b[2] == b[3]) {
    std::memset(t.pixels.data(), b[0], t.pixels.size());
  } else {
    uint8_t* p = t.pixels.data();
    for (std::size_t i = 0; i < n; ++i) std::memcpy(p + i * 4, b, 4);
  }
  return t;
}

// A texture without alpha holds 255 in every alpha byte, whatever its source
// gave: the compositor's opaque copies never read those bytes while its blends
// do, and both must give the same picture.
void make_opaque(std::vector<uint8_t>& pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
}

// Whether every alpha byte is 255: the words are ANDed a block at a time, so
// an image that is not opaque is usually told by its first block.
bool all_opaque(const std::vector<uint8_t>& pixels) {
  constexpr std::size_t kBlockWords = 16384;
  const std::size_t words = pixels.size() / 4;
  for (std::size_t at = 0; at < words; at += kBlockWords) {
    const std::size_t end = std::min(words, at + kBlockWords);
    uint32_t all = 0xFFFFFFFFu;
    for (std::size_t i = at; i < end; ++i) {
      uint32_t w;
      std::memcpy(&w, pixels.data() + i * 4, 4);
      all &= w;
    }
    if ((all >> 24) != 0xFF) return false;
  }
  return true;
}

}  // namespace

const std::array<float, 256> kByteToFloat = make_byte_table();

}  // namespace gfx::texture

namespace gfx {

PixelStore::PixelStore(cg::CgPixels shared, std::shared_ptr<core::ImageBudget> budget)
    : m_shared(std::move(shared)), m_copy_budget(m_shared ? std::move(budget) : nullptr) {}

void PixelStore::unshare(core::ImageBudget::Lease lease) {
  if (!m_shared) return;
  m_own.assign(m_shared->begin(), m_shared->end());
  m_shared.reset();
  m_copy_budget.reset();
  m_lease = std::move(lease);
}

void PixelStore::unshare() {
  // The copy is made whatever the budget says (a write cannot be refused
  // here), but it counts: later reservations see the bytes.
  const uint64_t bytes = m_shared->size();
  unshare(m_copy_budget ? m_copy_budget->force(bytes) : core::ImageBudget::Lease{});
}

}  // namespace gfx

namespace gfx::texture {

Texture new_filled(int32_t width, int32_t height, uint32_t rgba) {
  Texture t = filled(width, height, rgba);
  t.has_alpha = true;
  return t;
}

Texture new_opaque(int32_t width, int32_t height, uint32_t rgb) {
  Texture t = filled(width, height, rgb | 0xFF000000u);
  t.rgb_storage = true;
  return t;
}

Texture new_transparent(int32_t width, int32_t height) {
  Texture t = filled(width, height, 0);
  t.has_alpha = true;
  return t;
}

GfxResult<Texture> from_rgba(int32_t width, int32_t height, std::vector<uint8_t> pixels, bool has_alpha) {
  if (width < 0 || height < 0 || !is_rgba_count(pixels.size(), width, height))
    return std::unexpected(GfxError::invalid_dimensions(width, height));
  Texture t;
  t.width = width;
  t.height = height;
  t.pixels = std::move(pixels);
  t.has_alpha = has_alpha;
  if (!has_alpha) make_opaque(t.pixels.mut());
  return t;
}

GfxResult<Texture> from_alpha_map(int32_t width, int32_t height, std::span<const uint8_t> map) {
  if (width < 0 || height < 0 || map.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return std::unexpected(GfxError::invalid_dimensions(width, height));
  Texture t;
  t.width = width;
  t.height = height;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  t.pixels.assign(n * 4, 0);
  // One write access for the whole store: each of its element writes would
  // check the store's write mark again, and that atomic read keeps the loop
  // from being unrolled and vectorised.
  uint8_t* px = t.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    px[i * 4] = map[i];
    px[i * 4 + 3] = map[i];
  }
  t.has_alpha = true;
  t.is_rmap = true;
  return t;
}

Texture from_cg(const cg::CgImage& image) {
  Texture t;
  std::tie(t.width, t.height) = checked_size(image.width, image.height);
  const std::size_t want = byte_count(t.width, t.height);
  // Every decoder gives exactly the bytes the texture holds: those are shared,
  // not copied, so all the sprites and parts that show one CG hold one copy of
  // it. An opaque image shares them when its alpha bytes already say so.
  if (want > 0 && image.pixels && image.pixels->size() == want && (image.has_alpha || all_opaque(*image.pixels))) {
    t.pixels = PixelStore(image.pixels, image.budget);
    t.has_alpha = image.has_alpha;
    return t;
  }
  if (image.pixels) {
    const auto& src = *image.pixels;
    t.pixels.assign(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(std::min(src.size(), want)));
  }
  t.pixels.resize(want, 0);
  t.has_alpha = image.has_alpha;
  if (!t.has_alpha) make_opaque(t.pixels.mut());
  return t;
}

GfxResult<cg::CgImage> to_cg(const Texture& texture) {
  if (std::optional<Texture> fresh = newer_from_gpu(texture)) return to_cg(*fresh);
  cg::CgImage image = TRY(cg::image_from_rgba(texture.width, texture.height, texture.pixels));
  image.has_alpha = texture.has_alpha;
  return image;
}

void count_in_budget(Texture& texture, core::ImageBudget::Lease lease) {
  auto block = std::make_shared<const std::vector<uint8_t>>(texture.pixels.take());
  std::shared_ptr<core::ImageBudget> budget = lease.budget();
  const bool dirty = texture.pixels.dirty;
  texture.pixels = PixelStore(cg::with_lease(std::move(block), std::move(lease)), std::move(budget));
  texture.pixels.dirty = dirty;  // the same bytes, counted anew
}

bool begin_write(Texture& texture) {
  // The copy comes first: the GPU's newer pixels are then read into it.
  if (texture.pixels.shared()) {
    core::ImageBudget::Lease lease;
    if (const std::shared_ptr<core::ImageBudget>& budget = texture.pixels.copy_budget()) {
      std::optional<core::ImageBudget::Lease> reserved =
          budget->reserve_picture("copy of a shared picture", texture.width, texture.height);
      if (!reserved) return false;
      lease = std::move(*reserved);
    }
    texture.pixels.unshare(std::move(lease));
  }
  sync_from_gpu(texture);
  return true;
}

Texture clone(const Texture& texture) {
  std::optional<Texture> fresh = newer_from_gpu(texture);
  Texture t = fresh ? std::move(*fresh) : texture;
  t.pixels.dirty = true;
  t.gpu_dirty = false;
  // A texture drawn by GL gives its clone a GPU copy of its own in the same
  // context; without one the clone is drawn from its bytes, so a failed
  // upload is not an error. A copy made only to draw the texture from is not
  // passed on: the clone gets its own when it is drawn.
  if (const GpuCopy* copy = texture.gpu.get();
      copy != nullptr && !copy->drawn_from_only && copy->texture.context()->alive())
    (void)upload(t, copy->texture.context());
  return t;
}

namespace {

// A texture without pixels that keeps another's modulation and flags.
Texture empty_with_flags_of(const Texture& texture) {
  Texture t;
  t.alpha_mod = texture.alpha_mod;
  t.color_mod = texture.color_mod;
  t.has_alpha = texture.has_alpha;
  t.is_rmap = texture.is_rmap;
  t.rgb_storage = texture.rgb_storage;
  return t;
}

}  // namespace

Texture clamped_region(const Texture& texture, int32_t x, int32_t y, int32_t w, int32_t h,
                       std::array<int32_t, 2>& origin) {
  origin = {0, 0};
  Texture t = empty_with_flags_of(texture);
  if (w < 1 || h < 1 || texture.empty()) return t;
  const auto clamp_to = [](int64_t v, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, int64_t{size} - 1));
  };
  const int32_t x0 = clamp_to(x, texture.width), x1 = clamp_to(int64_t{x} + w - 1, texture.width);
  const int32_t y0 = clamp_to(y, texture.height), y1 = clamp_to(int64_t{y} + h - 1, texture.height);
  t.width = x1 - x0 + 1;
  t.height = y1 - y0 + 1;
  t.pixels.resize(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) * 4);
  const std::size_t row_bytes = static_cast<std::size_t>(t.width) * 4;
  // The new texture's bytes taken for writing once, its rows one after another.
  uint8_t* d = t.pixels.data();
  for (int32_t r = 0; r < t.height; ++r, d += row_bytes)
    std::memcpy(d, texture.row(y0 + r) + static_cast<std::size_t>(x0) * 4, row_bytes);
  origin = {x0, y0};
  return t;
}

std::vector<uint8_t>& pixels_mut(Texture& texture) {
  sync_from_gpu(texture);
  texture.pixels.dirty = true;
  return texture.pixels.mut();
}

const std::vector<uint8_t>& pixels_synced(Texture& texture) {
  sync_from_gpu(texture);
  return texture.pixels.bytes();
}

namespace {

// Reads the rectangle (x, y, w, h) of a GPU copy's framebuffer into `out`
// (w * h * 4 bytes). The copy was made from the bytes with row 0 first, so GL
// row y is the texture's row y. False when there is no framebuffer or its
// context is gone.
bool read_framebuffer(const GpuCopy* copy, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* out) {
  if (copy == nullptr || !copy->framebuffer) return false;
  const gl::ContextHandle& ctx = copy->framebuffer.context();
  if (!ctx->make_current()) return false;
  const gl::Functions& f = ctx->fn();
  f.BindFramebuffer(GL_READ_FRAMEBUFFER, copy->framebuffer.id());
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  f.ReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
  f.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return true;
}

}  // namespace

void sync_from_gpu(Texture& texture) {
  if (!texture.gpu_dirty) return;
  texture.gpu_dirty = false;
  if (texture.gpu.get() == nullptr || texture.empty()) return;
  // A copy whose context is gone has nothing to read: the bytes stand.
  if (!read_framebuffer(texture.gpu.get(), 0, 0, texture.width, texture.height, texture.pixels.data())) {
    texture.gpu.reset();
    return;
  }
  // The bytes are the copy's now: the read-back is not a change to send back.
  texture.pixels.clear_written();
}

std::optional<Texture> newer_from_gpu(const Texture& texture) {
  if (!texture.gpu_dirty || texture.empty()) return std::nullopt;
  Texture t = empty_with_flags_of(texture);
  t.pixels.resize(texture.pixels.size());
  if (!read_framebuffer(texture.gpu.get(), 0, 0, texture.width, texture.height, t.pixels.data())) return std::nullopt;
  t.width = texture.width;
  t.height = texture.height;
  return t;
}

namespace {

// The GPU copy when it can still be used: one made in a released context is
// dropped without GL calls, as is one made in another context than `context`.
GpuCopy* live_copy(Texture& texture, const gl::ContextHandle& context) {
  GpuCopy* copy = texture.gpu.get();
  if (copy == nullptr) return nullptr;
  if (!copy->texture.context()->alive() || copy->texture.context() != context) {
    texture.gpu.reset();
    return nullptr;
  }
  return copy;
}

}  // namespace

namespace {

// Specifies the copy again from the bytes when they are `newer`; the copy
// then stands for the bytes, so both marks are clear.
void refresh_copy(const Texture& texture, const GpuCopy& copy, const gl::ContextHandle& context, bool newer) {
  if (newer && !texture.empty())
    gl_backend::upload_pixels(context, copy.texture.id(), texture.width, texture.height, texture.pixels.bytes().data());
  texture.pixels.dirty = false;
  texture.pixels.clear_written();
}

// A new GPU copy in the context from the bytes.
GfxResult<void> make_copy(const Texture& texture, const gl::ContextHandle& context, bool drawn_from_only) {
  auto made = gl_backend::create_texture(context, texture.width, texture.height,
                                         texture.empty() ? nullptr : texture.pixels.bytes().data());
  if (!made) return std::unexpected(made.error());
  texture.gpu.set(GpuCopy{std::move(made->first), std::move(made->second), drawn_from_only});
  texture.pixels.dirty = false;
  texture.pixels.clear_written();
  return {};
}

}  // namespace

GfxResult<void> upload(Texture& texture, const gl::ContextHandle& context) {
  // A texture GL draws into is marked dirty by its writers (begin_write,
  // pixels_mut), and clears the flag itself when its bytes do not matter (a
  // target GL clears first): `dirty` alone says whether to specify it again.
  if (GpuCopy* copy = live_copy(texture, context)) {
    refresh_copy(texture, *copy, context, texture.pixels.dirty);
    copy->drawn_from_only = false;
    return {};
  }
  TRY(make_copy(texture, context, false));
  texture.gpu_dirty = false;
  return {};
}

GfxResult<uint32_t> source_on_gpu(const Texture& texture, const gl::ContextHandle& context) {
  const GpuCopy* copy = texture.gpu.get();
  if (copy != nullptr && copy->texture.context() == context && context->alive()) {
    // A copy GL drew into is the newer picture: it is drawn from as it is.
    // Otherwise any write since the copy was specified sends the bytes again,
    // also one that did not mark the texture.
    if (!texture.gpu_dirty) refresh_copy(texture, *copy, context, texture.pixels.dirty || texture.pixels.written());
    return copy->texture.id();
  }
  if (copy != nullptr && copy->texture.context()->alive())
    return std::unexpected(GfxError::of(GfxError::Kind::Gl, "the texture's GPU copy lives in another context"));
  // No copy, or one whose context was released (dropped without GL calls).
  texture.gpu.reset();
  TRY(make_copy(texture, context, true));
  return texture.gpu->texture.id();
}

GfxResult<uint32_t> ensure_gpu(Texture& texture, const gl::ContextHandle& context) {
  TRY(upload(texture, context));
  return texture.gpu->texture.id();
}

GfxResult<void> replace_pixels(Texture& texture, std::span<const uint8_t> bytes) {
  if (!is_rgba_count(bytes.size(), texture.width, texture.height))
    return std::unexpected(GfxError::invalid_dimensions(texture.width, texture.height));
  // A shared block is let go rather than copied only to be overwritten.
  if (texture.pixels.shared())
    texture.pixels.assign(bytes.begin(), bytes.end());
  else
    std::copy(bytes.begin(), bytes.end(), texture.pixels.begin());
  texture.pixels.dirty = true;
  texture.gpu_dirty = false;
  if (GpuCopy* copy = texture.gpu.get()) {
    const gl::ContextHandle ctx = copy->texture.context();
    if (ctx->alive()) {
      gl_backend::upload_pixels(ctx, copy->texture.id(), texture.width, texture.height, texture.pixels.bytes().data());
      texture.pixels.dirty = false;
    } else {
      texture.gpu.reset();
    }
  }
  return {};
}

uint32_t get_pixel(const Texture& texture, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= texture.width || y >= texture.height) return 0;
  std::array<uint8_t, 4> newer{};
  const uint8_t* p = texture.row(y) + static_cast<std::size_t>(x) * 4;
  // A GL draw left the newer pixel in the GPU copy: that one is read.
  if (texture.gpu_dirty && read_framebuffer(texture.gpu.get(), x, y, 1, 1, newer.data())) p = newer.data();
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

BilinearAxis bilinear_axis(float u, int32_t size) {
  // fmax/fmin take a NaN coordinate to the edge, as the clamp is specified.
  const float uc = std::fmin(std::fmax(u, 0.0f), 1.0f);
  const float p = uc * static_cast<float>(size) - 0.5f;
  const int32_t i0 = core::saturating_i32(std::floor(p));
  return {i0, p - static_cast<float>(i0)};
}

Rgba sample_bilinear_at(const Texture& t, BilinearAxis x, BilinearAxis y) {
  const Rgba p00 = pixel_clamped(t, x.i0, y.i0);
  const Rgba p10 = pixel_clamped(t, x.i0 + 1, y.i0);
  const Rgba p01 = pixel_clamped(t, x.i0, y.i0 + 1);
  const Rgba p11 = pixel_clamped(t, x.i0 + 1, y.i0 + 1);
  const float w00 = (1.0f - x.f) * (1.0f - y.f);
  const float w10 = x.f * (1.0f - y.f);
  const float w01 = (1.0f - x.f) * y.f;
  const float w11 = x.f * y.f;
  Rgba out;
  for (std::size_t c = 0; c < 4; ++c) out[c] = ((p00[c] * w00 + p10[c] * w10) + p01[c] * w01) + p11[c] * w11;
  return out;
}

Rgba sample_bilinear(const Texture& t, float u, float v) {
  if (t.width <= 0 || t.height <= 0) return {0, 0, 0, 0};
  return sample_bilinear_at(t, bilinear_axis(u, t.width), bilinear_axis(v, t.height));
}

}  // namespace gfx::texture
