// Script string formatting for S_MOD.
#include "vm/format.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

#include "core/encoding.h"
#include "script/ain_type.h"
#include "vm/heap.h"

namespace vm::format {

namespace {

// Older images give the formatted value's type in a short numbering of their
// own beside the declaration codes.
enum class LegacyFormatType : int32_t { Int = 2, Float = 3, String = 4, Bool = 48, LongInt = 56 };

// These two overloads let both numberings serve as case labels in one switch, so they must remain
// constexpr.
constexpr int32_t code_of(script::AinDataType t) { return script::ain::code_of(t); }
constexpr int32_t code_of(LegacyFormatType t) { return static_cast<int32_t>(t); }

}  // namespace

// Both numberings are accepted side by side: 2 and the declaration code of Int both give Int. No
// two codes here may be equal, or the switch will not compile. An unknown code gives Other, which
// no conversion letter accepts, so format_value then returns the text unchanged.
FormatKind kind_of_type(int32_t data_type) {
  using script::AinDataType;
  switch (data_type) {
    case code_of(LegacyFormatType::Int): case code_of(AinDataType::Int): case code_of(AinDataType::Enum2):
    case code_of(AinDataType::Enum): return FormatKind::Int;
    case code_of(LegacyFormatType::Float): case code_of(AinDataType::Float): return FormatKind::Float;
    case code_of(LegacyFormatType::String): case code_of(AinDataType::String): return FormatKind::String;
    case code_of(LegacyFormatType::Bool): case code_of(AinDataType::Bool): return FormatKind::Bool;
    case code_of(LegacyFormatType::LongInt): case code_of(AinDataType::LongInt): return FormatKind::LongInt;
    default: return FormatKind::Other;
  }
}

namespace {

// The letter must suit the value's kind: an Int can be shown by %d, %c or %b but not by %s. The
// capitals D and F ask for full-width digits.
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
    // Tests before multiplying, so the product never wraps. From 1844674407370955161 a further 5
    // gives exactly the maximum, and a further 6 saturates. Later digits are still consumed and
    // the value stays at the maximum.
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
  // For "%05.2f" this gives zero padding, width 5, precision 2 and the position of f. In "%10d"
  // the 0 belongs to the width, because read_number takes it along with the 1. A point without
  // digits means precision 0.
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
      // Any other character must be the conversion letter, so a minus flag or a second percent
      // sign fails here and the caller goes on searching from the next byte.
      if (!accepts(c, kind)) return std::nullopt;
      spec.letter_pos = pos;
      return spec;
    }
  }
  return std::nullopt;
}

}  // namespace

// Replaces only the first conversion that suits the kind; everything around it, later conversions
// included, is copied unchanged. With an Int 5, "%s=%d" becomes "%s=5". Without a match the text
// comes back as it was, with the consumed flag false.
VmResult<FormatResult> format_value(const core::VexlonString& text, int32_t value, FormatKind kind, const Heap& heap) {
  const auto t = text.bytes();
  for (std::size_t p = 0; p + 1 < t.size(); ++p) {
    if (t[p] != '%') continue;
    const auto spec = parse(t, p, kind);
    if (!spec) continue;
    const uint8_t letter = t[spec->letter_pos];
    // %c and %b ignore the width, so only the other conversions are capped.
    const bool uses_width = letter != 'c' && letter != 'b';
    // Must run before the casts to int32_t below, which could turn a huge or saturated number into
    // a small or negative one.
    if ((uses_width && spec->width > kMaxWidth) ||
        (spec->precision > kMaxWidth && (letter == 'f' || letter == 'F')))
      return std::unexpected(VmError::message(
          fmt::format("format width or precision too large: {}", std::max(spec->width, spec->precision))));
    const auto enc = core::encoding::current();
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
        // The value word carries the float's bits, so it is reinterpreted, not converted.
        append(core::encoding::format_float_padded(std::bit_cast<float>(value), width, spec->zero,
                                                   static_cast<int32_t>(spec->precision), letter == 'F', enc));
        break;
      case 's': {
        const auto* s = TRY(heap::string_at(heap, value));
        // Width counts bytes here and the zero flag has no effect: "abc" at width 5 gets two
        // leading spaces. The comparison also keeps the unsigned subtraction from wrapping.
        if (s->size() < spec->width) out.insert(out.end(), spec->width - s->size(), ' ');
        append(s->bytes());
        // Only %s sets this; for the other letters value is a plain number rather than a heap
        // slot.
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
