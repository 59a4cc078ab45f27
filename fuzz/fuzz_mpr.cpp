// Fuzz target: MPR material programs. Every list comes out sorted by frame,
// the mesh-alpha mark matches the lists, the samplers run at any frame, and
// programs without NaN read back from their written form unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "formats/model3d/mpr.h"
#include "testing/model3d_writers.h"

namespace {

using namespace model3d::mpr;

template <typename Key>
bool sorted(const std::vector<Key>& keys) {
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i - 1].frame > keys[i].frame) return false;
  return true;
}

bool has_nan(const MprTrackSet& s) {
  for (const auto& k : s.mul_alpha)
    if (std::isnan(k.value)) return true;
  for (const auto* list : {&s.mul_diffuse, &s.add_ambient})
    for (const auto& k : *list)
      for (float c : k.color)
        if (std::isnan(c)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> meshes = {"body", "arm", "arm"};
  const MprData d = parse({data, size}, meshes, core::TextEncoding::Utf8);
  if (d.mesh_tracks.size() != meshes.size() || !d.object_tracks.texture_anime.empty()) __builtin_trap();
  bool alpha = false, nan = has_nan(d.object_tracks);
  std::vector<const MprTrackSet*> sets = {&d.object_tracks};
  for (const auto& s : d.mesh_tracks)
    if (s) {
      sets.push_back(&*s);
      alpha |= !s->mul_alpha.empty();
      nan |= has_nan(*s);
    }
  if (d.mesh_tracks[2]) __builtin_trap();  // the first mesh of a name takes its lines
  if (alpha != d.has_mesh_alpha) __builtin_trap();
  for (const MprTrackSet* s : sets)
    if (!sorted(s->mul_alpha) || !sorted(s->mul_diffuse) || !sorted(s->add_ambient) || !sorted(s->texture_anime))
      __builtin_trap();
  for (float f : {-1e9f, -1.0f, 0.0f, 0.5f, 7.0f, 1e9f, NAN}) {
    const MprColor c = apply_object_tracks(&d, 1, {0, 0, 0}, {1, 1, 1}, f);
    for (std::size_t i = 0; i < meshes.size(); ++i)
      (void)apply_mesh_tracks(d.mesh_tracks[i] ? &*d.mesh_tracks[i] : nullptr, c, f);
    const uint32_t materials[] = {0, 1, 7};
    if (mesh_texture_frames(2, materials, 3, &d, f).size() != 2) __builtin_trap();
  }
  if (!nan) {
    const std::string text = testing_support::write_mpr(d, meshes);
    const MprData back =
        parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, meshes, core::TextEncoding::Utf8);
    if (back != d) __builtin_trap();
  }
  return 0;
}
