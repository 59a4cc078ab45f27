// Small vector and matrix helpers of the 3-D engine: three- and four-component
// f32 vectors and 4x4 f32 matrices stored column-major, as every matrix of the
// engine is (element (row r, column c) at index c * 4 + r).
#pragma once

#include <array>
#include <optional>

namespace scene3d::math {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& a);
float distance(const Vec3& a, const Vec3& b);

// m * (x, y, z, w).
Vec4 transform(const Mat4& m, const Vec4& v);
// The x, y, z of m * (p, 1): matrices that place things are affine.
Vec3 transform_point(const Mat4& m, const Vec3& p);
Mat4 multiply(const Mat4& a, const Mat4& b);
float determinant(const Mat4& m);
// None when the matrix has no finite inverse.
std::optional<Mat4> inverse(const Mat4& m);

// Right-handed rotations by an angle in radians about one axis, for column
// vectors: rotation_z(a) takes (1, 0, 0) to (cos a, sin a, 0).
Mat4 rotation_x(float a);
Mat4 rotation_y(float a);
Mat4 rotation_z(float a);

// The right-handed look-along view matrix: rows side, up and -direction in
// the rotation part, the eye moved to the origin. A zero direction gives the
// identity rotation; an up vector parallel to the direction is replaced by a
// hint built from the direction so the matrix stays finite.
Mat4 look_to(const Vec3& eye, const Vec3& direction, const Vec3& up);

}  // namespace scene3d::math
