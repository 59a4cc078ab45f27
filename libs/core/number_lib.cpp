// The Int and Float libraries: a script's number variable as decimal,
// hexadecimal, a character or fixed decimals, zero-padded or in full width.
#include <cmath>

#include <fmt/format.h>

#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/string_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

using core::VexlonString;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

// Widths from 1 to 99 pad with zeros; anything else means no padding, so a
// stray width never builds a long text.
constexpr int32_t kMaxPadWidth = 99;
// Float.ToString shows at most this many decimals.
constexpr int32_t kMaxFixedDecimals = 64;

// Shared by the decimal, hexadecimal and float forms, so they agree on which widths count. It also
// keeps negative widths away from fmt, which throws on a negative dynamic width.
bool pads(int32_t width) { return width >= 1 && width <= kMaxPadWidth; }

// The number texts are built as UTF-8 and change to the run's encoding only here. Plain digits
// would hardly need it, but the full-width characters do.
HllRet text_ret(const std::string& utf8, core::TextEncoding enc) {
  return vm::ret::String{VexlonString::from_str_in(utf8, enc)};
}

VmResult<void> need(std::span<const HllValue> args, std::size_t n, std::string_view label) {
  return need_arguments(args, n, label);
}

// The width is a minimum that includes the sign, and the zeros go after the sign: -5 at width 4
// gives "-005", 12345 at width 3 stays "12345", and -5 at width 0 or 100 gives "-5".
std::string decimal(int32_t v, int32_t width) {
  return pads(width) ? fmt::format("{:0{}d}", v, width) : fmt::format("{}", v);
}

VmResult<HllRet> int_string(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, "Int.String"));
  return vm::ret::String{VexlonString::from_int(*TRY(arg::to_ref_int(args[0])))};
}

VmResult<HllRet> int_to_string(HllContext& ctx, std::span<HllValue> args) {
  // The count must match exactly: a third argument is an error here.
  if (args.size() != 2) return std::unexpected(VmError::message("Invalid Int.ToString arguments"));
  const int32_t v = *TRY(arg::to_ref_int(args[0]));
  return text_ret(decimal(v, TRY(arg::to_int(args[1]))), ctx.vm.options.encoding());
}

VmResult<HllRet> int_to_wide_string(HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "Int.ToWideString"));
  const int32_t v = *TRY(arg::to_ref_int(args[0]));
  // Padding comes before widening, so the width counts characters and the zeros and sign are
  // widened too: -5 at width 3 becomes "-05" and then three full-width characters.
  return text_ret(fullwidth_utf8(decimal(v, TRY(arg::to_int(args[1])))), ctx.vm.options.encoding());
}

vm::HllFunction hex(bool upper) {
  return vm::make_hll_function([upper](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 2, upper ? "Int.ToHexString" : "Int.ToLowerHexString"));
    // Read as unsigned, a negative number shows its 32-bit pattern: -1 gives "FFFFFFFF" instead of
    // a minus sign and "1".
    const auto v = static_cast<uint32_t>(*TRY(arg::to_ref_int(args[0])));
    const int32_t w = TRY(arg::to_int(args[1]));
    // Width 0 has no effect in the format below, so one format string serves both cases: 255 gives
    // "00FF" at width 4 and "FF" at width 100.
    const int32_t width = pads(w) ? w : 0;
    return text_ret(upper ? fmt::format("{:0{}X}", v, width) : fmt::format("{:0{}x}", v, width),
                    ctx.vm.options.encoding());
  });
}

VmResult<HllRet> int_to_character(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, "Int.ToCharacter"));
  const int32_t v = *TRY(arg::to_ref_int(args[0]));
  std::vector<uint8_t> bytes;
  // The number is taken as raw character bytes, with no change of encoding. Zero, negative numbers
  // and numbers above 0xFFFF match neither range and give an empty text.
  if (v >= 1 && v <= 0xFF) bytes = {static_cast<uint8_t>(v)};
  // The high byte goes first: 0x82A0 becomes the bytes 82 A0.
  if (v >= 0x100 && v <= 0xFFFF) bytes = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return vm::ret::String{VexlonString::from_bytes(std::move(bytes))};
}

