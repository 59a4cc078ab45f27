// Names of the CG format codes and the shared image-size rule.
#include "formats/cg/cg_image.h"

#include <fmt/format.h>

#include "core/numeric.h"

namespace cg {

const char* cg_type_name(CgType type) {
  switch (type) {
    case CgType::Unknown: return "Unknown";
    case CgType::Qnt: return "Qnt";
    case CgType::Ajp: return "Ajp";
    case CgType::Png: return "Png";
    case CgType::Pms8: return "Pms8";
    case CgType::Pms16: return "Pms16";
    case CgType::Webp: return "Webp";
    case CgType::Dcf: return "Dcf";
    case CgType::Jpeg: return "Jpeg";
    case CgType::Pcf: return "Pcf";
    case CgType::Rou: return "Rou";
    case CgType::Bmp: return "Bmp";
    case CgType::Tga: return "Tga";
  }
  // Reached for a number outside the enum that was cast to CgType, so the caller gets a name and
  // not null.
  return "Unknown";
}

CgImage CgImage::from(const CgMetrics& m, std::vector<uint8_t> pixels, CgType type) {
  CgImage img;
  // Fills just the header part of the image. The pixel vector is then moved into shared storage,
  // and the budget stays empty until hold_in_budget sets it.
  static_cast<CgMetrics&>(img) = m;
  img.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
  img.cg_type = type;
  return img;
}

CgPixels with_lease(CgPixels pixels, core::ImageBudget::Lease lease) {
  // With no pixels to hold it, the lease ends with this call.
  if (!pixels) return pixels;
  struct Leased {
    CgPixels pixels;
    core::ImageBudget::Lease lease;
  };
  auto owner = std::make_shared<const Leased>(Leased{std::move(pixels), std::move(lease)});
  // The handle points at the pixel vector but shares ownership of the whole Leased object, so
  // pixels and lease live equally long and callers still see a plain CgPixels.
  return CgPixels(owner, owner->pixels.get());
}

bool hold_in_budget(CgImage& image, core::ImageBudget* budget, std::string_view what) {
  if (!budget) return true;
  std::optional<core::ImageBudget::Lease> lease = budget->reserve_picture(what, image.width, image.height);
  // A refused image is left exactly as it came in.
  if (!lease) return false;
  // Must be read before the next line moves the lease away.
  image.budget = lease->budget();
  image.pixels = with_lease(std::move(image.pixels), std::move(*lease));
  return true;
}

core::CoreResult<void> check_image_size(const char* context, int64_t width, int64_t height) {
  if (core::image_size_ok(width, height)) return {};
  core::CoreError error = core::CoreError::format(
      context, fmt::format("image size {}x{} exceeds the limit of {} pixels", width, height, core::kMaxImagePixels));
  // This flag is how is_over_image_limit tells the refusal from other format errors without
  // reading the text.
  error.past_image_limit = true;
  return std::unexpected(std::move(error));
}

bool is_over_image_limit(const core::CoreError& error) { return error.past_image_limit; }

}  // namespace cg
