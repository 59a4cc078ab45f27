// The String library: measuring, searching, editing, splitting, padding,
// trimming and case folding of game text, and its number conversions.
#include "libs/core/string_lib.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/encoding.h"
#include "core/log.h"
#include "core/try.h"
#include "core/utf8.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/script_arrays.h"
#include "libs/core/string_regex.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::core_lib {

using core::VexlonString;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace enc = core::encoding;

namespace {

// (code point, length) of the UTF-8 character at p; text from decode is valid.
std::pair<uint32_t, std::size_t> utf8_at(std::string_view s, std::size_t p) {
  const core::utf8::Char c = core::utf8::first_char(s.substr(p));
  return {static_cast<uint32_t>(c.code), std::max<std::size_t>(c.length, 1)};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a decimal number given
// as its integer digits, fraction digits and exponent text (sign and digits,
// or empty). Only its sign is asked for, so the exponent saturates far
// beyond any range a number type has.
int64_t decimal_exponent(std::string_view int_digits, std::string_view fraction, std::string_view exponent) {
  constexpr int64_t kSaturated = int64_t{1} << 40;
  int64_t e = 0;
  const bool minus = !exponent.empty() && exponent[0] == '-';
  for (char c : exponent)
    if (is_digit(c)) e = std::min(e * 10 + (c - '0'), kSaturated);
  if (minus) e = -e;
  const std::size_t lead = int_digits.find_first_not_of('0');
  if (lead != std::string_view::npos) return e + static_cast<int64_t>(int_digits.size() - lead) - 1;
  const std::size_t first = fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return INT64_MIN;  // all zeros: the value is 0
  return e - static_cast<int64_t>(first) - 1;
}

}  // namespace

VmResult<void> need_arguments(std::span<const HllValue> args, std::size_t n, std::string_view label) {
  if (args.size() < n) return std::unexpected(too_few_arguments(label, n, args.size()));
  return {};
}

std::string decoded(const VexlonString& s, core::TextEncoding e) { return enc::decode(s.bytes(), e); }

std::optional<float> parse_float_prefix(std::string_view s) {
  std::size_t p = 0;
  while (p < s.size()) {
    auto [c, n] = utf8_at(s, p);
    // Unicode White_Space, the characters a number may stand behind.
    if (!core::utf8::is_white_space(c)) break;
    p += n;
  }
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  const std::size_t digits_start = p;
  while (p < s.size() && is_digit(s[p])) ++p;
  const std::size_t int_end = p;
  std::size_t fraction_start = p;
  std::size_t fraction_end = p;
  if (p < s.size() && s[p] == '.') {
    fraction_start = ++p;
    while (p < s.size() && is_digit(s[p])) ++p;
    fraction_end = p;
  }
  if (int_end == digits_start && fraction_end == fraction_start) return std::nullopt;
  std::size_t exponent_start = p;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    if (q < s.size() && is_digit(s[q])) {
      exponent_start = p + 1;
      while (q < s.size() && is_digit(s[q])) ++q;
      p = q;
    }
  }
  // from_chars takes no '+', so the number is parsed without its sign.
  const char* first = s.data() + digits_start;
  const char* last = s.data() + p;
  float value = 0;
  auto r = std::from_chars(first, last, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the float range one way or the other: a double tells which, and
    // its nearest float is the answer (infinity past the largest float).
    double wide = 0;
    auto w = std::from_chars(first, last, wide);
    if (w.ec == std::errc{}) {
      value = static_cast<float>(wide);
    } else {
      // Out of double range too, so the number's decimal exponent is far
      // from 0: its sign tells infinity from zero.
      value = decimal_exponent(s.substr(digits_start, int_end - digits_start),
                               s.substr(fraction_start, fraction_end - fraction_start),
                               s.substr(exponent_start, p - exponent_start)) > 0
                  ? INFINITY
                  : 0.0f;
    }
  }
  return negative ? -value : value;
}

