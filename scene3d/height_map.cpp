// The model height map: the model seen from straight above, drawn into a
// 16-bit depth picture with the depth-triangle fill, and the height lookup
// that answers from it.
#include <cmath>

#include "core/numeric.h"
#include "scene3d/cpu_renderer.h"
#include "scene3d/gl_programs.h"

namespace scene3d::renderer {
namespace {

// cos(90 degrees) as a float computes it: the rotation is that of the
// renderer that draws the same picture on the GPU.
constexpr float kCos90 = -4.371139e-8f;
constexpr float kLookupOffset = 0.5f;

float scale_of(float lo, float hi) { return hi - lo > 0 ? 2.0f / (hi - lo) : 0.0f; }

// The map entry at a point inside the box; 0 for no surface.
std::optional<float> height_at(const std::vector<uint16_t>& values, const std::array<float, 6>& box, float px,
                               float pz) {
  const float min_x = box[0], bottom = box[1], min_z = box[2], max_x = box[3], top = box[4], max_z = box[5];
  if (!(min_x <= px && px <= max_x && min_z <= pz && pz <= max_z)) return std::nullopt;
  const auto index = [](float t) {
    return std::clamp(core::saturating_i32(std::floor(t * kDepthMapSide)), 0, kDepthMapSide - 1);
  };
  const int32_t c = max_x - min_x > 0 ? index((px - min_x) / (max_x - min_x)) : kDepthMapSide - 1;
  const int32_t r = min_z - max_z < 0 ? index((pz - max_z) / (min_z - max_z)) : kDepthMapSide - 1;
  const uint16_t v = values[static_cast<std::size_t>(r) * kDepthMapSide + static_cast<std::size_t>(c)];
  if (v == 0) return std::nullopt;
  return top + (bottom - top) * static_cast<float>(v) / 65535.0f;
}

}  // namespace

HeightMapView height_map_view(const CrModel& model) {
  HeightMapView view;
  const Vec3 mn = model.bbox_min, mx = model.bbox_max;
  const float bottom = mn[1] - 1, top = mx[1] + 1;
  view.box = {mn[0], bottom, mn[2], mx[0], top, mx[2]};
  // +90 degrees about x: y goes to z, z to minus y.
  Mat4& rotation = view.rotation;
  rotation = math::kIdentity;
  rotation[5] = kCos90;
  rotation[6] = 1;
  rotation[9] = -1;
  rotation[10] = kCos90;
  // x from min x to max x, rotated y (minus z) from minus max z to minus min
  // z, rotated z (y) from top to bottom: each onto -1..1.
  const float sx = scale_of(mn[0], mx[0]), sy = scale_of(mn[2], mx[2]), sz = scale_of(bottom, top);
  Mat4& projection = view.projection;
  projection[0] = sx;
  projection[12] = -mn[0] * sx - 1;
  projection[5] = sy;
  projection[13] = mx[2] * sy - 1;
  projection[10] = -sz;
  projection[14] = top * sz - 1;
  projection[15] = 1;
  return view;
}

HeightMap height_map(const CrModel& model) {
  HeightMap out;
  const HeightMapView view = height_map_view(model);
  out.box = view.box;
  out.values.assign(kDepthMapSize, 0);
  std::vector<float> depth(kDepthMapSize, 1.0f);
  const Mat4 m = math::multiply(view.projection, view.rotation);
  for (const CrMesh& mesh : model.meshes) {
    const std::size_t count = mesh.vertices.size();
    const auto clip = [&](std::size_t i) {
      const auto& p = mesh.vertices[i].position;
      return math::transform(m, {p[0], p[1], p[2], 1});
    };
    const auto fill = [&](std::size_t a, std::size_t b, std::size_t c) {
      fill_depth_triangle(depth, out.values, clip(a), clip(b), clip(c));
    };
    if (!mesh.indices.empty()) {
      for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        const std::size_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        if (a < count && b < count && c < count) fill(a, b, c);
      }
    } else {
      for (std::size_t i = 0; i + 3 <= count; i += 3) fill(i, i + 1, i + 2);
    }
  }
  return out;
}

float instance_height(crestor::CrInstance& in, float x, float z, ShadowPass* gl) {
  // The map is of the model in its own space, so it stays while the model
  // does; a model put in its place draws a new one.
  if (in.model && (!in.height_list || in.height_model != in.model->serial)) {
    HeightMap map = height_map(*in.model, gl);
    in.height_list = std::move(map.values);
    in.height_box = map.box;
    in.height_model = in.model->serial;
  }
  if (!in.height_list) return 0.0f;
  const auto& values = *in.height_list;
  if (values.size() != kDepthMapSize) return 0.0f;
  if (const auto h = height_at(values, in.height_box, x, z)) return *h;
  // Where the point itself shows no surface, the points half a unit away
  // along x and along z answer together; the corners between them do not, so
  // a point beside the corner of a surface finds none.
  float sum = 0;
  int found = 0;
  for (const auto& [dx, dz] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
    if (const auto h = height_at(values, in.height_box, x + kLookupOffset * static_cast<float>(dx),
                                 z + kLookupOffset * static_cast<float>(dz))) {
      sum += *h;
      ++found;
    }
  }
  return found ? sum / static_cast<float>(found) : 0.0f;
}

}  // namespace scene3d::renderer
