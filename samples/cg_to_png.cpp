// cg_to_png: writes a picture the engine reads (QNT, PNG, JPEG and the rest)
// as a PNG file.
//
//   cg_to_png PICTURE OUT.png
//
// The demo uses it for the frames a sample game saved with its screenshot
// functions, which write QNT pictures into the save folder.
#include <cstdio>
#include <string>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "formats/cg/png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cg_to_png PICTURE OUT.png\n");
    return 2;
  }
  // A picture file of the engine's formats stays far below this.
  constexpr uint64_t kMaxPictureBytes = uint64_t{1} << 30;
  const auto bytes = core::file::read_all(argv[1], kMaxPictureBytes);
  if (!bytes) {
    std::fprintf(stderr, "cg_to_png: %s: %s\n", argv[1], bytes.error().message().c_str());
    return 1;
  }
  const auto image = cg::decode(*bytes);
  if (!image) {
    std::fprintf(stderr, "cg_to_png: %s: %s\n", argv[1], image.error().message().c_str());
    return 1;
  }
  const auto png = cg::encode_png(*image);
  if (!png) {
    std::fprintf(stderr, "cg_to_png: %s: %s\n", argv[1], png.error().message().c_str());
    return 1;
  }
  if (const auto written = core::file::write_atomic(argv[2], *png); !written) {
    std::fprintf(stderr, "cg_to_png: %s: %s\n", argv[2], written.error().message().c_str());
    return 1;
  }
  return 0;
}