namespace {

using Body = VmResult<HllRet> (*)(const std::string& name, HllContext&, std::span<HllValue>);

// One function object per registered name; the body learns the name it runs under.
vm::HllFunction named(std::string name, Body body) {
  return vm::make_hll_function(
      [name = std::move(name), body](HllContext& ctx, std::span<HllValue> args) { return body(name, ctx, args); });
}

VmResult<void> need(std::span<const HllValue> args, std::size_t n, std::string_view label) {
  return need_arguments(args, n, label);
}

VmResult<const VexlonString*> text(std::span<const HllValue> args, std::size_t i) { return arg::to_string(args[i]); }

HllRet string_ret(VexlonString s) { return vm::ret::String{std::move(s)}; }

// The byte length of the game character at the start of the bytes; where the
// encoding cannot tell (a NUL, a cut pair, the last character) the rest.
std::size_t char_len(std::span<const uint8_t> rest, core::TextEncoding e) {
  auto next = enc::char_offset(rest, 1, e);
  return next ? *next : rest.size();
}

std::size_t utf8_count(std::string_view s) {
  // Every byte but a continuation byte (10xxxxxx) starts a character; the
  // compiler looks at many bytes at once in this form.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Byte offset of the decoded character with the index, or the end.
std::size_t utf8_offset(std::string_view s, int64_t index) {
  std::size_t p = 0;
  for (int64_t i = 0; i < index && p < s.size(); ++i) p += utf8_at(s, p).second;
  return p;
}

VmResult<HllRet> to_int(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, name));
  return vm::ret::Int{TRY(text(args, 0))->to_int_in(ctx.vm.options.encoding())};
}

VmResult<HllRet> int_to_string(const std::string&, HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, "String.IntToString"));
  return string_ret(VexlonString::from_int(TRY(arg::to_int(args[0]))));
}

VmResult<HllRet> to_float(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, name == "ToFloat" ? "String.ToFloat" : name));
  return vm::ret::Float{parse_float_prefix(decoded(*TRY(text(args, 0)), ctx.vm.options.encoding())).value_or(0.0f)};
}

VmResult<HllRet> float_to_string(const std::string&, HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, "String.FloatToString"));
  return string_ret(enc::format_float(-1, TRY(arg::to_float(args[0]))));
}

// Walks a text for Split, calling `add` with each element in order: the
// parts between delimiters (empty ones only when kept) and, when kept, the
// delimiters themselves. The walk stops at the first element `add` answers
// false for. Bytes from `one_byte_end` on are not taken as characters of
// their own unless the encoding says so.
template <bool kInnerNul, typename Add>
void split_walk(std::string_view s, std::size_t one_byte_end, const std::vector<std::string_view>& delimiters,
                bool keep_empty, bool keep_delimiters, core::TextEncoding e, Add&& add) {
  // First bytes of the delimiters: a character starting with any other byte
  // is no delimiter, and most of a text is looked at through this alone. A
  // one-byte character is a delimiter exactly when it is a one-byte one.
  std::bitset<256> first;
  std::bitset<256> single;
  for (std::string_view d : delimiters) {
    first.set(static_cast<uint8_t>(d[0]));
    if (d.size() == 1) single.set(static_cast<uint8_t>(d[0]));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  std::size_t part_start = 0;
  for (std::size_t p = 0; p < s.size();) {
    const std::size_t n =
        bytes[p] < 0x80 && (!kInnerNul || p < one_byte_end) ? 1 : char_len({bytes + p, s.size() - p}, e);
    const std::string_view ch = s.substr(p, n);
    if (n == 1 ? single.test(bytes[p])
               : first.test(bytes[p]) && std::find(delimiters.begin(), delimiters.end(), ch) != delimiters.end()) {
      if ((keep_empty || p > part_start) && !add(s.substr(part_start, p - part_start))) return;
      if (keep_delimiters && !add(ch)) return;
      part_start = p + n;
    }
    p += n;
  }
  if (keep_empty || s.size() > part_start) add(s.substr(part_start));
}

// An ASCII byte is a whole character in every game encoding. Where the
// encoding tells no length, at a NUL (PushBack can put one into a text) or at
// a character a NUL follows, the rest of the text is one character, as it is
// for a double-byte character: an ASCII byte is one alone when it stands
// before the byte ahead of the first NUL. A text without a NUL (all but those
// a PushBack(0) made) is walked without asking where one is.
template <typename Add>
void split_parts(std::string_view s, const std::vector<std::string_view>& delimiters, bool keep_empty,
                 bool keep_delimiters, core::TextEncoding e, Add&& add) {
  const std::size_t nul = s.find('\0');
  if (nul == std::string_view::npos)
    split_walk<false>(s, s.size(), delimiters, keep_empty, keep_delimiters, e, add);
  else
    split_walk<true>(s, nul - (nul > 0 ? 1 : 0), delimiters, keep_empty, keep_delimiters, e, add);
}

VmResult<HllRet> split(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 3) return std::unexpected(VmError::message("Invalid String.Split arguments"));
  const VexlonString source = *TRY(text(args, 0));
  const VexlonString delimiter_text = *TRY(text(args, 1));
  const int32_t flags = TRY(arg::to_int(args[2]));
  const bool keep_empty = (flags & 2) != 0;
  const bool keep_delimiters = (flags & 1) != 0;
  const core::TextEncoding e = ctx.vm.options.encoding();

  std::vector<std::string_view> delimiters;
  for (std::string_view d = delimiter_text.view(); !d.empty();) {
    std::size_t n = char_len({reinterpret_cast<const uint8_t*>(d.data()), d.size()}, e);
    delimiters.push_back(d.substr(0, n));
    d.remove_prefix(n);
  }

  // Every element takes a heap slot and every text that is not empty its
  // bytes: the list is counted as it is made, and held to what the heap
  // could take each time it has doubled, so that a text of millions of
  // delimiters stops soon after its list passes the heap's room instead of
  // being made whole (the list made is at most twice what passed).
  std::vector<VexlonString> parts;
  std::size_t text_bytes = 0;
  std::size_t next_check = 4096;
  VmResult<void> room;
  split_parts(source.view(), delimiters, keep_empty, keep_delimiters, e, [&](std::string_view part) {
    text_bytes += counted_text_bytes(parts.emplace_back(VexlonString::from_raw(part)));
    if (parts.size() < next_check) return true;
    next_check *= 2;
    room = check_new_strings(ctx.vm.heap, parts.size(), text_bytes);
    return room.has_value();
  });
  TRY(room);
  return new_string_array(ctx.vm.heap, std::move(parts));
}

