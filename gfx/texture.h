// Texture: the RGBA image every 2-D drawing routine works on, with its pixel
// store shared copy-on-write, its constructors, pixel reads and bilinear
// sampling.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/cg/cg_image.h"
#include "gfx/error.h"
#include "gl/context.h"

namespace gfx {

// The GPU copy of a texture: a GL texture of the same size made in one
// context, and a framebuffer with it as colour attachment 0 (none for an
// empty texture). Each name holds its context, so the copy is deleted there.
struct GpuCopy {
  gl::Name texture;
  gl::Name framebuffer;
  // Made only to draw the texture from (texture::source_on_gpu): a clone
  // does not get one of its own, as it would for a copy GL drew into or that
  // was asked for (upload, ensure_gpu).
  bool drawn_from_only = false;
};

// Where a texture keeps its GPU copy. A copied texture starts without one:
// two textures never share GL objects, so a GL draw into one cannot change
// the other. Moving a texture moves its copy.
class GpuSlot {
 public:
  GpuSlot() = default;
  GpuSlot(const GpuSlot&) {}
  GpuSlot& operator=(const GpuSlot& other) {
    if (this != &other) m_copy.reset();
    return *this;
  }
  GpuSlot(GpuSlot&&) noexcept = default;
  GpuSlot& operator=(GpuSlot&&) noexcept = default;

  GpuCopy* get() const { return m_copy.get(); }
  GpuCopy* operator->() const { return m_copy.get(); }
  explicit operator bool() const { return m_copy != nullptr; }
  void set(GpuCopy copy) { m_copy = std::make_unique<GpuCopy>(std::move(copy)); }
  void reset() { m_copy.reset(); }

 private:
  std::unique_ptr<GpuCopy> m_copy;
};

// Four colour channels as floats in 0..1 (R, G, B, A).
using Rgba = std::array<float, 4>;

// The bytes of a texture: a vector of its own, or a block shared read-only
// with a decoded CG and with the other textures made from it (copy on
// write). Reads through a const store never copy. Every non-const accessor
// is a write: it first gives a shared store a private copy of the block (the
// block itself is never written, so the others and any reader of the CG keep
// their pixels), and the store then behaves as the vector it holds. Readers
// that hold a non-const texture read through bytes() so as not to copy. That
// first write moves the bytes: a pointer read from the store before it is not
// used after it (a routine that draws a texture into itself reads its source
// afresh, or through a copy of the texture, which keeps the block).
//
// Every write access (a read through a non-const store counts too) sets the
// store's write mark, and the GPU copy a texture is drawn from is specified
// again from bytes that carry it, so that copy follows every change however
// it was made. The mark is an atomic flag: the rows of one store are written
// by several workers at once.
//
// A private copy counts in the budget the block counts in, held by the
// store's lease while the store keeps those bytes: a draw asks for it first
// (texture::begin_write), which the budget may refuse, and a write that did
// not ask still counts it, past the limit if need be. The store's own bytes
// can also carry a lease taken before they were made (a blank sprite's
// picture). A copy of a store holds bytes nobody reserved: it carries no lease.
class PixelStore {
 public:
  using value_type = uint8_t;
  using size_type = std::size_t;
  using iterator = std::vector<uint8_t>::iterator;
  using const_iterator = std::vector<uint8_t>::const_iterator;

  PixelStore() = default;
  PixelStore(std::vector<uint8_t> bytes) : m_own(std::move(bytes)) {}  // NOLINT: a store is its bytes
  // Shares the block, whose private copy counts in `budget` (the one the
  // block counts in; none counts nothing); an empty handle gives an empty store.
  explicit PixelStore(cg::CgPixels shared, std::shared_ptr<core::ImageBudget> budget = nullptr);
  PixelStore(const PixelStore& other)
      : m_own(other.m_own), m_shared(other.m_shared), m_copy_budget(other.m_copy_budget), dirty(other.dirty) {}
  PixelStore& operator=(const PixelStore& other) {
    if (this != &other) {
      m_own = other.m_own;
      m_shared = other.m_shared;
      m_copy_budget = other.m_copy_budget;
      m_lease = {};
      note_write();
      dirty = other.dirty;
    }
    return *this;
  }
  PixelStore(PixelStore&& other) noexcept
      : m_own(std::move(other.m_own)),
        m_shared(std::move(other.m_shared)),
        m_copy_budget(std::move(other.m_copy_budget)),
        m_lease(std::move(other.m_lease)),
        m_written(other.written()),
        dirty(other.dirty) {
    other.m_own.clear();
    other.note_write();
  }
  PixelStore& operator=(PixelStore&& other) noexcept {
    if (this != &other) {
      m_own = std::move(other.m_own);
      m_shared = std::move(other.m_shared);
      m_copy_budget = std::move(other.m_copy_budget);
      m_lease = std::move(other.m_lease);
      m_written.store(other.written(), std::memory_order_relaxed);
      dirty = other.dirty;
      other.m_own.clear();
      other.note_write();
    }
    return *this;
  }
  PixelStore& operator=(std::vector<uint8_t> bytes) {
    m_own = std::move(bytes);
    m_shared.reset();
    m_copy_budget.reset();
    m_lease = {};
    note_write();
    return *this;
  }

