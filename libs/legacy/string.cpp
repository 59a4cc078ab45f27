// vmString: numbers as text (ASCII or full-width) and back, and the length and
// parts of game strings in the game's encoding. It keeps no state.
#include <algorithm>
#include <string>

#include "core/encoding.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;

namespace {

ret::String text_of(std::vector<uint8_t> bytes) {
  return ret::String{bytes.empty() ? core::VexlonString::empty() : core::VexlonString::from_bytes(std::move(bytes))};
}

// n in a field of `width` characters (none when width is 0 or less), zeros
// after the sign or spaces before the number; fields wider than the
// formatter's 65535 characters are drawn at that width.
vm::HllFunction number_fn(bool ex, bool fullwidth) {
  return vm::make_hll_function([ex, fullwidth](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const int64_t n = TRY(arg::int_at(a, 0));
    int32_t width = 0;
    bool zero = false;
    if (ex) {
      width = std::max(TRY(arg::int_at(a, 1)), 0);
      zero = TRY(arg::int_at(a, 2)) != 0;
    }
    return text_of(core::encoding::format_int(n, width, zero, fullwidth, ctx.vm.options.encoding()));
  });
}

}  // namespace

// The leading decimal number of a text: white space skipped, one sign, ASCII
// digits in wrapping 32-bit arithmetic.
int32_t string_to_int(std::span<const uint8_t> text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == 9 || text[i] == 10 || text[i] == 12 || text[i] == 13 || text[i] == 32)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + (text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void add_string_bodies(Bodies& b) {
  b["GetLength"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const core::VexlonString s = TRY(arg::string_at(a, 0));
    const auto bytes = s.bytes();
    const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return ret::Int{static_cast<int32_t>(core::encoding::char_count(
        bytes.first(static_cast<std::size_t>(nul - bytes.begin())), ctx.vm.options.encoding()))};
  });
  b["GetLengthA"] = vm::make_hll_function([](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    return ret::Int{static_cast<int32_t>(TRY(arg::string_at(a, 0)).size())};
  });
  b["IntToString"] = number_fn(false, true);
  b["IntToStringA"] = number_fn(false, false);
  b["IntToStringEx"] = number_fn(true, true);
  b["IntToStringExA"] = number_fn(true, false);
  b["StringToInt"] = vm::make_hll_function([](vm::HllContext&, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    return ret::Int{string_to_int(TRY(arg::string_at(a, 0)).bytes())};
  });
  b["GetString"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> a) -> VmResult<vm::HllRet> {
    const core::VexlonString s = TRY(arg::string_at(a, 0));
    const int32_t start = TRY(arg::int_at(a, 1));
    const int32_t count = TRY(arg::int_at(a, 2));
    core::VexlonString out = s.substring_in(start, count, ctx.vm.options.encoding());
    return ret::String{out.is_empty() ? core::VexlonString::empty() : std::move(out)};
  });
}

}  // namespace libs::legacy