VmResult<HllRet> length(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, "String.Length"));
  const VexlonString* s = TRY(text(args, 0));
  return vm::ret::Int{static_cast<int32_t>(enc::char_count(s->bytes(), ctx.vm.options.encoding()))};
}

VmResult<HllRet> length_byte(const std::string& name, HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, name));
  return vm::ret::Int{static_cast<int32_t>(TRY(text(args, 0))->size())};
}

VmResult<HllRet> empty(const std::string&, HllContext&, std::span<HllValue> args) {
  TRY(need(args, 1, "String.Empty"));
  return vm::ret::Bool{TRY(text(args, 0))->is_empty()};
}

// VexlonString::find's answer (the character index of the first match that
// starts a character, or -1), with the candidates found by string_view::find
// and the characters before them counted by lead bytes alone.
int32_t find_char_index(const VexlonString& hay, const VexlonString& needle, core::TextEncoding e) {
  const std::string_view h = hay.view();
  const std::string_view n = needle.view();
  if (n.empty()) return h.empty() ? -1 : 0;
  const bool double_byte =
      e == core::TextEncoding::ShiftJis || e == core::TextEncoding::Gbk || e == core::TextEncoding::Cp949;
  std::size_t walked = 0;  // a character start at or before the next candidate
  int64_t count = 0;
  for (std::size_t from = 0;;) {
    const std::size_t at = h.find(n, from);
    if (at == std::string_view::npos) return -1;
    if (!double_byte) return static_cast<int32_t>(at);
    while (walked < at) {
      // ASCII bytes are one character each: most text skips this way, 32
      // bytes at a time, then 8. A step is taken only when it ends at or
      // before the candidate, and a run of steps that ends on it ends the
      // walk: no character step may follow it there.
      const std::size_t ascii_run = walked;
      while (at - walked >= 32) {
        uint64_t words[4];
        std::memcpy(words, h.data() + walked, sizeof(words));
        if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0) break;
        walked += 32;
      }
      count += static_cast<int64_t>(walked - ascii_run);
      if (walked == at) break;
      if (at - walked >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, h.data() + walked, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          walked += 8;
          count += 8;
          continue;
        }
      }
      walked += enc::is_lead_byte(static_cast<uint8_t>(h[walked]), e) ? 2 : 1;
      ++count;
    }
    if (walked == at) return static_cast<int32_t>(count);
    from = walked;  // the match began inside a character
  }
}

VmResult<HllRet> affix(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, name));
  const VexlonString* s = TRY(text(args, 0));
  const VexlonString* n = TRY(text(args, 1));
  if (name == "StartsWith") return vm::ret::Bool{s->view().starts_with(n->view())};
  if (name == "EndsWith") return vm::ret::Bool{s->view().ends_with(n->view())};
  return vm::ret::Bool{find_char_index(*s, *n, ctx.vm.options.encoding()) >= 0};
}

VmResult<HllRet> find(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "String.Find"));
  const VexlonString* s = TRY(text(args, 0));
  return vm::ret::Int{find_char_index(*s, *TRY(text(args, 1)), ctx.vm.options.encoding())};
}