  // Reads.
  const std::vector<uint8_t>& bytes() const { return m_shared ? *m_shared : m_own; }
  operator const std::vector<uint8_t>&() const { return bytes(); }  // NOLINT: reads see the vector
  operator std::span<const uint8_t>() const { return bytes(); }     // NOLINT
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  const uint8_t* data() const { return bytes().data(); }
  const uint8_t& operator[](std::size_t i) const { return bytes()[i]; }
  const_iterator begin() const { return bytes().begin(); }
  const_iterator end() const { return bytes().end(); }
  const_iterator cbegin() const { return bytes().begin(); }
  const_iterator cend() const { return bytes().end(); }

  // Writes: the private vector, made from a shared block first.
  std::vector<uint8_t>& mut() {
    note_write();
    if (m_shared) unshare();
    return m_own;
  }
  uint8_t* data() { return mut().data(); }
  uint8_t& operator[](std::size_t i) { return mut()[i]; }
  iterator begin() { return mut().begin(); }
  iterator end() { return mut().end(); }
  void resize(std::size_t n) { mut().resize(n); }
  void resize(std::size_t n, uint8_t v) { mut().resize(n, v); }
  // Whole replacements never copy a shared block first; the bytes they put
  // in are not the ones a lease was taken for.
  void assign(std::size_t n, uint8_t v) {
    m_shared.reset();
    m_copy_budget.reset();
    m_lease = {};
    m_own.assign(n, v);
    note_write();
  }
  template <typename It>
  void assign(It first, It last) {
    std::vector<uint8_t> bytes(first, last);  // the range may lie in the shared block
    *this = std::move(bytes);
  }
  void clear() {
    m_shared.reset();
    m_copy_budget.reset();
    m_lease = {};
    m_own.clear();
    note_write();
  }
  // The bytes moved out (copied when shared); the store is left empty. Their
  // lease stays behind and goes back: whoever takes them counts them anew.
  std::vector<uint8_t> take() {
    std::vector<uint8_t> out = std::move(mut());
    m_own.clear();
    m_lease = {};
    return out;
  }
  // Gives a shared block its private copy now, its bytes held by `lease`
  // (nothing happens to a store that holds its own bytes).
  void unshare(core::ImageBudget::Lease lease);
  // The store's own bytes count in `lease` from now on.
  void keep_lease(core::ImageBudget::Lease lease) { m_lease = std::move(lease); }
  // What the store's own bytes hold of a budget (0 bytes when nothing).
  const core::ImageBudget::Lease& lease() const { return m_lease; }

  // The write mark: set by every write access since it was last cleared
  // (and in a new store). Cleared when a GPU copy holds what the bytes hold.
  bool written() const { return m_written.load(std::memory_order_relaxed); }
  void clear_written() const { m_written.store(false, std::memory_order_relaxed); }

  // The shared block (none when the store holds its own bytes), and the
  // budget its private copy counts in.
  const cg::CgPixels& shared() const { return m_shared; }
  const std::shared_ptr<core::ImageBudget>& copy_budget() const { return m_copy_budget; }
  // Both stores read the same memory: one shared block, or the same store.
  bool shares_with(const PixelStore& other) const { return data() == other.data() && !empty(); }

  friend bool operator==(const PixelStore& a, const PixelStore& b) { return a.bytes() == b.bytes(); }
  friend bool operator==(const PixelStore& a, const std::vector<uint8_t>& b) { return a.bytes() == b; }

