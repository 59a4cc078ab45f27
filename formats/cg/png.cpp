// PNG: decoding through libpng and the engine's own one-IDAT RGBA writer.
#include "formats/cg/png.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/numeric.h"
#include "core/try.h"
#include "core/zlib.h"

namespace cg {

namespace {

// Reads PNG through libpng into 8-bit samples and widens them to RGBA, and writes RGBA images as
// PNG with its own filtering and chunk code. Decoding goes from run_png, which checks the
// signature and turns failures into errors, to png_decode_c, which makes the libpng calls and
// reports through one PngRun. The pixel block in that struct is freed by run_png on failure and by
// decode_png after success. Encoding filters each row, compresses the result as one stream and
// wraps it in chunks; the signature below serves both directions.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Everything the libpng call hands back, in plain memory: libpng reports errors
// by longjmp, so the decoding function below keeps no object with a destructor
// alive and allocates with malloc, which the caller frees.
struct PngRun {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos;
  int header_only;
  char error[256];
  int overflow;   // the output size does not fit 64 bits
  int too_large;  // over the engine's image limit
  png_uint_32 width, height;
  int color_type;   // after the transforms
  int has_alpha;    // of the source: alpha channel or tRNS
  uint8_t* pixels;  // malloc'd, height * rowbytes
  std::size_t rowbytes;
};

void png_read_mem(png_structp png, png_bytep out, png_size_t n) {
  auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
  // pos never passes size, so the subtraction cannot wrap. png_error does not return, so the copy
  // runs only when all n bytes are there.
  if (n > run->size - run->pos) png_error(png, "Read Error: truncated data");
  std::memcpy(out, run->data + run->pos, n);
  run->pos += n;
}

void png_on_error(png_structp png, png_const_charp msg) {
  auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
  // The text is copied because the jump leaves the libpng frames that may hold it. libpng requires
  // that an error handler does not return.
  std::snprintf(run->error, sizeof run->error, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

// Given so that libpng does not fall back on printing warnings to stderr.
void png_on_warning(png_structp, png_const_charp) {}

// Returns 0 on success; on failure run->error (or a flag) says why.
int png_decode_c(PngRun* run) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, run, png_on_error, png_on_warning);
  if (!png) {
    std::snprintf(run->error, sizeof run->error, "out of memory");
    return 1;
  }
  png_infop info = png_create_info_struct(png);
  // Volatile because it changes after setjmp and is read again after a longjmp; an ordinary local
  // could hold a stale value there.
  png_bytep* volatile rows = nullptr;
  // Every later png_error lands in this branch. It frees the row table and the libpng structs but
  // leaves run->pixels to run_png.
  if (!info || setjmp(png_jmpbuf(png))) {
    std::free(rows);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!run->error[0]) std::snprintf(run->error, sizeof run->error, "out of memory");
    return 1;
  }
  // The engine's own limit applies below; libpng's smaller default would
  // otherwise reject large but legal images first.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_read_fn(png, run, png_read_mem);
  png_read_info(png, info);
  int src_type = png_get_color_type(png, info);
  run->has_alpha = (src_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  run->width = png_get_image_width(png, info);
  run->height = png_get_image_height(png, info);
  // The size is checked before libpng sizes its own row buffers: after the
  // transforms every sample has 8 bits, and the channels follow from the source
  // colour type and tRNS.
  int channels = 0;
  switch (src_type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: channels = 3; break;  // RGB and palette
  }
  // Expanding tRNS adds an alpha channel, so a palette image goes from 3 to 4 channels: at 100 x
  // 50 a row is 400 bytes and the total 20000.
  if (png_get_valid(png, info, PNG_INFO_tRNS) && (channels == 1 || channels == 3)) ++channels;
  // height * ceil(width * channels * 8 / 8), in 128 bits so overflow shows.
  unsigned __int128 row = static_cast<unsigned __int128>(run->width) * channels;
  // Sides may reach 2^31 - 1, and with 4 channels the product then comes close to 2^64, past what
  // INT64_MAX allows.
  unsigned __int128 total = row * run->height;
  if (total > static_cast<unsigned __int128>(INT64_MAX))
    run->overflow = 1;
  else if (!run->header_only && !core::image_size_ok(run->width, run->height))
    run->too_large = 1;
  // A header-only run ends here with success and no pixel block. It skips the engine's limit, so
  // the size of an image too large to decode can still be read.
  if (run->overflow || run->too_large || run->header_only) {
    png_destroy_read_struct(&png, &info, nullptr);
    return run->header_only && !run->overflow && !run->too_large ? 0 : 1;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  // Lets png_read_image go through all passes of an interlaced file.
  png_set_interlace_handling(png);
  // Has to follow the transform settings and come before the colour type and row size are asked
  // for, since it makes libpng report the transformed layout.
  png_read_update_info(png, info);
  run->color_type = png_get_color_type(png, info);
  // libpng writes as many bytes per row as it computes itself, so a larger figure than the one
  // used for the buffer would run over the row.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(row))
    png_error(png, "unexpected row size after transforms");
  run->rowbytes = static_cast<std::size_t>(row);
  run->pixels = static_cast<uint8_t*>(std::calloc(run->height ? run->height : 1, run->rowbytes ? run->rowbytes : 1));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (run->height ? run->height : 1)));
  // Jumps back to the setjmp branch, which frees whichever of the two was allocated, the pixels by
  // way of run_png.
  if (!run->pixels || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < run->height; ++y) rows[y] = run->pixels + y * run->rowbytes;
  png_read_image(png, rows);
  std::free(rows);
  // Cleared so that the error branch could not free the table a second time.
  rows = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

core::CoreResult<PngRun> run_png(core::Bytes b, bool header_only) {
  if (!is_png(b))
    return std::unexpected(
        core::CoreError::invalid_magic("PNG", {b.begin(), b.begin() + std::min<std::size_t>(8, b.size())}));
  PngRun run{};
  run.data = b.data();
  run.size = b.size();
  run.header_only = header_only;
  int rc = png_decode_c(&run);
  if (rc != 0) {
    std::free(run.pixels);
    if (run.overflow) return std::unexpected(core::CoreError::format("PNG", "PNG output buffer size overflow"));
    if (run.too_large) {
      TRY(cg::check_image_size("PNG", run.width, run.height));
    }
    return std::unexpected(core::CoreError::format("PNG", run.error));
  }
  return run;
}

void put_u32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, std::size_t n) {
  put_u32be(out, static_cast<uint32_t>(n));
  // An index and not a pointer, because the inserts may move the buffer. It marks the type field:
  // the CRC covers type and data, while the length written above counts the data alone.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a 32-bit length; chunks never exceed 2^31 - 1 bytes.
  crc = crc32(crc, out.data() + start, static_cast<uInt>(n + 4));
  put_u32be(out, static_cast<uint32_t>(crc));
}

// Picks the neighbour nearest to a + b - c. For a = 10, b = 20, c = 12 the target is 18, the
// distances are 8, 2 and 6, and b wins. Ties go to a, then b; PNG readers use the same order, and
// another one would corrupt the pixels.
uint8_t paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

bool is_png(core::Bytes b) { return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0; }

core::CoreResult<CgMetrics> read_png_info(core::Bytes b) {
  PngRun run = TRY(run_png(b, true));
  int32_t w = static_cast<int32_t>(run.width), h = static_cast<int32_t>(run.height);
  return CgMetrics{0, 0, w, h, 24, 3, 1, true, run.has_alpha != 0};
}

core::CoreResult<CgImage> decode_png(core::Bytes b) {
  PngRun run = TRY(run_png(b, false));
  // Takes over the malloc'd block at once, so it is released even if the allocation below throws.
  std::unique_ptr<uint8_t, decltype(&std::free)> keep(run.pixels, &std::free);
  const std::size_t w = run.width, h = run.height;
  std::vector<uint8_t> rgba(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* s = run.pixels + y * run.rowbytes;
    uint8_t* d = &rgba[y * w * 4];
    for (std::size_t x = 0; x < w; ++x, d += 4) {
      // Only four layouts are left after the transforms: palettes have become RGB and 16-bit
      // samples 8-bit. The default case is RGBA.
      switch (run.color_type) {
        case PNG_COLOR_TYPE_GRAY:
          d[0] = d[1] = d[2] = s[x];
          d[3] = 255;
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          d[0] = d[1] = d[2] = s[x * 2];
          d[3] = s[x * 2 + 1];
          break;
        case PNG_COLOR_TYPE_RGB:
          std::memcpy(d, s + x * 3, 3);
          d[3] = 255;
          break;
        default: std::memcpy(d, s + x * 4, 4); break;
      }
    }
  }
  CgMetrics m{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), 24, 3, 1, true, run.has_alpha != 0};
  return CgImage::from(m, std::move(rgba), CgType::Png);
}

