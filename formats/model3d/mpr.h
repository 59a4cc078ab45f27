// MPR material programs: keyed colour, alpha and texture-frame tracks for a
// whole model and for single meshes, parsed against the model's mesh names,
// and the samplers the renderers call at an instance's motion frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace model3d::mpr {

using Rgb = std::array<float, 3>;

struct MprScalarKey {
  int32_t frame = 0;
  float value = 0;
  bool operator==(const MprScalarKey&) const = default;
};
struct MprColorKey {
  int32_t frame = 0;
  Rgb color{};
  bool operator==(const MprColorKey&) const = default;
};
struct MprIndexKey {
  int32_t frame = 0;
  uint32_t index = 0;
  bool operator==(const MprIndexKey&) const = default;
};

// Each list is sorted by frame; keys of equal frames keep their file order.
struct MprTrackSet {
  std::vector<MprScalarKey> mul_alpha;
  std::vector<MprColorKey> mul_diffuse;
  std::vector<MprColorKey> add_ambient;
  std::vector<MprIndexKey> texture_anime;
  bool operator==(const MprTrackSet&) const = default;
};

struct MprData {
  std::vector<std::optional<MprTrackSet>> mesh_tracks;  // one per mesh of the model
  MprTrackSet object_tracks;                            // its texture_anime stays empty
  bool has_mesh_alpha = false;
  bool operator==(const MprData&) const = default;
};

struct MprColor {
  float alpha = 1;
  Rgb ambient{};
  Rgb diffuse{1, 1, 1};
  bool operator==(const MprColor&) const = default;
};

// Never fails: a line it cannot use is skipped.
MprData parse(std::span<const uint8_t> bytes, const std::vector<std::string>& mesh_names, core::TextEncoding encoding);

MprColor apply_object_tracks(const MprData* data, float alpha, const Rgb& ambient, const Rgb& diffuse, float frame);
MprColor apply_mesh_tracks(const MprTrackSet* tracks, const MprColor& color, float frame);
// One texture index per material: the base index, overwritten by the sampled
// frame of each mesh that animates its material (later meshes win).
std::vector<uint32_t> mesh_texture_frames(uint32_t material_count, std::span<const uint32_t> mesh_materials,
                                          uint32_t base_index, const MprData* data, float frame);

// The samplers of one track, exposed for tests.
float sample(const std::vector<MprScalarKey>& keys, float frame, float fallback);
Rgb sample(const std::vector<MprColorKey>& keys, float frame, const Rgb& fallback);
uint32_t sample(const std::vector<MprIndexKey>& keys, float frame, uint32_t fallback);

}  // namespace model3d::mpr