VmResult<HllRet> find_last(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "String.FindLast"));
  const std::string s = decoded(*TRY(text(args, 0)), ctx.vm.options.encoding());
  const std::string n = decoded(*TRY(text(args, 1)), ctx.vm.options.encoding());
  const std::size_t at = s.rfind(n);
  if (at == std::string::npos) return vm::ret::Int{-1};
  return vm::ret::Int{static_cast<int32_t>(utf8_count(std::string_view(s).substr(0, at)))};
}

VmResult<HllRet> get_part(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "String.GetPart"));
  const int32_t start = TRY(arg::to_int(args[1]));
  int32_t len = INT32_MAX;
  if (args.size() >= 3) {
    len = TRY(arg::to_int(args[2]));
    if (int64_t{len} < -int64_t{std::max(start, 0)}) len = INT32_MAX;
  }
  return string_ret(TRY(text(args, 0))->substring_in(start, len, ctx.vm.options.encoding()));
}

VmResult<HllRet> push_back(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "String.PushBack"));
  const int32_t code = TRY(arg::to_int(args[1]));
  VexlonString* s = TRY(arg::to_ref_string(args[0]));
  s->push_char_in(static_cast<uint32_t>(code), ctx.vm.options.encoding());
  return vm::ret::Void{};
}

VmResult<HllRet> pop_back(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, "String.PopBack"));
  TRY(arg::to_ref_string(args[0]))->pop_back_in(ctx.vm.options.encoding());
  return vm::ret::Void{};
}

VmResult<HllRet> erase(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, "String.Erase"));
  const int32_t index = TRY(arg::to_int(args[1]));
  const int32_t count = args.size() >= 3 ? TRY(arg::to_int(args[2])) : 1;
  VexlonString* s = TRY(arg::to_ref_string(args[0]));
  const auto floor = static_cast<std::size_t>(std::max(index, 0));
  // Each round removes one character, so the loop ends with the text.
  for (int32_t i = 0; i < count; ++i) {
    if (enc::char_count(s->bytes(), ctx.vm.options.encoding()) <= floor) break;
    s->erase_at_in(index, ctx.vm.options.encoding());
  }
  return vm::ret::Void{};
}

VmResult<HllRet> insert(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 3, "String.Insert"));
  const int32_t index = TRY(arg::to_int(args[1]));
  VexlonString* s = TRY(arg::to_ref_string(args[0]));
  const std::string addition = decoded(*TRY(text(args, 2)), ctx.vm.options.encoding());
  std::string whole = decoded(*s, ctx.vm.options.encoding());
  // Every decoded character takes at least one byte in the game encoding, so
  // a result of more characters than the string limit is refused unmade.
  TRY(vm::heap::check_string_size(utf8_count(whole) + utf8_count(addition)));
  whole.insert(index <= 0 ? 0 : utf8_offset(whole, index), addition);
  *s = VexlonString::from_str_in(whole, ctx.vm.options.encoding());
  return vm::ret::Void{};
}

VmResult<HllRet> replace(const std::string&, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 3, "String.Replace"));
  const std::string s = decoded(*TRY(text(args, 0)), ctx.vm.options.encoding());
  const std::string from = decoded(*TRY(text(args, 1)), ctx.vm.options.encoding());
  const std::string to = decoded(*TRY(text(args, 2)), ctx.vm.options.encoding());
  if (from.empty()) return string_ret(VexlonString::from_str_in(s, ctx.vm.options.encoding()));
  // A replacement of no more characters than its search text makes a result
  // of no more characters than the text, which the string limit held
  // already. A longer one multiplies the text: its matches are counted
  // first, and a result of more decoded characters than the string limit
  // (each takes at least one byte in the game encoding) is refused before
  // any of it is made.
  std::size_t out_bytes = s.size();
  if (const std::size_t from_chars = utf8_count(from), to_chars = utf8_count(to); to_chars > from_chars) {
    std::size_t matches = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + from.size())) ++matches;
    TRY(vm::heap::check_string_size(utf8_count(s) + matches * (to_chars - from_chars)));
    out_bytes = s.size() - matches * from.size() + matches * to.size();
  }
  std::string out;
  out.reserve(out_bytes);
  std::size_t p = 0;
  for (std::size_t at; (at = s.find(from, p)) != std::string::npos; p = at + from.size()) {
    out.append(s, p, at - p);
    out += to;
  }
  out.append(s, p);
  return string_ret(VexlonString::from_str_in(out, ctx.vm.options.encoding()));
}