core::CoreResult<std::vector<uint8_t>> encode_png(const CgImage& img) {
  if (img.width <= 0 || img.height <= 0)
    return std::unexpected(core::CoreError::format("PNG", fmt::format("invalid CG dimensions {}x{}", img.width, img.height)));
  const std::size_t w = img.width, h = img.height, stride = w * 4;
  if (!img.pixels || img.pixels->size() < stride * h)
    return std::unexpected(core::CoreError::format("PNG", "Cg pixel buffer shorter than w * h * 4"));
  // Each row gets the filter whose output has the smallest sum of absolute
  // (signed) bytes, the usual adaptive heuristic.
  std::vector<uint8_t> filtered((stride + 1) * h);
  std::vector<uint8_t> cand[5];
  for (auto& c : cand) c.resize(stride);
  std::vector<uint8_t> zero_row(stride, 0);
  const uint8_t* px = img.pixels->data();
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* cur = px + y * stride;
    // The first row has nothing above it and is predicted from zeros, as PNG defines.
    const uint8_t* up = y ? cur - stride : zero_row.data();
    uint64_t best_sum = UINT64_MAX;
    int best = 0;
    for (int f = 0; f < 5; ++f) {
      uint64_t sum = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // Neighbours come from the original pixels, not from filtered output, and lie 4 bytes back
        // because a pixel has 4 bytes. Left of the row they count as 0.
        int a = i >= 4 ? cur[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
        uint8_t v = cur[i];
        switch (f) {
          case 1: v = static_cast<uint8_t>(v - a); break;
          case 2: v = static_cast<uint8_t>(v - b); break;
          case 3: v = static_cast<uint8_t>(v - ((a + b) >> 1)); break;
          case 4: v = static_cast<uint8_t>(v - paeth(a, b, c)); break;
          default: break;
        }
        cand[f][i] = v;
        // Bytes count by their distance from zero: 250 stands for -6 and adds 6.
        sum += v < 128 ? v : 256 - v;
      }
      // The strict comparison leaves ties with the lower filter number.
      if (sum < best_sum) {
        best_sum = sum;
        best = f;
      }
    }
    filtered[y * (stride + 1)] = static_cast<uint8_t>(best);
    std::memcpy(&filtered[y * (stride + 1) + 1], cand[best].data(), stride);
  }
  std::vector<uint8_t> z = TRY(core::zlib::compress(filtered, 6));
  std::vector<uint8_t> out;
  // Signature, IHDR, one IDAT frame and IEND take 8 + 25 + 12 + 12 = 57 bytes around the data, so
  // 64 is enough for a single IDAT.
  out.reserve(z.size() + 64);
  out.insert(out.end(), kSignature, kSignature + 8);
  uint8_t ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  // Eight bits per sample and colour type 6, RGBA. The three bytes left at zero select deflate,
  // the standard filter set and no interlacing.
  ihdr[8] = 8;
  ihdr[9] = 6;
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
  // One IDAT, split only where a chunk length would pass 2^31 - 1.
  constexpr std::size_t kMaxChunk = 0x7FFFFFFF;
  std::size_t pos = 0;
  do {
    std::size_t n = std::min(kMaxChunk, z.size() - pos);
    put_chunk(out, "IDAT", z.data() + pos, n);
    pos += n;
  } while (pos < z.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace cg
