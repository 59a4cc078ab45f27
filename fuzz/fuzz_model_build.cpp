// Fuzz target: the model build from a POL file with its AMT parameters and
// its ".opr" settings text. The input is a variant byte, then the POL and
// AMT bytes each behind a little-endian 32-bit length, then the settings
// text. The whole input is also offered as a light parameter file, which is
// accepted only in its one exact form. A model builds or is absent; a built one keeps its invariants (whole
// triangles, materials and bone parents that exist, parents before
// children, normalised weights) and its floor answers queries.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/archive/aar.h"
#include "formats/model3d/amt.h"
#include "formats/model3d/mesh_settings.h"
#include "formats/model3d/pol.h"
#include "scene3d/instance_load.h"
#include "scene3d/model.h"
#include "testing/archive_writers.h"

namespace {

std::span<const uint8_t> take(std::span<const uint8_t>& in) {
  if (in.size() < 4) {
    auto all = in;
    in = {};
    return all;
  }
  uint32_t n = in[0] | in[1] << 8 | in[2] << 16 | uint32_t(in[3]) << 24;
  in = in.subspan(4);
  n = std::min<uint32_t>(n, in.size());
  auto part = in.first(n);
  in = in.subspan(n);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (auto light = scene3d::crestor::parse_light_file({data, size})) {
    if (size != scene3d::crestor::kLightFileSize || std::memcmp(data, "LITP", 4) != 0) __builtin_trap();
  }
  const auto enc = core::TextEncoding::Utf8;
  int32_t variant = data[0] % 3;
  std::span<const uint8_t> in(data + 1, size - 1);
  auto pol_bytes = take(in);
  auto amt_bytes = take(in);
  auto pol = model3d::parser::parse_pol(pol_bytes, enc);
  if (!pol) return 0;
  model3d::parser::apply_mesh_settings(in, *pol, enc);
  auto amt = model3d::parser::parse_amt(amt_bytes, enc);
  static const auto archive =
      *archive::AarArchive::create(archive::SharedBytes::from_vector(testing_support::write_aar({})), enc);
  std::size_t pol_bones = pol->bones.size();
  auto model = scene3d::model::build_model(*pol, amt ? &*amt : nullptr, *archive, "m", variant);
  if (!model) return 0;

  if (model->bones.size() != pol_bones || model->bone_slots.size() != pol_bones) __builtin_trap();
  for (const auto& b : model->bones) {
    if (b.parent >= static_cast<int32_t>(b.index)) __builtin_trap();
  }
  for (const auto& mesh : model->meshes) {
    if (mesh.vertices.empty() || mesh.vertices.size() % 3 != 0) __builtin_trap();
    if (mesh.material >= model->materials.size()) __builtin_trap();
    for (const auto& v : mesh.vertices) {
      float sum = 0;
      for (int i = 0; i < 4; ++i) {
        // Without bones every index is 0; with them an index names a bone or is -1.
        if (!model->bones.empty() && v.bone_index[i] >= static_cast<int32_t>(model->bones.size())) __builtin_trap();
        sum += v.bone_weight[i];
      }
      // Weights the file gives as finite and non-negative come out summing to 1 or 0.
      if (std::isfinite(sum) && sum > 1.001f &&
          std::all_of(v.bone_weight.begin(), v.bone_weight.end(), [](float w) { return w >= 0; }))
        __builtin_trap();
    }
  }
  if (model->collision) {
    auto& floor = *model->collision;
    for (const auto& e : floor.edges) {
      if (e.triangle >= floor.triangles.size() || e.edge > 2) __builtin_trap();
    }
    for (const auto& t : floor.triangles) {
      for (int32_t n : t.neighbours) {
        if (n >= static_cast<int32_t>(floor.triangles.size())) __builtin_trap();
      }
    }
    if (!floor.triangles.empty()) {
      auto a = floor.triangles.front().centroid, b = floor.triangles.back().centroid;
      (void)scene3d::collision::floor_height_at(floor, a[0], a[2]);
      (void)scene3d::collision::move_on_floor(floor, a[0], a[2], b[0], b[2], 0.25f);
      scene3d::math::Mat4 see_all{};
      see_all[0] = see_all[5] = see_all[10] = 1e-6f;
      see_all[15] = 1;
      if (scene3d::collision::find_path(floor, a, b, see_all)) {
        if (floor.path.size() < 3) __builtin_trap();
        (void)scene3d::collision::optimize_path(floor);
      }
    }
  }
  return 0;
}
