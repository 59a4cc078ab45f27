// Code around the compiler's known false alarms: silencing one of GCC's
// warnings around a statement (each use says which alarm and why it is
// false; clang does not know some of these warnings, so it sees nothing),
// and the byte-key order that gives GCC bounds it can see.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#define VEXLON_PRAGMA(text) _Pragma(#text)

#if defined(__GNUC__) && !defined(__clang__)
#define VEXLON_GCC_FALSE_ALARM_BEGIN(warning) \
  VEXLON_PRAGMA(GCC diagnostic push)          \
  VEXLON_PRAGMA(GCC diagnostic ignored warning)
#define VEXLON_GCC_FALSE_ALARM_END VEXLON_PRAGMA(GCC diagnostic pop)
#else
#define VEXLON_GCC_FALSE_ALARM_BEGIN(warning)
#define VEXLON_GCC_FALSE_ALARM_END
#endif

namespace core {

// Byte vectors in the order std::less gives them. GCC 12 warns falsely
// (-Wstringop-overread) on the length of the memcmp in std::vector's own
// comparison once a map's insertion inlines it; this comparison gives the
// same order through a form whose lengths it can bound.
struct ByteVectorLess {
  bool operator()(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) const {
    return std::ranges::lexicographical_compare(a, b);
  }
};

}  // namespace core