 private:
  // The copy of a write that did not ask first.
  void unshare();
  // Sets the write mark; a store the workers write together is read first,
  // so the flag's cache line is not written again by each of them.
  void note_write() {
    if (!m_written.load(std::memory_order_relaxed)) m_written.store(true, std::memory_order_relaxed);
  }

  std::vector<uint8_t> m_own;
  cg::CgPixels m_shared;
  std::shared_ptr<core::ImageBudget> m_copy_budget;
  core::ImageBudget::Lease m_lease;
  mutable std::atomic<bool> m_written{true};

 public:
  // The bytes are newer than the texture's GPU copy: set by the draws that
  // change them, cleared when the copy is specified again. It is the
  // texture's flag, kept here beside the write mark in room the store has
  // anyway, so that a texture is no larger for it: a copy or a move of a
  // store carries it as it carries the bytes, and replacing the bytes alone
  // (from a vector, assign, clear, take) leaves it as it was.
  mutable bool dirty = true;
};

// An RGBA image in main memory, with an optional GPU copy that the GL paths
// draw into and draw from. `pixels.dirty` says the bytes are newer than the GPU copy
// (it is specified again before GL reads it; before GL draws from it, so
// does the pixel store's write mark); `gpu_dirty` says the GPU copy is newer
// (a GL draw went into it), and every read of the bytes reads it back first. The copy of a texture that GL
// only draws from is a cache of its bytes: it is made, and marked current,
// through a const texture, so the copy and `pixels.dirty` are mutable.
struct Texture {
  // Row-major, top row first, four bytes a pixel: R, G, B, A. Always
  // width * height * 4 bytes, shared with a decoded CG until first written.
  PixelStore pixels;
  int32_t width = 0;   // never negative
  int32_t height = 0;  // never negative
  uint8_t alpha_mod = 255;
  std::array<uint8_t, 3> color_mod{255, 255, 255};
  bool has_alpha = false;    // the alpha channel carries information
  bool is_rmap = false;      // made from an 8-bit map held in red and alpha
  bool rgb_storage = false;  // stands for an image without alpha: blits keep its alpha bytes
  bool gpu_dirty = false;     // the GPU copy is newer than the bytes
  mutable GpuSlot gpu;        // none unless a GL path uploaded the texture

  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* row(int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4; }
  const uint8_t* row(int32_t y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
  }
};

namespace texture {

// The plain constructors clamp sizes: below 1 becomes 0 (no pixels). A size
// over the engine's image limit (more than 64 Mpx) gives an empty texture and
// a warning instead of a giant allocation. Colours are
// packed R | G << 8 | B << 16 | A << 24, the order of a pixel's bytes.
Texture new_filled(int32_t width, int32_t height, uint32_t rgba);
Texture new_opaque(int32_t width, int32_t height, uint32_t rgb);  // alpha 255, rgb_storage
Texture new_transparent(int32_t width, int32_t height);

// Takes the bytes over; InvalidDimensions unless they are exactly width * height * 4.
// Without has_alpha every alpha byte becomes 255 (so does from_cg's, padding
// included): what the flag says is then true of the bytes.
GfxResult<Texture> from_rgba(int32_t width, int32_t height, std::vector<uint8_t> pixels, bool has_alpha);
// Each map byte m becomes the pixel (m, 0, 0, m); bytes past width * height are ignored.
GfxResult<Texture> from_alpha_map(int32_t width, int32_t height, std::span<const uint8_t> map);
// The image's bytes cut or zero-padded to its size; the image limit applies as above.
Texture from_cg(const cg::CgImage& image);
// The bytes as a CG image with the texture's alpha flag, read from a newer GPU
// copy when there is one; an empty texture fails with the CG layer's
// dimension error.
GfxResult<cg::CgImage> to_cg(const Texture& texture);
// Makes a finished picture's bytes count in the lease's budget for as long as
// any texture holds them: they become a block shared by the texture's copies,
// which a later write copies out of (the copy counting in the same budget).
void count_in_budget(Texture& texture, core::ImageBudget::Lease lease);
// What every draw does before it writes into a texture: the newer pixels of
// its GPU copy come back, and a block it shares gets its private copy,
// reserved from the budget the block counts in. False, with the budget's
// warning ("copy of a shared picture of W x H is refused: …"), when that copy
// would take the budget past its limit: the draw is then left undone and the
// texture keeps the shared pixels, so the game goes on with them.
bool begin_write(Texture& texture);
// A copy with `dirty` set and `gpu_dirty` clear, holding the newer GPU
// copy's pixels when there is one; a texture with a GPU copy gives the clone
// one of its own in the same context.
Texture clone(const Texture& texture);
// The part of the texture that reads of the rectangle (x, y, w, h) reach when
// their coordinates are clamped into it: the pixels from the clamped first to
// the clamped last column and row, with the texture's flags. `origin` gets
// that part's top-left corner in the texture, so a read at (u, v) of the
// texture, clamped, is the read at (u - origin x, v - origin y) of the part,
// clamped. Empty (origin 0, 0) when w or h is below 1 or the texture is empty.
Texture clamped_region(const Texture& texture, int32_t x, int32_t y, int32_t w, int32_t h,
                       std::array<int32_t, 2>& origin);

// Bytes for writing (sets `dirty`) and for reading; both read a newer GPU
// copy back first (sync_from_gpu).
std::vector<uint8_t>& pixels_mut(Texture& texture);
const std::vector<uint8_t>& pixels_synced(Texture& texture);
void sync_from_gpu(Texture& texture);
// What a reader of a const texture sees when a GL draw left the newer pixels
// in its GPU copy: a texture holding them (flags as the texture's, no GPU
// copy); nothing when the bytes are current or the copy cannot be read.
std::optional<Texture> newer_from_gpu(const Texture& texture);
// Replaces every byte at once; InvalidDimensions (texture unchanged) unless the
// count is exactly width * height * 4.
GfxResult<void> replace_pixels(Texture& texture, std::span<const uint8_t> bytes);

// The GPU side, for the GL paths only. upload makes the GPU copy in the
// context (or specifies the image again when the bytes are dirty); the Gl
// error of gl_backend::create_texture leaves the texture unchanged.
// ensure_gpu does the same and answers the GL texture name. A copy whose
// context was released is dropped first (no GL call) and made anew.
GfxResult<void> upload(Texture& texture, const gl::ContextHandle& context);
GfxResult<uint32_t> ensure_gpu(Texture& texture, const gl::ContextHandle& context);
// The GL texture to draw `texture` from in the context: its GPU copy, made on
// the first draw and kept, so its pixels go to the GPU once and again only
// after they change (the bytes are specified again when they are newer; a
// copy GL drew into is newer itself and is drawn from as it is). The Gl error
// of gl_backend::create_texture (a picture past the largest GL texture, say)
// leaves the texture as it was. A copy living in another context is not
// replaced: that case is the caller's (quad::upload_texture_gl).
GfxResult<uint32_t> source_on_gpu(const Texture& texture, const gl::ContextHandle& context);

// The pixel as a packed u32 (from a newer GPU copy when there is one), or 0
// outside the texture.
uint32_t get_pixel(const Texture& texture, int32_t x, int32_t y);

// The byte c as the float c / 255, by table (the same value as the division).
extern const std::array<float, 256> kByteToFloat;

// The pixel at (x, y) clamped into the texture, each byte / 255. The texture
// must hold at least one pixel.
inline Rgba pixel_clamped(const Texture& t, int32_t x, int32_t y) {
  x = x < 0 ? 0 : (x >= t.width ? t.width - 1 : x);
  y = y < 0 ? 0 : (y >= t.height ? t.height - 1 : y);
  const uint8_t* p = t.row(y) + static_cast<std::size_t>(x) * 4;
  return {kByteToFloat[p[0]], kByteToFloat[p[1]], kByteToFloat[p[2]], kByteToFloat[p[3]]};
}

// Where one axis of a bilinear sample lands: the first of the two pixels and
// the weight of the second. Sampling in two steps lets loops that keep one
// coordinate fixed compute it once; the result is the same.
struct BilinearAxis {
  int32_t i0 = 0;
  float f = 0;
};
BilinearAxis bilinear_axis(float u, int32_t size);

// Bilinear sample at normalised (u, v): 0 is the left or top edge, 1 the right
// or bottom edge; coordinates outside are clamped, edge pixels repeat. An empty
// texture gives (0, 0, 0, 0).
Rgba sample_bilinear(const Texture& t, float u, float v);
// The same from axes computed with bilinear_axis.
Rgba sample_bilinear_at(const Texture& t, BilinearAxis x, BilinearAxis y);

}  // namespace texture
}  // namespace gfx
