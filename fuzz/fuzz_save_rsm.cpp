// Fuzz target: arbitrary bytes as an RSM resume save image (the first byte
// chooses the header-only read); a read save writes back to an image that
// reads as the same save. The image in a GD container, and the container's
// bytes themselves, read in parts as they read whole: the same save (but
// for the function names, which are not handed over) or the same error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "save/gd.h"
#include "save/rsm.h"

namespace {

struct Gathered final : save::RsmParts {
  save::RsmResumeSave save;
  bool head(save::RsmResumeSave& h, std::size_t) override {
    save = h;
    return true;
  }
  bool item(save::RsmHeapItem& item) override {
    save.heap.push_back(item);
    return true;
  }
};

// The whole read and the read in parts of a file agree, through a window
// small enough to cut the fields of a small image.
void parts_agree(std::span<const uint8_t> file) {
  const auto whole = save::read_rsm_resume_file(file, false);
  Gathered parts;
  const auto read = save::read_rsm_resume_file_parts(file, parts, 16 + file.size() % 40);
  if (read.has_value() != whole.has_value()) __builtin_trap();
  if (!whole) {
    if (read.error() != whole.error()) __builtin_trap();
    return;
  }
  save::RsmResumeSave want = *whole;
  want.function_names.clear();
  if (!*read || parts.save != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  parts_agree(rest);
  if (auto file = save::GdBlob{{rest.begin(), rest.end()}, 1, (data[0] & 2) != 0}.encode()) parts_agree(*file);
  const bool header_only = data[0] & 1;
  auto s = save::read_rsm_resume_save(std::span(data + 1, size - 1), header_only);
  if (!s) {
    (void)s.error().message();
    return 0;
  }
  if (header_only && !s->header_only) __builtin_trap();
  // The writer stores every string flag as 0.
  for (auto& item : s->heap) item.flag = 0;
  auto image = save::write_rsm_resume_save(*s);
  if (!image) return 0;
  auto again = save::read_rsm_resume_save(*image, header_only);
  if (!again || *again != *s) __builtin_trap();
  return 0;
}
