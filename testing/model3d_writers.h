// Fixture writers for the 3-D engine's files: POL, MOT and AMT files, MPR
// texts, ".3de" and ".pae" effect texts built from the readers' own records,
// and TGA images in every layout the 3-D reader takes. Written back, a record
// the reader produced reads as the same record (the lengths' inch conversion
// is undone exactly; rotations come back within rounding of a unit length).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "formats/model3d/amt.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/effect_pae.h"
#include "formats/model3d/mot.h"
#include "formats/model3d/mpr.h"
#include "formats/model3d/pol.h"

namespace testing_support {

using ByteVec = std::vector<uint8_t>;

// The file value that the reader turns into this length in metres.
float file_length(float metres);

ByteVec write_pol(const model3d::parser::PolFile& pol, core::TextEncoding encoding = core::TextEncoding::Utf8);
ByteVec write_mot(const model3d::parser::CrMotion& motion, core::TextEncoding encoding = core::TextEncoding::Utf8);
ByteVec write_amt(const model3d::parser::AmtFile& amt, core::TextEncoding encoding = core::TextEncoding::Utf8);
// The ".opr" lines that give each present mesh its render settings (the flags
// and values the settings text can set) from a mesh without them.
std::string write_opr(const model3d::parser::PolFile& pol);
// "Mesh" lines for the named meshes' tracks, "Object..." lines for the rest.
std::string write_mpr(const model3d::mpr::MprData& data, const std::vector<std::string>& mesh_names);
std::string write_3de(const model3d::s3de::S3deEffect& effect);
std::string write_pae(const model3d::particle::ParticleEffect& effect);

struct TgaSpec {
  int32_t width = 1;
  int32_t height = 1;
  ByteVec rgba;            // rows in stored order, R, G, B, A
  uint8_t bits = 32;       // 24 drops alpha
  bool rle = false;        // run-length packets (runs of equal pixels, else raw)
  uint8_t descriptor = 0;  // 0x20: first row on top, 0x10: rows right to left
  uint8_t colormap_type = 0;
  uint8_t image_type = 0;  // 0: 2 or 10 by `rle`
  std::string id;
};
ByteVec write_tga(const TgaSpec& spec);

}  // namespace testing_support
