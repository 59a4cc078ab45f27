// make_sample: assembles a sample game's source into a game folder.
//
//   make_sample SOURCE.asm ENGINE.ini OUT_DIR IMAGE_NAME [sprites|parts|scene3d]
//
// writes OUT_DIR/IMAGE_NAME (the script image) and a copy of the ini; with
// "sprites" also the CG and sound archives of the sprite sample, with "parts"
// the CG archive of the parts sample, with "scene3d" the 3-D data archive
// (Data/3DData.red) of the 3-D sample.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/assembler.h"
#include "testing/sample_parts.h"
#include "testing/sample_sprites.h"
#include "testing/scene3d_samples.h"

#include "core/file.h"

namespace {

bool read_all(const std::filesystem::path& p, std::string& out) {
  auto bytes = core::file::read_all(p);
  if (!bytes) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

bool write_all(const std::filesystem::path& p, const void* data, std::size_t size) {
  return core::file::write_atomic(p.string(), {static_cast<const uint8_t*>(data), size}).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const bool sprites = argc == 6 && std::string(argv[5]) == "sprites";
  const bool parts = argc == 6 && std::string(argv[5]) == "parts";
  const bool scene3d = argc == 6 && std::string(argv[5]) == "scene3d";
  if (argc != 5 && !sprites && !parts && !scene3d) {
    std::fprintf(stderr, "usage: make_sample SOURCE.asm ENGINE.ini OUT_DIR IMAGE_NAME [sprites|parts|scene3d]\n");
    return 2;
  }
  std::string source, ini;
  if (!read_all(argv[1], source) || !read_all(argv[2], ini)) {
    std::fprintf(stderr, "make_sample: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  auto image = testing_support::assemble(source);
  if (!image) {
    std::fprintf(stderr, "make_sample: %s: %s\n", argv[1], image.error().c_str());
    return 1;
  }
  const std::filesystem::path out = argv[3];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (!write_all(out / argv[4], image->data(), image->size()) ||
      !write_all(out / "Vexlon0.ini", ini.data(), ini.size())) {
    std::fprintf(stderr, "make_sample: cannot write into %s\n", argv[3]);
    return 1;
  }
  if (sprites) {
    const auto pictures = testing_support::sprite_sample_archive();
    const auto sounds = testing_support::sprite_sample_sound_archive();
    if (!write_all(out / testing_support::kSpriteSampleArchive, pictures.data(), pictures.size()) ||
        !write_all(out / testing_support::kSpriteSampleSoundArchive, sounds.data(), sounds.size())) {
      std::fprintf(stderr, "make_sample: cannot write into %s\n", argv[3]);
      return 1;
    }
  }
  if (parts) {
    const auto pictures = testing_support::parts_sample_archive();
    if (!write_all(out / testing_support::kPartsSampleArchive, pictures.data(), pictures.size())) {
      std::fprintf(stderr, "make_sample: cannot write into %s\n", argv[3]);
      return 1;
    }
  }
  if (scene3d) {
    const auto data = testing_support::write_sample_3d_data();
    std::filesystem::create_directories(out / "Data", ec);
    if (!write_all(out / "Data" / "3DData.red", data.data(), data.size())) {
      std::fprintf(stderr, "make_sample: cannot write into %s\n", argv[3]);
      return 1;
    }
  }
  return 0;
}
