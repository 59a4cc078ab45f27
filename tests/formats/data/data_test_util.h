// Small helpers shared by the data format tests.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/vexlon_string.h"

namespace data_test {

// "ok", or the display text of the error.
template <typename T>
std::string msg(const core::CoreResult<T>& r) {
  return r ? "ok" : r.error().message();
}

inline core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

}  // namespace data_test
