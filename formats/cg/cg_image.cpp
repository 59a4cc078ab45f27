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
  return "Unknown";
}

CgImage CgImage::from(const CgMetrics& m, std::vector<uint8_t> pixels, CgType type) {
  CgImage img;
  static_cast<CgMetrics&>(img) = m;
  img.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(pixels));
  img.cg_type = type;
  return img;
}

namespace {

// The owner of leased pixels, kept as the deleter of the handle's shared
// state: any handle finds the lease through it (budget_of), and the last
// holder's release gives the pixels and the lease back at once, whatever weak
// handles (the CG cache's list of decoded images) are left.
struct LeasedPixels {
  CgPixels pixels;
  core::ImageBudget::Lease lease;
  void operator()(const std::vector<uint8_t>*) {
    pixels.reset();
    lease = {};
  }
};

}  // namespace

CgPixels with_lease(CgPixels pixels, core::ImageBudget::Lease lease) {
  if (!pixels) return pixels;
  const std::vector<uint8_t>* bytes = pixels.get();
  return CgPixels(bytes, LeasedPixels{std::move(pixels), std::move(lease)});
}

std::shared_ptr<core::ImageBudget> budget_of(const CgPixels& pixels) {
  const LeasedPixels* owner = std::get_deleter<LeasedPixels>(pixels);
  return owner ? owner->lease.budget() : nullptr;
}

bool hold_in_budget(CgImage& image, core::ImageBudget* budget, std::string_view what) {
  if (!budget) return true;
  std::optional<core::ImageBudget::Lease> lease = budget->reserve_picture(what, image.width, image.height);
  if (!lease) return false;
  image.pixels = with_lease(std::move(image.pixels), std::move(*lease));
  return true;
}

core::CoreResult<void> check_image_size(const char* context, int64_t width, int64_t height) {
  if (core::image_size_ok(width, height)) return {};
  return std::unexpected(core::CoreError::format(
      context, fmt::format("image size {}x{} exceeds the limit of {} pixels a side and {} pixels in all", width, height,
                           core::kMaxImageSide, core::kMaxImagePixels)));
}

}  // namespace cg
