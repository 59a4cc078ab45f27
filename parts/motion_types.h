// The records of queued motions: what a motion drives, its easing curve, and
// the tagged values at its two ends.
#pragma once

#include <cstdint>
#include <optional>

#include "core/vexlon_string.h"

namespace parts {

// The easing of a motion's progress; names map to these through
// easing_curve_from_name.
enum class EasingCurve : uint8_t {
  Linear = 0,
  QuadIn = 1,
  QuadOut = 2,
  QuadInOut = 3,
  CubicIn = 4,
  CubicOut = 5,
  CubicInOut = 6,
  SineOut = 7,
  SineIn = 8,
  Smoothstep = 9,
};
inline constexpr int kEasingCurveCount = 10;

enum class MotionKind : uint8_t {
  Position = 0,
  Alpha = 1,
  CgNumber = 2,
  HGaugeRate = 3,
  VGaugeRate = 4,
  NumeralNumber = 5,
  MagX = 6,
  MagY = 7,
  RotateX = 8,
  RotateY = 9,
  RotateZ = 10,
  VibrationSize = 11,
  AddColor = 12,
  MultiplyColor = 13,
  CgName = 14,
};
inline constexpr int kMotionKindCount = 15;

// A tagged value: an integer, a float, a point or three colour components.
struct MotionValue {
  enum class Tag : uint32_t { Int = 0, Float = 1, Point = 2, Rgb = 3 };
  Tag tag = Tag::Int;
  int32_t a = 0, b = 0, c = 0;
  float f = 0;

  static MotionValue of_int(int32_t v) { return {Tag::Int, v, 0, 0, 0}; }
  static MotionValue of_float(float v) { return {Tag::Float, 0, 0, 0, v}; }
  static MotionValue of_point(int32_t x, int32_t y) { return {Tag::Point, x, y, 0, 0}; }
  static MotionValue of_rgb(int32_t r, int32_t g, int32_t b) { return {Tag::Rgb, r, g, b, 0}; }
};

struct Motion {
  MotionValue begin_value;
  MotionValue end_value;
  // Only CG-name motions carry a pattern.
  std::optional<core::VexlonString> cg_pattern;
  int32_t begin_time = 0;
  int32_t end_time = 0;
  EasingCurve curve = EasingCurve::Linear;
  MotionKind kind = MotionKind::Position;
};

struct MotionSound {
  int32_t time = 0;
  int32_t sound = 0;
  bool played = false;
};

}  // namespace parts
