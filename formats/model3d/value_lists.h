// The key records of effects and the converters that turn data-file values
// into number lists, four-component vectors and key lists. They are lenient:
// values of other kinds are skipped or read as 0, and they never fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/data/ex.h"

namespace model3d::s3de {

// The interpolation towards the next key.
enum S3deInterp : int32_t {
  kInterpHold = 0,
  kInterpLinear = 1,
  kInterpSlerp = 2,
};

struct S3deScalarKey {
  int32_t interp = 0;
  int32_t frame = 0;
  float value = 0;
  bool operator==(const S3deScalarKey&) const = default;
};

// first, second, third: the x, y, z angles of a rotation key, or the red,
// green and blue of a colour key.
struct S3deVectorKey {
  int32_t interp = 0;
  int32_t frame = 0;
  float first = 0, second = 0, third = 0;
  bool operator==(const S3deVectorKey&) const = default;
};

struct S3dePositionKey {
  int32_t interp = 0;
  int32_t frame = 0;
  float x = 0, y = 0, z = 0;  // z mirrored into the engine's space
  float p = 0, q = 0;
  bool operator==(const S3dePositionKey&) const = default;
};

// An integer value, or a float truncated and saturated; none for other kinds.
std::optional<int32_t> int_reading(const data::ex::ExValue& value);
// A float value, or an integer converted; none for other kinds.
std::optional<float> float_reading(const data::ex::ExValue& value);
// The mode of a key row's second cell: 1 or 2 kept, other numbers 0, anything
// that is not a number 1.
int32_t mode_reading(const data::ex::ExValue& value);

// The integer and float elements of a list, in order, as floats.
std::vector<float> float_list(const data::ex::ExValue& value);
// The first four numbers of a list of at least four.
std::optional<std::array<float, 4>> vec4(const data::ex::ExValue& value);
// Rows of at least three cells (frame, mode, value); shorter rows are skipped.
std::vector<S3deScalarKey> scalar_keys(const data::ex::ExTable* table);
// Rows of at least five cells (frame, mode, three values).
std::vector<S3deVectorKey> vector_keys(const data::ex::ExTable* table);

}  // namespace model3d::s3de
