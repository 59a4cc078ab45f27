// Fuzz target: arbitrary bytes as a resume image file, or (first byte odd) as
// its JSON text; a read image writes back to JSON that reads as the same
// image, and through the container to the same image again; text that the
// direct reader of the writer's form takes reads the same by the general rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "save/resume_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  std::optional<save::ModernResumeImage> image;
  if (data[0] & 1) {
    auto r = save::image_from_json(rest);
    // The direct reading of the writer's form agrees with the general rules,
    // which a leading space leaves the text to.
    if (auto fast = save::image_from_compact_json(rest)) {
      std::vector<uint8_t> spaced{' '};
      spaced.insert(spaced.end(), rest.begin(), rest.end());
      auto general = save::image_from_json(spaced);
      if (!general || *general != *fast || !r || *r != *fast) __builtin_trap();
    }
    if (r) image = std::move(*r);
  } else {
    auto r = save::decode_image(rest);
    if (r)
      image = std::move(*r);
    else
      (void)r.error().message_text();
  }
  if (!image) return 0;
  const std::string text = save::image_to_json(*image);
  auto again = save::image_from_json(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!again || *again != *image) __builtin_trap();
  auto file = save::encode_image(*image);
  if (!file) __builtin_trap();
  auto decoded = save::decode_image(*file);
  if (!decoded || *decoded != *image) __builtin_trap();
  return 0;
}
