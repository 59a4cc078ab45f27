// CgImage, CgMetrics and CgType: the decoded picture every CG reader returns,
// its header facts, the source of base images for difference formats, and the
// codec seam through which archive code reaches the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/image_budget.h"

namespace cg {

// Format codes; 0 is never a valid code.
enum class CgType : uint32_t {
  Unknown = 1,
  Qnt = 2,
  Ajp = 3,
  Png = 4,
  Pms8 = 5,
  Pms16 = 6,
  Webp = 7,
  Dcf = 8,
  Jpeg = 9,
  Pcf = 10,
  Rou = 11,
  Bmp = 12,
  Tga = 13,
};

// The variant name used in messages ("Qnt", "Ajp", ...).
const char* cg_type_name(CgType type);

// Pixels are shared read-only between every copy of an image; a consumer that
// wants to change them copies first.
using CgPixels = std::shared_ptr<const std::vector<uint8_t>>;

// The same pixels, now also holding a lease of the run's image budget: the
// lease goes back when the last holder of the returned handle lets it go.
CgPixels with_lease(CgPixels pixels, core::ImageBudget::Lease lease);

// Header facts of an image without its pixels.
struct CgMetrics {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  int32_t row_bytes = 0;
  int32_t alpha_bytes = 1;
  bool has_pixel = false;
  bool has_alpha = false;
};

// A decoded image: R, G, B, A per pixel, rows top to bottom, exactly
// width * height * 4 bytes in `pixels`, with its header facts.
struct CgImage : CgMetrics {
  CgPixels pixels;
  CgType cg_type = CgType::Unknown;
  // The budget the pixels count in (hold_in_budget), so that a private copy
  // of them counts there too; none for pixels that count nowhere.
  std::shared_ptr<core::ImageBudget> budget;

  CgMetrics metrics() const { return *this; }
  std::size_t byte_size() const { return pixels ? pixels->size() : 0; }
  // A copy with these header facts and pixels.
  static CgImage from(const CgMetrics& m, std::vector<uint8_t> pixels, CgType type);
};

// Counts a decoded image in a run's budget, its pixels then holding the
// lease: true when counted (or with no budget), false with the budget's
// refusal warning ("`what` of W x H is refused: …") when it would take the
// budget past its limit. A refused image is to be answered as one that did
// not decode.
bool hold_in_budget(CgImage& image, core::ImageBudget* budget, std::string_view what);

// The bytes of one archive member, kept alive by `keep` (a mapping or an owned
// vector) for as long as the caller holds the entry.
struct CgBaseEntry {
  std::shared_ptr<const void> keep;
  std::span<const uint8_t> bytes;
};

// Where difference images find their base: normally the archive that held the
// CG. Both lookups are optional and may answer nothing. `by_name` gets the base
// name as the file stores it (cut before its extension); the lookup applies the
// archive's own case-insensitive name rule.
struct CgBaseSource {
  std::function<std::optional<CgBaseEntry>(uint32_t index)> by_index;
  std::function<std::optional<CgBaseEntry>(std::span<const uint8_t> name)> by_name;
};

struct CgMetadata {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool has_alpha = false;
};


// The one size rule of every decoder, checked in 64 bits before anything is
// allocated: over it, Format{context, ...}.
core::CoreResult<void> check_image_size(const char* context, int64_t width, int64_t height);
// Whether an error is that rule's refusal.
bool is_over_image_limit(const core::CoreError& error);

}  // namespace cg
