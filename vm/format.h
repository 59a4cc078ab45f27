// Script string formatting: fills the first "%" conversion of a format text that
// suits the kind of one value, the way scripts build text one value at a time.
#pragma once

#include <cstdint>

#include "core/vexlon_string.h"
#include "vm/vm_error.h"

namespace vm {

class Heap;

enum class FormatKind : uint8_t { Int = 0, Float = 1, String = 2, Bool = 3, LongInt = 4, Other = 5 };

struct FormatResult {
  core::VexlonString text;
  // True only for an "s" conversion: the value's string slot was used and the
  // caller releases it.
  bool consumed = false;
  int32_t value = 0;
};

namespace format {

// Widths and precisions from script text are capped here: a larger one makes the
// conversion fail with an error instead of asking for gigabytes of padding.
constexpr uint64_t kMaxWidth = 65535;

FormatKind kind_of_type(int32_t data_type);
VmResult<FormatResult> format_value(const core::VexlonString& text, int32_t value, FormatKind kind, const Heap& heap,
                                    core::TextEncoding enc);

}  // namespace format

}  // namespace vm