VmResult<HllRet> pad(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 2, name));
  const VexlonString* s = TRY(text(args, 0));
  int64_t width = std::max(TRY(arg::to_int(args[1])), 0);
  const uint32_t code = args.size() >= 3 ? static_cast<uint32_t>(TRY(arg::to_int(args[2]))) & 0xFFFF : 32;
  if (width > static_cast<int64_t>(kMaxBuiltText)) {
    core::logging::warn("String.{}: width {} cut to {} bytes", name, width, kMaxBuiltText);
    width = static_cast<int64_t>(kMaxBuiltText);
  }
  VexlonString padding;
  // A NUL pad character ends the text where it stands, so it pads nothing.
  if ((code & 0xFF) != 0) {
    while (static_cast<int64_t>(padding.size() + s->size()) < width)
      padding.push_char_in(code, ctx.vm.options.encoding());
  }
  return string_ret(name == "PadLeft" ? VexlonString::concat(padding, *s) : VexlonString::concat(*s, padding));
}

VmResult<HllRet> fold_case(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, name));
  const VexlonString* s = TRY(text(args, 0));
  const bool lower = name.ends_with("Lower");
  std::vector<uint8_t> out(s->bytes().begin(), s->bytes().end());
  for (std::size_t p = 0; p < out.size();) {
    const std::size_t n = char_len({out.data() + p, out.size() - p}, ctx.vm.options.encoding());
    if (n == 1) {
      uint8_t& c = out[p];
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    }
    p += n;
  }
  return string_ret(VexlonString::from_bytes(std::move(out)));
}

VmResult<HllRet> trim(const std::string& name, HllContext& ctx, std::span<HllValue> args) {
  TRY(need(args, 1, name));
  const std::string s = decoded(*TRY(text(args, 0)), ctx.vm.options.encoding());
  std::vector<uint32_t> set;
  if (args.size() >= 2) {
    const std::string chars = decoded(*TRY(text(args, 1)), ctx.vm.options.encoding());
    for (std::size_t p = 0; p < chars.size();) {
      auto [c, n] = utf8_at(chars, p);
      set.push_back(c);
      p += n;
    }
  } else {
    set = {9, 10, 11, 12, 13, 32};
  }
  auto in_set = [&](uint32_t c) { return std::find(set.begin(), set.end(), c) != set.end(); };
  const bool front = name != "TrimEnd";
  const bool back = name != "TrimStart";
  std::size_t b = 0;
  std::size_t e = s.size();
  if (front) {
    while (b < e) {
      auto [c, n] = utf8_at(s, b);
      if (!in_set(c)) break;
      b += n;
    }
  }
  if (back) {
    while (e > b) {
      std::size_t q = e - 1;
      while (q > b && (static_cast<uint8_t>(s[q]) & 0xC0) == 0x80) --q;
      if (!in_set(utf8_at(s, q).first)) break;
      e = q;
    }
  }
  return string_ret(VexlonString::from_str_in(std::string_view(s).substr(b, e - b), ctx.vm.options.encoding()));
}

}  // namespace

vm::HllLibrary register_string_library() {
  auto lib = vm::HllLibrary::create("String");
  auto regex = make_regex_cache();
  auto add = [&](std::initializer_list<const char*> names, Body body) {
    for (const char* n : names) lib.add(n, named(n, body));
  };
  add({"Int", "ToInt", "StringToInt"}, to_int);
  add({"IntToString"}, int_to_string);
  add({"Float", "StringToFloat"}, to_float);
  add({"FloatToString"}, float_to_string);
  lib.add("PrintfInt", printf_function(true));
  lib.add("PrintfFloat", printf_function(false));
  add({"Split"}, split);
  add({"Length"}, length);
  add({"LengthByte", "LengthSJIS"}, length_byte);
  add({"Empty"}, empty);
  add({"StartsWith", "EndsWith", "Contains"}, affix);
  add({"Find"}, find);
  add({"GetPart"}, get_part);
  add({"PushBack"}, push_back);
  add({"PopBack"}, pop_back);
  add({"Erase"}, erase);
  add({"ToFloat"}, to_float);
  add({"FindLast"}, find_last);
  add({"Insert"}, insert);
  lib.add("Search", regex_search_function(regex, "Search"));
  lib.add("Match", regex_search_function(regex, "Match"));
  lib.add("SearchAll", regex_search_all_function(regex));
  add({"Replace"}, replace);
  lib.add("ReplaceRegex", regex_replace_function(regex));
  add({"PadLeft", "PadRight"}, pad);
  add({"ToLower", "ToUpper", "TransLower", "TransUpper"}, fold_case);
  add({"Trim", "TrimStart", "TrimEnd"}, trim);
  return lib;
}

}  // namespace libs::core_lib
