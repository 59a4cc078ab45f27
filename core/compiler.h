// Code around the compiler's known false alarms: silencing one of GCC's
// warnings around a statement (each use says which alarm and why it is
// false; clang does not know some of these warnings, so it sees nothing),
// and the byte-key order that gives GCC bounds it can see. Also the mark of
// the functions every call runs.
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

// The functions that run on every script call and native call, and on every
// new message-window line: the call machinery, the heap's slot and release
// paths, and the line's way to the window and to text capture. Both compilers
// put a function so marked in a section of its own, which the system linker lays out
// in one stretch, so the per-call path spans fewer instruction-cache lines
// and fewer of them compete for the same cache sets than when each sits among
// the cold code of its own file. Mark only code that runs that often.
#define VEXLON_HOT_PATH [[gnu::hot]]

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
