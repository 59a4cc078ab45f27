// The MPR reader and its track samplers.
#include "formats/model3d/mpr.h"

#include <algorithm>

#include "formats/model3d/line_text.h"

namespace model3d::mpr {

namespace {

using parser::parse_float_item;
using parser::parse_int_item;

// Accepts only a list of exactly `count` items, so the key readers below can index the result
// without checking its size.
std::optional<std::vector<std::string_view>> items(std::string_view value, std::size_t count) {
  auto list = parser::parse_paren_list(value);
  if (!list || list->size() != count) return std::nullopt;
  return list;
}

std::optional<MprScalarKey> scalar_key(std::string_view value) {
  auto it = items(value, 2);
  if (!it) return std::nullopt;
  auto frame = parse_int_item((*it)[0]);
  auto v = parse_float_item((*it)[1]);
  if (!frame || !v) return std::nullopt;
  return MprScalarKey{*frame, *v};
}

// Four items: frame, red, green, blue. One item that does not parse drops the whole key, so a
// track never holds a partly filled colour.
std::optional<MprColorKey> color_key(std::string_view value) {
  auto it = items(value, 4);
  if (!it) return std::nullopt;
  auto frame = parse_int_item((*it)[0]);
  auto r = parse_float_item((*it)[1]), g = parse_float_item((*it)[2]), b = parse_float_item((*it)[3]);
  if (!frame || !r || !g || !b) return std::nullopt;
  return MprColorKey{*frame, {*r, *g, *b}};
}

std::optional<MprIndexKey> index_key(std::string_view value) {
  auto it = items(value, 2);
  if (!it) return std::nullopt;
  auto frame = parse_int_item((*it)[0]);
  auto index = parse_int_item((*it)[1]);
  if (!frame || !index) return std::nullopt;
  // A negative index is not refused but wraps: -1 becomes 4294967295.
  return MprIndexKey{*frame, static_cast<uint32_t>(*index)};
}

template <typename Key>
void sort_keys(std::vector<Key>& keys) {
  // Stability decides which of several keys on one frame wins. With A and B both at frame 10, in
  // that order, a blend from an earlier key runs towards A, while sampling at 10 or later starts
  // from B.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.frame < b.frame; });
}

void sort_set(MprTrackSet& s) {
  sort_keys(s.mul_alpha);
  sort_keys(s.mul_diffuse);
  sort_keys(s.add_ambient);
  sort_keys(s.texture_anime);
}

// The last key at or before the frame by bisection; the caller has checked
// that the list is not empty and the frame is not before its first key.
template <typename Key>
std::size_t last_at_or_before(const std::vector<Key>& keys, float frame) {
  std::size_t lo = 0, hi = keys.size() - 1;
  while (lo < hi) {
    // Rounds up so that `lo = mid` always makes progress: with lo 0 and hi 1, rounding down would
    // give mid 0 and loop forever. For keys at 0, 10, 20, 30 and frame 15, mid 2 lowers hi to 1,
    // then mid 1 raises lo to 1.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (frame >= static_cast<float>(keys[mid].frame))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The step towards key k + 1, or none when the track holds at key k.
template <typename Key>
std::optional<float> step(const std::vector<Key>& keys, std::size_t k, float frame) {
  if (k + 1 >= keys.size()) return std::nullopt;
  // Subtracted unsigned because the signed difference of far-apart frames could overflow. From
  // -2000000000 to 2000000000 the span wraps to -294967296, and the track holds key k instead of
  // blending.
  const int32_t span =
      static_cast<int32_t>(static_cast<uint32_t>(keys[k + 1].frame) - static_cast<uint32_t>(keys[k].frame));
  if (span <= 0) return std::nullopt;
  return (frame - static_cast<float>(keys[k].frame)) / static_cast<float>(span);
}

}  // namespace

MprData parse(std::span<const uint8_t> bytes, const std::vector<std::string>& mesh_names, core::TextEncoding encoding) {
  MprData data;
  data.mesh_tracks.resize(mesh_names.size());
  // Points into mesh_tracks, which must not be resized after this; the loop only fills slots that
  // already exist.
  MprTrackSet* current = nullptr;
  for (const std::string& line : parser::decoded_lines(bytes, encoding)) {
    auto kv = parser::key_value(line);
    if (!kv) continue;
    const auto [key, value] = *kv;
    if (key == "Mesh") {
      auto name = parser::parse_quoted_value(value);
      if (!name) continue;
      // Cleared before the search, so after a name that matches no mesh the "Mesh..." keys are
      // dropped until another Mesh line matches.
      current = nullptr;
      for (std::size_t i = 0; i < mesh_names.size(); ++i) {
        // The first mesh of that name takes the tracks; later meshes with the same name get none.
        // A second block for one mesh adds to its set, since emplace runs only on an empty slot.
        if (mesh_names[i] != *name) continue;
        if (!data.mesh_tracks[i]) data.mesh_tracks[i].emplace();
        current = &*data.mesh_tracks[i];
        break;
      }
      continue;
    }
    // The prefix alone picks the target. Keys without it go to the object tracks and need no
    // preceding Mesh line.
    const bool mesh_key = key.starts_with("Mesh");
    if (mesh_key && !current) continue;
    MprTrackSet& set = mesh_key ? *current : data.object_tracks;
    if (key == "MeshMulAlpha" || key == "ObjectMulAlpha") {
      if (auto k = scalar_key(value)) set.mul_alpha.push_back(*k);
    } else if (key == "MeshMulDiffuse" || key == "ObjectMulDiffuse") {
      if (auto k = color_key(value)) set.mul_diffuse.push_back(*k);
    } else if (key == "MeshAddAmbient" || key == "ObjectAddAmbient") {
      if (auto k = color_key(value)) set.add_ambient.push_back(*k);
    } else if (key == "MeshTextureAnime") {
      if (auto k = index_key(value)) set.texture_anime.push_back(*k);
    }
  }
  // Sorted once all lines are in, because blocks may repeat and frames may come in any order,
  // while the bisection in the samplers needs ascending frames.
  sort_set(data.object_tracks);
  for (auto& s : data.mesh_tracks) {
    if (!s) continue;
    sort_set(*s);
    if (!s->mul_alpha.empty()) data.has_mesh_alpha = true;
  }
  return data;
}

// The fallback serves only an empty track; outside the keyed range the nearest end key holds. With
// keys (10, 0.0) and (20, 1.0), frame 5 gives 0.0, frame 15 gives 0.5 and frame 25 gives 1.0.
float sample(const std::vector<MprScalarKey>& keys, float frame, float fallback) {
  if (keys.empty()) return fallback;
  if (frame < static_cast<float>(keys.front().frame)) return keys.front().value;
  const std::size_t k = last_at_or_before(keys, frame);
  const auto s = step(keys, k, frame);
  if (!s) return keys[k].value;
  return keys[k].value + (keys[k + 1].value - keys[k].value) * *s;
}

Rgb sample(const std::vector<MprColorKey>& keys, float frame, const Rgb& fallback) {
  if (keys.empty()) return fallback;
  if (frame < static_cast<float>(keys.front().frame)) return keys.front().color;
  const std::size_t k = last_at_or_before(keys, frame);
  const auto s = step(keys, k, frame);
  if (!s) return keys[k].color;
  Rgb out;
  for (std::size_t c = 0; c < 3; ++c) out[c] = keys[k + 1].color[c] * *s + keys[k].color[c] * (1.0f - *s);
  return out;
}

// Indices switch without blending: with keys (0, 3) and (10, 7), frame 9.9 still gives 3.
uint32_t sample(const std::vector<MprIndexKey>& keys, float frame, uint32_t fallback) {
  if (keys.empty()) return fallback;
  if (frame < static_cast<float>(keys.front().frame)) return keys.front().index;
  return keys[last_at_or_before(keys, frame)].index;
}

MprColor apply_object_tracks(const MprData* data, float alpha, const Rgb& ambient, const Rgb& diffuse, float frame) {
  if (!data) return {alpha, ambient, diffuse};
  const MprTrackSet& t = data->object_tracks;
  MprColor out;
  // Fallbacks of 1 for factors and 0 for sums make an empty track neutral. Diffuse is the
  // exception: with data present but no diffuse keys it becomes white, whatever the caller passed.
  out.alpha = alpha * sample(t.mul_alpha, frame, 1.0f);
  const Rgb add = sample(t.add_ambient, frame, Rgb{0, 0, 0});
  for (std::size_t c = 0; c < 3; ++c) out.ambient[c] = ambient[c] + add[c];
  // The object track replaces the instance's diffuse colour rather than scaling it.
  out.diffuse = sample(t.mul_diffuse, frame, Rgb{1, 1, 1});
  return out;
}

// Unlike the object step, this one scales the incoming diffuse, so a colour from
// apply_object_tracks can be passed on. Nothing is clamped here: ambient sums may exceed 1.
MprColor apply_mesh_tracks(const MprTrackSet* tracks, const MprColor& color, float frame) {
  if (!tracks) return color;
  MprColor out = color;
  out.alpha *= sample(tracks->mul_alpha, frame, 1.0f);
  const Rgb add = sample(tracks->add_ambient, frame, Rgb{0, 0, 0});
  const Rgb mul = sample(tracks->mul_diffuse, frame, Rgb{1, 1, 1});
  for (std::size_t c = 0; c < 3; ++c) {
    out.ambient[c] += add[c];
    out.diffuse[c] *= mul[c];
  }
  return out;
}

std::vector<uint32_t> mesh_texture_frames(uint32_t material_count, std::span<const uint32_t> mesh_materials,
                                          uint32_t base_index, const MprData* data, float frame) {
  std::vector<uint32_t> out(material_count, base_index);
  if (!data) return out;
  // Stops at the shorter list, so mismatched mesh counts are harmless to index. With three
  // materials and mesh_materials {1, 5}, mesh 0 can set out[1], while mesh 1 is ignored because 5
  // is out of range.
  for (std::size_t i = 0; i < mesh_materials.size() && i < data->mesh_tracks.size(); ++i) {
    const auto& set = data->mesh_tracks[i];
    if (!set || set->texture_anime.empty()) continue;
    const uint32_t m = mesh_materials[i];
    if (m < material_count) out[m] = sample(set->texture_anime, frame, base_index);
  }
  return out;
}

}  // namespace model3d::mpr
