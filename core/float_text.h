// Floats as text for people: the shortest digits that read back as the same
// 32-bit float, written out in full.
#pragma once

#include <string>

namespace core {

// No exponent, whole numbers without a fraction (2.0 gives "2", 1e20 a 1 and
// twenty zeros, -0.0 gives "-0"), and "inf", "-inf" or "NaN" for the special
// values. The text is ASCII, so it is the same bytes in every game encoding.
std::string plain_float_text(float value);

}  // namespace core