VmResult<HllRet> float_string(HllContext&, std::span<HllValue> args) {
  TRY(need(args, 2, "Float.String"));
  const int32_t decimals = TRY(arg::to_int(args[1]));
  return vm::ret::String{core::encoding::format_float(decimals, *TRY(arg::to_ref_float(args[0])))};
}

vm::HllFunction float_fixed(bool wide) {
  return vm::make_hll_function([wide](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(args, 3, wide ? "Float.ToWideString" : "Float.ToString"));
    const float v = *TRY(arg::to_ref_float(args[0]));
    const int32_t decimals = TRY(arg::to_int(args[1]));
    const std::string text = format_float_fixed(decimals, TRY(arg::to_int(args[2])), v);
    return text_ret(wide ? fullwidth_utf8(text) : text, ctx.vm.options.encoding());
  });
}

}  // namespace

// Going byte by byte is sound for UTF-8: the bytes of a multi-byte character are 0x80 or above, so
// none matches an ASCII test here and the last branch copies them unchanged.
std::string fullwidth_utf8(std::string_view utf8) {
  std::string out;
  // Each replacement takes three bytes for one, so three times the input is the most the result
  // can need.
  out.reserve(utf8.size() * 3);
  for (char c : utf8) {
    if (c >= '0' && c <= '9') {
      // U+FF10 + digit: EF BC 90..99.
      out += "\xEF\xBC";
      // For '7' this adds 0x97, completing EF BC 97.
      out += static_cast<char>(0x90 + (c - '0'));
    } else if (c == ' ') {
      out += "\xE3\x80\x80";  // U+3000
    } else if (c == '+') {
      out += "\xEF\xBC\x8B";  // U+FF0B
    } else if (c == '-') {
      out += "\xEF\xBC\x8D";  // U+FF0D
    } else if (c == '.') {
      out += "\xEF\xBC\x8E";  // U+FF0E
    } else {
      // Letters stay as they are, so "-inf" gets a full-width minus followed by plain "inf".
      out += c;
    }
  }
  return out;
}

std::string format_float_fixed(int32_t decimals, int32_t width, float value) {
  // A negative count means six decimals, and a large one is cut to the limit: -1 gives 6 and 100
  // gives 64.
  const int32_t p = decimals < 0 ? 6 : std::min(decimals, kMaxFixedDecimals);
  if (!std::isfinite(value)) {
    // Words stand for the number and take the width rule like digits do.
    std::string text = std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
    // A negative width becomes a huge value here, but the next line tests pads(width) before it
    // looks at w.
    const auto w = static_cast<std::size_t>(width);
    // The zeros go behind a minus sign: "-inf" at width 6 becomes "-00inf". The size test keeps w
    // - text.size() from wrapping below zero.
    if (pads(width) && text.size() < w) text.insert(text[0] == '-' ? 1 : 0, w - text.size(), '0');
    return text;
  }
  // A float widens to double exactly; fmt rounds the exact binary value, a tie
  // to the even digit, and writes the sign of a negative zero.
  const double d = value;
  // The width covers sign, point and decimals together: 1.5 with two decimals at width 6 gives
  // "001.50", and -1.5 with one decimal gives "-001.5".
  return pads(width) ? fmt::format("{:0{}.{}f}", d, width, p) : fmt::format("{:.{}f}", d, p);
}

vm::HllLibrary register_int_library() {
  auto lib = vm::HllLibrary::create("Int");
  lib.add("String", vm::make_hll_function(int_string));
  lib.add("ToString", vm::make_hll_function(int_to_string));
  lib.add("ToWideString", vm::make_hll_function(int_to_wide_string));
  lib.add("ToHexString", hex(true));
  lib.add("ToLowerHexString", hex(false));
  lib.add("ToCharacter", vm::make_hll_function(int_to_character));
  return lib;
}

vm::HllLibrary register_float_library() {
  auto lib = vm::HllLibrary::create("Float");
  lib.add("String", vm::make_hll_function(float_string));
  lib.add("ToString", float_fixed(false));
  lib.add("ToWideString", float_fixed(true));
  return lib;
}

}  // namespace libs::core_lib
