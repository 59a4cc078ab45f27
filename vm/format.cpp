// Script string formatting for S_MOD.
#include "vm/format.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

#include "core/encoding.h"
#include "vm/heap.h"

namespace vm::format {

FormatKind kind_of_type(int32_t data_type) {
  switch (data_type) {
    case 2: case 10: case 91: case 92: return FormatKind::Int;
    case 3: case 11: return FormatKind::Float;
    case 4: case 12: return FormatKind::String;
    case 47: case 48: return FormatKind::Bool;
    case 55: case 56: return FormatKind::LongInt;
    default: return FormatKind::Other;
  }
}

namespace {

bool accepts(uint8_t letter, FormatKind kind) {
  const bool integral = kind == FormatKind::Int || kind == FormatKind::Bool || kind == FormatKind::LongInt;
  switch (letter) {
    case 'd': case 'D': case 'c': case 'b': return integral;
    case 'f': case 'F': return kind == FormatKind::Float;
    case 's': return kind == FormatKind::String;
    default: return false;
  }
}

struct Spec {
  bool zero = false;
  uint64_t width = 0;
  uint64_t precision = 6;
  std::size_t letter_pos = 0;
};

// Reads decimal digits from pos on; saturates instead of overflowing.
uint64_t read_number(std::span<const uint8_t> t, std::size_t& pos) {
  uint64_t n = 0;
  while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
    const uint64_t d = t[pos] - '0';
    if (n > (std::numeric_limits<uint64_t>::max() - d) / 10)
      n = std::numeric_limits<uint64_t>::max();
    else
      n = n * 10 + d;
    ++pos;
  }
  return n;
}

// Parses the conversion that starts with the "%" at p; none when it fails.
std::optional<Spec> parse(std::span<const uint8_t> t, std::size_t p, FormatKind kind) {
  Spec spec;
  std::size_t pos = p + 1;
  while (pos < t.size()) {
    const uint8_t c = t[pos];
    if (c == '0') {
      spec.zero = true;
      ++pos;
    } else if (c >= '1' && c <= '9') {
      spec.width = read_number(t, pos);
    } else if (c == '.') {
      ++pos;
      spec.precision = read_number(t, pos);
    } else {
      if (!accepts(c, kind)) return std::nullopt;
      spec.letter_pos = pos;
      return spec;
    }
  }
  return std::nullopt;
}

}  // namespace

VmResult<FormatResult> format_value(const core::VexlonString& text, int32_t value, FormatKind kind, const Heap& heap,
                                    core::TextEncoding enc) {
  const auto t = text.bytes();
  for (std::size_t p = 0; p + 1 < t.size(); ++p) {
    if (t[p] != '%') continue;
    const auto spec = parse(t, p, kind);
    if (!spec) continue;
    const uint8_t letter = t[spec->letter_pos];
    // %c and %b ignore the width, so only the other conversions are capped.
    const bool uses_width = letter != 'c' && letter != 'b';
    if ((uses_width && spec->width > kMaxWidth) ||
        (spec->precision > kMaxWidth && (letter == 'f' || letter == 'F')))
      return std::unexpected(VmError::message(
          fmt::format("format width or precision too large: {}", std::max(spec->width, spec->precision))));
    const auto width = static_cast<int32_t>(spec->width);
    std::vector<uint8_t> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(p));
    bool consumed = false;
    auto append = [&out](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); };
    switch (letter) {
      case 'd':
      case 'D':
        append(core::encoding::format_int(value, width, spec->zero, letter == 'D', enc));
        break;
      case 'f':
      case 'F':
        append(core::encoding::format_float_padded(std::bit_cast<float>(value), width, spec->zero,
                                                   static_cast<int32_t>(spec->precision), letter == 'F', enc));
        break;
      case 's': {
        const auto* s = TRY(heap::string_at(heap, value));
        if (s->size() < spec->width) out.insert(out.end(), spec->width - s->size(), ' ');
        append(s->bytes());
        consumed = true;
        break;
      }
      case 'c': {
        core::VexlonString ch;
        ch.push_char_in(static_cast<uint32_t>(value), enc);
        append(ch.bytes());
        break;
      }
      case 'b': {
        const std::string_view word = value != 0 ? "true" : "false";
        append({reinterpret_cast<const uint8_t*>(word.data()), word.size()});
        break;
      }
    }
    append(t.subspan(spec->letter_pos + 1));
    return FormatResult{core::VexlonString::from_bytes(std::move(out)), consumed, value};
  }
  return FormatResult{text, false, value};
}

}  // namespace vm::format
