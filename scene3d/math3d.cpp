// Vector and matrix helpers of the 3-D engine.
#include "scene3d/math3d.h"

#include <cmath>

namespace scene3d::math {

float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

float distance(const Vec3& a, const Vec3& b) { return length(sub(a, b)); }

// Matrices are stored column by column: row r of column c is m[c * 4 + r], and a translation sits
// in elements 12 to 14. The other functions here rely on this layout.
Vec4 transform(const Mat4& m, const Vec4& v) {
  Vec4 out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
  }
  return out;
}

// A w of 1 lets the translation act. The resulting w is dropped without a divide, so this suits
// matrices whose last row is 0, 0, 0, 1; for a projection use transform and divide, as screen_ray
// does.
Vec3 transform_point(const Mat4& m, const Vec3& p) {
  Vec4 v = transform(m, {p[0], p[1], p[2], 1.0f});
  return {v[0], v[1], v[2]};
}

// The product applies b first and then a, so a projection goes on the left and a view on the
// right. The sum is built in a local, so the result may be assigned over either argument.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
    }
  }
  return out;
}

// Each s is a 2x2 determinant from rows 0 and 1, and each c one from rows 2 and 3 over the two
// columns its partner leaves out. For a diagonal of 2, 3, 4, 1 only s0 = 6 and c5 = 4 are nonzero,
// giving 24.
float determinant(const Mat4& m) {
  // Cofactor expansion along the first column of the 2x2 sub-determinants.
  float s0 = m[0] * m[5] - m[4] * m[1];
  float s1 = m[0] * m[9] - m[8] * m[1];
  float s2 = m[0] * m[13] - m[12] * m[1];
  float s3 = m[4] * m[9] - m[8] * m[5];
  float s4 = m[4] * m[13] - m[12] * m[5];
  float s5 = m[8] * m[13] - m[12] * m[9];
  float c5 = m[10] * m[15] - m[14] * m[11];
  float c4 = m[6] * m[15] - m[14] * m[7];
  float c3 = m[6] * m[11] - m[10] * m[7];
  float c2 = m[2] * m[15] - m[14] * m[3];
  float c1 = m[2] * m[11] - m[10] * m[3];
  float c0 = m[2] * m[7] - m[6] * m[3];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Callers must handle an empty result, which means a singular matrix or entries that do not fit a
// finite float.
std::optional<Mat4> inverse(const Mat4& m) {
  // Cramer's rule in double precision over the 2x2 sub-determinants.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = m[i];
  double inv[16];
  // These are the cofactors already transposed, so dividing them by the determinant gives the
  // inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  // The first row of the cofactors times the first column of the matrix gives the determinant
  // without a second expansion.
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Only an exact zero or a non-finite value is refused here; a tiny determinant passes, and the
  // loop below catches quotients that overflow a float.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  Mat4 out;
  for (int i = 0; i < 16; ++i) {
    out[i] = static_cast<float>(inv[i] / det);
    if (!std::isfinite(out[i])) return std::nullopt;
  }
  return out;
}

// Angles are in radians. A positive one turns y towards z, so a quarter turn takes (0, 1, 0) to
// (0, 0, 1).
Mat4 rotation_x(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

// A positive angle turns z towards x, which puts the minus sign in the first column.
Mat4 rotation_y(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 rotation_z(float a) {
  float c = std::cos(a), s = std::sin(a);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Builds a view matrix that puts the eye at the origin looking along minus z. The direction need
// not be of unit length.
Mat4 look_to(const Vec3& eye, const Vec3& direction, const Vec3& up) {
  float len = length(direction);
  // With no direction to turn to, only the eye's translation remains.
  if (len == 0.0f) {
    Mat4 m = kIdentity;
    m[12] = -eye[0];
    m[13] = -eye[1];
    m[14] = -eye[2];
    return m;
  }
  Vec3 f = scale(direction, 1.0f / len);
  Vec3 s = cross(f, up);
  float slen = length(s);
  // An up vector parallel to the direction gives a zero cross product, so a substitute is made
  // from f itself. Looking straight up, f = (0, 1, 0) gives h = 0.5, hint (-1, 0, 0.5) and s =
  // (0.5, 0, 1) before scaling.
  if (slen == 0.0f) {
    float a = std::fabs(f[0]) + 0.5f;
    float h = a - std::trunc(a);
    Vec3 hint = {-f[1], f[0] - h * f[2], h * f[1]};
    s = cross(f, hint);
    slen = length(s);
  }
  if (slen != 0.0f) s = scale(s, 1.0f / slen);
  // No scaling is needed, as s and f are perpendicular unit vectors.
  Vec3 u = cross(s, f);
  Mat4 m{};
  // Rows s, u, -f of the rotation, written column by column.
  m[0] = s[0];
  m[4] = s[1];
  m[8] = s[2];
  m[1] = u[0];
  m[5] = u[1];
  m[9] = u[2];
  m[2] = -f[0];
  m[6] = -f[1];
  m[10] = -f[2];
  // The translation is the turned eye, negated, so the eye itself maps to zero; the third row is
  // -f, hence the plus sign there. An eye at z 5 looking along minus z gives m[14] = -5.
  m[12] = -dot(s, eye);
  m[13] = -dot(u, eye);
  m[14] = dot(f, eye);
  m[15] = 1.0f;
  return m;
}

}  // namespace scene3d::math
